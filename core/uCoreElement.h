// One component of a block: its value references, label placement and recorded traces.
#pragma once

#include "uCanvas.h"
#include "uCoreSelectable.h"

#include <cstdint>
#include <string>
#include <vector>

class TBlock;
class TXMLRectEntry;

enum class TElementKind : uint8_t {
    ekTransformer = 0,
    ekRectifier = 1,
    ekCurrentSink = 2,
    ekLoadResistor = 3,
    ekSeriesResistor = 4,
    ekCapacitor = 5,
    ekInductor = 6,
};

enum TLabelAlign : int32_t { laLeft = 0, laRight = 1, laCentre = 2 };

// Receives a trace's points when statistics are asked for with a chart series.
class TSeriesSink {
public:
    virtual ~TSeriesSink() = default;
    virtual void Clear() = 0;
    virtual void AddXY(double X, double Y) = 0;
};

struct TTraceStats {
    double Min = 0, Max = 0, Diff = 0, Mean = 0, RMS = 0;
};

class TElement : public TSelectable {
public:
    TElement(TBlock* Parent, TElementKind Kind, const std::string& Prefix, int32_t LabelX,
             int32_t LabelY, int32_t LabelAlign, bool LabelWrap, const TRect& HitRect,
             TValueRef Value1 = {}, TValueRef Value2 = {}, TValueRef Value3 = {},
             TValueRef Value4 = {});

    TRect HitRect;
    TElementKind Kind;
    TBlock* Parent;
    int32_t LabelX, LabelY, LabelAlign;
    bool LabelWrap;
    TValueRef Value1, Value2, Value3, Value4;
    std::string Prefix;
    std::string Name;
    TXMLRectEntry* RectEntry = nullptr;
    std::string RectName;
    std::vector<double> SampleI, SampleT, SampleV;
    int32_t SampleCount = 0;

    void ForceRedraw() override;
    // Opens the property dialog of the element's kind; returns how it closed.
    TModalResult Edit();
    bool HitTest(int X, int Y) const { return HitRect.Contains(X, Y); }

    // Traces: emptied and sized once per run; a sample beyond the capacity is dropped.
    void AllocateSamples(int32_t Capacity);
    void AddSample(double Time, double Voltage, double Current) noexcept {
        if (SampleCount >= static_cast<int32_t>(SampleT.size())) return;
        SampleT[SampleCount] = Time;
        SampleV[SampleCount] = Voltage;
        SampleI[SampleCount] = Current;
        ++SampleCount;
    }
    void GetCurrentStats(TSeriesSink* Series, double& Min, double& Max, double& Diff, double& Mean,
                         double& RMS) const;
    void GetVoltageStats(TSeriesSink* Series, double& Min, double& Max, double& Diff, double& Mean,
                         double& RMS) const;

    // The label text: name and value(s), "#" standing for the ohm sign.
    std::string LabelText() const;
    void DrawLabel(TCanvas& Canvas, bool Dark) const;

private:
    void GetStats(const std::vector<double>& X, TSeriesSink* Series, double& Min, double& Max,
                  double& Diff, double& Mean, double& RMS) const;
};

// Splits a wrapped label at the space nearest its middle; returns the 1-based position.
size_t LabelSplitPosition(const std::string& Text);
