// The designer's options: each setter holds the value, writes it to the store and signals it;
// the options a run depends on also say that shown results are stale.
#include "uDesignerOptions.h"
#include "uRegistry.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Checks an options object through a table of cases, where each row pairs a setter with a way to
// read the held value, a way to read the stored value and the signal to expect. The same loop
// drives every row without a store and then with one, so both modes must behave alike apart from
// the write. The fixture points the user's native settings path into a temporary directory before
// it creates the store, and that order matters because a settings object takes its path when it is
// constructed. Two further tests cover the setter that rejects values and the flag that signals
// only on change.
class DesignerOptionsTest : public ::testing::Test {
protected:
    // Declared before Store, so it is destroyed after it: the directory still exists while the
    // store is torn down.
    QTemporaryDir Home;
    std::unique_ptr<TOptions> Store;
    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Home.path() + "/config");
        Store = std::make_unique<TOptions>();
    }
};

struct TOptionCase {
    const char* Name;
    // Boolean options travel as int so that one row type serves both kinds; the setters turn the
    // value back with V != 0.
    std::function<void(TDesignerOptions&, int)> Set;
    std::function<int(const TDesignerOptions&)> Held;
    std::function<int(const TOptions&)> Stored;
    const char* Signal; // the option's own change signal
    bool RunSetting;    // results depend on it
    int Value;          // differs from the default and from the store's default
};

// The mains row reads its stored value through SimulationFrequency(), because the store uses
// another name for that option than the designer does.
const TOptionCase OptionCases[] = {
    {"accuracy", [](TDesignerOptions& O, int V) { O.SetAccuracy(V); },
     [](const TDesignerOptions& O) { return O.Accuracy(); },
     [](const TOptions& S) { return int(S.Accuracy()); }, SIGNAL(AccuracyChanged(int)), true, 2},
    {"warnings", [](TDesignerOptions& O, int V) { O.SetAllowWarnings(V != 0); },
     [](const TDesignerOptions& O) { return int(O.AllowWarnings()); },
     [](const TOptions& S) { return int(S.AllowWarnings()); }, SIGNAL(AllowWarningsChanged(bool)),
     false, 0},
    {"auto simulate", [](TDesignerOptions& O, int V) { O.SetAutoSimulate(V != 0); },
     [](const TDesignerOptions& O) { return int(O.AutoSimulate()); },
     [](const TOptions& S) { return int(S.AutoSimulate()); }, SIGNAL(AutoSimulateChanged(bool)),
     false, 1},
    {"auto table width", [](TDesignerOptions& O, int V) { O.SetAutoTableWidth(V != 0); },
     [](const TDesignerOptions& O) { return int(O.AutoTableWidth()); },
     [](const TOptions& S) { return int(S.AutoTableWidth()); }, SIGNAL(AutoTableWidthChanged(bool)),
     false, 1},
    {"dual axis", [](TDesignerOptions& O, int V) { O.SetDualAxis(V != 0); },
     [](const TDesignerOptions& O) { return int(O.DualAxis()); },
     [](const TOptions& S) { return int(S.DualAxis()); }, SIGNAL(DualAxisChanged(bool)), false, 0},
    {"mains", [](TDesignerOptions& O, int V) { O.SetMainsFrequency(V); },
     [](const TDesignerOptions& O) { return O.MainsFrequency(); },
     [](const TOptions& S) { return int(S.SimulationFrequency()); },
     SIGNAL(MainsFrequencyChanged(int)), true, 400},
    {"leak", [](TDesignerOptions& O, int V) { O.SetRectifierLeak(V); },
     [](const TDesignerOptions& O) { return O.RectifierLeak(); },
     [](const TOptions& S) { return int(S.RectifierLeak()); }, SIGNAL(RectifierLeakChanged(int)),
     true, 5},
    {"soft start", [](TDesignerOptions& O, int V) { O.SetSoftStart(V != 0); },
     [](const TDesignerOptions& O) { return int(O.SoftStart()); },
     [](const TOptions& S) { return int(S.SoftStart()); }, SIGNAL(SoftStartChanged(bool)), true, 1},
    {"table width", [](TDesignerOptions& O, int V) { O.SetTableWidth(V); },
     [](const TDesignerOptions& O) { return O.TableWidth(); },
     [](const TOptions& S) { return int(S.TableWidth()); }, SIGNAL(TableWidthChanged(int)), false,
     321},
};

} // namespace

