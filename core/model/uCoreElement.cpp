/*
 * Gives a circuit element its label, its edit dialog and its run samples. A run sizes the sample
 * columns through AllocateSamples, which sets SampleCount to zero; the statistics and the mean
 * power then read only the first SampleCount entries, whatever the capacity. Drawing goes from
 * LabelText through the wrapping and clamping in DrawLabel to TextOutSymbol, and TextWidthSymbol
 * has to measure exactly what TextOutSymbol draws or the placement is off. Parent may be null for
 * editing and drawing, but ForceRedraw throws without one.
 */
#include "uCoreElement.h"

#include "uBlockClasses.h"
#include "uCoreBlock.h"
#include "uElementKinds.h"
#include "uFormat.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

TElement::TElement(TBlock* AParent, TElementKind AKind, const std::string& APrefix, int32_t ALabelX,
                   int32_t ALabelY, int32_t ALabelAlign, bool ALabelWrap, const TRect& AHitRect,
                   TValueRef AValue1, TValueRef AValue2, TValueRef AValue3, TValueRef AValue4)
    : HitRect(AHitRect), Kind(AKind), Parent(AParent), LabelX(ALabelX), LabelY(ALabelY),
      LabelAlign(ALabelAlign), LabelWrap(ALabelWrap), Value1(AValue1), Value2(AValue2),
      Value3(AValue3), Value4(AValue4), Prefix(APrefix), Name(APrefix + "?") {
    PopupMenu.push_back({"&Edit", TMenuCommand::Edit});
    PopupMenu.push_back({"&Sweep...", TMenuCommand::Sweep});
}

void TElement::ForceRedraw() {
    if (!Parent) throw std::logic_error("Parent of TElement is not TBlock");
    Parent->ForceRedraw();
}

// The four values are handed to the dialog as slot references and nothing is copied back for them
// here. The rectifier's name and entry travel as copies, so they reach the element only on OK and
// a cancelled dialog leaves them as they were.
TModalResult TElement::Edit() {
    const TElementKindInfo* Info = FindElementKind(Kind);
    if (!Info) throw std::logic_error("No property editor defined in TElement::Edit()");
    TElementEdit Edit;
    Edit.Kind = Info;
    // Slots count from 1 and the array from 0, so slot 1 lands in Values[0].
    for (int Slot = 1; Slot <= 4; ++Slot)
        Edit.Values[Slot - 1] = SlotRef(*this, Slot);
    const bool ChoosesRectifier = Info->Dialog.Extra == TDialogExtra::RectifierChoice;
    if (ChoosesRectifier) {
        Edit.RectName = RectName;
        Edit.RectEntry = RectEntry;
        if (Parent) Edit.RectType = std::string(RectifierTypeOf(*Parent));
    }
    const TModalResult Result = UI().EditElement(Edit);
    if (ChoosesRectifier && Result == TModalResult::OK) {
        RectName = Edit.RectName;
        RectEntry = Edit.RectEntry;
    }
    return Result;
}

// Times is the store to use for the time column; null gives the element a store of its own. A
// negative Capacity becomes zero before the cast to size_t, which would otherwise turn it into a
// huge reservation.
void TElement::AllocateSamples(int32_t Capacity, std::shared_ptr<TTimeColumn::TStore> Times) {
    SampleCount = 0;
    SampleCapacity = Capacity > 0 ? Capacity : 0;
    const auto N = static_cast<size_t>(SampleCapacity);
    // A new column, never the old one emptied: results of the last run may still read it.
    SampleT = TTimeColumn(Times ? std::move(Times) : std::make_shared<TTimeColumn::TStore>());
    TTimeColumn::TStore& T = SampleT.Writable();
    if (T.capacity() < N) T.reserve(N);
    // Storage kept from an earlier run of the same length is reused as it is.
    SampleI.clear();
    SampleV.clear();
    SampleI.reserve(N);
    SampleV.reserve(N);
}

