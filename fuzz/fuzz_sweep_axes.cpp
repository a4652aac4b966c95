// libFuzzer target: the sweep axis parser over arbitrary text, one "TARGET=VALUES" per line (at
// most two, as rplx2-sim takes them), against a solid-state and a valve design. An axis may be
// refused with TSweepError; it must never crash, hang or leak, and what it
// accepts keeps the caps and the ranges and can be set into a copy of the design.
#include "FuzzLibrary.h"
#include "uBlockClasses.h"
#include "uCoreBlocks.h"
#include "uDesignFile.h"
#include "uInteraction.h"
#include "uRectFile.h"
#include "uRunSettings.h"
#include "uSweep.h"
#include "uValueText.h"
#include "uXMLRectList.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::unique_ptr<TBlocks>> Designs;

void Check(bool Holds) {
    if (!Holds) std::abort();
}

void CheckAccepted(const TBlocks& Design, const TSweep& Sweep) {
    Check(Sweep.RunCount() >= 1 && Sweep.RunCount() <= MaxSweepRuns);
    for (const TSweepAxis& A : Sweep.Axes) {
        Check(A.Count() >= 1 && A.Count() <= MaxSweepValues);
        if (A.Kind == TSweepKind::Rectifier) {
            // Every rectifier is in the library and of the type its source takes.
            const TElement* Rectifier = Design.FindElement(A.Element);
            Check(Rectifier && Rectifier->Parent);
            for (const std::string& N : A.Names) {
                const TXMLRectEntry* Entry = XMLRectList.Find(N);
                Check(Entry && Entry->type == RectifierTypeOf(*Rectifier->Parent));
            }
            continue;
        }
        const TElement* E =
            A.Kind == TSweepKind::ElementValue ? Design.FindElement(A.Element) : nullptr;
        const TValueLimit* Limit = E ? ValueLimitFor(E->Kind, A.Slot) : nullptr;
        for (size_t I = 0; I < A.Values.size(); ++I) {
            Check(std::isfinite(A.Values[I]));
            Check(!Limit || Limit->Contains(A.Values[I]));
            (void)A.Text(I);
        }
    }
    // The first and the last run's values go into a copy as a run sets them.
    for (const size_t Run : {size_t{0}, Sweep.RunCount() - 1}) {
        TBlocks Copy;
        LoadDesignBytes(Copy, SaveDesignBytes(Design));
        TRunOptions Options;
        ApplySweepPoint(Copy, Options, Sweep, Run);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartWithShippedLibrary();
    auto Default = std::make_unique<TBlocks>();
    Default->MakeDefault();
    Designs.push_back(std::move(Default));
    auto Valve = std::make_unique<TBlocks>();
    LoadDesignFile(*Valve, std::filesystem::path(RPLX2_FUZZ_EXAMPLE_DIR) /
                               "valve-fullwave-choke-input-pushpull.rpx");
    Designs.push_back(std::move(Valve));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
    std::vector<std::string_view> AxisTexts;
    for (size_t From = 0; From <= Text.size() && AxisTexts.size() < 2;) {
        const size_t At = Text.find('\n', From);
        AxisTexts.push_back(Text.substr(From, At == std::string_view::npos ? At : At - From));
        if (At == std::string_view::npos) break;
        From = At + 1;
    }
    try {
        (void)ParseSweepNumbers(AxisTexts.front());
    } catch (const TSweepError&) {
    }
    for (const auto& Design : Designs) {
        TSweep Sweep;
        try {
            for (const std::string_view AxisText : AxisTexts)
                AddSweepAxis(Sweep, ParseSweepAxis(AxisText, *Design));
        } catch (const TSweepError&) {
            // A refused axis is not added.
            Check(Sweep.Axes.size() < AxisTexts.size());
            continue;
        }
        CheckAccepted(*Design, Sweep);
    }
    return 0;
}