TEST_F(DesignerOptionsTest, EverySetterHoldsStoresAndSignalsItsOptionOnly) {
    for (const TOptionCase& C : OptionCases) {
        SCOPED_TRACE(C.Name);
        // The null pass comes first: after the pass with the store, the store would already hold
        // C.Value, and an unchanged value would prove nothing. The cast gives both list entries
        // the same pointer type, which the braced list needs.
        for (TOptions* S : {static_cast<TOptions*>(nullptr), Store.get()}) {
            SCOPED_TRACE(S ? "with a store" : "in memory");
            TDesignerOptions O(S);
            const int StoredBefore = C.Stored(*Store);
            QSignalSpy Own(&O, C.Signal);
            QSignalSpy Stale(&O, SIGNAL(RunSettingsChanged()));
            // Any other option's signal would be a wrong wire.
            std::vector<std::unique_ptr<QSignalSpy>> Others;
            for (const TOptionCase& D : OptionCases)
                if (&D != &C) Others.push_back(std::make_unique<QSignalSpy>(&O, D.Signal));
            // Setting the same value twice signals twice: a repeated choice asks for fresh results.
            for (int Round = 1; Round <= 2; ++Round) {
                C.Set(O, C.Value);
                EXPECT_EQ(C.Held(O), C.Value);
                // This has to stop the test on failure, since last() on an empty spy has no
                // element to return.
                ASSERT_EQ(Own.count(), Round);
                EXPECT_EQ(Own.last().at(0).toInt(), C.Value);
                EXPECT_EQ(Stale.count(), C.RunSetting ? Round : 0);
            }
            for (const auto& Other : Others)
                EXPECT_EQ(Other->count(), 0) << Other->signal().constData();
            EXPECT_EQ(C.Stored(*Store), S ? C.Value : StoredBefore);
        }
    }
}

TEST_F(DesignerOptionsTest, AnIllegalLeakFallsBackToTenMegohmAndSaysSo) {
    TDesignerOptions O(Store.get());
    // Starts from 5, so the fallback to 7 is a visible change in the object, the store and the
    // signal.
    O.SetRectifierLeak(5);
    QSignalSpy Own(&O, &TDesignerOptions::RectifierLeakChanged);
    QSignalSpy Stale(&O, &TDesignerOptions::RunSettingsChanged);
    for (const int Bad : {3, 9, -1}) {
        SCOPED_TRACE(Bad);
        try {
            O.SetRectifierLeak(Bad);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& E) {
            EXPECT_STREQ(E.what(), "Illegal value in SetRectifierLeak()");
        }
        // The setter throws only after it has applied the fallback: by the time the exception
        // arrives, the held value, the stored value and the signal all carry 7. A caller that
        // catches the error therefore goes on with a valid setting.
        EXPECT_EQ(O.RectifierLeak(), 7);
        EXPECT_EQ(Store->RectifierLeak(), 7);
        EXPECT_EQ(Own.last().at(0).toInt(), 7);
    }
    EXPECT_EQ(Own.count(), 3);
    EXPECT_EQ(Stale.count(), 3);
}

TEST_F(DesignerOptionsTest, DarkIsNotStoredAndSignalsOnlyARealChange) {
    TDesignerOptions O(Store.get());
    QSignalSpy Dark(&O, &TDesignerOptions::DarkChanged);
    QSignalSpy Stale(&O, &TDesignerOptions::RunSettingsChanged);
    // The flag starts as false, so this call changes nothing and stays silent. Of the two calls
    // with true below, only the first is a change, which leaves one signal in total.
    O.SetDark(false);
    EXPECT_EQ(Dark.count(), 0);
    O.SetDark(true);
    O.SetDark(true);
    EXPECT_TRUE(O.Dark());
    ASSERT_EQ(Dark.count(), 1);
    EXPECT_TRUE(Dark.last().at(0).toBool());
    EXPECT_EQ(Stale.count(), 0);
}
