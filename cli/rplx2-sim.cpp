// rplx2-sim: simulates a design file without the designer and prints the results.
#include "uCoreBlocks.h"
#include "uDataFolders.h"
#include "uDesignFile.h"
#include "uFormat.h"
#include "uInteraction.h"
#include "uJson.h"
#include "uJsonDesign.h"
#include "uRectFile.h"
#include "uRunResults.h"
#include "uRunSettings.h"
#include "uSpiceExport.h"
#include "uWarnings.h"
#include "uXMLRectList.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#ifndef RPLX2_VERSION
#define RPLX2_VERSION "0"
#endif

namespace fs = std::filesystem;

namespace {

constexpr int ExitCompleted = 0;
constexpr int ExitRunFailed = 1;
constexpr int ExitBadInput = 2;

const char* const Usage =
    "Usage: rplx2-sim [options] DESIGN.rpx\n"
    "Simulates a power supply design and prints the statistics of every element's voltage\n"
    "and current.\n"
    "\n"
    "  -t, --time MS         run length in ms after the delay, 10..30000 (default 1000)\n"
    "  -d, --delay S         reporting delay in s, 0..1000 (default 0)\n"
    "  -a, --accuracy A      low|med|high or 0|1|2 (default med)\n"
    "  -f, --frequency HZ    50|60|400 (default 60)\n"
    "      --leak K          rectifier leak 10^K ohm, K 4..8 (default 6)\n"
    "      --soft-start      soft start on\n"
    "      --no-warnings     rectifier ratings warnings off\n"
    "      --rectifiers DIR  load the rectifier library from DIR only (default: the user\n"
    "                        folders, after copying the shipped files there)\n"
    "  -o, --format F        table (default) | csv | json\n"
    "      --traces FILE     also write every sample of every trace as CSV: Time, then one\n"
    "                        column per trace\n"
    "      --to-json         print the design as JSON and exit\n"
    "      --from-json       DESIGN is a JSON design instead of a design file\n"
    "      --save-as FILE    write the design as a design file (converts JSON to .rpx),\n"
    "                        then go on\n"
    "      --to-spice FILE   write the design and this run's settings as a SPICE netlist\n"
    "                        (ngspice) and exit\n"
    "  -h, --help            this text\n"
    "      --version         the program version\n"
    "\n"
    "Exit status: 0 the run completed, 1 the run failed (the results so far are printed),\n"
    "2 bad options or a design that cannot be read.\n";

enum class TFormat { Table, Csv, Json };

struct TOptions {
    double TimeMs = 1000;
    double DelayS = 0;
    int Accuracy = 1;
    double Frequency = 60;
    int Leak = 6;
    bool SoftStart = false;
    bool NoWarnings = false;
    std::optional<std::string> RectifierDir;
    TFormat Format = TFormat::Table;
    std::optional<std::string> Traces;
    bool ToJson = false;
    bool FromJson = false;
    std::optional<std::string> SaveAs;
    std::optional<std::string> ToSpice;
    std::string Design;
    bool Help = false;
    bool Version = false;
};

struct TUsageError {
    std::string Text;
};

// A number in C notation, whatever the locale; the whole text must be the number.
std::optional<double> ParseNumber(const std::string& Text) {
    double V = 0;
    const char* End = Text.data() + Text.size();
    const auto R = std::from_chars(Text.data(), End, V);
    if (Text.empty() || R.ec != std::errc() || R.ptr != End || !std::isfinite(V))
        return std::nullopt;
    return V;
}

double NumberIn(const std::string& Option, const std::string& Text, double Min, double Max) {
    const auto V = ParseNumber(Text);
    if (!V || *V < Min || *V > Max)
        throw TUsageError{"invalid value '" + EchoName(Text) + "' for " + EchoName(Option) + " (" +
                          Digits17(Min) + " to " + Digits17(Max) + ")"};
    return *V;
}

TOptions ParseOptions(int argc, char** argv) {
    TOptions O;
    std::vector<std::string> Positional;
    bool OptionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        std::string Arg = argv[i];
        if (OptionsEnd || Arg.empty() || Arg[0] != '-' || Arg == "-") {
            Positional.push_back(Arg);
            continue;
        }
        if (Arg == "--") {
            OptionsEnd = true;
            continue;
        }
        std::optional<std::string> Inline;
        if (Arg.rfind("--", 0) == 0) {
            if (const size_t Eq = Arg.find('='); Eq != std::string::npos) {
                Inline = Arg.substr(Eq + 1);
                Arg.resize(Eq);
            }
        }
        auto Value = [&]() -> std::string {
            if (Inline) return *Inline;
            if (i + 1 >= argc) throw TUsageError{"option " + EchoName(Arg) + " needs a value"};
            return argv[++i];
        };
        auto Flag = [&](bool& Target) {
            if (Inline) throw TUsageError{"option " + EchoName(Arg) + " takes no value"};
            Target = true;
        };
        if (Arg == "-t" || Arg == "--time") {
            O.TimeMs = NumberIn(Arg, Value(), 10, 30000);
        } else if (Arg == "-d" || Arg == "--delay") {
            O.DelayS = NumberIn(Arg, Value(), 0, 1000);
        } else if (Arg == "-a" || Arg == "--accuracy") {
            const std::string V = Value();
            if (V == "low" || V == "0") O.Accuracy = 0;
            else if (V == "med" || V == "1") O.Accuracy = 1;
            else if (V == "high" || V == "2") O.Accuracy = 2;
            else throw TUsageError{"invalid accuracy '" + EchoName(V) + "' (low, med, high or 0, 1, 2)"};
        } else if (Arg == "-f" || Arg == "--frequency") {
            const std::string V = Value();
            const auto F = ParseNumber(V);
            if (!F || (*F != 50 && *F != 60 && *F != 400))
                throw TUsageError{"invalid frequency '" + EchoName(V) + "' (50, 60 or 400)"};
            O.Frequency = *F;
        } else if (Arg == "--leak") {
            const std::string V = Value();
            if (V.size() != 1 || V[0] < '4' || V[0] > '8')
                throw TUsageError{"invalid leak '" + EchoName(V) + "' (4 to 8)"};
            O.Leak = V[0] - '0';
        } else if (Arg == "--soft-start") {
            Flag(O.SoftStart);
        } else if (Arg == "--no-warnings") {
            Flag(O.NoWarnings);
        } else if (Arg == "--rectifiers") {
            O.RectifierDir = Value();
        } else if (Arg == "-o" || Arg == "--format") {
            const std::string V = Value();
            if (V == "table") O.Format = TFormat::Table;
            else if (V == "csv") O.Format = TFormat::Csv;
            else if (V == "json") O.Format = TFormat::Json;
            else throw TUsageError{"invalid format '" + EchoName(V) + "' (table, csv or json)"};
        } else if (Arg == "--traces") {
            O.Traces = Value();
        } else if (Arg == "--to-json") {
            Flag(O.ToJson);
        } else if (Arg == "--from-json") {
            Flag(O.FromJson);
        } else if (Arg == "--save-as") {
            O.SaveAs = Value();
        } else if (Arg == "--to-spice") {
            O.ToSpice = Value();
        } else if (Arg == "-h" || Arg == "--help") {
            Flag(O.Help);
        } else if (Arg == "--version") {
            Flag(O.Version);
        } else {
            throw TUsageError{"unknown option " + EchoName(Arg)};
        }
    }
    if (O.Help || O.Version) return O;
    if (Positional.empty()) throw TUsageError{"no design file given"};
    if (Positional.size() > 1) throw TUsageError{"more than one design file given"};
    O.Design = Positional[0];
    return O;
}

