// The designer's options, each held once: the menus, the panels and the run read them here
// and follow their change signals; every change is written to the settings store at once.
#pragma once

#include <QObject>

class TOptions;

class TDesignerOptions : public QObject {
    Q_OBJECT
public:
    // Store: where changes are written; null keeps them in memory only.
    explicit TDesignerOptions(TOptions* Store, QObject* Parent = nullptr);

    int Accuracy() const { return FAccuracy; }
    bool AllowWarnings() const { return FAllowWarnings; }
    bool AutoSimulate() const { return FAutoSimulate; }
    bool AutoTableWidth() const { return FAutoTableWidth; }
    bool DualAxis() const { return FDualAxis; }
    int MainsFrequency() const { return FMainsFrequency; }
    // The rectifier leak resistance is 10^RectifierLeak ohms, 4..8.
    int RectifierLeak() const { return FRectifierLeak; }
    bool SoftStart() const { return FSoftStart; }
    int TableWidth() const { return FTableWidth; }
    // The screen shows light text on a dark background.
    bool Dark() const { return FDark; }

    // Every setter stores, applies and signals, also when the value stays the same: a
    // repeated choice still asks for fresh results.
    void SetAccuracy(int Value);
    void SetAllowWarnings(bool Value);
    void SetAutoSimulate(bool Value);
    void SetAutoTableWidth(bool Value);
    void SetDualAxis(bool Value);
    void SetMainsFrequency(int Value);
    // An illegal value falls back to 10 Mohm (7) and raises "Illegal value in SetRectifierLeak()".
    void SetRectifierLeak(int Value);
    void SetSoftStart(bool Value);
    void SetTableWidth(int Value);
    // Follows the palette; not stored. Signals only a real change.
    void SetDark(bool Value);

signals:
    void AccuracyChanged(int Value);
    void AllowWarningsChanged(bool Value);
    void AutoSimulateChanged(bool Value);
    void AutoTableWidthChanged(bool Value);
    void DualAxisChanged(bool Value);
    void MainsFrequencyChanged(int Value);
    void RectifierLeakChanged(int Value);
    void SoftStartChanged(bool Value);
    void TableWidthChanged(int Value);
    void DarkChanged(bool Value);
    // Any option a run depends on changed, so results shown are stale.
    void RunSettingsChanged();

private:
    TOptions* Store;
    int FAccuracy = 1;
    bool FAllowWarnings = true;
    bool FAutoSimulate = false;
    bool FAutoTableWidth = false;
    bool FDualAxis = true;
    int FMainsFrequency = 60;
    int FRectifierLeak = 7;
    bool FSoftStart = false;
    int FTableWidth = 100;
    bool FDark = false;
};
