#include "uDesignerOptions.h"

#include "uRegistry.h"

#include <stdexcept>

TDesignerOptions::TDesignerOptions(TOptions* AStore, QObject* Parent)
    : QObject(Parent), Store(AStore) {}

template <class T>
void TDesignerOptions::Apply(T& Field, T Value, void (TOptions::*Save)(T),
                             void (TDesignerOptions::*Changed)(T), bool RunSetting) {
    Field = Value;
    if (Store) (Store->*Save)(Value);
    emit(this->*Changed)(Value);
    if (RunSetting) emit RunSettingsChanged();
}

void TDesignerOptions::SetAccuracy(int Value) {
    Apply(FAccuracy, Value, &TOptions::SetAccuracy, &TDesignerOptions::AccuracyChanged, true);
}

void TDesignerOptions::SetAllowWarnings(bool Value) {
    Apply(FAllowWarnings, Value, &TOptions::SetAllowWarnings,
          &TDesignerOptions::AllowWarningsChanged, false);
}

void TDesignerOptions::SetAutoSimulate(bool Value) {
    Apply(FAutoSimulate, Value, &TOptions::SetAutoSimulate, &TDesignerOptions::AutoSimulateChanged,
          false);
}

void TDesignerOptions::SetAutoTableWidth(bool Value) {
    Apply(FAutoTableWidth, Value, &TOptions::SetAutoTableWidth,
          &TDesignerOptions::AutoTableWidthChanged, false);
}

void TDesignerOptions::SetDualAxis(bool Value) {
    Apply(FDualAxis, Value, &TOptions::SetDualAxis, &TDesignerOptions::DualAxisChanged, false);
}

void TDesignerOptions::SetMainsFrequency(int Value) {
    Apply(FMainsFrequency, Value, &TOptions::SetSimulationFrequency,
          &TDesignerOptions::MainsFrequencyChanged, true);
}

void TDesignerOptions::SetRectifierLeak(int Value) {
    if (Value < 4 || Value > 8) {
        SetRectifierLeak(7);
        throw std::runtime_error("Illegal value in SetRectifierLeak()");
    }
    Apply(FRectifierLeak, Value, &TOptions::SetRectifierLeak,
          &TDesignerOptions::RectifierLeakChanged, true);
}

void TDesignerOptions::SetSoftStart(bool Value) {
    Apply(FSoftStart, Value, &TOptions::SetSoftStart, &TDesignerOptions::SoftStartChanged, true);
}

void TDesignerOptions::SetTableWidth(int Value) {
    Apply(FTableWidth, Value, &TOptions::SetTableWidth, &TDesignerOptions::TableWidthChanged,
          false);
}

void TDesignerOptions::SetDark(bool Value) {
    if (FDark == Value) return;
    FDark = Value;
    emit DarkChanged(Value);
}
