// The simulation loop must not touch the heap: every global allocation is counted while a
// run is stepping.
#include "Fakes.h"
#include "Globals.h"
#include "uCoreBFilter.h"
#include "uCoreBLoad.h"
#include "uCoreBSource.h"
#include "uCoreBlocks.h"
#include "uRemembered.h"
#include "uRunContext.h"
#include "uRunSettings.h"
#include "uSettle.h"
#include "uWarnings.h"
#include "uXMLRectList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>

namespace {
bool Counting = false;
long Allocations = 0;
std::size_t Bytes = 0;

void* Allocate(std::size_t Size) {
    if (Counting) {
        ++Allocations;
        Bytes += Size;
    }
    if (void* P = std::malloc(Size ? Size : 1)) return P;
    throw std::bad_alloc();
}
void* AllocateAligned(std::size_t Size, std::align_val_t Align) {
    if (Counting) {
        ++Allocations;
        Bytes += Size;
    }
    const std::size_t A = static_cast<std::size_t>(Align);
    const std::size_t Rounded = (Size + A - 1) / A * A;
    if (void* P = std::aligned_alloc(A, Rounded ? Rounded : A)) return P;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t Size) {
    return Allocate(Size);
}
void* operator new[](std::size_t Size) {
    return Allocate(Size);
}
// The nothrow forms go through the same counter, and turn the bad_alloc into null because an
// exception leaving a noexcept function would end the program.
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(Size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(Size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t Size, std::align_val_t Align) {
    return AllocateAligned(Size, Align);
}
void* operator new[](std::size_t Size, std::align_val_t Align) {
    return AllocateAligned(Size, Align);
}
// Memory from malloc and from aligned_alloc is both released by free, so each delete form can
// ignore the size and alignment it is given. Releases are not counted.
void operator delete(void* P) noexcept {
    std::free(P);
}
void operator delete[](void* P) noexcept {
    std::free(P);
}
void operator delete(void* P, std::size_t) noexcept {
    std::free(P);
}
void operator delete[](void* P, std::size_t) noexcept {
    std::free(P);
}
void operator delete(void* P, std::align_val_t) noexcept {
    std::free(P);
}
void operator delete[](void* P, std::align_val_t) noexcept {
    std::free(P);
}
void operator delete(void* P, std::size_t, std::align_val_t) noexcept {
    std::free(P);
}
void operator delete[](void* P, std::size_t, std::align_val_t) noexcept {
    std::free(P);
}

namespace {

// Supplies the two rectifier names that the circuits' sources refer to. XMLRectList outlives a
// single test, so it is filled and emptied around each one.
class AllocTest : public ::testing::Test {
protected:
    TFakeInteraction Fake;

    void SetUp() override {
        XMLRectList.Add(std::make_unique<TXMLRectEntry>("1N4007"));
        AddRectifier("5AR4", "VT", 1.5, 0.0032, 0, 1550, 3.7, 0.75);
    }
    void TearDown() override {
        // Repeats what the tests do themselves, for the case that an exception leaves a test while
        // counting is on.
        Counting = false;
        XMLRectList.Clear();
    }
};

// Every block kind, every source topology.
const std::function<void(TBlocks&)> Circuits[] = {
    [](TBlocks& B) {
        B.Add(std::make_unique<TBlockSourceFWS>("1N4007", 12, 1));
        B.Add(std::make_unique<TBlockFilterC>(0.0047, 0.3));
        B.Add(std::make_unique<TBlockLoadI>(0.1, 0.2, 0.3));
    },
    [](TBlocks& B) {
        B.Add(std::make_unique<TBlockSourceFWT>("5AR4", 350, 100));
        B.Add(std::make_unique<TBlockFilterLC>(10, 150, 47e-6, 2));
        B.Add(std::make_unique<TBlockFilterC>(47e-6, 1));
        B.Add(std::make_unique<TBlockFilterT>(0.01, 0.02, 0.25));
        B.Add(std::make_unique<TBlockFilterRC>(1000, 47e-6, 2));
        B.Add(std::make_unique<TBlockLoadR>(30000));
    },
    [](TBlocks& B) {
        B.Add(std::make_unique<TBlockSourceVDS>("1N4007", 100, 5, 470e-6, 1, 470e-6, 1));
        B.Add(std::make_unique<TBlockFilterRC>(100, 100e-6, 1));
        B.Add(std::make_unique<TBlockLoadI>(0.05, 0.05, 0));
    },
    [](TBlocks& B) {
        B.Add(std::make_unique<TBlockSourceBRT>("5AR4", 250, 50));
        B.Add(std::make_unique<TBlockFilterC>(2e-6, 1)); // small: forces quartering
        B.Add(std::make_unique<TBlockLoadR>(5000));
    },
    [](TBlocks& B) {
        B.Add(std::make_unique<TBlockSourceHWS>("1N4007", 24, 2));
        B.Add(std::make_unique<TBlockLoadR>(100));
    },
};

// Counting starts at the first progress report, 5000 calls into the run, and ends with it.
TEST_F(AllocTest, StepLoopAllocatesNothing) {
    for (size_t k = 0; k < std::size(Circuits); ++k) {
        TBlocks Chain;
        Circuits[k](Chain);
        Chain.Context.SoftStart = true; // the ramp is part of the loop too
        Chain.ReportInterval = 5e-5;
        Chain.ReportDelay = 0.05;
        Chain.EndTime = 0.6;
        int Reports = 0;
        // Runs in the middle of the simulation, so it does nothing that allocates. Returning false
        // lets the run go on, as the four reports demanded below show; setting the flag again on
        // later reports changes nothing.
        Chain.OnProgress = [&Reports](double, double, double) {
            ++Reports;
            Counting = true;
            return false;
        };
        Allocations = 0;
        Chain.Simulate(2.5e-5);
        // Must come before the checks, whose messages may allocate, and before the next circuit is
        // built.
        Counting = false;
        // 0.6 s in steps of 2.5e-5 s is 24000 steps, so a report every 5000 calls gives four.
        // Without this check a run that never reported would never count, and would pass with zero
        // allocations.
        EXPECT_GE(Reports, 4) << k;
        EXPECT_EQ(Allocations, 0) << k;
        // The window from 0.05 s to 0.6 s at one sample per 5e-5 s holds about 11000 samples, so
        // this shows that samples were being stored while the counter was on.
        EXPECT_GT(Chain.Block(0)->Elements[0]->SampleCount, 10000) << k;
    }
}

// A run until settled watches the load once per report interval and judges it once per mains
// period while it waits, then opens its window: nothing of that touches the heap either.
TEST_F(AllocTest, WaitingUntilSettledAllocatesNothing) {
    for (size_t k = 0; k < std::size(Circuits); ++k) {
        TBlocks Chain;
        Circuits[k](Chain);
        TRunOptions O;
        O.Accuracy = 1;
        O.MainsFrequency = 50;
        O.RunLengthMs = 100;
        O.SoftStart = true;
        O.UntilSettled = true;
        O.SettleMax = 1.5;
        int Reports = 0;
        Chain.OnProgress = [&Reports](double, double, double) {
            ++Reports;
            Counting = true;
            return false;
        };
        Allocations = 0;
        Chain.Simulate(RunSettingsFor(O));
        Counting = false;
        EXPECT_GE(Reports, 4) << k;
        EXPECT_EQ(Allocations, 0) << k;
        const TSettleOutcome Outcome = Chain.SettleOutcome();
        EXPECT_TRUE(Outcome.Asked) << k;
        // Whether or not it settled, the window was recorded once it opened.
        EXPECT_GT(Chain.Block(0)->Elements[0]->SampleCount, 1000) << k;
        EXPECT_GT(Chain.Block(0)->Elements[0]->SampleT[0], Outcome.At) << k;
    }
}

// The whole run, reset included: a run of many steps allocates no more than one of a few
// steps with the same reporting window.
TEST_F(AllocTest, LongRunAllocatesAsMuchAsAShortOne) {
    // Returns the allocations of one complete Simulate call. Building the chain happens before
    // counting starts and destroying it after counting ends, so neither is included.
    auto Count = [](const std::function<void(TBlocks&)>& Build, double Delay) {
        TBlocks Chain;
        Build(Chain);
        Chain.Context.SoftStart = true;
        // The window of 0.0625 s is 512 intervals for either delay, and the step of half an
        // interval is exact in binary too. The long run differs by the 0.5 s before its window,
        // 8192 more steps.
        const double Interval = 1.0 / 8192; // binary, so both windows hold the same samples
        Chain.ReportInterval = Interval;
        Chain.ReportDelay = Delay;
        Chain.EndTime = Delay + 0.0625;
        Allocations = 0;
        Counting = true;
        Chain.Simulate(Interval / 2);
        Counting = false;
        return Allocations;
    };
    for (size_t k = 0; k < std::size(Circuits); ++k) {
        const long Short = Count(Circuits[k], 0);
        const long Long = Count(Circuits[k], 0.5);
        // Equality, not a limit: a single allocation per step, or per some thousand steps, before
        // the window opens would make the long run's count larger.
        EXPECT_EQ(Long, Short) << k;
        EXPECT_GT(Short, 0) << k; // the traces themselves
    }
}

// A sample costs an element its voltage and current, 16 bytes; the time is kept once per run,
// in a column every element of the run shares.
TEST_F(AllocTest, TracesTakeSixteenBytesPerElementPerSample) {
    for (size_t k = 0; k < std::size(Circuits); ++k) {
        TBlocks Chain;
        Circuits[k](Chain);
        Chain.ReportInterval = 5e-5;
        Chain.ReportDelay = 0.05;
        Chain.EndTime = 0.35;
        // The reporting window's samples and the ten spares.
        const auto Capacity = static_cast<std::size_t>(
            std::trunc((Chain.EndTime - Chain.ReportDelay) / Chain.ReportInterval) + 10);
        std::size_t Elements = 0;
        for (int b = 0; b < Chain.Count(); ++b)
            Elements += Chain.Block(b)->Elements.size();
        Bytes = 0;
        Counting = true;
        Chain.Simulate(2.5e-5);
        Counting = false;
        const std::size_t Traces = 16 * Elements * Capacity + 8 * Capacity;
        // Whatever else a run allocates is small beside its traces.
        EXPECT_LE(Bytes, Traces + 16384) << k;
        EXPECT_GE(Bytes, Traces) << k;
        const TElement& First = *Chain.Block(0)->Elements[0];
        EXPECT_GT(First.SampleCount, 5000) << k;
        for (int b = 0; b < Chain.Count(); ++b)
            for (const auto& E : Chain.Block(b)->Elements) {
                EXPECT_EQ(E->SampleT.data(), First.SampleT.data()) << k << " " << E->Name;
                EXPECT_EQ(E->SampleCount, First.SampleCount) << k << " " << E->Name;
            }
    }
}

} // namespace
