// Rectifier rating excesses and current sinks below zero, each reported at most once a run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

enum class TWarningKind { PIV, IFSM, IFRM, Sink };

class TWarnings {
public:
    bool PIVWarned = false;
    bool IFSMWarned = false;
    bool IFRMWarned = false;
    bool SinkWarned = false;
    int32_t IFRMCount = 0;
    double IFRMLastTime = 0;
    int32_t SinkCount = 0;
    double SinkLastTime = 0;
    // The counted warnings count mains cycles of this frequency, Hz.
    double MainsFrequency = 50;

    // Called with every message before its box is shown (the headless simulator lists them).
    std::function<void(TWarningKind Kind, const std::string& Text, double Time)> OnWarning;
    // Off for runs nobody watches one by one (sweeps): the listener alone hears the warning.
    bool ShowBoxes = true;

    // Forgets what the last run warned about; the frequency and the listener stay.
    void Reset();
    void PIVExceeded(double Limit, double Value, double Time);
    void IFSMExceeded(double Limit, double Value, double Time);
    // Counted: shown when the limit has been passed in ten different mains cycles.
    void IFRMExceeded(double Limit, double Value, double Time);
    // Counted: shown at the fifth mains cycle with a sink at or below zero.
    void SinkBelowZero(double Limit, double Value, double Time);

    static std::string MessageText(TWarningKind Kind, double Limit, double Value, double Time);
    static const char* HelpKeyword(TWarningKind Kind);

private:
    void Show(TWarningKind Kind, double Limit, double Value, double Time);
};