struct TWarningRecord {
    TWarningKind Kind;
    std::string Text;
    double Time;
};

const char* KindName(TWarningKind Kind) {
    switch (Kind) {
    case TWarningKind::PIV: return "PIV";
    case TWarningKind::IFSM: return "IFSM";
    case TWarningKind::IFRM: return "IFRM";
    case TWarningKind::Sink: return "Sink";
    }
    return "?";
}

std::string Pad(const std::string& S, size_t Width, bool Left) {
    if (S.size() >= Width) return S;
    return Left ? S + std::string(Width - S.size(), ' ') : std::string(Width - S.size(), ' ') + S;
}

void WriteTable(std::ostream& Out, const std::vector<TResultRow>& Rows) {
    size_t NameWidth = 6;
    for (const TResultRow& R : Rows) NameWidth = std::max(NameWidth, R.Caption.size());
    Out << Pad("Result", NameWidth, true);
    for (const char* H : {"Min", "Max", "Diff", "Mean", "RMS"}) Out << "  " << Pad(H, 9, false);
    Out << "\n";
    for (const TResultRow& R : Rows) {
        Out << Pad(R.Caption, NameWidth, true);
        for (double V : {R.Min, R.Max, R.Diff, R.Mean, R.RMS})
            Out << "  " << Pad(FormatEngineering(V), 9, false);
        Out << "\n";
    }
}

