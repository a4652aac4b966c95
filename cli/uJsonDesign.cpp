#include "uJsonDesign.h"

#include "uCoreBFilter.h"
#include "uCoreBLoad.h"
#include "uCoreBSource.h"
#include "uCoreBlocks.h"
#include "uJson.h"

#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

using TValues = std::vector<double>;
using TMake = std::unique_ptr<TBlock> (*)(const std::string& RectName, const TValues& V);
using TGet = TValues (*)(const TBlock& B);

struct TClassDesc {
    std::string_view Class;
    bool HasRectName;
    std::vector<std::string_view> Fields;
    TMake Make;
    TGet Get;
};

template <class T> const T& As(const TBlock& B) { return dynamic_cast<const T&>(B); }

TValues SourceValues(const TBlock& B) {
    const auto& S = As<TBlockSource>(B);
    return {S.TransformerVoltage, S.SourceResistance};
}
TValues DoublerValues(const TBlock& B) {
    const auto& S = As<TBlockSourceVD>(B);
    return {S.TransformerVoltage, S.SourceResistance, S.Capacitance1,
            S.ESR1,               S.Capacitance2,     S.ESR2};
}

template <class T> std::unique_ptr<TBlock> MakeSource(const std::string& R, const TValues& V) {
    return std::make_unique<T>(R, V[0], V[1]);
}
template <class T> std::unique_ptr<TBlock> MakeDoubler(const std::string& R, const TValues& V) {
    return std::make_unique<T>(R, V[0], V[1], V[2], V[3], V[4], V[5]);
}
template <class T> std::unique_ptr<TBlock> MakeSink(const std::string&, const TValues& V) {
    return std::make_unique<T>(V[0], V[1], V[2]);
}
template <class T> TValues SinkValues(const TBlock& B) {
    const auto& S = As<T>(B);
    return {S.Current1, S.Current2, S.StepTime};
}

const std::vector<std::string_view> SourceFields = {"TransformerVoltage", "SourceResistance"};
const std::vector<std::string_view> DoublerFields = {"TransformerVoltage", "SourceResistance",
                                                     "Capacitance1",       "ESR1",
                                                     "Capacitance2",       "ESR2"};
const std::vector<std::string_view> SinkFields = {"Current1", "Current2", "StepTime"};

const std::vector<TClassDesc>& Classes() {
    static const std::vector<TClassDesc> List = {
        {"TBlockSourceHWS", true, SourceFields, MakeSource<TBlockSourceHWS>, SourceValues},
        {"TBlockSourceHWT", true, SourceFields, MakeSource<TBlockSourceHWT>, SourceValues},
        {"TBlockSourceFWS", true, SourceFields, MakeSource<TBlockSourceFWS>, SourceValues},
        {"TBlockSourceFWT", true, SourceFields, MakeSource<TBlockSourceFWT>, SourceValues},
        {"TBlockSourceBRS", true, SourceFields, MakeSource<TBlockSourceBRS>, SourceValues},
        {"TBlockSourceBRT", true, SourceFields, MakeSource<TBlockSourceBRT>, SourceValues},
        {"TBlockSourceVDS", true, DoublerFields, MakeDoubler<TBlockSourceVDS>, DoublerValues},
        {"TBlockSourceVDT", true, DoublerFields, MakeDoubler<TBlockSourceVDT>, DoublerValues},
        {"TBlockFilterC", false, {"Capacitance", "ESR"},
         [](const std::string&, const TValues& V) -> std::unique_ptr<TBlock> {
             return std::make_unique<TBlockFilterC>(V[0], V[1]);
         },
         [](const TBlock& B) -> TValues {
             const auto& F = As<TBlockFilterC>(B);
             return {F.Capacitance, F.ESR};
         }},
        {"TBlockFilterRC", false, {"Resistance", "Capacitance", "ESR"},
         [](const std::string&, const TValues& V) -> std::unique_ptr<TBlock> {
             return std::make_unique<TBlockFilterRC>(V[0], V[1], V[2]);
         },
         [](const TBlock& B) -> TValues {
             const auto& F = As<TBlockFilterRC>(B);
             return {F.Resistance, F.Capacitance, F.ESR};
         }},
        {"TBlockFilterLC", false, {"Inductance", "DCR", "Capacitance", "ESR"},
         [](const std::string&, const TValues& V) -> std::unique_ptr<TBlock> {
             return std::make_unique<TBlockFilterLC>(V[0], V[1], V[2], V[3]);
         },
         [](const TBlock& B) -> TValues {
             const auto& F = As<TBlockFilterLC>(B);
             return {F.Inductance, F.DCR, F.Capacitance, F.ESR};
         }},
        {"TBlockFilterT", false, SinkFields, MakeSink<TBlockFilterT>, SinkValues<TBlockFilterT>},
        {"TBlockLoadI", false, SinkFields, MakeSink<TBlockLoadI>, SinkValues<TBlockLoadI>},
        {"TBlockLoadR", false, {"Resistance"},
         [](const std::string&, const TValues& V) -> std::unique_ptr<TBlock> {
             return std::make_unique<TBlockLoadR>(V[0]);
         },
         [](const TBlock& B) -> TValues { return {As<TBlockLoadR>(B).Resistance}; }},
    };
    return List;
}

