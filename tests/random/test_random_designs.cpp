// Random legal designs over the dialogs' ranges: the generator keeps the editor's rules, the
// checks see what they are meant to see, and no completed run holds a voltage the chain's
// sources cannot give. RPLX2_RANDOM_DESIGNS=N runs N designs over the whole ranges instead of
// the 200 short runs of every test run and prints the whole table; RPLX2_RANDOM_THREADS (2),
// RPLX2_RANDOM_CAP_SECONDS (30 for a long run, 2 otherwise), RPLX2_RANDOM_SEED (1) and
// RPLX2_RANDOM_VERBOSE=1 (every design and how it ended) tune it:
//   RPLX2_RANDOM_DESIGNS=3000 RPLX2_RANDOM_THREADS=6 test_random_designs --gtest_filter=*Completed*
#include "Fakes.h"
#include "RandomDesigns.h"
#include "uCoreBFilter.h"
#include "uCoreBLoad.h"
#include "uCoreBSource.h"
#include "uDesignFile.h"
#include "uFormat.h"
#include "uInteraction.h"
#include "uRectFile.h"
#include "uValueText.h"
#include "uXMLRectList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

namespace {
const std::filesystem::path Source = RPLX2_SOURCE_DIR;

class RandomDesigns : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static TSilentInteraction UI;
        std::string Errors;
        XMLRectList.Clear();
        LoadFromFolder(XMLRectList, Source / "data" / "rectifiers", Errors);
        ASSERT_GT(XMLRectList.Count(), 0) << Errors;
    }
};

int EnvInt(const char* Name, int Default) {
    const char* V = std::getenv(Name);
    return V && *V ? std::atoi(V) : Default;
}

// A full-wave solid-state source of the library's default rectifier.
std::unique_ptr<TBlock> FW(double Volts, double R) {
    return std::make_unique<TBlockSourceFWS>(XMLRectList.DefaultSS(), Volts, R);
}

template <class... TBlockPtr> std::vector<std::unique_ptr<TBlock>> Chain(TBlockPtr... Blocks) {
    std::vector<std::unique_ptr<TBlock>> C;
    (C.push_back(std::move(Blocks)), ...);
    return C;
}

TEST_F(RandomDesigns, GeneratorMakesLegalChainsOfEveryKindWithinTheDialogRanges) {
    std::set<std::string> Classes;
    std::set<int> Lengths;
    std::set<double> Mains;
    std::set<int> Accuracies, Leaks;
    for (uint64_t Seed = 1; Seed <= 600; ++Seed) {
        TRandomDesign D = MakeRandomDesign(Seed);
        const TBlocks& B = *D.Blocks;
        std::vector<TBlock*> List;
        for (int i = 0; i < B.Count(); ++i) {
            List.push_back(B.Block(i));
            Classes.insert(B.Block(i)->ClassName());
            for (const TBoundedValue& V : BoundedValues(*B.Block(i)))
                EXPECT_TRUE(V.Limit->Contains(V.Ref.Get()))
                    << "seed " << Seed << " " << V.Element->Name << "." << V.Slot << " "
                    << V.Ref.Get();
            if (auto* S = dynamic_cast<TBlockSource*>(B.Block(i))) {
                ASSERT_NE(S->Rectifier->RectEntry, nullptr) << "seed " << Seed;
                const bool Valve = S->ClassName().back() == 'T';
                EXPECT_EQ(S->Rectifier->RectEntry->type, Valve ? "VT" : "SS") << "seed " << Seed;
            }
        }
        EXPECT_EQ(TBlocks::ChainFault(List, true), "") << "seed " << Seed << "\n" << D.Text;
        EXPECT_TRUE(TBlocks::IsLegalChain(List)) << "seed " << Seed;
        Lengths.insert(B.Count() - 2);
        Mains.insert(D.Options.MainsFrequency);
        Accuracies.insert(D.Options.Accuracy);
        Leaks.insert(D.Options.RectifierLeak);
        EXPECT_GE(D.Options.RunLengthMs, 20);
        EXPECT_LE(D.Options.RunLengthMs, 200);
        EXPECT_LE(D.Options.ReportDelay, 0.5);
        // The seed alone gives the design.
        EXPECT_EQ(MakeRandomDesign(Seed).Text, D.Text);
    }
    for (const char* C : {"TBlockSourceHWS", "TBlockSourceHWT", "TBlockSourceFWS",
                          "TBlockSourceFWT", "TBlockSourceBRS", "TBlockSourceBRT",
                          "TBlockSourceVDS", "TBlockSourceVDT", "TBlockFilterC", "TBlockFilterRC",
                          "TBlockFilterLC", "TBlockFilterT", "TBlockLoadR", "TBlockLoadI"})
        EXPECT_TRUE(Classes.count(C)) << C;
    EXPECT_EQ(*Lengths.begin(), 0);
    EXPECT_EQ(*Lengths.rbegin(), 19);
    EXPECT_EQ(Mains.size(), 3u);
    EXPECT_EQ(Accuracies.size(), 3u);
    EXPECT_EQ(Leaks.size(), 5u);
}

