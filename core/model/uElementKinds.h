// One description per element kind: its unit, its numbers with their names, ranges and
// messages, its property dialog, its summary figures and its netlist element. Formatting, the
// dialogs, the sweeps, the summary and the exporters all read it.
#pragma once

#include "uCoreElement.h"
#include "uValueText.h"

#include <string>
#include <string_view>
#include <vector>

class TSpiceNetlist;
struct TKindStats;
struct TSummaryFigure;
struct TResultElement;

// One number of a kind: the Value1..Value4 it lives in, its name in sweeps ("T1.R"), its
// range, and its row in the property dialog.
struct TKindValue {
    int Slot;
    std::string_view SweepName;
    TValueLimit Limit;
    std::string_view EditName, Caption, Unit;
    // The simulation divides by it: zero or less cannot run.
    bool Divisor = false;
};

// What a property dialog has beside its number rows.
enum class TDialogExtra : uint8_t {
    None,
    Calculators,    // the off-load voltage and source impedance calculators
    SteppedLoad,    // a box after the first row that enables the others
    RectifierChoice // no number rows: the library's rectifiers of the source's type
};

struct TKindDialog {
    std::string_view ObjectName, Title, HelpKeyword;
    // The status line's reminder of the prefix letters; empty: no status line.
    std::string_view Reminder;
    // A wrapped note under the rows; empty: none.
    std::string_view Note;
    TDialogExtra Extra;
};

struct TElementKindInfo {
    TElementKind Kind;
    // The label's unit after the number; "#" stands for the ohm sign.
    std::string_view Unit;
    // The slot shown in brackets as ohms after the value ("4.7mF (300m#)"); 0: none.
    int BracketSlot;
    // A slot the label shows after the first value when the two differ (the stepped sink's
    // second current, "100mA 200mA"); 0: none.
    int LabelSecondSlot;
    // In dialog order, which is also the order the sweeps offer them in.
    std::vector<TKindValue> Values;
    TKindDialog Dialog;
    // The summary's heading word and JSON kind ("Capacitor", "capacitor").
    std::string_view SummaryTitle, SummaryKey;
    // Appends the kind's summary figures over the settled window, from the element as its
    // run's result holds it.
    void (*Summary)(const TResultElement& Element, const TKindStats& Stats,
                    std::vector<TSummaryFigure>& Figures);
    // Writes the element into a netlist at Node; a series element leaves Node at its far
    // side, a new node of the stage. Null for a kind only its block can write (the
    // transformer and rectifier of a source).
    void (*Spice)(TSpiceNetlist& Net, const TElement& Element, std::string& Node, int Stage);
};

// Every element kind, in the order of their codes.
const std::vector<TElementKindInfo>& ElementKinds();
// The description of a kind, or null for a code outside the table.
const TElementKindInfo* FindElementKind(TElementKind Kind);
// A kind's number in Slot (1..4), or null when the kind has none there.
const TKindValue* FindKindValue(TElementKind Kind, int Slot);
// The reference of an element's Slot (1..4).
TValueRef& SlotRef(TElement& Element, int Slot);
const TValueRef& SlotRef(const TElement& Element, int Slot);
