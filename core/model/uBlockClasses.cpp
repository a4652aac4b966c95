/*
 * Holds one table with a description of each block class: its number fields, how to build it, its
 * place in the picker, its picture, its rectifier type and its netlist writer. The templates turn
 * a class and a list of member pointers into such an entry, so that reading the fields by name and
 * building from an array of numbers follow the same order. AllClasses lists the entries, and
 * BlockClasses builds them once and keeps them. The lookups below search that table by class name,
 * picture or picker choice and give null when nothing matches. A new block class needs an entry
 * here before they can find it.
 */
#include "uBlockClasses.h"

#include "uCoreBFilter.h"
#include "uCoreBLoad.h"
#include "uCoreBSource.h"
#include "uElementKinds.h"
#include "uInteraction.h"
#include "uRemembered.h"
#include "uSpiceNetlist.h"

#include <array>
#include <type_traits>
#include <utility>

namespace {

using enum TBlockFamily;

// Each class and member pair gives a plain function whose address goes into the table. The member
// may belong to a base of T, as TransformerVoltage does. The cast to a reference raises
// std::bad_cast when the block is of another class, so a field must be read with the description
// of the block's own class.
template <class T, auto Member> double Get(const TBlock& Block) {
    return dynamic_cast<const T&>(Block).*Member;
}

// Spreads V[0], V[1] and so on over the constructor's parameters, so V must hold at least as many
// numbers as the class has members listed, in the constructor's order. Only sources take the
// rectifier name; for the other classes it is ignored.
template <class T, size_t... I>
std::unique_ptr<TBlock> MakeWith(const std::string& RectName, const double* V,
                                 std::index_sequence<I...>) {
    if constexpr (std::is_base_of_v<TBlockSource, T>)
        return std::make_unique<T>(RectName, V[I]...);
    else
        return std::make_unique<T>(V[I]...);
}

// Choice is a number from the source, filter or load enumeration, so it identifies a class only
// together with its picker family. MakeRemembered is a plain function pointer, so the lambdas
// given for it cannot capture anything.
struct TPickerEntry {
    int Choice;
    std::string_view Name, Caption, Group;
    std::unique_ptr<TBlock> (*MakeRemembered)(const TRemembered&);
};

// The picture, the rectifier type, the class's own divisor check and its netlist writer.
struct TClassParts {
    // The defaults suit filters and loads: no rectifier type, no divisor check of their own, and a
    // netlist written element by element. A source entry has to give its type and a writer for its
    // circuit, or go through DoublerClass, which sets the writer.
    std::string_view Picture;
    int PictureWidth;
    std::string_view RectifierType = {};
    bool (*ZeroDivisor)(const TBlock&) = nullptr;
    std::string (*Spice)(TSpiceNetlist&, const TBlock&, const std::string&, int) = SpiceElements;
};

// The description of T whose numbers are Members, named Names in file order.
template <class T, auto... Members>
TBlockClass Describe(std::string_view Name, TBlockFamily Family, std::string_view Caption,
                     const std::array<std::string_view, sizeof...(Members)>& Names,
                     const TPickerEntry& Picker, const TClassParts& Parts) {
    static_assert(sizeof...(Members) <= MaxBlockFields);
    std::vector<TBlockField> Fields;
    // Expands to one getter per member, in the order of Members, so Getters[i] belongs to
    // Names[i]. The order of the names is not checked, and a list with too few still compiles and
    // leaves empty names at the end.
    const std::array<double (*)(const TBlock&), sizeof...(Members)> Getters{&Get<T, Members>...};
    for (size_t i = 0; i < Names.size(); ++i)
        Fields.push_back({Names[i], Getters[i]});
    // The values are matched by position, so a change to the fields of TBlockClass has to be
    // repeated here in the same order.
    return {Name,
            Family,
            Caption,
            std::is_base_of_v<TBlockSource, T>,
            std::move(Fields),
            [](const std::string& RectName, const double* V) {
                // Makes one index per member: the two members of a C filter give the indices 0 and
                // 1, and so the call T(V[0], V[1]).
                return MakeWith<T>(RectName, V, std::index_sequence_for<decltype(Members)...>{});
            },
            Picker.Choice,
            Picker.Name,
            Picker.Caption,
            Picker.Group,
            Picker.MakeRemembered,
            Parts.Picture,
            Parts.PictureWidth,
            Parts.RectifierType,
            Parts.ZeroDivisor,
            Parts.Spice};
}

// For sources whose only numbers are the two they inherit from TBlockSource. The getters still
// cast to T, so each one accepts blocks of its own class and not just any source.
template <class T>
TBlockClass SourceClass(std::string_view Name, std::string_view Caption, TPickerEntry Picker,
                        const TClassParts& Parts) {
    return Describe<T, &TBlockSource::TransformerVoltage, &TBlockSource::SourceResistance>(
        Name, Source, Caption, {"TransformerVoltage", "SourceResistance"}, Picker, Parts);
}

// Each capacitor charges through the winding's resistance and its own ESR.
bool DoublerZeroDivisor(const TBlock& Block) {
    // The unchecked cast relies on this function being set by DoublerClass alone and called
    // through the entry found for the block's own class name.
    const auto& D = static_cast<const TBlockSourceVD&>(Block);
    // The sums count, not the single values: a source resistance of 0 with ESR1 = 0.1 and ESR2 = 0
    // passes the first test and is caught by the second. Writing it as not greater than zero also
    // catches negative sums and NaN.
    return !(D.SourceResistance + D.ESR1 > 0) || !(D.SourceResistance + D.ESR2 > 0);
}

// Parts comes by value so that the check and the writer can be filled in here. The two doubler
// entries therefore list just the picture, its width and the rectifier type; whatever they gave
// for the other two would be overwritten.
template <class T>
TBlockClass DoublerClass(std::string_view Name, std::string_view Caption, TPickerEntry Picker,
                         TClassParts Parts) {
    Parts.ZeroDivisor = DoublerZeroDivisor;
    Parts.Spice = SpiceDoubler;
    return Describe<T, &TBlockSource::TransformerVoltage, &TBlockSource::SourceResistance,
                    &TBlockSourceVD::Capacitance1, &TBlockSourceVD::ESR1,
                    &TBlockSourceVD::Capacitance2, &TBlockSourceVD::ESR2>(
        Name, Source, Caption,
        {"TransformerVoltage", "SourceResistance", "Capacitance1", "ESR1", "Capacitance2", "ESR2"},
        Picker, Parts);
}

// Shared by the current tap and the constant current load, which are unlike in family but have the
// same three numbers. T must have members named Current1, Current2 and StepTime, and a constructor
// taking them in that order.
template <class T>
TBlockClass SinkClass(std::string_view Name, TBlockFamily Family, std::string_view Caption,
                      TPickerEntry Picker, const TClassParts& Parts) {
    return Describe<T, &T::Current1, &T::Current2, &T::StepTime>(
        Name, Family, Caption, {"Current1", "Current2", "StepTime"}, Picker, Parts);
}

template <class T>
std::unique_ptr<TBlock> RememberedSource(const TRemembered& R, const std::string& Rectifier) {
    // The rectifier is passed apart from R because the caller chooses between the last solid state
    // and the last vacuum tube one to suit the class.
    return std::make_unique<T>(Rectifier, R.LastSourceVoltage, R.LastSourceResistance);
}
template <class T>
std::unique_ptr<TBlock> RememberedDoubler(const TRemembered& R, const std::string& Rectifier) {
    // One remembered capacitor serves both halves of the doubler. The order is capacitance then
    // ESR for the first, and the same again for the second, as in the field list of DoublerClass.
    const double C = R.LastDoublerCapacitance, E = R.LastDoublerESR;
    return std::make_unique<T>(Rectifier, R.LastSourceVoltage, R.LastSourceResistance, C, E, C, E);
}

// Searches return the first match, so class names, pictures, and choices within one picker must
// stay unique. The name in each entry has to equal what ClassName() of that class returns, or
// BlockClassOf will not find it.
std::vector<TBlockClass> AllClasses() {
    using S = TSourceChoice;
    using F = TFilterChoice;
    using L = TLoadChoice;
    // These are the group captions of the picker. The short "SS" and "VT" in the entries are the
    // rectifier type, which other code compares, so the two pairs are not interchangeable.
    const std::string_view SS = "Solid State", VT = "Vacuum Tube";
    return {
        SourceClass<TBlockSourceHWS>("TBlockSourceHWS", "Half-wave (SS)",
                                     {int(S::HWSS), "rbHWSS", "Half wave", SS,
                                      [](const TRemembered& R) {
                                          return RememberedSource<TBlockSourceHWS>(
                                              R, R.LastSSRectifier);
                                      }},
                                     {"bmpGenHwSS", 100, "SS", nullptr, SpiceHalfWave}),
        SourceClass<TBlockSourceFWS>("TBlockSourceFWS", "Fullwave (SS)",
                                     {int(S::FWSS), "rbFWSS", "Full wave", SS,
                                      [](const TRemembered& R) {
                                          return RememberedSource<TBlockSourceFWS>(
                                              R, R.LastSSRectifier);
                                      }},
                                     {"bmpGenFwSS", 100, "SS", nullptr, SpiceFullWave}),
        SourceClass<TBlockSourceBRS>("TBlockSourceBRS", "Bridge (SS)",
                                     {int(S::BRSS), "rbBRSS", "Bridge", SS,
                                      [](const TRemembered& R) {
                                          return RememberedSource<TBlockSourceBRS>(
                                              R, R.LastSSRectifier);
                                      }},
                                     {"bmpGenBrSS", 100, "SS", nullptr, SpiceBridge}),
        DoublerClass<TBlockSourceVDS>("TBlockSourceVDS", "Voltage doubler (SS)",
                                      {int(S::VDSS), "rbVDSS", "Voltage doubler", SS,
                                       [](const TRemembered& R) {
                                           return RememberedDoubler<TBlockSourceVDS>(
                                               R, R.LastSSRectifier);
                                       }},
                                      {"bmpGenVdSS", 150, "SS"}),
        SourceClass<TBlockSourceHWT>("TBlockSourceHWT", "Half-wave (tube)",
                                     {int(S::HWVT), "rbHWVT", "Half wave", VT,
                                      [](const TRemembered& R) {
                                          return RememberedSource<TBlockSourceHWT>(
                                              R, R.LastVTRectifier);
                                      }},
                                     {"bmpGenHwVT", 100, "VT", nullptr, SpiceHalfWave}),
        SourceClass<TBlockSourceFWT>("TBlockSourceFWT", "Fullwave (VT)",
                                     {int(S::FWVT), "rbFWVT", "Full wave", VT,
                                      [](const TRemembered& R) {
                                          return RememberedSource<TBlockSourceFWT>(
                                              R, R.LastVTRectifier);
                                      }},
                                     {"bmpGenFwVT", 100, "VT", nullptr, SpiceFullWave}),
        SourceClass<TBlockSourceBRT>("TBlockSourceBRT", "Bridge (vacuum tube)",
                                     {int(S::BRVT), "rbBRVT", "Bridge", VT,
                                      [](const TRemembered& R) {
                                          return RememberedSource<TBlockSourceBRT>(
                                              R, R.LastVTRectifier);
                                      }},
                                     {"bmpGenBrVT", 150, "VT", nullptr, SpiceBridge}),
        DoublerClass<TBlockSourceVDT>("TBlockSourceVDT", "Voltage doubler (vacuum tube)",
                                      {int(S::VDVT), "rbVDVT", "Voltage doubler", VT,
                                       [](const TRemembered& R) {
                                           return RememberedDoubler<TBlockSourceVDT>(
                                               R, R.LastVTRectifier);
                                       }},
                                      {"bmpGenVdVT", 150, "VT"}),

        Describe<TBlockFilterC, &TBlockFilterC::Capacitance, &TBlockFilterC::ESR>(
            "TBlockFilterC", Filter, "C Filter", {"Capacitance", "ESR"},
            {int(F::C),
             "rbC",
             "C filter",
             {},
             [](const TRemembered& R) -> std::unique_ptr<TBlock> {
                 return std::make_unique<TBlockFilterC>(R.LastFilterC, R.LastFilterESR);
             }},
            {"bmpFilterC", 88}),
        Describe<TBlockFilterRC, &TBlockFilterRC::Resistance, &TBlockFilterRC::Capacitance,
                 &TBlockFilterRC::ESR>("TBlockFilterRC", Filter, "RC Filter Section",
                                       {"Resistance", "Capacitance", "ESR"},
                                       {int(F::RC),
                                        "rbRC",
                                        "RC filter",
                                        {},
                                        [](const TRemembered& R) -> std::unique_ptr<TBlock> {
                                            return std::make_unique<TBlockFilterRC>(
                                                R.LastFilterR, R.LastFilterC, R.LastFilterESR);
                                        }},
                                       {"bmpFilterRC", 89}),
        Describe<TBlockFilterLC, &TBlockFilterLC::Inductance, &TBlockFilterLC::DCR,
                 &TBlockFilterLC::Capacitance, &TBlockFilterLC::ESR>(
            "TBlockFilterLC", Filter, "LC Filter Section",
            {"Inductance", "DCR", "Capacitance", "ESR"},
            {int(F::LC),
             "rbLC",
             "LC filter",
             {},
             [](const TRemembered& R) -> std::unique_ptr<TBlock> {
                 // The order is that of the members listed above: inductance and its resistance
                 // first, then capacitance and its ESR. All four are doubles, so the compiler
                 // would not notice a swap.
                 return std::make_unique<TBlockFilterLC>(R.LastFilterL, R.LastFilterDCR,
                                                         R.LastFilterC, R.LastFilterESR);
             }},
            {"bmpFilterLC", 88}),
        SinkClass<TBlockFilterT>("TBlockFilterT", CurrentTap, "Current Tap",
                                 {int(F::Tap),
                                  "rbTapR",
                                  "Current tap",
                                  {},
                                  [](const TRemembered& R) -> std::unique_ptr<TBlock> {
                                      // Both currents get the same remembered value and the step
                                      // time is 0, so a newly picked tap draws one steady current
                                      // until it is edited. The constant current load further down
                                      // starts the same way.
                                      return std::make_unique<TBlockFilterT>(R.LastTapCurrent,
                                                                             R.LastTapCurrent, 0);
                                  }},
                                 {"bmpFilterT", 89}),

        Describe<TBlockLoadR, &TBlockLoadR::Resistance>(
            "TBlockLoadR", Load, "Load", {"Resistance"},
            {int(L::Resistive),
             "rbResistive",
             "Resistive",
             {},
             [](const TRemembered& R) -> std::unique_ptr<TBlock> {
                 return std::make_unique<TBlockLoadR>(R.LastLoadResistance);
             }},
            {"bmpLoadR", 70}),
        SinkClass<TBlockLoadI>("TBlockLoadI", Load, "Load",
                               {int(L::ConstantCurrent),
                                "rbCC",
                                "Constant current",
                                {},
                                [](const TRemembered& R) -> std::unique_ptr<TBlock> {
                                    return std::make_unique<TBlockLoadI>(R.LastLoadCurrent,
                                                                         R.LastLoadCurrent, 0);
                                }},
                               {"bmpLoadI", 70}),
    };
}

} // namespace

