// What the core needs from the user and the screen. The designer implements these on Qt,
// rplx2-sim and the tests install their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TElement;
class TXMLRectEntry;
struct TElementKindInfo;

enum class TMsgIcon { Warning, Error, Information, Confirmation };
enum class TMsgButtons { OK, OKHelp, YesNoHelp, YesNoCancelHelp };
enum class TModalResult { None, OK, Cancel, Yes, No };

// Commands of the context menus; the designer turns them into menus and hands the chosen
// command back to the chain (TBlocks::RunCommand).
enum class TMenuCommand { None, Separator, Edit, Change, Insert, Delete, Sweep };
struct TMenuItem {
    std::string Caption;
    TMenuCommand Command;
    bool operator==(const TMenuItem&) const = default;
};
using TPopupMenu = std::vector<TMenuItem>;

// Choices of the three block pickers. Unset stands for a picker closed with OK but no choice.
enum class TSourceChoice { Unset, HWSS, FWSS, BRSS, VDSS, HWVT, FWVT, BRVT, VDVT };
enum class TFilterChoice { Unset, C, RC, LC, Tap };
enum class TLoadChoice { Unset, Resistive, ConstantCurrent };

// An element's reference to one of its block's numbers. A reference the element's kind does
// not use points at one shared read-only zero; writing through it changes nothing.
class TValueRef {
public:
    TValueRef() = default;
    explicit TValueRef(double& Field) : Ptr(&Field) {}
    const double& Ref() const { return Ptr ? *Ptr : SharedZero; }
    double Get() const { return Ref(); }
    void Set(double Value) {
        if (Ptr) *Ptr = Value;
    }
    bool IsShared() const { return Ptr == nullptr; }

private:
    static const double SharedZero;
    double* Ptr = nullptr;
};

// What an element's property dialog edits: the kind's description, the element's Value1 to
// Value4, and for a rectifier its name, its entry and the type ("SS" or "VT") of the list the
// dialog offers when the name is not in the library.
struct TElementEdit {
    const TElementKindInfo* Kind = nullptr;
    TValueRef Values[4];
    std::string RectName;
    TXMLRectEntry* RectEntry = nullptr;
    std::string RectType = "SS";
};

class TInteraction {
public:
    virtual ~TInteraction() = default;

    // A modal message box; returns the button that closed it. A Help button opens the help
    // keyword and leaves the box up.
    virtual TModalResult MessageBox(const std::string& Caption, const std::string& Text,
                                    TMsgIcon Icon, TMsgButtons Buttons,
                                    const std::string& HelpKeyword) = 0;

    // The block pickers; nullopt when cancelled. Current is the kind of the block being
    // changed, the choice the picker starts on; Unset (a new block) starts on its default.
    virtual std::optional<TSourceChoice> PickSource(TSourceChoice Current) = 0;
    virtual std::optional<TFilterChoice> PickFilter(TFilterChoice Current) = 0;
    virtual std::optional<TLoadChoice> PickLoad(TLoadChoice Current) = 0;

    // The property dialog of an element, built from its kind's description. It writes the
    // numbers straight through the references; a rectifier dialog hands back its chosen name
    // and entry in Edit, which the element takes on OK.
    virtual TModalResult EditElement(TElementEdit& Edit) = 0;

    // Shows a context menu at a screen point; returns the chosen command or None.
    virtual TMenuCommand Popup(const TPopupMenu& Menu, int X, int Y) = 0;
};

// No one to ask (command-line programs, benchmarks): boxes are answered OK without a word,
// pickers and dialogs are cancelled. Installed for the object's lifetime.
class TSilentInteraction : public TInteraction {
public:
    TSilentInteraction();
    ~TSilentInteraction() override;
    TSilentInteraction(const TSilentInteraction&) = delete;
    TSilentInteraction& operator=(const TSilentInteraction&) = delete;

    TModalResult MessageBox(const std::string&, const std::string&, TMsgIcon, TMsgButtons,
                            const std::string&) override {
        return TModalResult::OK;
    }
    std::optional<TSourceChoice> PickSource(TSourceChoice) override { return std::nullopt; }
    std::optional<TFilterChoice> PickFilter(TFilterChoice) override { return std::nullopt; }
    std::optional<TLoadChoice> PickLoad(TLoadChoice) override { return std::nullopt; }
    TModalResult EditElement(TElementEdit&) override { return TModalResult::Cancel; }
    TMenuCommand Popup(const TPopupMenu&, int, int) override { return TMenuCommand::None; }

private:
    TInteraction* Previous;
};

// The process-wide interaction; the program installs one before it builds anything.
extern TInteraction* Interaction;

// Returns the installed interaction; raises when none is installed.
TInteraction& UI();