void WriteJson(std::ostream& Out, const TBlocks& Blocks, const std::vector<TResultRow>& Rows,
               bool Completed, const std::optional<std::string>& Error,
               const std::vector<TWarningRecord>& Warned) {
    Out << "{\n  \"completed\": " << (Completed ? "true" : "false") << ",\n  \"error\": "
        << (Error ? JsonString(*Error) : "null") << ",\n  \"time\": " << JsonNumber(Blocks.Time)
        << ",\n  \"steps\": " << Blocks.TotalSteps << ",\n  \"warnings\": [";
    for (size_t i = 0; i < Warned.size(); ++i)
        Out << (i ? ",\n    " : "\n    ") << "{\"kind\": " << JsonString(KindName(Warned[i].Kind))
            << ", \"text\": " << JsonString(Warned[i].Text)
            << ", \"time\": " << JsonNumber(Warned[i].Time) << "}";
    Out << (Warned.empty() ? "],\n" : "\n  ],\n") << "  \"results\": [";
    for (size_t i = 0; i < Rows.size(); ++i) {
        const TResultRow& R = Rows[i];
        Out << (i ? ",\n    " : "\n    ") << "{\"name\": " << JsonString(R.Caption)
            << ", \"min\": " << JsonNumber(R.Min) << ", \"max\": " << JsonNumber(R.Max)
            << ", \"diff\": " << JsonNumber(R.Diff) << ", \"mean\": " << JsonNumber(R.Mean)
            << ", \"rms\": " << JsonNumber(R.RMS) << ", \"samples\": " << R.Samples
            << "}";
    }
    Out << (Rows.empty() ? "]\n" : "\n  ]\n") << "}\n";
}

std::string ReadText(const fs::path& Path) {
    std::error_code Ec;
    std::ifstream In;
    if (!fs::is_directory(Path, Ec)) In.open(Path, std::ios::binary);
    if (!In.is_open()) throw std::runtime_error("Unable to open " + Path.string());
    std::ostringstream S;
    S << In.rdbuf();
    if (In.bad()) throw std::runtime_error("Unable to read " + Path.string());
    return S.str();
}

// A message with every copy of an outside name in it made fit to show.
std::string Echoed(std::string Message, const std::string& Name) {
    if (Name.empty()) return Message;
    const std::string Shown = EchoName(Name);
    for (size_t At = Message.find(Name); At != std::string::npos;
         At = Message.find(Name, At + Shown.size()))
        Message.replace(At, Name.size(), Shown);
    return Message;
}

// Output that did not reach standard output (a full disk, a closed pipe) is a failure, not a
// completed run.
bool WrittenOut() {
    errno = 0;
    std::cout.flush();
    if (std::cout) return true;
    const int Error = errno;
    std::cerr << "rplx2-sim: Unable to write to standard output"
              << (Error ? std::string(": ") + std::strerror(Error) : std::string()) << "\n";
    return false;
}