// One pass gathers all the figures. The samples 1 and 3 give Min 1, Max 3, Diff 2, Mean 2 and RMS
// sqrt(10 / 2), about 2.24. With no samples Min and Max keep their start values of 1e10 and -1e10,
// while Mean and RMS are 0.
TTraceStats TraceStats(const double* X, int32_t Count) noexcept {
    TTraceStats S;
    S.Min = 1e10;
    S.Max = -1e10;
    double Mean = 0, RMS = 0;
    for (int32_t i = 0; i < Count; ++i) {
        const double V = X[i];
        if (V < S.Min) S.Min = V;
        if (V > S.Max) S.Max = V;
        Mean += V;
        RMS += V * V;
    }
    S.Diff = S.Max - S.Min;
    if (Count > 0) {
        Mean = Mean / Count;
        RMS = std::sqrt(RMS / Count);
    }
    S.Mean = Mean;
    S.RMS = RMS;
    return S;
}

double MeanProduct(const double* V, const double* I, int32_t Count) noexcept {
    double Sum = 0;
    for (int32_t i = 0; i < Count; ++i)
        Sum += V[i] * I[i];
    return Count > 0 ? Sum / Count : 0;
}

// X must hold at least SampleCount values. A null Series asks for the figures alone; otherwise it
// is cleared first, even when there are no samples to add.
void TElement::GetStats(const std::vector<double>& X, TSeriesSink* Series, double& Min, double& Max,
                        double& Diff, double& Mean, double& RMS) const {
    if (Series) {
        Series->Clear();
        for (int32_t i = 0; i < SampleCount; ++i)
            Series->AddXY(SampleT[i], X[i]);
    }
    const TTraceStats S = TraceStats(X.data(), SampleCount);
    Min = S.Min;
    Max = S.Max;
    Diff = S.Diff;
    Mean = S.Mean;
    RMS = S.RMS;
}

void TElement::GetCurrentStats(TSeriesSink* Series, double& Min, double& Max, double& Diff,
                               double& Mean, double& RMS) const {
    GetStats(SampleI, Series, Min, Max, Diff, Mean, RMS);
}

void TElement::GetVoltageStats(TSeriesSink* Series, double& Min, double& Max, double& Diff,
                               double& Mean, double& RMS) const {
    GetStats(SampleV, Series, Min, Max, Diff, Mean, RMS);
}

double TElement::MeanPower() const {
    return MeanProduct(SampleV.data(), SampleI.data(), SampleCount);
}

std::string TElement::LabelText() const {
    const int K = static_cast<int>(Kind);
    // The mark comes first, beside the element's name. A missing name comes from the design
    // file and may be anything.
    if (Kind == TElementKind::ekRectifier && !RectEntry)
        return Name + " (missing) " + EchoName(RectName);
    if (!RectName.empty()) return Name + " " + RectName;
    const TElementKindInfo* Info = FindElementKind(Kind);
    // A second value is shown only where the kind names a slot for it and it differs from the
    // first, so equal values appear once. Slot 0 means there is none.
    if (const int Second = Info ? Info->LabelSecondSlot : 0;
        Second != 0 && Value1.Get() != SlotRef(*this, Second).Get())
        return Name + " " + FormatElement(K, Value1.Get(), Value4.Get()) + " " +
               FormatElement(K, SlotRef(*this, Second).Get(), Value4.Get());
    return Name + " " + FormatElement(K, Value1.Get(), Value4.Get());
}

// Searches outwards from the middle for the nearest space, the right one winning a tie. "C1 4700
// uF" has 10 characters: both ends start at 5, then stand at 4 and 6, then at 3 and 7, and the
// space at 3 is returned.
size_t LabelSplitPosition(const std::string& Text) {
    // Positions are 1-based as the rule is stated; the text always holds a space.
    const size_t N = Text.size();
    auto IsSpace = [&](size_t P) { return P >= 1 && P <= N && Text[P - 1] == ' '; };
    size_t i = (N + 1) / 2, j = i;
    // The bound ends the search even if no space is found, since i stops at 1 and j at N.
    for (size_t Guard = 0; Guard <= N; ++Guard) {
        if (IsSpace(i) || IsSpace(j)) break;
        if (i > 1) --i;
        if (j < N) ++j;
    }
    return IsSpace(j) ? j : i;
}