const TClassDesc* FindClass(std::string_view Name) {
    for (const TClassDesc& D : Classes())
        if (D.Class == Name) return &D;
    return nullptr;
}

[[noreturn]] void Refuse(const std::string& Text) { throw std::runtime_error(Text); }

std::unique_ptr<TBlock> ReadBlock(const TJsonValue& J, int Number) {
    const std::string Where = "block " + std::to_string(Number);
    if (J.Kind != TJsonValue::TKind::Object)
        Refuse("JSON design: " + Where + " is " + JsonKindName(J.Kind) + ", not an object");
    const TJsonValue* Class = J.Find("class");
    if (!Class) Refuse("JSON design: missing value \"class\" in " + Where);
    if (Class->Kind != TJsonValue::TKind::String)
        Refuse("JSON design: \"class\" in " + Where + " is not a string");
    const TClassDesc* D = FindClass(Class->String);
    if (!D) Refuse("JSON design: unknown class \"" + Class->String + "\" in " + Where);
    const std::string In = " in " + Where + " (" + Class->String + ")";
    for (const std::string& K : J.Keys) {
        bool Known = K == "class" || (D->HasRectName && K == "RectName");
        for (std::string_view F : D->Fields) Known = Known || K == F;
        if (!Known) Refuse("JSON design: unknown key \"" + K + "\"" + In);
    }
    std::string RectName;
    if (D->HasRectName) {
        const TJsonValue* R = J.Find("RectName");
        if (!R) Refuse("JSON design: missing value \"RectName\"" + In);
        if (R->Kind != TJsonValue::TKind::String)
            Refuse("JSON design: \"RectName\"" + In + " is not a string");
        RectName = R->String;
    }
    TValues Values;
    for (std::string_view F : D->Fields) {
        const TJsonValue* V = J.Find(F);
        const std::string Name(F);
        if (!V) Refuse("JSON design: missing value \"" + Name + "\"" + In);
        if (V->Kind != TJsonValue::TKind::Number)
            Refuse("JSON design: \"" + Name + "\"" + In + " is not a number");
        if (!std::isfinite(V->Number))
            Refuse("JSON design: \"" + Name + "\"" + In + " is out of range");
        Values.push_back(V->Number);
    }
    return D->Make(RectName, Values);
}

} // namespace

std::string DesignToJson(const TBlocks& Blocks) {
    std::string Out = "{\n  \"blocks\": [";
    for (int i = 0; i < Blocks.Count(); ++i) {
        const TBlock& B = *Blocks.Block(i);
        const TClassDesc* D = FindClass(B.ClassName());
        if (!D) throw std::logic_error("Unhandled class " + B.ClassName() + " in DesignToJson()");
        Out += i ? ",\n    {" : "\n    {";
        Out += "\"class\": " + JsonString(D->Class);
        if (D->HasRectName)
            Out += ", \"RectName\": " + JsonString(As<TBlockSource>(B).Rectifier->RectName);
        const TValues V = D->Get(B);
        for (size_t k = 0; k < V.size(); ++k)
            Out += ", " + JsonString(D->Fields[k]) + ": " + JsonNumber(V[k]);
        Out += "}";
    }
    return Out + "\n  ]\n}\n";
}

void DesignFromJson(TBlocks& Blocks, std::string_view Text) {
    TJsonValue Doc;
    try {
        Doc = ParseJson(Text);
    } catch (const TJsonError& E) {
        Refuse(std::string("JSON design: ") + E.what());
    }
    if (Doc.Kind != TJsonValue::TKind::Object) Refuse("JSON design: the text is not an object");
    for (const std::string& K : Doc.Keys)
        if (K != "blocks") Refuse("JSON design: unknown key \"" + K + "\"");
    const TJsonValue* List = Doc.Find("blocks");
    if (!List) Refuse("JSON design: missing value \"blocks\"");
    if (List->Kind != TJsonValue::TKind::Array)
        Refuse("JSON design: \"blocks\" is not an array");
    if (List->Items.empty() || List->Items.size() > static_cast<size_t>(MaxBlocks))
        Refuse("JSON design: a design holds 2 to " + std::to_string(MaxBlocks) + " blocks");

    std::vector<std::unique_ptr<TBlock>> Read;
    std::vector<TBlock*> Chain;
    for (size_t i = 0; i < List->Items.size(); ++i) {
        Read.push_back(ReadBlock(List->Items[i], static_cast<int>(i) + 1));
        Chain.push_back(Read.back().get());
    }
    // The rules of the schematic editor: one source first, one load last, legal neighbours.
    const size_t N = Chain.size();
    for (size_t i = 0; i < N; ++i) {
        const int Type = TBlocks::GetClassType(Chain[i]);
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

    Blocks.Loading = true;
    Blocks.Clear();
    for (auto& B : Read) {
        B->Parent = &Blocks;
        Blocks.Add(std::move(B));
    }
    Blocks.Loading = false;
    Blocks.NotifyChange();
}
