/*
 * Each setter writes its field first, then the settings store if there is one, and emits last, so
 * a slot that reads the getter already sees the new value. Accuracy, mains frequency, rectifier
 * leak and soft start also emit RunSettingsChanged, after their own signal.
 */
#include "uDesignerOptions.h"

#include "uRegistry.h"

#include <stdexcept>

TDesignerOptions::TDesignerOptions(TOptions* AStore, QObject* Parent)
    : QObject(Parent), Store(AStore) {}

void TDesignerOptions::SetAccuracy(int Value) {
    FAccuracy = Value;
    if (Store) Store->SetAccuracy(Value);
    emit AccuracyChanged(Value);
    emit RunSettingsChanged();
}

void TDesignerOptions::SetAllowWarnings(bool Value) {
    FAllowWarnings = Value;
    if (Store) Store->SetAllowWarnings(Value);
    emit AllowWarningsChanged(Value);
}

void TDesignerOptions::SetAutoSimulate(bool Value) {
    FAutoSimulate = Value;
    if (Store) Store->SetAutoSimulate(Value);
    emit AutoSimulateChanged(Value);
}

void TDesignerOptions::SetAutoTableWidth(bool Value) {
    FAutoTableWidth = Value;
    if (Store) Store->SetAutoTableWidth(Value);
    emit AutoTableWidthChanged(Value);
}

void TDesignerOptions::SetDualAxis(bool Value) {
    FDualAxis = Value;
    if (Store) Store->SetDualAxis(Value);
    emit DualAxisChanged(Value);
}

void TDesignerOptions::SetMainsFrequency(int Value) {
    FMainsFrequency = Value;
    if (Store) Store->SetSimulationFrequency(Value);
    emit MainsFrequencyChanged(Value);
    emit RunSettingsChanged();
}

void TDesignerOptions::SetRectifierLeak(int Value) {
    if (Value < 4 || Value > 8) {
        // The nested call passes the range test, so field, store and both signals settle on 7
        // before the throw. SetRectifierLeak(9) thus leaves 7 in force although the caller gets an
        // exception.
        SetRectifierLeak(7);
        throw std::runtime_error("Illegal value in SetRectifierLeak()");
    }
    FRectifierLeak = Value;
    if (Store) Store->SetRectifierLeak(Value);
    emit RectifierLeakChanged(Value);
    emit RunSettingsChanged();
}

void TDesignerOptions::SetSoftStart(bool Value) {
    FSoftStart = Value;
    if (Store) Store->SetSoftStart(Value);
    emit SoftStartChanged(Value);
    emit RunSettingsChanged();
}

void TDesignerOptions::SetTableWidth(int Value) {
    FTableWidth = Value;
    if (Store) Store->SetTableWidth(Value);
    emit TableWidthChanged(Value);
}

void TDesignerOptions::SetDark(bool Value) {
    // An unchanged value stops here, so a slot that calls back with the same value cannot start a
    // loop.
    if (FDark == Value) return;
    FDark = Value;
    emit DarkChanged(Value);
}