int Run(int argc, char** argv) {
    TOptions O;
    try {
        O = ParseOptions(argc, argv);
    } catch (const TUsageError& E) {
        std::cerr << "rplx2-sim: " << E.Text << "\nTry 'rplx2-sim --help'.\n";
        return ExitBadInput;
    }
    if (O.Help) {
        std::cout << Usage;
        return WrittenOut() ? ExitCompleted : ExitBadInput;
    }
    if (O.Version) {
        std::cout << "rplx2-sim " << RPLX2_VERSION << "\n";
        return WrittenOut() ? ExitCompleted : ExitBadInput;
    }

    TSilentInteraction UI;
    TBlocks Blocks;
    TRunOptions Run;
    Run.Accuracy = O.Accuracy;
    Run.MainsFrequency = O.Frequency;
    Run.RunLengthMs = O.TimeMs;
    Run.ReportDelay = O.DelayS;
    Run.RectifierLeak = O.Leak;
    Run.SoftStart = O.SoftStart;
    Run.AllowWarnings = !O.NoWarnings;
    const TRunSettings Settings = RunSettingsFor(Run);

    // The library: an explicit folder, or the designer's start-up steps.
    if (O.RectifierDir) {
        std::error_code Ec;
        if (!fs::is_directory(*O.RectifierDir, Ec)) {
            std::cerr << "rplx2-sim: Unable to open " << EchoName(*O.RectifierDir) << "\n";
            return ExitBadInput;
        }
        std::string Errors;
        LoadFromFolder(XMLRectList, *O.RectifierDir, Errors);
        std::istringstream Lines(Errors);
        for (std::string Line; std::getline(Lines, Line);) {
            if (!Line.empty() && Line.back() == '\r') Line.pop_back();
            if (!Line.empty()) std::cerr << "rplx2-sim: " << Line << "\n";
        }
    } else {
        RunStartupFileSteps();
    }

    try {
        if (O.FromJson) DesignFromJson(Blocks, ReadText(O.Design));
        else LoadDesignFile(Blocks, O.Design);
    } catch (const std::exception& E) {
        std::cerr << "rplx2-sim: " << Echoed(E.what(), O.Design) << "\n";
        return ExitBadInput;
    }

    if (O.SaveAs) {
        try {
            SaveDesignFile(Blocks, *O.SaveAs);
        } catch (const std::exception& E) {
            std::cerr << "rplx2-sim: " << Echoed(E.what(), *O.SaveAs) << "\n";
            return ExitBadInput;
        }
    }
    if (O.ToJson) {
        std::cout << DesignToJson(Blocks);
        return WrittenOut() ? ExitCompleted : ExitBadInput;
    }
    if (O.ToSpice) {
        try {
            SaveSpiceNetlist(Blocks, Settings, *O.ToSpice,
                             fs::path(O.Design).filename().string());
        } catch (const std::exception& E) {
            std::cerr << "rplx2-sim: " << E.what() << "\n";
            return ExitBadInput;
        }
        return ExitCompleted;
    }

    // A design from another machine may name a rectifier this library lacks; it cannot run.
    if (const TElement* Missing = Blocks.MissingRectifier()) {
        std::cerr << "rplx2-sim: " << MissingRectifierText(Missing->RectName) << "\n";
        return ExitBadInput;
    }

    // A traces path that can never be saved costs no simulation.
    if (O.Traces) {
        const fs::path Target(*O.Traces);
        const fs::path Folder = Target.parent_path().empty() ? fs::path(".") : Target.parent_path();
        std::error_code Ec;
        const char* Reason = nullptr;
        if (Target.filename().empty() || fs::is_directory(Target, Ec)) Reason = "not a file";
        else if (!fs::is_directory(Folder, Ec)) Reason = "the folder does not exist";
        if (Reason) {
            std::cerr << "rplx2-sim: Unable to save " << EchoName(*O.Traces) << ": " << Reason
                      << "\n";
            return ExitBadInput;
        }
    }

    const bool Terminal = isatty(STDERR_FILENO) == 1;
    bool ProgressShown = false;
    auto EndProgressLine = [&] {
        if (ProgressShown) std::cerr << "\n";
        ProgressShown = false;
    };
    if (Terminal) {
        Blocks.OnProgress = [&](double Time, double StepNow, double Percent) {
            std::cerr << '\r' << RunProgressText(Time, StepNow, Percent) << std::flush;
            ProgressShown = true;
            return false;
        };
    }
    std::vector<TWarningRecord> Warned;
    Blocks.Context.Warnings.OnWarning = [&](TWarningKind Kind, const std::string& Text, double Time) {
        EndProgressLine();
        std::cerr << "Warning: " << Text << "\n";
        Warned.push_back({Kind, Text, Time});
    };

    bool Completed = false;
    std::optional<std::string> Error;
    try {
        Blocks.Simulate(Settings);
        Completed = !Blocks.Cancelled;
    } catch (const std::exception& E) {
        Error = E.what();
    }
    EndProgressLine();
    Blocks.Context.Warnings.OnWarning = nullptr;
    if (Error) std::cerr << "Error occurred " << *Error << "\n";

    const std::vector<TResultRow> Rows = ResultRows(Blocks);
    switch (O.Format) {
    case TFormat::Table: WriteTable(std::cout, Rows); break;
    case TFormat::Csv: {
        std::string Csv;
        AppendStatisticsCsv(Csv, Rows);
        std::cout << Csv;
        break;
    }
    case TFormat::Json: WriteJson(std::cout, Blocks, Rows, Completed, Error, Warned); break;
    }
    if (!WrittenOut()) return ExitBadInput;

    // Through the same save as design files: a failed write leaves an older file as it was.
    if (O.Traces) {
        try {
            SaveTracesCsv(*O.Traces, Rows);
        } catch (const std::exception& E) {
            // The reason without the raw path the save puts before it.
            std::string Reason = E.what();
            const std::string Prefix = "Unable to save " + *O.Traces + ": ";
            if (Reason.rfind(Prefix, 0) == 0) Reason.erase(0, Prefix.size());
            std::cerr << "rplx2-sim: Unable to save " << EchoName(*O.Traces) << ": " << Reason
                      << "\n";
            return ExitBadInput;
        }
    }
    return Completed ? ExitCompleted : ExitRunFailed;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const int Code = Run(argc, argv);
        XMLRectList.Clear();
        return Code;
    } catch (const std::exception& E) {
        std::cerr << "rplx2-sim: " << E.what() << "\n";
        return ExitBadInput;
    }
}