// A full-wave source, 100 V, into a C section and a load resistor, with traces written by
// hand: each case spoils one of them and names the check that must see it.
TEST_F(RandomDesigns, ChecksSeeWhatTheyAreFor) {
    struct TCase {
        const char* Name;
        std::function<void(TBlocks&)> Spoil;
        bool TRunVerdict::*Flag;
    };
    const auto Element = [](TBlocks& B, int Block, TElementKind Kind) -> TElement& {
        for (auto& E : B.Block(Block)->Elements)
            if (E->Kind == Kind) return *E;
        throw std::logic_error("no such element");
    };
    const TCase Cases[] = {
        {"capacitor above the bound",
         [&](TBlocks& B) { Element(B, 1, TElementKind::ekCapacitor).SampleV[500] = 150; },
         &TRunVerdict::OutsideBounds},
        {"load below the negative bound",
         [&](TBlocks& B) { Element(B, 2, TElementKind::ekLoadResistor).SampleV[10] = -150; },
         &TRunVerdict::OutsideBounds},
        {"rectifier reverse beyond -2.1 x peak",
         [&](TBlocks& B) { Element(B, 0, TElementKind::ekRectifier).SampleV[7] = -300; },
         &TRunVerdict::ReverseBeyond},
        {"not a number",
         [&](TBlocks& B) { Element(B, 1, TElementKind::ekCapacitor).SampleI[3] = NAN; },
         &TRunVerdict::NonFinite},
        {"current flipping at every second sample",
         [&](TBlocks& B) {
             auto& C = Element(B, 1, TElementKind::ekCapacitor);
             for (int k = 300; k < 400; k += 2)
                 C.SampleI[k] = -C.SampleI[k];
         },
         &TRunVerdict::Chatter},
        {"load taking 1.6 times the energy delivered",
         [&](TBlocks& B) {
             auto& R = Element(B, 2, TElementKind::ekLoadResistor);
             for (int k = 0; k < R.SampleCount; ++k)
                 R.SampleI[k] *= 4;
         },
         &TRunVerdict::EnergyCreated},
    };
    const auto Make = [](TBlocks& B) {
        B.Add(std::make_unique<TBlockSourceFWS>(XMLRectList.DefaultSS(), 100, 1));
        B.Add(std::make_unique<TBlockFilterC>(1e-4, 0.1));
        B.Add(std::make_unique<TBlockLoadR>(1000));
        B.ReportDelay = 0;
        B.ReportInterval = 1e-4;
        // 1000 samples: the transformer delivers 1 W, the capacitor (0.02 J at 20 V) alternates
        // its current slowly, the load takes 0.4 W.
        for (int b = 0; b < B.Count(); ++b)
            for (auto& E : B.Block(b)->Elements)
                E->AllocateSamples(1000);
        for (int k = 0; k < 1000; ++k) {
            const double T = k * 1e-4;
            const double Slow = k / 100 % 2 ? 0.01 : -0.01;
            for (int b = 0; b < B.Count(); ++b)
                for (auto& E : B.Block(b)->Elements) {
                    switch (E->Kind) {
                    case TElementKind::ekTransformer:
                        E->AddSample(T, 100, 0.01);
                        break;
                    case TElementKind::ekRectifier:
                        E->AddSample(T, -100, 0.01);
                        break;
                    case TElementKind::ekCapacitor:
                        E->AddSample(T, 20, Slow);
                        break;
                    default:
                        E->AddSample(T, 20, 0.02);
                    }
                }
        }
    };
    {
        TBlocks Clean;
        Make(Clean);
        const TRunVerdict V = CheckRun(Clean);
        EXPECT_FALSE(V.NonFinite || V.OutsideBounds || V.ReverseBeyond || V.Chatter ||
                     V.EnergyCreated)
            << V.Detail;
        EXPECT_TRUE(V.EnergyChecked);
    }
    for (const TCase& C : Cases) {
        TBlocks B;
        Make(B);
        C.Spoil(B);
        const TRunVerdict V = CheckRun(B);
        EXPECT_TRUE(V.*C.Flag) << C.Name;
        EXPECT_FALSE(V.Detail.empty()) << C.Name;
    }
}

// A choke-input stage switched on rings its capacitor up to twice what feeds it, so a node's
// bound doubles with each choke up to it, and only there.
TEST_F(RandomDesigns, EachChokeUpToANodeDoublesItsBound) {
    TBlocks B;
    B.Add(std::make_unique<TBlockSourceFWS>(XMLRectList.DefaultSS(), 100, 1));
    B.Add(std::make_unique<TBlockFilterLC>(1, 1, 1e-4, 0.1));
    B.Add(std::make_unique<TBlockFilterRC>(10, 1e-4, 0.1));
    B.Add(std::make_unique<TBlockLoadR>(1000));
    B.ReportDelay = 0.1;
    B.ReportInterval = 1e-4;
    const double Bound = VoltageBound(B);
    EXPECT_DOUBLE_EQ(Bound, 1.02 * 141.4);
    struct TCase {
        double Volts; // every capacitor and the load, in bounds
        bool Outside;
    };
    for (const TCase C : {TCase{0.99, false}, TCase{1.9, false}, TCase{2.1, true}}) {
        SCOPED_TRACE(C.Volts);
        for (int b = 0; b < B.Count(); ++b)
            for (auto& E : B.Block(b)->Elements) {
                E->AllocateSamples(10);
                for (int k = 0; k < 10; ++k)
                    E->AddSample(k * 1e-4,
                                 E->Kind == TElementKind::ekRectifier ? 0 : C.Volts * Bound, 0.01);
            }
        const TRunVerdict V = CheckRun(B);
        EXPECT_EQ(V.OutsideBounds, C.Outside) << V.Detail;
        EXPECT_DOUBLE_EQ(V.WorstRatio, C.Volts);
    }
}

