// What the benchmarks that run the shipped examples share: where the examples are, how one is
// loaded with the shipped rectifiers, the run they are compared at, and the process's CPU time.
#pragma once

#include "uCoreBlocks.h"
#include "uDesignFile.h"
#include "uRectFile.h"
#include "uRunSettings.h"
#include "uXMLRectList.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

inline const std::filesystem::path SourceDir = RPLX2_SOURCE_DIR;

// The shipped examples' file names, sorted, so the cases come in the same order everywhere.
inline std::vector<std::string> ShippedExampleNames() {
    std::error_code Ec;
    std::vector<std::string> Names;
    for (const auto& E : std::filesystem::directory_iterator(SourceDir / "data" / "examples", Ec))
        if (E.path().extension() == ".rpx") Names.push_back(E.path().filename().string());
    std::sort(Names.begin(), Names.end());
    return Names;
}

// Fills the library from the shipped rectifier folder and loads the example into Chain.
inline void LoadShippedExample(TBlocks& Chain, const std::string& Example) {
    XMLRectList.Clear();
    std::string Errors;
    LoadFromFolder(XMLRectList, SourceDir / "data" / "rectifiers", Errors);
    LoadDesignFile(Chain, SourceDir / "data" / "examples" / Example);
}

// One second of 60 Hz mains at medium accuracy, without rating warnings.
inline TRunSettings ComparisonRun() {
    TRunOptions Options;
    Options.MainsFrequency = 60;
    Options.AllowWarnings = false;
    return RunSettingsFor(Options);
}

inline double ProcessSeconds() {
    timespec T{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &T);
    return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_nsec) * 1e-9;
}

} // namespace bench