const std::vector<TBlockClass>& BlockClasses() {
    // Built on the first call, and only once even when several threads call together. The vector
    // is not changed afterwards, so the pointers the lookups return stay valid and callers may
    // keep them without owning them.
    static const std::vector<TBlockClass> Classes = AllClasses();
    return Classes;
}

// The comparison is exact, including case. Null means that the name is not in the table, so
// callers must test the result.
const TBlockClass* FindBlockClass(std::string_view Name) {
    for (const TBlockClass& C : BlockClasses())
        if (C.Name == Name) return &C;
    return nullptr;
}

const TBlockClass* BlockClassOf(const TBlock& Block) {
    return FindBlockClass(Block.ClassName());
}

// Blocks without a type of their own, such as filters and loads, and blocks whose class is not in
// the table count as "SS". The result is therefore not a test for whether a block is a source.
std::string_view RectifierTypeOf(const TBlock& Block) {
    const TBlockClass* Class = BlockClassOf(Block);
    return Class && !Class->RectifierType.empty() ? Class->RectifierType : "SS";
}

const TBlockClass* BlockClassOfPicture(std::string_view Picture) {
    // The dark variant of a picture belongs to the same class: "bmpLoadRdark" is looked up as
    // "bmpLoadR". Only the local view is shortened, not the caller's text.
    if (Picture.ends_with("dark")) Picture.remove_suffix(4);
    for (const TBlockClass& C : BlockClasses())
        if (C.Picture == Picture) return &C;
    return nullptr;
}

