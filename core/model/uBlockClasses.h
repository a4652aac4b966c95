// One description per block class: its name in files, its family, its caption, its numbers
// in file order with their names, how to build it, and its place in the picker. The design
// file, the JSON designs, the legality rules and the pickers all work from this list.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TBlock;
class TSpiceNetlist;
struct TRemembered;

// The most numbers a block record holds (the doubler's).
constexpr size_t MaxBlockFields = 6;

// The legality rules' kinds, with the numbers GetClassType gives.
enum class TBlockFamily { Source = 0, Filter = 1, CurrentTap = 2, Load = 3 };

struct TBlockField {
    std::string_view Name;
    double (*Get)(const TBlock& Block);
};

struct TBlockClass {
    std::string_view Name;
    TBlockFamily Family;
    // What the picture's block is called in edit names ("RC Filter Section").
    std::string_view Caption;
    // Sources name their rectifier after the numbers.
    bool HasRectName;
    std::vector<TBlockField> Fields;
    // Builds the block from its rectifier name (ignored without one) and Fields.size() numbers.
    std::unique_ptr<TBlock> (*Make)(const std::string& RectName, const double* Values);

    // The picker: the family's choice value this class answers, its radio button's object
    // name and caption, and the group box it sits in (empty: none).
    int Choice;
    std::string_view PickerName, PickerCaption, PickerGroup;
    // A new block of this class from the remembered values, as the picker builds it.
    std::unique_ptr<TBlock> (*MakeRemembered)(const TRemembered& Remembered);

    // The picture's resource name and width; every picture is PictureHeight pixels high and
    // its dark version, the name with "dark" appended, has the same size.
    std::string_view Picture;
    int PictureWidth;
    // The rectifier type a source takes, as the library names it ("SS", "VT"); empty for
    // blocks without a rectifier.
    std::string_view RectifierType;
    // A divisor of the simulation that no element value holds alone (the doubler's charging
    // paths), zero or less; null for none. The elements' own divisors are their kinds'.
    bool (*ZeroDivisor)(const TBlock& Block);
    // Writes the block into a netlist at node In and returns the node its right neighbour
    // meets; Stage is the block's place in the chain.
    std::string (*Spice)(TSpiceNetlist& Net, const TBlock& Block, const std::string& In, int Stage);

    // The picker that offers this class: sources, filters with the tap, loads.
    TBlockFamily PickerFamily() const {
        return Family == TBlockFamily::CurrentTap ? TBlockFamily::Filter : Family;
    }
};

constexpr int PictureHeight = 150;

// Every block class, in picker order: sources, filters, loads.
const std::vector<TBlockClass>& BlockClasses();
// The class of that name, or null.
const TBlockClass* FindBlockClass(std::string_view Name);
// The description of a block's class, or null for a class without one.
const TBlockClass* BlockClassOf(const TBlock& Block);
// The rectifier type a source block takes, as the rectifier library names it: "VT" for the
// vacuum tube sources, "SS" for the others (and for a block without a description).
std::string_view RectifierTypeOf(const TBlock& Block);
// A rectifier of the other type than its source takes: the sweeps refuse it with this.
std::string WrongRectifierTypeText(const std::string& Rectifier, const std::string& Element,
                                   std::string_view SourceType);
// The class whose picture (light or dark) has that resource name, or null.
const TBlockClass* BlockClassOfPicture(std::string_view Picture);
// Whether a value the simulation divides by is zero or less in the block: an element value
// its kind divides by, or the class's own check.
bool BlockHasZeroDivisor(const TBlock& Block);
// The class a picker's choice stands for, or null.
const TBlockClass* PickedClass(TBlockFamily Picker, int Choice);