void TElement::DrawLabel(TCanvas& Canvas, bool Dark) const {
    Canvas.SetTextColour(Dark ? clWhite : clBlack);
    const std::string Text = LabelText();
    // The picture clips its labels: a line that would cross an edge is moved inside, and a
    // one-line label wider than the picture takes two lines. Labels that fit stay put.
    const int Room = Parent ? Parent->Width() : 0;
    auto DrawLine = [&](const std::string& Line, int Top) {
        const int W = TextWidthSymbol(Canvas, Line);
        int X = LabelX;
        if (LabelAlign == laRight)
            X = LabelX - W;
        else if (LabelAlign == laCentre)
            X = LabelX - W / 2;
        // A line wider than the picture makes Room - W negative; the outer max then pins it to the
        // left edge, so its start stays visible. With Room 100 and W 30, an X of 85 becomes 70.
        if (Room > 0) X = std::max(0, std::min(X, Room - W));
        TextOutSymbol(Canvas, X, Top, Line);
    };
    const bool Wrap = LabelWrap || (Room > 0 && Text.find(' ') != std::string::npos &&
                                    TextWidthSymbol(Canvas, Text) > Room);
    if (Wrap) {
        const size_t Split = LabelSplitPosition(Text);
        const int H = Canvas.TextHeight("Wg") + 1;
        // Labels at the top of a picture wrap downwards from its edge.
        const int Top = std::max(LabelY - H / 2, 0);
        // Split is the 1-based position of the space, so the first line ends just before it, the
        // second starts just after it, and the space itself is dropped.
        DrawLine(Text.substr(0, Split - 1), Top);
        // With H 15 and LabelY 20 the lines start at 13 and 27, evenly about LabelY.
        DrawLine(Text.substr(Split), Top + 2 * (H / 2));
    } else {
        DrawLine(Text, LabelY);
    }
    if (Selected() && Parent) {
        const TRect Pic{0, 0, Parent->Width() - 1, Parent->Height() - 1};
        const TRect R{std::max(HitRect.Left, Pic.Left), std::max(HitRect.Top, Pic.Top),
                      std::min(HitRect.Right, Pic.Right), std::min(HitRect.Bottom, Pic.Bottom)};
        // A HitRect wholly outside the picture leaves the clipped edges crossed, and nothing is
        // drawn.
        if (R.Left <= R.Right && R.Top <= R.Bottom) Canvas.XorRect(R, clHighlightXor);
    }
}

// Each '#' stands for an ohm sign, drawn as "W" in the Symbol font; the text between is drawn in
// runs, with X moved on by each width.
void TextOutSymbol(TCanvas& Canvas, int X, int Y, const std::string& Text) {
    if (Text.find('#') == std::string::npos) {
        Canvas.TextOut(X, Y, Text);
        return;
    }
    std::string Run;
    for (const char C : Text) {
        if (C != '#') {
            Run += C;
            continue;
        }
        // The pending run must go out before the font changes, as both its drawing and its width
        // depend on the current font.
        if (!Run.empty()) {
            Canvas.TextOut(X, Y, Run);
            X += Canvas.TextWidth(Run);
            Run.clear();
        }
        const std::string Previous = Canvas.FontName();
        Canvas.SetFontName("Symbol");
        Canvas.TextOut(X, Y, "W");
        // Measured while Symbol is still selected; only then is the caller's font put back.
        X += Canvas.TextWidth("W");
        Canvas.SetFontName(Previous);
    }
    if (!Run.empty()) Canvas.TextOut(X, Y, Run);
}

// Splits the text the same way as TextOutSymbol, so a change to one needs the same change in the
// other.
int TextWidthSymbol(TCanvas& Canvas, const std::string& Text) {
    if (Text.find('#') == std::string::npos) return Canvas.TextWidth(Text);
    int W = 0;
    std::string Run;
    for (const char C : Text) {
        if (C != '#') {
            Run += C;
            continue;
        }
        W += Canvas.TextWidth(Run);
        Run.clear();
        const std::string Previous = Canvas.FontName();
        Canvas.SetFontName("Symbol");
        W += Canvas.TextWidth("W");
        Canvas.SetFontName(Previous);
    }
    return W + Canvas.TextWidth(Run);
}