// Designs that once completed with a voltage their source cannot give. The choke-input
// example with its second capacitor's ESR at 10M (the choke's path through that ESR is far
// shorter than the step) rose to some 40 times the transformer's peak; its path is now
// integrated exactly and stays within the bound. Random design 415, a doubler whose own first
// capacitor, of 4.5 nF behind 47M, rose to 4.5 times its bound, meets the driver's stop.
// Random design 1429, a choke behind 372 M of ESR feeding a held tap, went to 1e17 V on the
// choke's input and -9e21 V in its capacitor while the held node showed zero, and completed.
// Random design 370's first capacitor, with no choke before it, reached 1.22 times what its
// half-wave source can charge it to. Random design 1244's second choke draws a reverse
// current out of its capacitor, behind 407 k of ESR, while a sink holds that node at zero:
// the ESR dissipated 800 times what the transformer delivered. Random design 919's chain
// took 230 times.
TEST_F(RandomDesigns, DesignsBeyondWhatTheirSourceCanGiveStopAsUnstable) {
    struct TCase {
        const char* Name;
        std::function<TRandomDesign()> Make;
        bool Completes; // within the bound; else it stops as unstable
    };
    const TCase Cases[] = {
        {"choke input, C2.ESR=10M",
         [] {
             TRandomDesign D;
             LoadDesignFile(*D.Blocks, Source / "data" / "examples" /
                                           "valve-fullwave-choke-input-pushpull.rpx");
             D.Blocks->FindElement("C2")->Value4.Set(10e6);
             D.Options.RunLengthMs = 1000;
             return D;
         },
         true},
        {"random design 415, a doubler", [] { return MakeRandomDesign(415); }, false},
        {"random design 1429, a choke into a held tap", [] { return MakeRandomDesign(1429); },
         false},
        {"random design 370, a capacitor beyond its source", [] { return MakeRandomDesign(370); },
         false},
        {"random design 1244, an ESR taking energy never delivered",
         [] { return MakeRandomDesign(1244); }, false},
        {"random design 919, a chain taking energy never delivered",
         [] { return MakeRandomDesign(919); }, false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TRandomDesign D = C.Make();
        TBlocks& Blocks = *D.Blocks;
        try {
            Blocks.Simulate(RunSettingsFor(D.Options));
            const TRunVerdict V = CheckRun(Blocks);
            EXPECT_TRUE(C.Completes) << "completed at " << V.WorstRatio << " x the bound";
            EXPECT_LE(V.WorstRatio, 1.0) << V.Detail;
        } catch (const std::runtime_error& E) {
            EXPECT_FALSE(C.Completes) << E.what();
            EXPECT_EQ(std::string(E.what()).rfind("Simulation became unstable at time ", 0), 0u)
                << E.what();
        }
    }
}

// A chain of the given blocks, linked and numbered as the editor leaves it.
void Build(TBlocks& Blocks, std::vector<std::unique_ptr<TBlock>> Chain) {
    for (auto& B : Chain) {
        B->Parent = &Blocks;
        Blocks.Add(std::move(B));
    }
    Blocks.Link();
    Blocks.RenumberElements();
}

const TElement& ElementOf(const TBlocks& Blocks, int Block, TElementKind Kind) {
    for (const auto& E : Blocks.Block(Block)->Elements)
        if (E->Kind == Kind) return *E;
    throw std::logic_error("no such element");
}

std::unique_ptr<TBlock> SourceOf(const std::string& Class, double Volts, double Resistance) {
    const std::string SS = XMLRectList.DefaultSS(), VT = XMLRectList.DefaultVT();
    if (Class == "HWS") return std::make_unique<TBlockSourceHWS>(SS, Volts, Resistance);
    if (Class == "HWT") return std::make_unique<TBlockSourceHWT>(VT, Volts, Resistance);
    if (Class == "FWS") return std::make_unique<TBlockSourceFWS>(SS, Volts, Resistance);
    if (Class == "BRS") return std::make_unique<TBlockSourceBRS>(SS, Volts, Resistance);
    if (Class == "BRT") return std::make_unique<TBlockSourceBRT>(VT, Volts, Resistance);
    throw std::logic_error("no such source");
}

// A source straight into a resistor: the resistor's current is the source's, however much of
// the driving voltage the transformer's resistance takes, so its voltage has the sign of that
// current and it never takes more energy than the transformer delivers. A half-wave source of
// 76 k into 0.58 ohm once left the rectifier's whole drop below zero across the resistor,
// which then took some 140 times the energy delivered.
TEST_F(RandomDesigns, ASourceIntoAResistorCarriesTheSourcesCurrent) {
    struct TCase {
        const char* Source;
        double Volts, SourceResistance, Load;
    };
    const TCase Cases[] = {
        {"HWS", 50, 76000, 0.58}, {"FWS", 50, 76000, 0.58}, {"BRS", 50, 76000, 0.58},
        {"HWT", 300, 50000, 10},  {"HWS", 50, 2, 500},      {"BRS", 12, 0.5, 10},
        {"BRT", 400, 100, 2000},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(std::string(C.Source) + " " + FormatGeneral(C.SourceResistance) +
                     " ohm into " + FormatGeneral(C.Load) + " ohm");
        TBlocks Blocks;
        std::vector<std::unique_ptr<TBlock>> Chain;
        Chain.push_back(SourceOf(C.Source, C.Volts, C.SourceResistance));
        Chain.push_back(std::make_unique<TBlockLoadR>(C.Load));
        Build(Blocks, std::move(Chain));
        TRunOptions O;
        O.MainsFrequency = 50;
        O.RunLengthMs = 60;
        Blocks.Simulate(RunSettingsFor(O));
        const TElement& T = ElementOf(Blocks, 0, TElementKind::ekTransformer);
        const TElement& R = ElementOf(Blocks, 1, TElementKind::ekLoadResistor);
        ASSERT_EQ(T.SampleCount, R.SampleCount);
        ASSERT_GT(R.SampleCount, 500);
        double Largest = 0;
        for (int k = 0; k < T.SampleCount; ++k)
            Largest = std::max(Largest, std::fabs(T.SampleI[k]));
        ASSERT_GT(Largest, 0);
        int Off = 0;
        for (int k = 0; k < R.SampleCount; ++k)
            Off += std::fabs(std::fabs(R.SampleI[k]) - std::fabs(T.SampleI[k])) > 1e-6 * Largest;
        EXPECT_EQ(Off, 0) << "of " << R.SampleCount << " samples";
        const TRunVerdict V = CheckRun(Blocks);
        ASSERT_TRUE(V.EnergyChecked);
        EXPECT_GT(V.EnergyIn, 0);
        EXPECT_LE(V.EnergyOut, V.EnergyIn) << V.Detail;
    }
}

// A load resistor right of a capacitor behind an ESR shares that capacitor's node: its current
// is what the node's voltage drives through it, and so the elements take no more energy than
// the transformer delivers. Giving it the capacitor's EMF over ESR and load alone, while its
// voltage carried the ESR's drop of the input current, once let a 68 M ESR into 7 mohm take
// some 1e10 times the energy delivered. Small ESRs into large loads, and capacitors far faster
// than the step, balance as well.
TEST_F(RandomDesigns, ALoadBehindAnESRTakesNoEnergyTheTransformerDidNotDeliver) {
    const auto Load = [](double R) { return std::make_unique<TBlockLoadR>(R); };
    struct TCase {
        const char* Name;
        std::function<std::vector<std::unique_ptr<TBlock>>()> Chain;
    };
    const TCase Cases[] = {
        {"C, 68 M of ESR into 7 mohm",
         [&] {
             return Chain(std::make_unique<TBlockSourceHWS>(XMLRectList.DefaultSS(), 77, 1.6),
                          std::make_unique<TBlockFilterC>(1.5e-6, 68e6), Load(0.007));
         }},
        {"C, 1 k of ESR into 100 ohm",
         [&] { return Chain(FW(100, 1), std::make_unique<TBlockFilterC>(1e-4, 1e3), Load(100)); }},
        {"C, 100 ohm of ESR into 100 ohm",
         [&] { return Chain(FW(100, 1), std::make_unique<TBlockFilterC>(1e-4, 100), Load(100)); }},
        {"C, 10 mohm of ESR into 10 k",
         [&] { return Chain(FW(100, 1), std::make_unique<TBlockFilterC>(1e-4, 0.01), Load(1e4)); }},
        {"C of 10 ns behind its ESR, into 1 ohm",
         [&] { return Chain(FW(100, 1), std::make_unique<TBlockFilterC>(1e-8, 1), Load(1)); }},
        {"RC, 1 k of ESR into 100 ohm",
         [&] {
             return Chain(FW(100, 1), std::make_unique<TBlockFilterC>(1e-4, 0.1),
                          std::make_unique<TBlockFilterRC>(10, 1e-4, 1e3), Load(100));
         }},
        {"RC, 1 M of ESR into 10 ohm",
         [&] {
             return Chain(FW(100, 1), std::make_unique<TBlockFilterRC>(10, 1e-5, 1e6), Load(10));
         }},
        {"RC, 10 mohm of ESR into 100 k",
         [&] {
             return Chain(FW(100, 1), std::make_unique<TBlockFilterRC>(10, 1e-4, 0.01), Load(1e5));
         }},
        {"LC, 1 k of ESR into 100 ohm",
         [&] {
             return Chain(FW(100, 1), std::make_unique<TBlockFilterLC>(1, 10, 1e-4, 1e3),
                          Load(100));
         }},
        {"LC, 10 M of ESR into 2.9 k",
         [&] {
             return Chain(FW(375, 60), std::make_unique<TBlockFilterLC>(10, 120, 4.7e-5, 1),
                          std::make_unique<TBlockFilterLC>(2, 60, 1e-4, 1e7), Load(2900));
         }},
        {"LC, 10 mohm of ESR into 100 k",
         [&] {
             return Chain(FW(100, 1), std::make_unique<TBlockFilterLC>(1, 10, 1e-4, 0.01),
                          Load(1e5));
         }},
        {"doubler, 1 k of ESR into 10 ohm",
         [&] {
             return Chain(std::make_unique<TBlockSourceVDS>(XMLRectList.DefaultSS(), 100, 1, 1e-4,
                                                            1e3, 1e-4, 1e3),
                          Load(10));
         }},
        {"doubler, 1 M and 10 mohm of ESR into 1 ohm",
         [&] {
             return Chain(std::make_unique<TBlockSourceVDS>(XMLRectList.DefaultSS(), 100, 1, 1e-4,
                                                            1e6, 1e-6, 0.01),
                          Load(1));
         }},
        {"doubler, 10 ohm of ESR into 100 ohm",
         [&] {
             return Chain(std::make_unique<TBlockSourceVDS>(XMLRectList.DefaultSS(), 100, 1, 1e-4,
                                                            10, 1e-4, 10),
                          Load(100));
         }},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TBlocks Blocks;
        Build(Blocks, C.Chain());
        TRunOptions O;
        O.MainsFrequency = 50;
        O.RunLengthMs = 200;
        Blocks.Simulate(RunSettingsFor(O));
        const TRunVerdict V = CheckRun(Blocks);
        ASSERT_TRUE(V.EnergyChecked);
        EXPECT_GT(V.EnergyIn, 0);
        EXPECT_FALSE(V.EnergyCreated) << V.Detail;
        EXPECT_LE(V.EnergyOut, EnergyMargin * V.EnergyIn) << V.EnergyOut / V.EnergyIn << " x";
        EXPECT_FALSE(V.OutsideBounds) << V.Detail;
        EXPECT_FALSE(V.NonFinite) << V.Detail;
    }
}

// Every shipped example at every accuracy, traced from switch-on: what the capacitors,
// chokes, resistors and sinks take stays within what the transformer delivers (the
// rectifiers take the rest), and most of it reaches them.
TEST_F(RandomDesigns, ShippedExamplesTakeNoMoreEnergyThanTheTransformerDelivers) {
    int Runs = 0;
    for (const auto& Entry : std::filesystem::directory_iterator(Source / "data" / "examples")) {
        if (Entry.path().extension() != ".rpx") continue;
        for (int Accuracy = 0; Accuracy <= 2; ++Accuracy) {
            SCOPED_TRACE(Entry.path().filename().string() + " accuracy " +
                         std::to_string(Accuracy));
            TBlocks Blocks;
            LoadDesignFile(Blocks, Entry.path());
            TRunOptions O;
            O.Accuracy = Accuracy;
            O.MainsFrequency = 50;
            O.RunLengthMs = 200;
            Blocks.Simulate(RunSettingsFor(O));
            const TRunVerdict V = CheckRun(Blocks);
            ASSERT_TRUE(V.EnergyChecked);
            EXPECT_FALSE(V.EnergyCreated) << V.Detail;
            EXPECT_LE(V.EnergyOut, ExampleEnergyMargin * V.EnergyIn);
            EXPECT_GE(V.EnergyOut, 0.5 * V.EnergyIn);
            ++Runs;
        }
    }
    EXPECT_EQ(Runs, 3 * 7);
}

// Sinks that cannot have their current at a voltage above zero: behind a capacitor with an
// ESR too large for it, with too little transformer, or straight after a source. Each draws
// what holds its node at zero, so no current chatters, the node goes no lower than a hair
// below zero, the elements take no energy the transformer did not deliver, and the warning
// is shown once. A sink whose current falls later takes its set current again.
TEST_F(RandomDesigns, SinksThatCannotHaveTheirCurrentHoldTheirNodeAtZero) {
    struct TCase {
        const char* Name;
        std::function<std::vector<std::unique_ptr<TBlock>>()> Chain;
        int Sink;           // the sink's block
        double Later = NAN; // the set current after the step time, where it can be had
    };
    const TCase Cases[] = {
        {"52 uA behind a C with 25 M of ESR",
         [&] {
             return Chain(FW(50, 1), std::make_unique<TBlockFilterC>(1e-4, 25e6),
                          std::make_unique<TBlockLoadI>(52e-6, 52e-6, 0));
         },
         2},
        {"52 uA behind an RC whose C has 25 M of ESR",
         [&] {
             return Chain(FW(50, 1), std::make_unique<TBlockFilterC>(1e-4, 1),
                          std::make_unique<TBlockFilterRC>(1000, 1e-6, 25e6),
                          std::make_unique<TBlockLoadI>(52e-6, 52e-6, 0));
         },
         3},
        {"189 A behind a C with 170 M of ESR",
         [&] {
             return Chain(FW(50, 1), std::make_unique<TBlockFilterC>(1e-5, 170e6),
                          std::make_unique<TBlockLoadI>(189, 189, 0));
         },
         2},
        {"a tap of 0.1 A behind a C with 1 k of ESR",
         [&] {
             return Chain(FW(50, 1), std::make_unique<TBlockFilterC>(1e-4, 1e3),
                          std::make_unique<TBlockFilterT>(0.1, 0.1, 0),
                          std::make_unique<TBlockFilterRC>(1e5, 1e-6, 1),
                          std::make_unique<TBlockLoadR>(1e5));
         },
         2},
        {"a tap of 0.1 A behind an LC whose choke has 1 k of DCR",
         [&] {
             return Chain(FW(50, 1), std::make_unique<TBlockFilterC>(1e-4, 1),
                          std::make_unique<TBlockFilterLC>(1, 1e3, 1e-5, 1),
                          std::make_unique<TBlockFilterT>(0.1, 0.1, 0),
                          std::make_unique<TBlockFilterRC>(1e5, 1e-6, 1),
                          std::make_unique<TBlockLoadR>(1e5));
         },
         3},
        {"100 A behind 4.7 mF from a 12 V transformer",
         [&] {
             return Chain(FW(12, 1), std::make_unique<TBlockFilterC>(0.0047, 0.3),
                          std::make_unique<TBlockLoadI>(100, 100, 0));
         },
         2},
        {"50 mA straight after a half-wave source of 76 k",
         [&] {
             return Chain(std::make_unique<TBlockSourceHWS>(XMLRectList.DefaultSS(), 50, 76000),
                          std::make_unique<TBlockLoadI>(0.05, 0.05, 0));
         },
         1},
        {"5.5 A behind three chokes from a bridge of 24 k",
         [&] {
             return Chain(std::make_unique<TBlockSourceBRS>(XMLRectList.DefaultSS(), 15.2, 24166),
                          std::make_unique<TBlockFilterLC>(0.0349, 4398, 0.00795, 5.66e7),
                          std::make_unique<TBlockFilterLC>(0.0345, 8.28, 5.98e-4, 862536),
                          std::make_unique<TBlockFilterLC>(1.46e-3, 2.8, 9.9e-5, 0.107),
                          std::make_unique<TBlockLoadI>(5.48, 5.48, 0));
         },
         4},
        {"1.75 A, which it gets at the ripple's crests, behind two chokes whose capacitors "
         "have 46 k and 783 k of ESR",
         [&] {
             return Chain(FW(866, 36),
                          std::make_unique<TBlockFilterLC>(0.0103, 168, 2.83e-5, 46086),
                          std::make_unique<TBlockFilterLC>(0.04, 90.5, 5.4e-5, 783250),
                          std::make_unique<TBlockLoadI>(1.75, 1.75, 0));
         },
         3},
        {"10 A until 0.15 s, then 10 mA, behind 4.7 mF",
         [&] {
             return Chain(FW(12, 1), std::make_unique<TBlockFilterC>(0.0047, 0.3),
                          std::make_unique<TBlockLoadI>(10, 0.01, 0.15));
         },
         2, 0.01},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TFakeInteraction Fake;
        TBlocks Blocks;
        Build(Blocks, C.Chain());
        TRunOptions O;
        O.MainsFrequency = 50;
        O.RunLengthMs = 250;
        Blocks.Simulate(RunSettingsFor(O));
        const TRunVerdict V = CheckRun(Blocks);
        EXPECT_FALSE(V.Chatter) << V.Detail;
        EXPECT_FALSE(V.EnergyCreated) << V.Detail;
        EXPECT_LE(V.EnergyOut, EnergyMargin * V.EnergyIn);
        EXPECT_FALSE(V.NonFinite) << V.Detail;
        const TElement& Sink = ElementOf(Blocks, C.Sink, TElementKind::ekCurrentSink);
        ASSERT_GT(Sink.SampleCount, 0);
        // The sink's current follows its node one step late, so the node may miss zero by
        // what the transformer's EMF changes in a step; below that the sink draws nothing
        // (a reverse-biased rectifier leaves the node where the transformer puts it).
        const double Peak =
            dynamic_cast<const TBlockSource&>(*Blocks.Block(0)).TransformerVoltage * 1.414;
        const double Tolerance = 1.5 * 2 * M_PI * O.MainsFrequency * Peak * RunSettingsFor(O).Step;
        int Below = 0;
        for (int k = 0; k < Sink.SampleCount; ++k)
            Below += Sink.SampleV[k] < -Tolerance && Sink.SampleI[k] > 0;
        EXPECT_EQ(Below, 0);
        // The node is held near zero, not merely above it: the sink draws what it can.
        EXPECT_LT(*std::min_element(Sink.SampleV.begin() + Sink.SampleCount / 2,
                                    Sink.SampleV.begin() + Sink.SampleCount),
                  std::isnan(C.Later) ? 1e-2 * VoltageBound(Blocks) : INFINITY);
        int Shown = 0;
        for (const TShownMessage& M : Fake.Messages)
            Shown += M.Text.rfind("A current sink has pulled the voltage below zero", 0) == 0;
        EXPECT_EQ(Shown, 1);
        if (!std::isnan(C.Later)) {
            // Its set current again, at a voltage well above zero.
            const int Last = Sink.SampleCount - 1;
            const double Drawn = C.Sink + 1 == Blocks.Count() ? Sink.SampleI[Last] : NAN;
            EXPECT_DOUBLE_EQ(Drawn, C.Later);
            EXPECT_GT(Sink.SampleV[Last], 1);
        }
    }
}

const char* OutcomeName(TRunOutcome O) {
    switch (O) {
    case TRunOutcome::Completed:
        return "completed";
    case TRunOutcome::Threshold:
        return "stopped at the timestep threshold";
    case TRunOutcome::Unstable:
        return "stopped as unstable";
    case TRunOutcome::OtherError:
        return "other errors";
    case TRunOutcome::TimedOut:
        return "cut at the time cap";
    }
    return "?";
}

// A few hundred designs in every test run; what holds today is asserted, the rest is counted.
TEST_F(RandomDesigns, CompletedRunsStayWithinWhatTheSourcesCanGive) {
    // A test run takes short runs; the long run takes the whole ranges.
    const bool Long = EnvInt("RPLX2_RANDOM_DESIGNS", 0) > 0;
    const int Count = Long ? EnvInt("RPLX2_RANDOM_DESIGNS", 0) : 200;
    const TRunSpan Span = Long ? TRunSpan{} : TRunSpan{40, 0.05};
    const int Threads = std::max(1, EnvInt("RPLX2_RANDOM_THREADS", 2));
    const double Cap = EnvInt("RPLX2_RANDOM_CAP_SECONDS", Long ? 30 : 2);
    const uint64_t First = static_cast<uint64_t>(EnvInt("RPLX2_RANDOM_SEED", 1));
    std::vector<TRunResult> Results(Count);
    std::vector<std::string> Texts(Count);
    std::atomic<int> Next{0};
    std::vector<std::thread> Pool;
    for (int t = 0; t < Threads; ++t)
        Pool.emplace_back([&] {
            for (int i; (i = Next++) < Count;) {
                TRandomDesign D = MakeRandomDesign(First + i, Span);
                Results[i] = RunDesign(D, Cap);
                Texts[i] = D.Text;
            }
        });
    for (auto& T : Pool)
        T.join();

    std::map<TRunOutcome, int> Outcomes;
    int Outside = 0, Reverse = 0, Chatter = 0, Traced = 0, Created = 0, NonFinite = 0;
    double Slowest = 0;
    int SlowestAt = 0;
    for (int i = 0; i < Count; ++i) {
        const TRunResult& R = Results[i];
        ++Outcomes[R.Outcome];
        if (R.Seconds > Slowest) Slowest = R.Seconds, SlowestAt = i;
        if (R.Outcome == TRunOutcome::OtherError)
            ADD_FAILURE() << "seed " << First + i << ": " << R.Error << "\n" << Texts[i];
        if (R.Outcome != TRunOutcome::Completed) continue;
        const TRunVerdict& V = R.Verdict;
        Outside += V.OutsideBounds;
        Reverse += V.ReverseBeyond;
        Chatter += V.Chatter;
        Traced += V.EnergyChecked;
        Created += V.EnergyCreated;
        NonFinite += V.NonFinite;
        EXPECT_FALSE(V.NonFinite) << "seed " << First + i << ": " << V.Detail << "\n" << Texts[i];
        // The driver stops a capacitor's node at its bound, so none completes beyond it.
        EXPECT_FALSE(V.OutsideBounds) << "seed " << First + i << ": " << V.Detail << "\n"
                                      << Texts[i];
    }
    // A step too short for the driver is the last resort, not the common end of a design.
    EXPECT_LE(Outcomes[TRunOutcome::Threshold], 0.1 * Count);
    const auto Line = [](const char* Name, int N, int Of) {
        std::printf("  %-48s %6d  %5.1f %%\n", Name, N, Of ? 100.0 * N / Of : 0.0);
    };
    std::printf("%d random designs from seed %llu, runs up to %g ms after up to %g s:\n", Count,
                static_cast<unsigned long long>(First), Span.MaxLengthMs, Span.MaxDelay);
    for (TRunOutcome O : {TRunOutcome::Completed, TRunOutcome::Threshold, TRunOutcome::Unstable,
                          TRunOutcome::OtherError, TRunOutcome::TimedOut})
        Line(OutcomeName(O), Outcomes[O], Count);
    const int Done = Outcomes[TRunOutcome::Completed];
    std::printf("of the %d completed:\n", Done);
    Line("outside the bounds (x2 per choke up to the node)", Outside, Done);
    Line("rectifier reverse beyond -2.1 x peak", Reverse, Done);
    Line("chattering", Chatter, Done);
    Line("not finite", NonFinite, Done);
    Line("traced from switch-on", Traced, Done);
    char Name[64];
    std::snprintf(Name, sizeof Name, "  of those, energy beyond %g x delivered", EnergyMargin);
    Line(Name, Created, Traced);
    // How far beyond the delivered energy the others go, to see which margin holds.
    for (double Margin : {1.0, 1.01, 1.05, 1.1, 1.25, 2.0}) {
        int Beyond = 0;
        for (const TRunResult& R : Results) {
            const TRunVerdict& V = R.Verdict;
            Beyond += R.Outcome == TRunOutcome::Completed && V.EnergyChecked &&
                      V.EnergyOut > Margin * std::max(V.EnergyIn, 0.0) + 1e-12;
        }
        std::snprintf(Name, sizeof Name, "    taking more than %g x", Margin);
        Line(Name, Beyond, Traced);
    }
    std::printf("slowest run: %.2f s (seed %llu, %lld step calls)\n", Slowest,
                static_cast<unsigned long long>(First + SlowestAt),
                static_cast<long long>(Results.empty() ? 0 : Results[SlowestAt].Steps));
    if (EnvInt("RPLX2_RANDOM_VERBOSE", 0))
        for (int i = 0; i < Count; ++i) {
            const TRunResult& R = Results[i];
            std::printf("seed %llu: %s %.2f s %s%s\n%s", static_cast<unsigned long long>(First + i),
                        OutcomeName(R.Outcome), R.Seconds, R.Error.c_str(),
                        R.Verdict.Detail.c_str(), Texts[i].c_str());
        }
}
// A choke fed by a small capacitor meets that capacitor's voltage, and the capacitor the
// choke's current, a step or two late. Behind 44 M the 211 nF capacitor gets microamperes,
// which the 46 mH choke passes on into 0.2 F, so it stays within microvolts (as ngspice has
// it); the lag used to ring the pair at 1.6 kHz, by volts into a resistor and by a hundred
// volts into a held sink.
TEST_F(RandomDesigns, AChokeDoesNotRingAgainstTheSmallCapacitorFeedingIt) {
    const auto Supply = [](std::unique_ptr<TBlock> Load) {
        return Chain(std::make_unique<TBlockSourceBRT>(XMLRectList.DefaultVT(), 62.6, 12.3),
                     std::make_unique<TBlockFilterRC>(44.1e6, 2.11e-7, 0.82),
                     std::make_unique<TBlockFilterLC>(0.046, 1e-3, 0.2035, 4.95),
                     std::make_unique<TBlockFilterRC>(997e3, 1.08e-8, 14.1), std::move(Load));
    };
    const struct {
        const char* Name;
        std::function<std::unique_ptr<TBlock>()> Load;
    } Cases[] = {
        {"into 1 M", [] { return std::make_unique<TBlockLoadR>(1e6); }},
        {"into a held 0.4 A sink", [] { return std::make_unique<TBlockLoadI>(0.4, 0.16, 0.14); }}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TFakeInteraction Fake;
        TBlocks Blocks;
        Build(Blocks, Supply(C.Load()));
        TRunOptions O;
        O.Accuracy = 0;
        O.MainsFrequency = 60;
        O.RunLengthMs = 183;
        O.ReportDelay = 0.19;
        O.RectifierLeak = 8;
        O.SoftStart = true;
        Blocks.Simulate(RunSettingsFor(O));
        const TElement& C1 = ElementOf(Blocks, 1, TElementKind::ekCapacitor);
        ASSERT_GT(C1.SampleCount, 0);
        double Most = 0;
        for (int K = 0; K < C1.SampleCount; ++K)
            Most = std::max(Most, std::fabs(C1.SampleV[K]));
        EXPECT_LT(Most, 1e-3);
    }
}

// Random design 20's first stages: 37 k of ESR behind the RC and a tap pass the choke's
// current to that node a step late, and the node rang at the step's own rate by +-11 V
// (44 % of the capacitor current's samples changed sign). Once it rings the RC takes shorter
// steps, and the ringing dies away.
TEST_F(RandomDesigns, ANodeRingingAtTheStepsOwnRateTakesShorterSteps) {
    TFakeInteraction Fake;
    TBlocks Blocks;
    Build(Blocks, Chain(std::make_unique<TBlockSourceBRT>(XMLRectList.DefaultVT(), 2319.8, 0.0056),
                        std::make_unique<TBlockFilterRC>(255.9, 3.285e-5, 37047),
                        std::make_unique<TBlockFilterT>(1.295e-5, 0.105, 42.67),
                        std::make_unique<TBlockFilterLC>(0.0368, 0.0053, 2.62e-4, 0.143),
                        std::make_unique<TBlockLoadR>(1000)));
    TRunOptions O;
    O.Accuracy = 2;
    O.MainsFrequency = 50;
    O.RunLengthMs = 39;
    O.ReportDelay = 0;
    O.RectifierLeak = 8;
    Blocks.Simulate(RunSettingsFor(O));
    const TElement& C1 = ElementOf(Blocks, 1, TElementKind::ekCapacitor);
    ASSERT_GT(C1.SampleCount, 1000);
    int Flips = 0;
    for (int K = 1; K < C1.SampleCount; ++K)
        Flips += C1.SampleI[K] * C1.SampleI[K - 1] < 0;
    EXPECT_LT(Flips, 0.15 * C1.SampleCount);
}

} // namespace