bool BlockHasZeroDivisor(const TBlock& Block) {
    // First come the values that the element kinds mark as divisors; a single one that is zero,
    // negative or NaN decides the answer. Elements of an unknown kind are passed over and so
    // cannot raise the alarm.
    for (const auto& E : Block.Elements) {
        const TElementKindInfo* Kind = FindElementKind(E->Kind);
        if (!Kind) continue;
        for (const TKindValue& V : Kind->Values)
            if (V.Divisor && !(SlotRef(*E, V.Slot).Get() > 0)) return true;
    }
    // Some divisors are sums over several values, which the loop above cannot judge one at a time.
    // The doublers add their own check for that, and classes without one end with false.
    const TBlockClass* Class = BlockClassOf(Block);
    return Class && Class->ZeroDivisor && Class->ZeroDivisor(Block);
}

std::string WrongRectifierTypeText(const std::string& Rectifier, const std::string& Element,
                                   std::string_view SourceType) {
    // The rectifier's type is not passed in but taken to be the opposite of the source's, so this
    // text is right only after a mismatch has been found. With "VT" it speaks of a solid state
    // rectifier in a vacuum tube source; any other type gives the reverse.
    const bool Valve = SourceType == "VT";
    return "The rectifier \"" + Rectifier + "\" is a " + (Valve ? "solid state" : "vacuum tube") +
           " rectifier and " + Element + " is in a " + (Valve ? "vacuum tube" : "solid state") +
           " source; to change from solid state to vacuum tube and vice versa, change the style "
           "of the block itself";
}

const TBlockClass* PickedClass(TBlockFamily Picker, int Choice) {
    // The comparison uses PickerFamily() and not Family because the two can differ: the current
    // tap is of family CurrentTap, yet its choice is one of TFilterChoice. The family is needed as
    // well as the number, since the choices come from three separate enumerations.
    for (const TBlockClass& C : BlockClasses())
        if (C.PickerFamily() == Picker && C.Choice == Choice) return &C;
    return nullptr;
}
