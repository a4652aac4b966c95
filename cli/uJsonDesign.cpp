/*
 * Turns a chain of blocks into JSON text and such text back into a chain. Both directions follow
 * the same class tables, so a class's field list decides what is written, what is demanded and
 * which keys are known. Reading goes from ParseJson through ReadBlock for each list element to the
 * checks on the chain as a whole. The target design is touched only after all of these have
 * passed, so a refused text leaves it as it was. Refusals are runtime errors starting with "JSON
 * design: ".
 */
#include "uJsonDesign.h"

#include "uBlockClasses.h"
#include "uCoreBSource.h"
#include "uCoreBlocks.h"
#include "uDesignFile.h"
#include "uFormat.h"
#include "uJson.h"
#include "uValueText.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

[[noreturn]] void Refuse(const std::string& Text) {
    throw std::runtime_error(Text);
}

// The name of the field behind an element's value: the one that reads back a marker written
// through the value's reference, then put back.
std::string FieldOf(const TBlockClass& D, TBlock& Block, TBoundedValue& V) {
    const double Kept = V.Ref.Get();
    // NaN can serve as the marker because the parser lets no NaN or infinity through, so no number
    // taken from the text looks like it. If no field reads the marker back, the name stays empty.
    V.Ref.Set(std::numeric_limits<double>::quiet_NaN());
    std::string Name;
    for (const TBlockField& F : D.Fields)
        if (Name.empty() && std::isnan(F.Get(Block))) Name = F.Name;
    V.Ref.Set(Kept);
    return Name;
}

// Number counts from 1 and serves the messages only. The class is settled first, since it decides
// which other members are allowed and required.
std::unique_ptr<TBlock> ReadBlock(const TJson& J, int Number) {
    const std::string Where = "block " + std::to_string(Number);
    if (!J.is_object())
        Refuse("JSON design: " + Where + " is " + JsonKindName(J) + ", not an object");
    const auto Class = J.find("class");
    if (Class == J.end()) Refuse("JSON design: missing value \"class\" in " + Where);
    if (!Class->is_string()) Refuse("JSON design: \"class\" in " + Where + " is not a string");
    const std::string& Name = Class->get_ref<const std::string&>();
    const TBlockClass* D = FindBlockClass(Name);
    if (!D) Refuse("JSON design: unknown class \"" + EchoName(Name) + "\" in " + Where);
    const std::string In = " in " + Where + " (" + Name + ")";
    // Unknown keys are looked for before missing ones, so a misspelt field is reported under the
    // name the user typed and not as a missing value.
    for (const auto& [K, Value] : J.items()) {
        bool Known = K == "class" || (D->HasRectName && K == "RectName");
        for (const TBlockField& F : D->Fields)
            Known = Known || K == F.Name;
        if (!Known) Refuse("JSON design: unknown key \"" + EchoName(K) + "\"" + In);
    }
    std::string RectName;
    if (D->HasRectName) {
        const auto R = J.find("RectName");
        if (R == J.end()) Refuse("JSON design: missing value \"RectName\"" + In);
        if (!R->is_string()) Refuse("JSON design: \"RectName\"" + In + " is not a string");
        RectName = R->get<std::string>();
        // The design file could not hold it, and no rectifier is called so.
        if (RectName.size() > MaxNameBytes)
            Refuse("JSON design: \"RectName\"" + In + " is longer than " +
                   std::to_string(MaxNameBytes) + " bytes");
    }
    // Filled in the order of D->Fields, whatever the order of the JSON members, because Make takes
    // the values by position. Entries past the class's last field stay unset.
    double Values[MaxBlockFields];
    for (size_t i = 0; i < D->Fields.size(); ++i) {
        const std::string FieldName(D->Fields[i].Name);
        const auto V = J.find(FieldName);
        if (V == J.end()) Refuse("JSON design: missing value \"" + FieldName + "\"" + In);
        if (!V->is_number()) Refuse("JSON design: \"" + FieldName + "\"" + In + " is not a number");
        Values[i] = V->get<double>();
    }
    // The limits belong to references into a block, so the block must exist before its values can
    // be checked. A refusal below frees it again.
    std::unique_ptr<TBlock> Block = D->Make(RectName, Values);
    // The ranges of the property dialogs, with their messages.
    for (TBoundedValue& V : BoundedValues(*Block)) {
        const double Value = V.Ref.Get();
        if (V.Limit->Contains(Value)) continue;
        Refuse("JSON design: \"" + FieldOf(*D, *Block, V) + "\"" + In + " is " +
               FormatGeneral(Value) + ": " + V.Limit->Message);
    }
    return Block;
}

} // namespace

// A value that is not finite is written as null, which ReadBlock refuses as not a number.
std::string DesignToJson(const TBlocks& Blocks) {
    std::string Out = "{\n  \"blocks\": [";
    for (int i = 0; i < Blocks.Count(); ++i) {
        const TBlock& B = *Blocks.Block(i);
        const TBlockClass* D = BlockClassOf(B);
        // A logic error, unlike the refusals: a block without a class entry is a mistake in the
        // program, not in the user's input.
        if (!D) throw std::logic_error("Unhandled class " + B.ClassName() + " in DesignToJson()");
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
    if (List->empty() || List->size() > static_cast<size_t>(MaxBlocks))
        Refuse("JSON design: a design holds 2 to " + std::to_string(MaxBlocks) + " blocks");

    // Read owns the blocks while Chain lists them in the same order for the checks. Growing Read
    // moves the owning pointers, not the blocks, so the addresses in Chain stay valid.
    std::vector<std::unique_ptr<TBlock>> Read;
    std::vector<TBlock*> Chain;
    for (size_t i = 0; i < List->size(); ++i) {
        Read.push_back(ReadBlock((*List)[i], static_cast<int>(i) + 1));
        Chain.push_back(Read.back().get());
    }
    // The rules of the schematic editor: one source first, one load last, legal neighbours.
    if (const std::string Fault = TBlocks::ChainFault(Chain, true); !Fault.empty())
        Refuse("JSON design: " + Fault);
    if (TBlocks::HasZeroDivisor(Chain))
        Refuse("JSON design: a capacitance, an inductance, a load resistance or the resistance "
               "between two blocks is zero or negative");

    // Loading stays set from the clearing to the last Add and is reset before NotifyChange, so
    // that the closing notice finds the chain complete and loading over.
    Blocks.Loading = true;
    Blocks.Clear();
    for (auto& B : Read) {
        B->Parent = &Blocks;
        Blocks.Add(std::move(B));
    }
    Blocks.Loading = false;
    Blocks.NotifyChange();
}
