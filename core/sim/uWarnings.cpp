/*
 * Turns the excesses a run reports into message texts for the listener and, where boxes are on, a
 * dialog. PIV and IFSM show at the first report, the other two once enough reports spaced a mains
 * period apart have been counted. A flag then silences that kind until Reset.
 */
#include "uWarnings.h"

#include "uFormat.h"
#include "uInteraction.h"

#include <cstdio>

void TWarnings::Reset() {
    PIVWarned = IFSMWarned = IFRMWarned = SinkWarned = false;
    IFRMCount = SinkCount = 0;
    // A last time left from a longer run would make the differences below negative and hold up the
    // counting in the next one.
    IFRMLastTime = SinkLastTime = 0;
}

// The message carries the first value over the limit, not the worst of the run, as later calls
// return at once.
void TWarnings::PIVExceeded(double Limit, double Value, double Time) {
    if (PIVWarned) return;
    Show(TWarningKind::PIV, Limit, Value, Time);
    PIVWarned = true;
}

void TWarnings::IFSMExceeded(double Limit, double Value, double Time) {
    if (IFSMWarned) return;
    Show(TWarningKind::IFSM, Limit, Value, Time);
    IFSMWarned = true;
}

void TWarnings::IFRMExceeded(double Limit, double Value, double Time) {
    if (IFRMWarned) return;
    // Calls within one period of the last counted one add nothing. With the last time starting at
    // 0, a lasting excess at 50 Hz counts about every 0.02 s and shows no earlier than about 0.2
    // s.
    if (Time - IFRMLastTime >= 1 / MainsFrequency) {
        ++IFRMCount;
        IFRMLastTime = Time;
    }
    if (IFRMCount == 10) {
        Show(TWarningKind::IFRM, Limit, Value, Time);
        IFRMWarned = true;
    }
}

void TWarnings::SinkBelowZero(double Limit, double Value, double Time) {
    if (SinkWarned) return;
    // Spaced as for IFRM, with its own count and time, so neither kind advances the other.
    if (Time - SinkLastTime >= 1 / MainsFrequency) {
        ++SinkCount;
        SinkLastTime = Time;
    }
    if (SinkCount == 5) {
        Show(TWarningKind::Sink, Limit, Value, Time);
        SinkWarned = true;
    }
}

namespace {
// printf-style fixed point with the user's decimal separator.
std::string Fixed(const char* Format, double Value) {
    char Buf[64];
    // Text longer than the buffer is cut short, not written past its end.
    std::snprintf(Buf, sizeof Buf, Format, Value);
    std::string S = Buf;
    for (char& C : S)
        if (C == '.') C = DecimalSeparator;
    return S;
}
} // namespace

std::string TWarnings::MessageText(TWarningKind Kind, double Limit, double Value, double Time) {
    std::string L = Fixed("%.2f", Limit), V = Fixed("%.2f", Value);
    const std::string T = Fixed("%8.6f", Time);
    // A value just over its limit would read the same as the limit at two decimals; more
    // decimals show by how much it was exceeded.
    for (int Digits = 3; L == V && Limit != Value && Digits <= 15; ++Digits) {
        // Limit 1 and Value 1.0004 both read 1.000 at three digits; at four they differ and the
        // loop ends.
        const std::string Format = "%." + std::to_string(Digits) + "f";
        L = Fixed(Format.c_str(), Limit);
        V = Fixed(Format.c_str(), Value);
    }
    switch (Kind) {
    case TWarningKind::PIV:
        return "The rectifier PIV of " + L + " has been exceeded with a value of " + V +
               ", at time " + T + "S";
    case TWarningKind::IFSM:
        return "The rectifier IFSM (forward current surge maximum) of " + L +
               "A has been exceeded with a value of " + V + "A, at time " + T + "S";
    case TWarningKind::IFRM:
        return "The rectifier IFRM (current forward repetitive maximum) of " + L +
               "A has been exceeded with a value of " + V + "A, at time " + T + "S";
    case TWarningKind::Sink:
        return "A current sink has pulled the voltage below zero for more than 5 mains cycles, "
               "at time " +
               T + "S";
    }
    return {};
}

const char* TWarnings::HelpKeyword(TWarningKind Kind) {
    return Kind == TWarningKind::Sink ? "rplx2help/edit_current_properties.html"
                                      : "rplx2help/simulation_toolbar.html";
}

void TWarnings::Show(TWarningKind Kind, double Limit, double Value, double Time) {
    const std::string Text = MessageText(Kind, Limit, Value, Time);
    // Calling an empty std::function would throw, so a run without a listener skips it.
    if (OnWarning) OnWarning(Kind, Text, Time);
    if (!ShowBoxes) return;
    // The run waits here until the box is closed.
    UI().MessageBox("Warning", Text, TMsgIcon::Warning, TMsgButtons::OKHelp, HelpKeyword(Kind));
}
