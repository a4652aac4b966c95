/*
 * Turns a circuit into JSON text and back, driven in both directions by the block class table
 * instead of code for each class. Writing walks the blocks and takes names and numbers from their
 * descriptions. Reading builds the new blocks in a local list, checks them as a chain and only
 * then clears the circuit and moves them in. Refusals are thrown before that point, so a bad text
 * leaves the old design in place.
 */
#include "uJsonDesign.h"

#include "uBlockClasses.h"
#include "uCoreBSource.h"
#include "uCoreBlocks.h"
#include "uJson.h"

#include <stdexcept>
#include <vector>

namespace {

// Being noreturn, it lets callers use what they have just tested without an else branch.
[[noreturn]] void Refuse(const std::string& Text) {
    throw std::runtime_error(Text);
}

// Number counts from 1 and serves the error texts alone. The class is read first because it
// decides which keys are legal. Unknown keys are refused before missing ones, so a load with
// "Resistence" is told of that key and not of a missing "Resistance".
std::unique_ptr<TBlock> ReadBlock(const TJson& J, int Number) {
    const std::string Where = "block " + std::to_string(Number);
    if (!J.is_object())
        Refuse("JSON design: " + Where + " is " + JsonKindName(J) + ", not an object");
    const auto Class = J.find("class");
    if (Class == J.end()) Refuse("JSON design: missing value \"class\" in " + Where);
    if (!Class->is_string()) Refuse("JSON design: \"class\" in " + Where + " is not a string");
    const std::string& Name = Class->get_ref<const std::string&>();
    const TBlockClass* D = FindBlockClass(Name);
    if (!D) Refuse("JSON design: unknown class \"" + Name + "\" in " + Where);
    const std::string In = " in " + Where + " (" + Name + ")";
    // A "RectName" on a class without a rectifier counts as unknown too.
    for (const auto& [K, Value] : J.items()) {
        bool Known = K == "class" || (D->HasRectName && K == "RectName");
        for (const TBlockField& F : D->Fields)
            Known = Known || K == F.Name;
        if (!Known) Refuse("JSON design: unknown key \"" + K + "\"" + In);
    }
    std::string RectName;
    if (D->HasRectName) {
        const auto R = J.find("RectName");
        if (R == J.end()) Refuse("JSON design: missing value \"RectName\"" + In);
        if (!R->is_string()) Refuse("JSON design: \"RectName\"" + In + " is not a string");
        RectName = R->get<std::string>();
    }
    // Only the first Fields.size() entries get a value, and Make reads no more than those.
    double Values[MaxBlockFields];
    for (size_t i = 0; i < D->Fields.size(); ++i) {
        const std::string FieldName(D->Fields[i].Name);
        const auto V = J.find(FieldName);
        if (V == J.end()) Refuse("JSON design: missing value \"" + FieldName + "\"" + In);
        if (!V->is_number()) Refuse("JSON design: \"" + FieldName + "\"" + In + " is not a number");
        // Zero and negative numbers pass here; DesignFromJson tests the values once the whole
        // chain exists.
        Values[i] = V->get<double>();
    }
    return D->Make(RectName, Values);
}

} // namespace

std::string DesignToJson(const TBlocks& Blocks) {
    std::string Out = "{\n  \"blocks\": [";
    for (int i = 0; i < Blocks.Count(); ++i) {
        const TBlock& B = *Blocks.Block(i);
        const TBlockClass* D = BlockClassOf(B);
        // A logic_error, as a class without a description is a gap in the program and not bad
        // input.
        if (!D) throw std::logic_error("Unhandled class " + B.ClassName() + " in DesignToJson()");
        // The comma goes before each block but the first, since the strict parser refuses a
        // trailing one.
        Out += i ? ",\n    {" : "\n    {";
        Out += "\"class\": " + JsonString(D->Name);
        if (D->HasRectName)
            Out += ", \"RectName\": " +
                   JsonString(dynamic_cast<const TBlockSource&>(B).Rectifier->RectName);
        for (const TBlockField& F : D->Fields)
            Out += ", " + JsonString(F.Name) + ": " + JsonNumber(F.Get(B));
        Out += "}";
    }
    return Out + "\n  ]\n}\n";
}

void DesignFromJson(TBlocks& Blocks, std::string_view Text) {
    TJson Doc;
    // Caught only to add the prefix that the other refusals carry.
    try {
        Doc = ParseJson(Text);
    } catch (const TJsonError& E) {
        Refuse(std::string("JSON design: ") + E.what());
    }
    if (!Doc.is_object()) Refuse("JSON design: the text is not an object");
    for (const auto& [K, Value] : Doc.items())
        if (K != "blocks") Refuse("JSON design: unknown key \"" + K + "\"");
    const auto List = Doc.find("blocks");
    if (List == Doc.end()) Refuse("JSON design: missing value \"blocks\"");
    if (!List->is_array()) Refuse("JSON design: \"blocks\" is not an array");
    // A single block passes here but fails below, as it is both first and last: a lone source is
    // refused for not being a load.
    if (List->empty() || List->size() > static_cast<size_t>(MaxBlocks))
        Refuse("JSON design: a design holds 2 to " + std::to_string(MaxBlocks) + " blocks");

    // Read owns the blocks and frees them if a check throws. Chain points at the blocks
    // themselves, so its pointers survive when Read grows.
    std::vector<std::unique_ptr<TBlock>> Read;
    std::vector<TBlock*> Chain;
    for (size_t i = 0; i < List->size(); ++i) {
        Read.push_back(ReadBlock((*List)[i], static_cast<int>(i) + 1));
        Chain.push_back(Read.back().get());
    }
    // The rules of the schematic editor: one source first, one load last, legal neighbours.
    const size_t N = Chain.size();
    for (size_t i = 0; i < N; ++i) {
        const int Type = TBlocks::GetClassType(Chain[i]);
        // The comparison catches both faults at once. With types 0, 1, 0, 3 the third block gives
        // false against true and is refused as a second source.
        if ((i == 0) != (Type == 0))
            Refuse(i == 0 ? "JSON design: the first block is not a source"
                          : "JSON design: block " + std::to_string(i + 1) +
                                " is a source; only the first block may be one");
        if ((i + 1 == N) != (Type == 3))
            Refuse(i + 1 == N ? "JSON design: the last block is not a load"
                              : "JSON design: block " + std::to_string(i + 1) +
                                    " is a load; only the last block may be one");
    }
    if (TBlocks::HasZeroDivisor(Chain))
        Refuse("JSON design: a capacitance, an inductance, a load resistance or the resistance "
               "between two blocks is zero or negative");
    if (!TBlocks::IsLegalChain(Chain))
        Refuse("JSON design: illegal block combination (a current tap right after the source, "
               "before the load or after another tap, or a C filter not right after the "
               "source)");

    // Loading stays true while the circuit is empty or half filled, and is dropped before the one
    // NotifyChange for the finished design.
    Blocks.Loading = true;
    Blocks.Clear();
    for (auto& B : Read) {
        // Set before the move, after which B must not be used.
        B->Parent = &Blocks;
        Blocks.Add(std::move(B));
    }
    Blocks.Loading = false;
    Blocks.NotifyChange();
}
