// Scripted stand-ins for the user and the screen, shared by the tests.
#pragma once

#include "uCanvas.h"
#include "uElementKinds.h"
#include "uInteraction.h"
#include "uXMLRectList.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Holds the arguments of one MessageBox call. MessageBox fills it by position, so swapping Caption
// and Text here would still compile and silently exchange them in the records.
struct TShownMessage {
    std::string Caption, Text;
    TMsgIcon Icon;
    TMsgButtons Buttons;
    std::string HelpKeyword;
};

// Answers pickers and dialogs from queues; records every message box.
class TFakeInteraction : public TInteraction {
public:
    std::vector<TShownMessage> Messages;
    // Each pick removes one answer from the front of its queue. An empty queue gives nullopt, just
    // as a queued nullopt does, so after one queued answer the second pick yields nullopt.
    std::deque<std::optional<TSourceChoice>> SourceAnswers;
    std::deque<std::optional<TFilterChoice>> FilterAnswers;
    std::deque<std::optional<TLoadChoice>> LoadAnswers;
    // Applied by the element dialogs: values written through the references, then the result.
    std::deque<std::vector<double>> DialogValues;
    // Returned by each element dialog and not used up. The values are written whatever the result
    // is, so a test of a refused dialog still sees them in the edit.
    TModalResult DialogResult = TModalResult::OK;
    std::string DialogRectName;
    // Handed to the edit as a bare pointer. The fake does not own the entry, so the test must keep
    // it alive while the edit's receiver may use it.
    TXMLRectEntry* DialogRectEntry = nullptr;
    std::string DialogRectType;
    std::vector<std::string> DialogsOpened;
    TMenuCommand PopupAnswer = TMenuCommand::None;
    std::vector<TPopupMenu> PopupsShown;

    // Construction installs the fake as the global Interaction and the destructor puts the former
    // one back, so nested fakes must end in reverse order of creation.
    TFakeInteraction() : Previous(Interaction) { Interaction = this; }
    ~TFakeInteraction() override { Interaction = Previous; }

    // Answers OK whatever set of buttons was asked for.
    TModalResult MessageBox(const std::string& Caption, const std::string& Text, TMsgIcon Icon,
                            TMsgButtons Buttons, const std::string& HelpKeyword) override {
        Messages.push_back({Caption, Text, Icon, Buttons, HelpKeyword});
        return TModalResult::OK;
    }
    std::optional<TSourceChoice> PickSource(TSourceChoice) override { return Next(SourceAnswers); }
    std::optional<TFilterChoice> PickFilter(TFilterChoice) override { return Next(FilterAnswers); }
    std::optional<TLoadChoice> PickLoad(TLoadChoice) override { return Next(LoadAnswers); }

    // Records the dialog by its kind's name; the numbers in DialogValues go to the kind's
    // values in dialog order.
    TModalResult EditElement(TElementEdit& Edit) override {
        // The rectifier dialog takes its answer from the DialogRect fields and leaves DialogValues
        // alone, so queued numbers wait for the next dialog that has values.
        if (Edit.Kind->Dialog.Extra == TDialogExtra::RectifierChoice) {
            DialogsOpened.push_back("Rectifier");
            DialogRectType = Edit.RectType;
            Edit.RectName = DialogRectName;
            Edit.RectEntry = DialogRectEntry;
            return DialogResult;
        }
        std::vector<TValueRef> Refs;
        // Slots count from 1 and Edit.Values from 0, so slot 1 is Values[0]. The order of
        // Kind->Values, not the slot number, decides which queued number goes where.
        for (const TKindValue& V : Edit.Kind->Values)
            Refs.push_back(Edit.Values[V.Slot - 1]);
        return Apply(DialogName(*Edit.Kind), Refs);
    }
    TMenuCommand Popup(const TPopupMenu& Menu, int, int) override {
        PopupsShown.push_back(Menu);
        return PopupAnswer;
    }

private:
    // The names the tests know the dialogs by; the others go by their summary title
    // ("Transformer", "Capacitor").
    static std::string DialogName(const TElementKindInfo& Kind) {
        using enum TElementKind;
        if (Kind.Kind == ekCurrentSink) return "CC";
        // Both resistor kinds share one name, so DialogsOpened cannot tell them apart.
        if (Kind.Kind == ekLoadResistor || Kind.Kind == ekSeriesResistor) return "Resistor";
        if (Kind.Kind == ekInductor) return "Inductor";
        return std::string(Kind.SummaryTitle);
    }
    template <class T> static std::optional<T> Next(std::deque<std::optional<T>>& Q) {
        if (Q.empty()) return std::nullopt;
        // Copied before the pop, because pop_front destroys the element that front refers to.
        auto A = Q.front();
        Q.pop_front();
        return A;
    }
    TModalResult Apply(const std::string& Name, std::vector<TValueRef> Refs) {
        DialogsOpened.push_back(Name);
        if (!DialogValues.empty()) {
            const auto Values = DialogValues.front();
            DialogValues.pop_front();
            // Stops at the shorter list: {100, 0.5} for a dialog of three values sets the first
            // two and leaves the third as it was. Surplus numbers are dropped with the popped
            // entry.
            for (size_t i = 0; i < Values.size() && i < Refs.size(); ++i)
                Refs[i].Set(Values[i]);
        }
        return DialogResult;
    }
    TInteraction* Previous;
};

// Records drawing calls; every character is CharWidth pixels wide ("W" in "Symbol" too).
class TRecordingCanvas : public TCanvas {
public:
    // Position with the origin added, plus the font and colour in force when the text was drawn.
    struct TText {
        int X, Y;
        std::string Text, Font;
        TColour Colour;
    };
    std::vector<TText> Texts;
    std::vector<TRect> Xors;
    std::vector<std::pair<std::string, std::pair<int, int>>> Pictures;
    int CharWidth = 6, CharHeight = 11;

    // Replaces the origin rather than adding to it. With origin (10, 5), a picture drawn at (3, 4)
    // is recorded at (13, 9). Clipping is ignored, so drawing outside the clip is recorded too.
    void SetOrigin(int X, int Y) override { OX = X, OY = Y; }
    void SetClip(const TRect&) override {}
    void ClearClip() override {}
    void DrawPicture(const std::string& Name, int X, int Y) override {
        Pictures.push_back({Name, {OX + X, OY + Y}});
    }
    void XorRect(const TRect& R, TColour) override {
        Xors.push_back({R.Left + OX, R.Top + OY, R.Right + OX, R.Bottom + OY});
    }
    void SetTextColour(TColour C) override { Colour = C; }
    std::string FontName() const override { return Font; }
    void SetFontName(const std::string& Name) override { Font = Name; }
    int TextWidth(const std::string& Text) override {
        return static_cast<int>(Text.size()) * CharWidth;
    }
    int TextHeight(const std::string&) override { return CharHeight; }
    void TextOut(int X, int Y, const std::string& Text) override {
        Texts.push_back({OX + X, OY + Y, Text, Font, Colour});
    }

private:
    int OX = 0, OY = 0;
    TColour Colour;
    std::string Font = "Sans";
};

// Adds one solid-state part ("1N4007") and one valve ("5AR4") with the entry's default law.
inline void AddOneRectifierOfEachType() {
    for (auto [Name, Type] :
         {std::pair<const char*, const char*>{"1N4007", "SS"}, {"5AR4", "VT"}}) {
        auto E = std::make_unique<TXMLRectEntry>(Name);
        E->type = Type;
        XMLRectList.Add(std::move(E));
    }
}
