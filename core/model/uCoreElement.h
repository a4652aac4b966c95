// One component of a block: its value references, label placement and recorded traces.
#pragma once

#include "uCanvas.h"
#include "uCoreSelectable.h"

#include <cstdint>
#include <memory>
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

// The statistics of Count samples, in the order the results have always been summed; a
// trace without samples gives Min 1e10 and Max -1e10.
TTraceStats TraceStats(const double* X, int32_t Count) noexcept;
// Mean of v*i over Count samples; 0 without samples.
double MeanProduct(const double* V, const double* I, int32_t Count) noexcept;

// The instants of a run's samples. Every element of a run reads the same column, so a run
// keeps its time once, not once per element; a column is never emptied once samples are in
// it, so whoever shares it (a run's results) keeps them when the next run starts.
class TTimeColumn {
public:
    using TStore = std::vector<double>;
    TTimeColumn() : Store(std::make_shared<TStore>()) {}
    explicit TTimeColumn(std::shared_ptr<TStore> Shared) : Store(std::move(Shared)) {}
    double operator[](size_t i) const { return (*Store)[i]; }
    const double* data() const { return Store->data(); }
    size_t size() const { return Store->size(); }
    size_t capacity() const { return Store->capacity(); }
    bool empty() const { return Store->empty(); }
    TStore::const_iterator begin() const { return Store->cbegin(); }
    TStore::const_iterator end() const { return Store->cend(); }
    bool operator==(const TStore& Other) const { return *Store == Other; }
    std::shared_ptr<const TStore> Shared() const { return Store; }
    TStore& Writable() { return *Store; }

private:
    std::shared_ptr<TStore> Store;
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
    // Traces: a voltage and a current per sample, and the run's shared time column.
    std::vector<double> SampleI, SampleV;
    TTimeColumn SampleT;
    int32_t SampleCount = 0;
    int32_t SampleCapacity = 0;

    void ForceRedraw() override;
    // Opens the property dialog of the element's kind; returns how it closed.
    TModalResult Edit();
    bool HitTest(int X, int Y) const { return HitRect.Contains(X, Y); }

    // Traces: emptied and given room for Capacity samples once per run, so recording never
    // allocates; a sample beyond the capacity is dropped. Storage is reserved, not filled:
    // memory is touched only by the samples a run records. Times is the column the run's
    // elements share; without one the element gets a column of its own.
    void AllocateSamples(int32_t Capacity, std::shared_ptr<TTimeColumn::TStore> Times = nullptr);
    void AddSample(double Time, double Voltage, double Current) noexcept {
        if (SampleCount >= SampleCapacity) return;
        // The first element to record a sample writes its time for all of them.
        TTimeColumn::TStore& T = SampleT.Writable();
        if (T.size() == static_cast<size_t>(SampleCount)) T.push_back(Time);
        SampleV.push_back(Voltage);
        SampleI.push_back(Current);
        ++SampleCount;
    }
    void GetCurrentStats(TSeriesSink* Series, double& Min, double& Max, double& Diff, double& Mean,
                         double& RMS) const;
    void GetVoltageStats(TSeriesSink* Series, double& Min, double& Max, double& Diff, double& Mean,
                         double& RMS) const;
    // Mean of v*i over the recorded samples: the power the element takes (the transformer's
    // is the power it delivers); 0 without samples.
    double MeanPower() const;

    // The label text: name and value(s), "#" standing for the ohm sign.
    std::string LabelText() const;
    void DrawLabel(TCanvas& Canvas, bool Dark) const;

private:
    void GetStats(const std::vector<double>& X, TSeriesSink* Series, double& Min, double& Max,
                  double& Diff, double& Mean, double& RMS) const;
};

// Splits a wrapped label at the space nearest its middle; returns the 1-based position.
size_t LabelSplitPosition(const std::string& Text);
