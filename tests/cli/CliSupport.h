// Runs the built programs as a user would, in a temporary folder of their own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace cli_test {

namespace fs = std::filesystem;

inline const fs::path SourceDir = RPLX2_SOURCE_DIR;
inline const fs::path Rectifiers = SourceDir / "data" / "rectifiers";
inline const fs::path Examples = SourceDir / "data" / "examples";

inline std::string ReadAll(const fs::path& P) {
    std::ifstream In(P, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
}

// The lines of a program's output, without their line ends.
inline std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> L;
    std::istringstream In(Text);
    for (std::string Line; std::getline(In, Line);)
        L.push_back(Line);
    return L;
}

inline std::string Quote(const std::string& S) {
    std::string Q = "'";
    for (char C : S)
        Q += C == '\'' ? std::string("'\\''") : std::string(1, C);
    return Q + "'";
}

struct TRun {
    int Code;
    std::string Out, Err;
};

class TCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device R;
        Dir = fs::temp_directory_path() /
              ("rplx2-cli-" + std::to_string(R()) + "-" + std::to_string(R()));
        fs::create_directories(Dir);
    }
    void TearDown() override {
        std::error_code Ec;
        fs::remove_all(Dir, Ec);
    }

    // Runs a program with APPDATA inside the test folder, standard input empty.
    TRun Exec(const std::string& Program, const std::vector<std::string>& Args) {
        std::string Cmd = "APPDATA=" + Quote((Dir / "appdata").string()) + " " + Quote(Program);
        for (const std::string& A : Args)
            Cmd += " " + Quote(A);
        Cmd += " >" + Quote(StdoutTo.empty() ? (Dir / "stdout").string() : StdoutTo) + " 2>" +
               Quote((Dir / "stderr").string()) + " </dev/null";
        const int Status = std::system(Cmd.c_str());
        return {WIFEXITED(Status) ? WEXITSTATUS(Status) : -1, ReadAll(Dir / "stdout"),
                ReadAll(Dir / "stderr")};
    }
    // rplx2-sim with the shipped library unless the arguments name one.
    TRun Sim(std::vector<std::string> Args, bool WithLibrary = true) {
        if (WithLibrary) Args.insert(Args.begin(), {"--rectifiers", Rectifiers.string()});
        return Exec(RPLX2_SIM, Args);
    }

    fs::path Dir;
    // Where standard output goes instead of a file of the test folder, e.g. /dev/full.
    std::string StdoutTo;
};

} // namespace cli_test
