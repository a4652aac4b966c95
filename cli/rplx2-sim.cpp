// rplx2-sim: simulates a design file without the designer and prints the results.
#include "uCoreBlocks.h"
#include "uDataFolders.h"
#include "uDesignFile.h"
#include "uFormat.h"
#include "uGoalSeek.h"
#include "uInteraction.h"
#include "uJson.h"
#include "uJsonDesign.h"
#include "uRectFile.h"
#include "uRunResults.h"
#include "uRunSettings.h"
#include "uSettle.h"
#include "uSpectrum.h"
#include "uSpiceExport.h"
#include "uSteadyState.h"
#include "uSweep.h"
#include "uTolerance.h"
#include "uValueText.h"
#include "uWarnings.h"
#include "uXMLRectList.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#ifndef RPLX2_VERSION
// A build may define this itself. It has to be a string literal, because DefineOptions appends it
// to a std::string for the --version text.
#define RPLX2_VERSION "0"
#endif

namespace fs = std::filesystem;

namespace {

// These four values are the program's contract with scripts, and the help footer in DefineOptions
// spells them out, so a change here needs the same change there.
constexpr int ExitCompleted = 0;
constexpr int ExitRunFailed = 1;
// Besides bad options and unreadable designs, this also covers results that could not be written
// out and an exception that reaches main.
constexpr int ExitBadInput = 2;
// Comes from RunStudy alone, when the runs have figures but a --limit condition fails.
constexpr int ExitLimitFailed = 3;

enum class TFormat { Table, Csv, Json };

// The member initialisers are the defaults in force when an option is not given. The std::optional
// members record whether the option was given at all, which Run needs to refuse combinations that
// do not go together. The option callbacks write into this object by reference, so it has to
// outlive the parse.
struct TOptions {
    double TimeMs = 1000;
    double DelayS = 0;
    bool Settle = false;
    double SettleMaxS = 300;
    // 0 low, 1 med, 2 high: the index of the matching row of names in DefineOptions.
    int Accuracy = 1;
    double Frequency = 60;
    // The exponent of ten of the leak resistance, so 6 stands for 10^6 ohm.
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
    bool Summary = false;
    std::optional<std::string> Spectrum;
    // Kept as text while parsing the command line: the names in it are looked up in the design,
    // which is loaded later, so RunSweep does the parsing.
    std::vector<std::string> Sweeps; // "NAME=VALUES", at most two
    unsigned Jobs = 0;               // runs at once; 0 every CPU the process may use
    bool Corners = false;
    std::optional<size_t> MonteCarlo;
    std::optional<uint64_t> Seed;
    bool Normal = false;
    std::vector<std::string> Tolerances, Limits;
    // Raw text as well, parsed by RunSeek. A malformed one is therefore reported after the design
    // has been loaded, not with the other option errors.
    std::optional<std::string> Seek, Target, Within, SeekRange;
    std::string Design;
};

// A number in C notation, whatever the locale; the whole text must be the number.
std::optional<double> ParseNumber(const std::string& Text) {
    double V = 0;
    const char* End = Text.data() + Text.size();
    const auto R = std::from_chars(Text.data(), End, V);
    // from_chars stops at the first character it cannot use, so "47u" leaves R.ptr short of End
    // and is refused. It skips no leading space and takes no plus sign, so " 5" and "+5" fail too.
    // "1e999" sets an error code, while "inf" and "nan" do parse and need the isfinite test.
    if (Text.empty() || R.ec != std::errc() || R.ptr != End || !std::isfinite(V))
        return std::nullopt;
    return V;
}

// ValidationError derives from CLI::ParseError. Thrown inside an option callback it leaves
// App.parse, and Run prints it with the hint to --help and exits with 2.
[[noreturn]] void Invalid(const std::string& Text) {
    throw CLI::ValidationError(Text);
}

// An option's value in [Min, Max].
double NumberIn(const std::string& Option, const std::string& Text, double Min, double Max) {
    // Both bounds belong to the range: with 10 to 30000, "10" passes and "9.99" raises the error.
    // The text is echoed as typed, through EchoName, and not as the number it was read as.
    const auto V = ParseNumber(Text);
    if (!V || *V < Min || *V > Max)
        Invalid("invalid value '" + EchoName(Text) + "' for " + EchoName(Option) + " (" +
                NumberDigits(Min) + " to " + NumberDigits(Max) + ")");
    return *V;
}

// CLI11's help layout under the program's own usage line, then the description.
// CLI11 sets the lines of a long help text below one another in the option column.
class THelpFormatter : public CLI::Formatter {
public:
    // CLI11 puts the description ahead of the usage line. Adding it here places it after the usage
    // instead.
    std::string make_usage(const CLI::App* App, std::string) const override {
        return "Usage: rplx2-sim [options] DESIGN.rpx\n" + App->get_description() + "\n";
    }
    // Empty because make_usage has already placed the description; returning it here as well would
    // print it twice.
    std::string make_description(const CLI::App*) const override { return {}; }
    // One design is taken: the list of positionals shows no "...".
    std::string make_option_opts(const CLI::Option* Option) const override {
        return Option->get_positional() ? std::string() : CLI::Formatter::make_option_opts(Option);
    }
};

// The options as CLI11 parses them; a value that does not fit raises CLI::ValidationError
// with the text shown to the user.
void DefineOptions(CLI::App& App, TOptions& O, std::vector<std::string>& Designs) {
    // Used by ParseOptions for the real parse and by HelpText for the text alone. The callbacks
    // keep references to O and Designs, so both must live as long as App is used.
    App.formatter(std::make_shared<THelpFormatter>());
    App.get_formatter()->column_width(24);
    App.description("Simulates a power supply design and prints the statistics of every "
                    "element's voltage\nand current.");
    App.footer("Exit status: 0 the run completed, 1 the run failed (the results so far are "
               "printed),\n2 bad options or a design that cannot be read, 3 a --limit failed "
               "in a run.");
    // An option given twice takes its last value, as a later word overrides an earlier one.
    App.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // CLI11 copies the option defaults into an option when it is created, so the policy set above
    // reaches the options added from here on. Options that collect repeated values set TakeAll for
    // themselves.
    App.set_help_flag("-h,--help", "this text");
    App.set_version_flag("-V,--version", std::string("rplx2-sim ") + RPLX2_VERSION,
                         "the program version");
    // Registers a numeric option with a range. It is added as a string option so that NumberIn
    // does the conversion, with its locale-free rules and its own message, in place of CLI11's
    // conversion.
    const auto Number = [&App](const char* Names, double& Target, double Min, double Max,
                               const char* Unit, const char* Help) {
        // The error text names the long form whichever spelling was typed: "-t,--time" gives
        // "--time". Names must contain a "--" form, because substr throws when find returns npos.
        const std::string Long = std::string(Names).substr(std::string(Names).find("--"));
        App.add_option_function<std::string>(
               Names,
               [&Target, Long, Min, Max](const std::string& V) {
                   Target = NumberIn(Long, V, Min, Max);
               },
               Help)
            ->type_name(Unit);
    };
    // One of a few values; Choose returns false for one it does not know, which is refused
    // as "invalid <Kind> '<value>' <Allowed>".
    const auto Word = [&App](const char* Names, const char* Unit, const char* Help,
                             std::function<bool(const std::string&)> Choose, std::string Kind,
                             std::string Allowed) {
        // Choose both tests the word and stores the result, so it must leave O alone when it
        // returns false. The callback captures Choose, Kind and Allowed by copy, because they are
        // parameters that are gone by the time the command line is parsed.
        App.add_option_function<std::string>(
               Names,
               [Choose, Kind, Allowed](const std::string& V) {
                   if (!Choose(V)) Invalid("invalid " + Kind + " '" + EchoName(V) + "' " + Allowed);
               },
               Help)
            ->type_name(Unit);
    };
    // With the override disabled, CLI11 refuses a value that would turn the flag off again, such
    // as --soft-start=false.
    const auto Flag = [&App](const char* Name, bool& Target, const char* Help) {
        App.add_flag(Name, Target, Help)->disable_flag_override();
    };
    // Stores the text unchecked. It also serves options that are not paths, such as --seek and
    // --spectrum; their contents are checked where they are used.
    const auto Path = [&App](const char* Name, std::optional<std::string>& Target, const char* Unit,
                             const std::string& Help) {
        App.add_option_function<std::string>(
               Name, [&Target](const std::string& V) { Target = V; }, Help)
            ->type_name(Unit);
    };

    Number("-t,--time", O.TimeMs, 10, 30000, "MS",
           "run length in ms after the delay, 10..30000 (default 1000)");
    Number("-d,--delay", O.DelayS, 0, 1000, "S", "reporting delay in s, 0..1000 (default 0)");
    App.add_option_function<std::string>(
           "--settle",
           [&O](const std::string& V) {
               // A bare --settle reaches this callback with a maximum already attached by
               // ParseOptions; NumberIn would refuse an empty text.
               O.Settle = true;
               O.SettleMaxS = NumberIn("--settle", V, 0.01, 1000);
           },
           "run until the supply has settled, then report (instead of\n"
           "--delay); give up waiting after MAX_S s, 0.01..1000 (default 300)")
        ->expected(0, 1)
        ->type_name("[MAX_S]");
    Word(
        "-a,--accuracy", "A", "low|med|high or 0|1|2 (default med)",
        [&O](const std::string& V) {
            const char* Names[3][2] = {{"low", "0"}, {"med", "1"}, {"high", "2"}};
            // The comma operator assigns the index first and then returns true, so a match stores
            // and accepts in one statement. "high" and "2" both match at i = 2.
            for (int i = 0; i < 3; ++i)
                if (V == Names[i][0] || V == Names[i][1]) return O.Accuracy = i, true;
            return false;
        },
        "accuracy", "(low, med, high or 0, 1, 2)");
    Word(
        "-f,--frequency", "HZ", "50|60|400 (default 60)",
        [&O](const std::string& V) {
            const auto F = ParseNumber(V);
            // The comparison is made on the number, not the text, so "50.0" and "5e1" pass as 50
            // while "55" is refused. Exact comparison works because 50, 60 and 400 have exact
            // double values.
            if (!F || (*F != 50 && *F != 60 && *F != 400)) return false;
            O.Frequency = *F;
            return true;
        },
        "frequency", "(50, 60 or 400)");
    Word(
        "--leak", "K", "rectifier leak 10^K ohm, K 4..8 (default 6)",
        [&O](const std::string& V) {
            // The text has to be a single digit, so "06" and "6.0" are refused although they mean
            // 6. The size test comes first, which also keeps V[0] away from an empty text.
            if (V.size() != 1 || V[0] < '4' || V[0] > '8') return false;
            O.Leak = V[0] - '0';
            return true;
        },
        "leak", "(4 to 8)");
    Flag("--soft-start", O.SoftStart, "soft start on");
    Flag("--no-warnings", O.NoWarnings, "rectifier ratings warnings off");
    Path("--rectifiers", O.RectifierDir, "DIR",
         "load the rectifier library from DIR only (default: the user\n"
         "folders, after copying the shipped files there)");
    Word(
        "-o,--format", "F", "table (default) | csv | json",
        [&O](const std::string& V) {
            const std::pair<const char*, TFormat> Formats[] = {
                {"table", TFormat::Table}, {"csv", TFormat::Csv}, {"json", TFormat::Json}};
            // The comparison is case-sensitive, so "CSV" is refused. O.Format is written for a
            // match only.
            for (const auto& [Name, Format] : Formats)
                if (V == Name) return O.Format = Format, true;
            return false;
        },
        "format", "(table, csv or json)");
    Flag("--summary", O.Summary,
         "print the design summary instead of the statistics: ratings,\n"
         "ripple currents, dissipation and the load's ripple over the\n"
         "last whole mains periods");
    Path("--spectrum", O.Spectrum, "RESULT",
         "print the first 20 mains harmonics of RESULT, e.g. \"V(C2)\",\n"
         "instead of the statistics (with --summary, after it)");
    Path("--traces", O.Traces, "FILE",
         "also write every sample of every trace as CSV: Time, then one\n"
         "column per trace");
    Flag("--to-json", O.ToJson, "print the design as JSON and exit");
    Flag("--from-json", O.FromJson, "DESIGN is a JSON design instead of a design file");
    Path("--save-as", O.SaveAs, "FILE",
         "write the design as a design file (converts JSON to .rpx),\n"
         "then go on");
    Path("--to-spice", O.ToSpice, "FILE",
         "write the design and this run's settings as a SPICE netlist\n"
         "(ngspice) and exit");
    // Each --sweep takes one word, so the design after it stays the design.
    App.add_option("--sweep", O.Sweeps,
                   "run once per value of NAME (C1, T1.R, D1, mains, ...): a list\n"
                   "47u,100u or a range 250:350:25 or 10u:1m:3/dec; twice for\n"
                   "a grid")
        ->type_name("NAME=VALUES")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    App.add_option_function<std::string>(
           "-j,--jobs",
           [&O](const std::string& V) {
               // The range check runs first, so the value fits an unsigned by the time it is cast.
               // Zero cannot be typed: it remains the default in TOptions that stands for every
               // CPU. "4.0" is accepted as 4, and "2.5" fails the floor test.
               const double Jobs = NumberIn("--jobs", V, 1, 1024);
               if (Jobs != std::floor(Jobs))
                   Invalid("invalid value '" + EchoName(V) + "' for --jobs (a whole number)");
               O.Jobs = static_cast<unsigned>(Jobs);
           },
           "runs of a sweep at once (default: every CPU this process may\nuse)")
        ->type_name("N");
    Flag("--corners", O.Corners, "run every corner of the --tol tolerances (at most 4096 runs)");
    App.add_option_function<std::string>(
           "--monte-carlo",
           [&O](const std::string& V) {
               // Same two steps as --jobs: range, then whole number. Since ParseNumber takes
               // exponents, "1e3" means 1000 runs.
               const double N = NumberIn("--monte-carlo", V, 1, 10000);
               if (N != std::floor(N))
                   Invalid("invalid value '" + EchoName(V) +
                           "' for --monte-carlo (a whole number)");
               O.MonteCarlo = static_cast<size_t>(N);
           },
           "run N times with the --tol values drawn at random")
        ->type_name("N");
    App.add_option_function<std::string>(
           "--seed",
           [&O](const std::string& V) {
               // Read straight into 64 bits and not through NumberIn: a double holds every whole
               // number only up to 2^53, so a larger seed could change on the way and draw other
               // values. The unsigned conversion takes no sign, and "1e3" is refused because
               // parsing stops at the "e".
               uint64_t Seed = 0;
               const auto R = std::from_chars(V.data(), V.data() + V.size(), Seed);
               if (V.empty() || R.ec != std::errc() || R.ptr != V.data() + V.size())
                   Invalid("invalid value '" + EchoName(V) + "' for --seed (a whole number)");
               O.Seed = Seed;
           },
           "the Monte Carlo seed (default: a fresh one, printed)")
        ->type_name("S");
    Flag("--normal", O.Normal,
         "draw Monte Carlo values normally, 3 sigma at the tolerance\n"
         "(default uniformly)");
    App.add_option("--tol", O.Tolerances,
                   "a tolerance of a kind (mains, C, R, ESR, DCR, L, I) or an\n"
                   "element's value (C1, T1.R): C=-20%:+20%, mains=10%, or a\n"
                   "kind alone for its default range; repeatable")
        ->type_name("NAME=RANGE")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    App.add_option("--limit", O.Limits,
                   "a pass/fail condition on a figure of every run, e.g.\n"
                   "\"V(R2).mean in 340..360\", \"D1.ifrm_percent < 100\"; repeatable")
        ->type_name("EXPR")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    Path("--seek", O.Seek, "NAME",
         "find the value of NAME (C1, T1.R, mains) that brings the\n"
         "--target figure to its value");
    Path("--target", O.Target, "EXPR=VALUE", "the figure and value --seek aims at");
    Path("--within", O.Within, "TOL", "how close --seek must come to the target (default 0.5%)");
    Path("--seek-range", O.SeekRange, "FROM:TO",
         "the values --seek searches (default a tenth to ten times the\n"
         "value; the mains -50%:+50%)");
    // Collected in a vector so that a second design is kept and ParseOptions can report it with
    // its own message.
    App.add_option("DESIGN.rpx", Designs, "the design file, or a JSON design with --from-json")
        ->type_name("");
}

// Reads the command line into O. Raises CLI::ParseError: CallForHelp and CallForVersion for
// those options, any other for a command line that cannot run.
void ParseOptions(int argc, char** argv, TOptions& O) {
    CLI::App App;
    std::vector<std::string> Designs;
    DefineOptions(App, O, Designs);
    // --settle takes its maximum only when a number follows, so "--settle DESIGN.rpx" keeps
    // its design. CLI11 reads the words from the back.
    std::vector<std::string> Words;
    // Walking down from the last argument puts the words in the reversed order that App.parse
    // expects of a vector. Index 0, the program's name, is left out.
    for (int i = argc - 1; i >= 1; --i) {
        std::string Word = argv[i];
        // "--settle 20 a.rpx" is left as it is, since 20 parses as a number. In "--settle a.rpx"
        // the next word does not, so the option becomes "--settle=" plus the default maximum and
        // a.rpx remains the design. The test on argc comes first so that a trailing --settle does
        // not look past the last argument.
        if (Word == "--settle" && (i + 1 >= argc || !ParseNumber(argv[i + 1])))
            Word += "=" + FormatGeneral(TRunOptions().SettleMax);
        Words.push_back(std::move(Word));
    }
    App.parse(Words);
    // These checks follow the parse so that --help and --version, which leave it by an exception,
    // work without a design.
    if (Designs.empty()) throw CLI::ValidationError("no design file given");
    if (Designs.size() > 1) throw CLI::ValidationError("more than one design file given");
    if (O.Sweeps.size() > 2) throw CLI::ValidationError("at most two --sweep options");
    O.Design = Designs[0];
}

// The help text, as --help prints it.
std::string HelpText() {
    // The parser that raised CallForHelp is gone once the exception has left ParseOptions, so a
    // second one is set up here. Nothing is parsed with it; O and Designs exist because the option
    // callbacks need something to refer to.
    CLI::App App;
    TOptions O;
    std::vector<std::string> Designs;
    DefineOptions(App, O, Designs);
    return App.help();
}

// Run collects these while simulating, because the JSON output lists the warnings after the run,
// whereas stderr shows each one as it happens.
struct TWarningRecord {
    TWarningKind Kind;
    std::string Text;
    double Time;
};

// The strings appear as "kind" in the JSON of single runs and of sweeps, so readers of that output
// depend on them.
const char* KindName(TWarningKind Kind) {
    switch (Kind) {
    case TWarningKind::PIV:
        return "PIV";
    case TWarningKind::IFSM:
        return "IFSM";
    case TWarningKind::IFRM:
        return "IFRM";
    case TWarningKind::Sink:
        return "Sink";
    }
    // Reached for a value that none of the cases name. The switch has no default label, so a
    // compiler that warns about unhandled enumerators points here when a kind is added.
    return "?";
}

void WriteTable(std::ostream& Out, const std::vector<TResultRow>& Rows) {
    // Starts at 6, the length of the heading "Result", so that short captions do not make the
    // column narrower than its title. Widths are counted in bytes.
    size_t NameWidth = 6;
    for (const TResultRow& R : Rows)
        NameWidth = std::max(NameWidth, R.Caption.size());
    Out << PadText("Result", NameWidth, true);
    for (const TFigure F : SweepFigures)
        Out << "  " << PadText(FigureInfo(F).Name, 9, false);
    Out << "\n";
    // A row prints the TraceFigures and then one power column, while the heading above runs
    // through SweepFigures. The columns line up only as long as both come to the same number of
    // fields in the same order.
    for (const TResultRow& R : Rows) {
        Out << PadText(R.Caption, NameWidth, true);
        for (const TFigure F : TraceFigures)
            Out << "  " << PadText(FormatEngineering(FigureValue(R, F)), 9, false);
        // As in the designer: the power on the current row, the transformer's VA on its
        // voltage row.
        const std::string Power = R.HasPower ? FormatEngineering(R.Power)
                                  : R.HasVA  ? FormatEngineering(R.VA) + " VA"
                                             : std::string();
        Out << "  " << PadText(Power, 9, false);
        Out << "\n";
    }
}

// Writes the object piece by piece, so the keys keep this order. Extra runs just before the
// closing brace and has to write its own leading comma, because the "results" array is already in
// front of it.
void WriteJson(std::ostream& Out, const TRunResult& Result, const std::vector<TResultRow>& Rows,
               bool Completed, const std::optional<std::string>& Error,
               const std::vector<TWarningRecord>& Warned,
               const std::function<void(std::ostream&)>& Extra = {}) {
    Out << "{\n  \"completed\": " << (Completed ? "true" : "false")
        << ",\n  \"error\": " << (Error ? JsonString(*Error) : "null")
        << ",\n  \"time\": " << JsonNumber(Result.Time) << ",\n  \"steps\": " << Result.Steps;
    // The key is present only if settling was asked for. A run that was asked to settle but never
    // did has null, which a reader can tell from a missing key.
    if (const TSettleOutcome& S = Result.Settle; S.Asked)
        Out << ",\n  \"settled_at\": " << (S.Settled ? JsonNumber(S.At) : std::string("null"));
    Out << ",\n  \"warnings\": [";
    for (size_t i = 0; i < Warned.size(); ++i)
        Out << (i ? ",\n    " : "\n    ") << "{\"kind\": " << JsonString(KindName(Warned[i].Kind))
            << ", \"text\": " << JsonString(Warned[i].Text)
            << ", \"time\": " << JsonNumber(Warned[i].Time) << "}";
    // An empty list closes on the same line as "[]"; otherwise the bracket goes on a line of its
    // own.
    Out << (Warned.empty() ? "],\n" : "\n  ],\n") << "  \"results\": [";
    for (size_t i = 0; i < Rows.size(); ++i) {
        const TResultRow& R = Rows[i];
        Out << (i ? ",\n    " : "\n    ") << "{\"name\": " << JsonString(R.Caption);
        for (const TFigure F : JsonFigures) {
            const TFigureInfo& Info = FigureInfo(F);
            // A figure the row lacks is either left out or written as null, as its JsonOmitted
            // flag says. SweepRunJson follows the same rule, which keeps the two kinds of record
            // alike.
            const bool Has = HasFigure(R, F);
            if (!Has && Info.JsonOmitted) continue;
            Out << ", \"" << Info.JsonKey << "\": ";
            // The sample count is streamed directly as a count instead of passing through
            // JsonNumber like the other figures.
            if (F == TFigure::Samples)
                Out << R.Samples;
            else
                Out << (Has ? JsonNumber(FigureValue(R, F)) : "null");
        }
        Out << "}";
    }
    Out << (Rows.empty() ? "]" : "\n  ]");
    if (Extra) Extra(Out);
    Out << "\n}\n";
}

// Writes the value alone; the caller has already written the key. The line breaks inside assume
// that the key stands two spaces deep in the document, so a move to another level needs new
// indents.
void WriteSummaryJson(std::ostream& Out, const TDesignSummary& S) {
    // periods, start and end are those the figures are taken over; window_* is every whole
    // period of the reporting window, the charge-up included.
    const TSteadyWindow& W = S.Steady;
    const TSettling& J = S.Settling;
    // Drift figures mean something only when the settling could be judged. Otherwise null is
    // written, not a number that a reader might take for no drift.
    auto Known = [&](double Value) { return J.Known ? JsonNumber(Value) : std::string("null"); };
    // Time constant and suggested delay use zero or less for "none", and that becomes null in the
    // output as well.
    Out << "{\"mains_frequency\": " << JsonNumber(S.MainsFrequency)
        << ", \"periods\": " << W.Periods << ", \"start\": " << JsonNumber(W.Start)
        << ", \"end\": " << JsonNumber(W.End) << ", \"settled\": " << (S.Settled ? "true" : "false")
        << ", \"settle_change\": " << JsonNumber(S.SettleChange)
        << ",\n    \"window_periods\": " << S.Window.Periods
        << ", \"window_start\": " << JsonNumber(S.Window.Start)
        << ", \"left_out_periods\": " << S.LeftOutPeriods() << ", \"judged_periods\": " << J.Periods
        << ", \"drift_per_second\": " << Known(J.DriftPerSecond)
        << ", \"drift\": " << Known(J.Drift) << ", \"remaining_drift\": " << Known(J.Remaining)
        << ", \"allowed_drift\": " << Known(J.Allowed) << ", \"time_constant\": "
        << (J.TimeConstant > 0 ? JsonNumber(J.TimeConstant) : std::string("null"))
        << ", \"suggested_delay\": "
        << (S.SuggestedDelay > 0 ? JsonNumber(S.SuggestedDelay) : std::string("null"))
        << ", \"trend_removed\": " << (S.TrendRemoved ? "true" : "false")
        << ",\n    \"note\": " << JsonString(S.Headline()) << ",\n    \"items\": [";
    for (size_t i = 0; i < S.Items.size(); ++i) {
        const TSummaryItem& Item = S.Items[i];
        Out << (i ? ",\n      " : "\n      ") << "{\"element\": " << JsonString(Item.Element)
            << ", \"kind\": " << JsonString(Item.Kind) << ", \"figures\": {";
        for (size_t f = 0; f < Item.Figures.size(); ++f) {
            const TSummaryFigure& F = Item.Figures[f];
            Out << (f ? ", " : "") << JsonString(F.Key) << ": {\"value\": " << JsonNumber(F.Value)
                << ", \"unit\": " << JsonString(F.Unit);
            // A rating of zero or less counts as no rating. Its three keys are then left out
            // together, so a percent never stands without the rating it refers to.
            if (F.Rating > 0)
                Out << ", \"rating\": " << JsonNumber(F.Rating)
                    << ", \"rating_name\": " << JsonString(F.RatingName)
                    << ", \"percent\": " << JsonNumber(F.Percent);
            if (F.TrendRemoved) Out << ", \"trend_removed\": true";
            Out << "}";
        }
        Out << "}}";
    }
    Out << (S.Items.empty() ? "]}" : "\n    ]}");
}

void WriteSpectrumJson(std::ostream& Out, const TSpectrum& S, const std::string& Caption) {
    // An empty spectrum has no element 0 to read, so its dc is written as 0.
    Out << "{\"result\": " << JsonString(Caption) << ", \"unit\": " << JsonString(S.Unit())
        << ", \"scaling\": " << JsonString(SpectrumScaleNote(S))
        << ", \"periods\": " << S.Window.Periods << ", \"bin_width\": " << JsonNumber(S.BinWidth)
        << ", \"dc\": " << JsonNumber(S.Empty() ? 0.0 : S.RMS[0]) << ",\n    \"harmonics\": [";
    // The list ends at the first harmonic without a bin, so it can hold fewer than 20 entries. A
    // negative bin must not get past this test, because it is used as an index on the next lines.
    for (int32_t H = 1; H <= 20; ++H) {
        const int32_t Bin = S.HarmonicBin(H);
        if (Bin < 0) break;
        Out << (H > 1 ? ",\n      " : "\n      ") << "{\"harmonic\": " << H
            << ", \"frequency\": " << JsonNumber(S.Frequency[Bin])
            << ", \"rms\": " << JsonNumber(S.RMS[Bin])
            << ", \"level\": " << JsonNumber(SpectrumLevel(S.RMS[Bin])) << "}";
    }
    // The loop has written nothing exactly when harmonic 1 has no bin, so testing that one again
    // tells whether the bracket needs a new line.
    Out << (S.HarmonicBin(1) < 0 ? "]}" : "\n    ]}");
}

// The harmonics as CSV: the scaling comment, then Harmonic,Frequency,RMS and the level.
std::string HarmonicsCsv(const TSpectrum& S, const std::string& Caption) {
    std::string Out = "# Spectrum of " + Caption + ". " + SpectrumScaleNote(S) + "\n";
    // The level column is headed with its unit, not with a word for what it holds.
    Out += std::string("Harmonic,Frequency,RMS,") + S.Unit() + "\n";
    for (int32_t H = 1; H <= 20; ++H) {
        const int32_t Bin = S.HarmonicBin(H);
        if (Bin < 0) break;
        Out += std::to_string(H) + "," + NumberDigits(S.Frequency[Bin]) + "," +
               NumberDigits(S.RMS[Bin]) + "," + NumberDigits(SpectrumLevel(S.RMS[Bin])) + "\n";
    }
    return Out;
}

// The summary as CSV: one line per figure.
std::string SummaryCsv(const TDesignSummary& S) {
    std::string Out = "Element,Kind,Figure,Value,Unit,Rating,Percent\n";
    for (const TSummaryItem& Item : S.Items)
        for (const TSummaryFigure& F : Item.Figures) {
            // The texts go through AppendCsvField, which is given the output so far and adds one
            // field; the commas between the fields are written here.
            for (const std::string* Text : {&Item.Element, &Item.Kind, &F.Key}) {
                AppendCsvField(Out, *Text);
                Out += ',';
            }
            Out += NumberDigits(F.Value);
            Out += ',';
            AppendCsvField(Out, F.Unit);
            Out += ',';
            // Without a rating the field stays empty but its comma is still written, so each line
            // keeps the seven columns of the heading. Percent below follows the same test.
            if (F.Rating > 0) Out += NumberDigits(F.Rating);
            Out += ',';
            if (F.Rating > 0) Out += NumberDigits(F.Percent);
            Out += '\n';
        }
    return Out;
}

// "C1=47u T1=250"
std::string SweepValuesText(const TSweep& Sweep, const TSweepRun& Run) {
    // ValueTexts runs parallel to Sweep.Axes, one text per axis in the same order. The result
    // labels the table blocks and the messages on stderr.
    std::string S;
    for (size_t I = 0; I < Sweep.Axes.size(); ++I)
        S += (I ? " " : "") + Sweep.Axes[I].Target + "=" + Run.ValueTexts[I];
    return S;
}

// A block per run: its values and status, then its results table; a run that did not complete
// has no figures, so its status stands alone.
void WriteSweepTableRecord(std::ostream& Out, const TSweep& Sweep, size_t Index,
                           const TSweepRun& Run) {
    // The blank line goes before each block except the first, so the output neither starts nor
    // ends with one.
    if (Index) Out << "\n";
    Out << SweepValuesText(Sweep, Run) << ": " << SweepRunStatus(Run) << "\n";
    if (SweepRunHasFigures(Run)) WriteTable(Out, Run.Rows);
}

// JSON has no notation for infinity or NaN, so such a value is replaced by null here.
TJson JsonOrNull(double Value) {
    return std::isfinite(Value) ? TJson(Value) : TJson(nullptr);
}

// The swept values: a name and the values of each axis.
TJson SweepAxesJson(const TSweep& Sweep) {
    TJson Axes = TJson::array();
    for (const TSweepAxis& A : Sweep.Axes) {
        TJson Values = TJson::array();
        for (size_t I = 0; I < A.Count(); ++I) {
            // A rectifier axis steps through names, the other kinds through numbers, and the two
            // are held in different members. SweepRunJson makes the same distinction, so a run's
            // values can be matched with the ones listed here.
            if (A.Kind == TSweepKind::Rectifier)
                Values.push_back(A.Names[I]);
            else
                Values.push_back(A.Values[I]);
        }
        Axes.push_back({{"name", A.Target}, {"values", Values}});
    }
    return Axes;
}

// A run's record: the single-run JSON plus its values.
TJson SweepRunJson(const TSweep& Sweep, const TSweepRun& R) {
    TJson Run = TJson::object();
    TJson Values = TJson::object();
    // The values are keyed by the axis target, so a reader finds a run by name and need not know
    // the order of the --sweep options.
    for (size_t I = 0; I < Sweep.Axes.size(); ++I) {
        if (Sweep.Axes[I].Kind == TSweepKind::Rectifier)
            Values[Sweep.Axes[I].Target] = R.ValueTexts[I];
        else
            Values[Sweep.Axes[I].Target] = R.Values[I];
    }
    Run["values"] = Values;
    Run["status"] = SweepRunStatus(R);
    Run["completed"] = R.Completed;
    Run["error"] = R.Error ? TJson(*R.Error) : TJson(nullptr);
    Run["time"] = JsonOrNull(R.Time);
    Run["steps"] = R.Steps;
    TJson Warned = TJson::array();
    for (const TSweepWarning& W : R.Warnings)
        Warned.push_back(
            {{"kind", KindName(W.Kind)}, {"text", W.Text}, {"time", JsonOrNull(W.Time)}});
    Run["warnings"] = Warned;
    // A cancelled or failed run has no figures at all, not the placeholders of its statistics.
    if (!SweepRunHasFigures(R)) {
        // The key stays but holds null, which differs from an empty array: the run yielded no
        // figures, as opposed to a design without results.
        Run["results"] = nullptr;
        return Run;
    }
    TJson Results = TJson::array();
    for (const TResultRow& Row : R.Rows) {
        TJson Figures = {{"name", Row.Caption}};
        for (const TFigure F : JsonFigures) {
            const TFigureInfo& Info = FigureInfo(F);
            const bool Has = HasFigure(Row, F);
            if (!Has && Info.JsonOmitted) continue;
            if (F == TFigure::Samples)
                Figures[Info.JsonKey] = Row.Samples;
            else
                Figures[Info.JsonKey] = Has ? JsonOrNull(FigureValue(Row, F)) : TJson(nullptr);
        }
        Results.push_back(std::move(Figures));
    }
    Run["results"] = Results;
    return Run;
}

// A JSON value as it reads nested Depth spaces deep in a document indented by 2: every line
// after the first moves right by Depth.
std::string NestedJson(const TJson& Value, size_t Depth) {
    // Invalid UTF-8 in a name or message becomes U+FFFD rather than an exception.
    const std::string Text = Value.dump(2, ' ', false, TJson::error_handler_t::replace);
    std::string Out;
    Out.reserve(Text.size());
    for (const char C : Text) {
        Out += C;
        // The first line gets no indent because the caller has already written it. With Depth 4 a
        // member that dump places 2 deep ends up 6 deep, and the closing brace 4 deep. A newline
        // within a string value is escaped by dump, so the raw ones found here are layout and
        // texts are not altered.
        if (C == '\n') Out.append(Depth, ' ');
    }
    return Out;
}

// Declared ahead because RunSweep, RunStudy and RunSeek use it before its definition below.
bool WrittenOut();

// "0:41 left", "1:02:05 left": the time a run or sweep still takes at its pace so far.
std::string TimeLeftText(double Seconds) {
    // Capped at 359999 s, which reads 99:59:59; the cap comes before the cast, so a huge estimate
    // from the first moments of a run cannot overflow the long. Rounding up keeps a positive
    // remainder from reading 0:00: 41.2 s gives "0:42 left", 3725 s gives "1:02:05 left".
    const long Whole = static_cast<long>(std::ceil(std::min(Seconds, 359999.0)));
    char Buf[32];
    if (Whole >= 3600)
        std::snprintf(Buf, sizeof Buf, "%ld:%02ld:%02ld left", Whole / 3600, Whole / 60 % 60,
                      Whole % 60);
    else
        std::snprintf(Buf, sizeof Buf, "%ld:%02ld left", Whole / 60, Whole % 60);
    return Buf;
}

// The progress line on a terminal's stderr: rewritten in place at most ten times a second,
// with the time left, and cleared before anything else takes its place, so it never mixes
// into a message or into results on the same terminal.
class TProgressLine {
public:
    // An update that comes within 100 ms of the last one drawn is dropped, not queued; the next
    // call brings newer figures anyway. The first call, and the first after Clear, always draws.
    void Show(const std::string& Text, double Percent) {
        const auto Now = std::chrono::steady_clock::now();
        if (Shown && Now - LastShown < std::chrono::milliseconds(100)) return;
        std::string Line = Text;
        // The estimate assumes a steady pace since this object was made: 30 s gone at 25 % gives
        // 30 * 75 / 25 = 90 s, "1:30 left". The test for Percent > 0 below also keeps the division
        // from a zero divisor.
        const double Elapsed = std::chrono::duration<double>(Now - Start).count();
        // Not once the line reads 100%.
        if (Percent > 0 && Percent < 99.5)
            Line += ", " + TimeLeftText(Elapsed * (100 - Percent) / Percent);
        std::string Out = "\r" + Line;
        // A shorter line covers what is left of the longer one before it.
        if (Line.size() < Width) Out.append(Width - Line.size(), ' ');
        std::cerr << Out << std::flush;
        // The length without the padding, because the blanks need no covering next time.
        Width = Line.size();
        Shown = true;
        LastShown = Now;
    }
    // Does nothing if no line is showing, so callers need not know whether stderr is a terminal or
    // whether progress was ever drawn.
    void Clear() {
        if (!Shown) return;
        std::cerr << '\r' << std::string(Width, ' ') << '\r' << std::flush;
        Shown = false;
        Width = 0;
    }

private:
    // The clock for the time left starts when the object is made, so create it just before the
    // work and use a new one for each piece of work.
    std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now(), LastShown;
    size_t Width = 0;
    bool Shown = false;
};

// Runs every point of the sweeps, writing each run's record as soon as it and the runs before it
// have finished; the exit status is the worst of the runs.
int RunSweep(const TOptions& O, const TBlocks& Blocks, const TRunOptions& Options) {
    TSweep Sweep;
    for (const std::string& Text : O.Sweeps) {
        // Each text is parsed in its own try block so that the message can quote the one at fault.
        // The axes are complete before any output or run starts.
        try {
            AddSweepAxis(Sweep, ParseSweepAxis(Text, Blocks));
        } catch (const TSweepError& E) {
            std::cerr << "rplx2-sim: invalid sweep '" << EchoName(Text) << "': " << E.what()
                      << "\n";
            return ExitBadInput;
        }
    }
    TSweepRunner Runner;
    Runner.Jobs = O.Jobs;
    // Progress is drawn only on a terminal; stderr sent to a log would otherwise fill up with
    // carriage returns and half-erased lines.
    const bool Terminal = isatty(STDERR_FILENO) == 1;
    TProgressLine Progress;
    if (Terminal)
        Runner.OnProgress = [&Progress](size_t Finished, size_t Total, double Percent) {
            char Buf[96];
            std::snprintf(Buf, sizeof Buf, "Run %zu of %zu finished, %3.0f%% done", Finished, Total,
                          Percent);
            Progress.Show(Buf, Percent);
        };
    // The design's results make the CSV columns, so a sweep whose runs all failed keeps them.
    std::vector<TResultKey> Results;
    // The heading is written before the first run, so the columns have to be known from the design
    // alone. The same Results list goes into each line below, which keeps fields and heading in
    // step.
    if (O.Format == TFormat::Csv) {
        for (const TResultRow& Row : ResultRows(Blocks, false))
            Results.push_back(Row.Key);
        std::string Header;
        AppendSweepCsvHeader(Header, Sweep, Results);
        std::cout << Header << std::flush;
    } else if (O.Format == TFormat::Json) {
        std::cout << "{\n  \"runs\": [";
    }
    bool AllCompleted = true;
    // The callback works on locals of this function by reference, and the code after the call
    // relies on having had each record before Stream returns. Results go to std::cout, messages to
    // std::cerr.
    Runner.Stream(Blocks, Options, Sweep, [&](size_t Index, TSweepRun& R) {
        // A run's messages and its record take the progress line's place (the record may reach
        // the same terminal through a pipe); the next progress call writes it again.
        Progress.Clear();
        for (const TSweepWarning& W : R.Warnings)
            std::cerr << "Warning (" << SweepValuesText(Sweep, R) << "): " << W.Text << "\n";
        if (R.Error)
            std::cerr << "Error occurred (" << SweepValuesText(Sweep, R) << ") " << *R.Error
                      << "\n";
        // One run that did not complete is enough to turn the sweep's exit status into 1; the
        // remaining runs still go on.
        AllCompleted = AllCompleted && R.Completed;
        switch (O.Format) {
        case TFormat::Table:
            WriteSweepTableRecord(std::cout, Sweep, Index, R);
            break;
        case TFormat::Csv: {
            std::string Line;
            AppendSweepCsvLine(Line, Sweep, R, Results);
            std::cout << Line;
            break;
        }
        case TFormat::Json:
            // Four spaces is where a run's record starts inside "runs", and NestedJson gets the
            // same depth for its later lines. The comma goes before each record but the first,
            // since it is not known here whether another follows.
            std::cout << (Index ? ",\n    " : "\n    ") << NestedJson(SweepRunJson(Sweep, R), 4);
            break;
        }
        // Output nobody can take any more ends the sweep.
        if (!std::cout.flush()) Runner.Cancel = true;
    });
    Progress.Clear();
    // Closes the array opened before the first run. The axes come after the runs, as a second
    // member of the same object.
    if (O.Format == TFormat::Json)
        std::cout << (Sweep.RunCount() ? "\n  ]" : "]")
                  << ",\n  \"sweep\": " << NestedJson(SweepAxesJson(Sweep), 2) << "\n}\n";
    // Lost output outranks the outcome of the runs: the status is then 2 even if all of them
    // completed.
    if (!WrittenOut()) return ExitBadInput;
    return AllCompleted ? ExitCompleted : ExitRunFailed;
}

// A tolerance study: every corner or a Monte Carlo, judged against the limits.
int RunStudy(const TOptions& O, const TBlocks& Blocks, const TRunOptions& Options) {
    TToleranceStudy Study;
    std::vector<TLimit> Limits;
    try {
        // Tolerances, limits and figure names are all checked within this block, so a mistake in
        // one of them costs no simulation.
        std::vector<TTolerance> Tolerances;
        for (const std::string& T : O.Tolerances)
            Tolerances.push_back(ParseTolerance(T));
        for (const std::string& L : O.Limits) {
            Limits.push_back(ParseLimit(L));
            // A limit can be well formed and still name a figure the design does not have. It is
            // checked against Blocks as soon as it has been parsed.
            CheckFigureName(Blocks, Limits.back().Figure);
        }
        std::vector<TToleranceVariable> Variables = ResolveTolerances(Blocks, Tolerances);
        // Run calls this function with --corners or --monte-carlo given, and refuses both
        // together. That is why MonteCarlo can be dereferenced without a test in the second
        // branch.
        Study = O.Corners ? CornerStudy(std::move(Variables))
                          : MonteCarloStudy(std::move(Variables), *O.MonteCarlo,
                                            O.Seed ? *O.Seed : FreshSeed(),
                                            O.Normal ? TDrawing::Normal : TDrawing::Uniform);
    } catch (const TToleranceError& E) {
        std::cerr << "rplx2-sim: " << E.what() << "\n";
        return ExitBadInput;
    }
    // Printed even when the seed was given, and on stderr, so that it does not mix with CSV or
    // JSON on standard output. A fresh seed can be passed back with --seed.
    if (!O.Corners) std::cerr << "Monte Carlo seed " << Study.Seed << "\n";
    TSweepRunner Runner;
    Runner.Jobs = O.Jobs;
    TProgressLine Progress;
    if (isatty(STDERR_FILENO) == 1)
        Runner.OnProgress = [&Progress](size_t Finished, size_t Total, double Percent) {
            char Buf[96];
            std::snprintf(Buf, sizeof Buf, "Run %zu of %zu finished, %3.0f%% done", Finished, Total,
                          Percent);
            Progress.Show(Buf, Percent);
        };
    // Unlike a sweep, a study writes nothing until the end: the table, CSV and JSON writers and
    // JudgeStudy each take the whole list of runs.
    std::vector<TToleranceRun> Runs;
    RunToleranceStudy(Runner, Blocks, Options, Study, Limits, [&](TToleranceRun& R) {
        // Runs that went well pass without a message. The number shown counts from 1, while Index
        // counts from 0.
        if (R.Status != "completed") {
            Progress.Clear();
            std::cerr << "Run " << R.Index + 1 << ": " << R.Status << "\n";
        }
        // R is moved from here, so nothing may read it after this line; the status check has to
        // stay above.
        Runs.push_back(std::move(R));
    });
    Progress.Clear();
    std::string Out;
    if (O.Format == TFormat::Csv)
        AppendToleranceCsv(Out, Study, Limits, Runs);
    else if (O.Format == TFormat::Json)
        Out = ToleranceJson(Study, Limits, Runs);
    else
        Out = ToleranceTable(Study, Limits, Runs);
    std::cout << Out;
    if (!WrittenOut()) return ExitBadInput;
    // The order decides the exit status: lost output first (2), then a study without figures (1),
    // then a failed limit (3). A study without figures is thus reported as a failed run and not as
    // a failed limit.
    const TToleranceOutcome Outcome = JudgeStudy(Runs, Limits);
    if (Outcome.NoFigures) return ExitRunFailed;
    return Outcome.Failed ? ExitLimitFailed : ExitCompleted;
}

// Goal seek: the value of one element that brings a figure to its target.
int RunSeek(const TOptions& O, const TBlocks& Blocks, const TRunOptions& Options) {
    // Run has checked that --seek and --target are both given, so the two optionals are
    // dereferenced without a test.
    TSeekRequest Request;
    Request.Name = *O.Seek;
    try {
        ParseSeekTarget(Request, *O.Target);
        if (O.Within) Request.Within = ParseWithin(*O.Within);
        if (O.SeekRange) {
            // Split at the first colon, so "10u:1m" gives From "10u" and To "1m".
            const size_t Colon = O.SeekRange->find(':');
            if (Colon == std::string::npos)
                throw TToleranceError("--seek-range is FROM:TO, not \"" + EchoName(*O.SeekRange) +
                                      "\"");
            const std::string From = O.SeekRange->substr(0, Colon),
                              To = O.SeekRange->substr(Colon + 1);
            // The mains range is in percent, an element's in its own unit.
            const bool Mains = Request.Name == "mains" || Request.Name == "MAINS";
            // The tolerance parser is borrowed to read a percentage. "-50%" is wrapped as
            // "x=-50%:-50%"; "x" is merely a name to satisfy the syntax, and as both ends are the
            // same, Low alone is the value.
            auto Read = [Mains](const std::string& T) {
                if (!Mains) return ParsePrefixedValue(T);
                TTolerance Tol = ParseTolerance("x=" + T + ":" + T);
                return Tol.Low;
            };
            Request.From = Read(From);
            Request.To = Read(To);
        }
    } catch (const std::exception& E) {
        std::cerr << "rplx2-sim: " << E.what() << "\n";
        return ExitBadInput;
    }
    TSweepRunner Runner;
    Runner.Jobs = O.Jobs;
    TSeekResult Result;
    try {
        // A request that parsed well can still be refused here, once it meets the design. That
        // also counts as bad input, not as a failed search.
        Result = SeekValue(Runner, Blocks, Options, Request);
    } catch (const TToleranceError& E) {
        std::cerr << "rplx2-sim: " << E.what() << "\n";
        return ExitBadInput;
    }
    std::cout << (O.Format == TFormat::Json ? SeekJson(Request, Result)
                                            : SeekText(Request, Result));
    if (!WrittenOut()) return ExitBadInput;
    // The report is printed in both cases; a search that did not reach the target differs by its
    // exit status of 1.
    return Result.Found ? ExitCompleted : ExitRunFailed;
}

std::string ReadText(const fs::path& Path) {
    std::error_code Ec;
    std::ifstream In;
    // Opening a directory for reading can succeed on Linux and fail only at the first read, so it
    // is left unopened and gets the "Unable to open" message. The overload with Ec does not throw
    // for a path that does not exist.
    if (!fs::is_directory(Path, Ec)) In.open(Path, std::ios::binary);
    if (!In.is_open()) throw std::runtime_error("Unable to open " + Path.string());
    std::ostringstream S;
    // An empty file sets the fail bit on S, because no character was inserted, but not on In.
    // Testing In.bad() below therefore lets an empty file through as an empty text and catches
    // real read errors.
    S << In.rdbuf();
    if (In.bad()) throw std::runtime_error("Unable to read " + Path.string());
    return S.str();
}

// A message with every copy of an outside name in it made fit to show.
std::string Echoed(std::string Message, const std::string& Name) {
    // An empty name would be found at every position of the message, so there is nothing sensible
    // to replace.
    if (Name.empty()) return Message;
    const std::string Shown = EchoName(Name);
    // The search goes on behind the inserted text. If the shown form contains the name itself, it
    // is not replaced again, and the loop ends.
    for (size_t At = Message.find(Name); At != std::string::npos;
         At = Message.find(Name, At + Shown.size()))
        Message.replace(At, Name.size(), Shown);
    return Message;
}

// Output that did not reach standard output (a full disk, a closed pipe) is a failure, not a
// completed run.
bool WrittenOut() {
    // Cleared first so that an errno left over from some earlier call is not given as the reason.
    // If the stream had already failed before this flush, errno can stay 0 and the message goes
    // out without a reason.
    errno = 0;
    std::cout.flush();
    if (std::cout) return true;
    // Saved before anything is written to std::cerr, since those writes may change errno.
    const int Error = errno;
    std::cerr << "rplx2-sim: Unable to write to standard output"
              << (Error ? std::string(": ") + std::strerror(Error) : std::string()) << "\n";
    return false;
}

// Works through one command line in a fixed order: options, rectifier library, design, conversions
// that end the program, checks, then the run itself. Checks that can be made without simulating
// come before the simulation, so a mistake is reported at once. The study, seek and sweep modes
// branch off with functions of their own, and what remains is the single run.
int Run(int argc, char** argv) {
    TOptions O;
    try {
        // CallForHelp and CallForVersion derive from CLI::ParseError, so their handlers must come
        // before the general one; otherwise --help would end as an error with status 2.
        ParseOptions(argc, argv, O);
    } catch (const CLI::CallForHelp&) {
        std::cout << HelpText();
        return WrittenOut() ? ExitCompleted : ExitBadInput;
    } catch (const CLI::CallForVersion& E) {
        std::cout << E.what() << "\n";
        return WrittenOut() ? ExitCompleted : ExitBadInput;
    } catch (const CLI::ParseError& E) {
        std::cerr << "rplx2-sim: " << E.what() << "\nTry 'rplx2-sim --help'.\n";
        return ExitBadInput;
    }

    // Nothing below names this object; it is held for its lifetime. Being declared before Blocks,
    // it is destroyed after it.
    TSilentInteraction UI;
    TBlocks Blocks;
    // From here on the name Run means these options and hides the function.
    TRunOptions Run;
    Run.Accuracy = O.Accuracy;
    Run.MainsFrequency = O.Frequency;
    Run.RunLengthMs = O.TimeMs;
    Run.ReportDelay = O.DelayS;
    Run.UntilSettled = O.Settle;
    Run.SettleMax = O.SettleMaxS;
    Run.RectifierLeak = O.Leak;
    Run.SoftStart = O.SoftStart;
    Run.AllowWarnings = !O.NoWarnings;
    // The single run and the SPICE export take these settings, while sweeps, studies and the seek
    // are handed the options in Run.
    const TRunSettings Settings = RunSettingsFor(Run);

    // The library: an explicit folder, or the designer's start-up steps.
    if (O.RectifierDir) {
        // Tested here so that a mistyped folder stops the program. Problems that the loading
        // itself reports are printed, and the program goes on with what was loaded.
        std::error_code Ec;
        if (!fs::is_directory(*O.RectifierDir, Ec)) {
            std::cerr << "rplx2-sim: Unable to open " << EchoName(*O.RectifierDir) << "\n";
            return ExitBadInput;
        }
        std::string Errors;
        LoadFromFolder(XMLRectList, *O.RectifierDir, Errors);
        std::istringstream Lines(Errors);
        for (std::string Line; std::getline(Lines, Line);) {
            // Drops the carriage return of a line that ended in CR LF; getline removes the line
            // feed alone.
            if (!Line.empty() && Line.back() == '\r') Line.pop_back();
            if (!Line.empty()) std::cerr << "rplx2-sim: " << Line << "\n";
        }
    } else {
        RunStartupFileSteps();
        // A home folder that is read-only or missing leaves the user library empty; the
        // shipped rectifiers serve then, read from where they are installed.
        if (XMLRectList.Count() == 0) {
            const fs::path Shipped = ProgramRectifierFolder();
            std::string Errors;
            LoadFromFolder(XMLRectList, Shipped, Errors);
            // The note appears only if the fallback did supply rectifiers. With an empty library
            // the program goes on, and a design that needs a rectifier is stopped by the check
            // further down.
            if (XMLRectList.Count() > 0)
                std::cerr << "rplx2-sim: note: the rectifier library "
                          << UserRectifierFolder().string()
                          << " cannot be used; using the shipped rectifiers in " << Shipped.string()
                          << ", read-only\n";
        }
    }

    try {
        if (O.FromJson)
            DesignFromJson(Blocks, ReadText(O.Design));
        else
            LoadDesignFile(Blocks, O.Design);
    } catch (const std::exception& E) {
        // The message may contain the path exactly as given, so it passes through Echoed before it
        // is shown.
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
    // The conversions come before the check for missing rectifiers, so a design whose rectifier
    // this library lacks can still be converted. --save-as goes on afterwards and so combines with
    // either of these; --to-json returns first if --to-spice is given too.
    if (O.ToJson) {
        std::cout << DesignToJson(Blocks);
        return WrittenOut() ? ExitCompleted : ExitBadInput;
    }
    if (O.ToSpice) {
        try {
            // The netlist is given the design's file name without its folder.
            SaveSpiceNetlist(Blocks, Settings, *O.ToSpice, fs::path(O.Design).filename().string());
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

    // A result that no element has costs no simulation either.
    std::optional<TResultKey> SpectrumKey;
    if (O.Spectrum) {
        // Kept beyond this block, because TraceSpectrum needs the parsed key after the run. It is
        // set whenever O.Spectrum is, which is what allows the dereference there.
        SpectrumKey = ParseResultName(*O.Spectrum);
        if (!SpectrumKey || !Blocks.FindElement(SpectrumKey->Element)) {
            std::cerr << "rplx2-sim: no result " << EchoName(*O.Spectrum)
                      << " in this design (results are named like V(C1) or I(D1))\n";
            return ExitBadInput;
        }
    }

    const bool Study = O.Corners || O.MonteCarlo;
    if (Study || O.Seek) {
        // Finds the first option that conflicts with the chosen mode, to name it in the message.
        // RunSeek and RunStudy do not look at these options, so without the check they would be
        // ignored without a word.
        const char* Alone = O.Traces            ? "--traces"
                            : O.Summary         ? "--summary"
                            : O.Spectrum        ? "--spectrum"
                            : !O.Sweeps.empty() ? "--sweep"
                                                : nullptr;
        const char* What = O.Seek ? "--seek" : O.Corners ? "--corners" : "--monte-carlo";
        // Conflicts among the modes themselves come last. --seek with --corners reads "--corners
        // cannot be used with --seek"; --corners with --monte-carlo reads "--monte-carlo cannot be
        // used with --corners".
        if (!Alone && O.Seek && Study) Alone = O.Corners ? "--corners" : "--monte-carlo";
        if (!Alone && O.Corners && O.MonteCarlo) Alone = "--monte-carlo";
        if (Alone) {
            std::cerr << "rplx2-sim: " << Alone << " cannot be used with " << What << "\n";
            return ExitBadInput;
        }
        if (O.Seek) {
            // RunSeek dereferences Target unconditionally and relies on this test.
            if (!O.Target) {
                std::cerr << "rplx2-sim: --seek needs --target \"FIGURE=VALUE\"\n";
                return ExitBadInput;
            }
            return RunSeek(O, Blocks, Run);
        }
        return RunStudy(O, Blocks, Run);
    }
    // Reached when no study or seek was asked for. These options would have no effect on a sweep
    // or a single run, so they are refused instead of leaving the user to believe that a limit had
    // been checked.
    if (!O.Tolerances.empty() || !O.Limits.empty() || O.Target || O.Within || O.Seed ||
        O.SeekRange || O.Normal) {
        std::cerr << "rplx2-sim: "
                  << (!O.Tolerances.empty() ? "--tol"
                      : !O.Limits.empty()   ? "--limit"
                      : O.Seed              ? "--seed"
                      : O.Normal            ? "--normal"
                                            : "--target, --within and --seek-range")
                  << " need --corners, --monte-carlo or --seek\n";
        return ExitBadInput;
    }

    if (!O.Sweeps.empty()) {
        // RunSweep reads none of these three, so they are refused here for the same reason as with
        // the studies.
        const char* Alone = O.Traces     ? "--traces"
                            : O.Summary  ? "--summary"
                            : O.Spectrum ? "--spectrum"
                                         : nullptr;
        if (Alone) {
            std::cerr << "rplx2-sim: " << Alone << " cannot be used with --sweep\n";
            return ExitBadInput;
        }
        return RunSweep(O, Blocks, Run);
    }

    // A traces path that can never be saved costs no simulation.
    if (O.Traces) {
        const fs::path Target(*O.Traces);
        // A bare name such as "out.csv" has an empty parent path, which is_directory would not
        // find; it stands for the current folder.
        const fs::path Folder = Target.parent_path().empty() ? fs::path(".") : Target.parent_path();
        std::error_code Ec;
        const char* Reason = nullptr;
        // "out/" has an empty file name and is caught by the first test even if no such folder
        // exists.
        if (Target.filename().empty() || fs::is_directory(Target, Ec))
            Reason = "not a file";
        else if (!fs::is_directory(Folder, Ec))
            Reason = "the folder does not exist";
        if (Reason) {
            std::cerr << "rplx2-sim: Unable to save " << EchoName(*O.Traces) << ": " << Reason
                      << "\n";
            return ExitBadInput;
        }
    }

    TProgressLine Progress;
    if (isatty(STDERR_FILENO) == 1) {
        Blocks.OnProgress = [&](double Time, double StepNow, double Percent) {
            Progress.Show(RunProgressText(Time, StepNow, Percent), Percent);
            return false;
        };
    }
    std::vector<TWarningRecord> Warned;
    // Clears the progress line first so that the message starts on an empty line. The record is
    // kept besides for the JSON output.
    Blocks.Context.Warnings.OnWarning = [&](TWarningKind Kind, const std::string& Text,
                                            double Time) {
        Progress.Clear();
        std::cerr << "Warning: " << Text << "\n";
        Warned.push_back({Kind, Text, Time});
    };

    // Together with Error this gives three outcomes: completed; cancelled, with Completed false
    // and no Error; and failed, with Completed false and a message. The results gathered so far
    // are printed in each case.
    bool Completed = false;
    std::optional<std::string> Error;
    try {
        Blocks.Simulate(Settings);
        Completed = !Blocks.Cancelled;
    } catch (const std::exception& E) {
        Error = E.what();
    }
    Progress.Clear();
    // The callback refers to Progress and Warned, which are destroyed before Blocks because they
    // were declared later. Resetting it makes sure that Blocks is not left with a call into
    // objects that are gone.
    Blocks.Context.Warnings.OnWarning = nullptr;
    if (Error) std::cerr << "Error occurred " << *Error << "\n";

    // The run's result holds the traces from here on; the chain keeps only the design.
    const std::shared_ptr<const TRunResult> Result = MakeRunResult(Blocks, true);
    // A reference into *Result, not a copy, so Result has to stay alive for as long as the rows
    // are used.
    const std::vector<TResultRow>& Rows = Result->Rows;
    std::optional<TDesignSummary> Summary;
    if (O.Summary) Summary = DesignSummary(*Result, O.Frequency);
    std::optional<TSpectrum> Spectrum;
    if (O.Spectrum) Spectrum = TraceSpectrum(*Result, *SpectrumKey, O.Frequency);
    // In table and CSV form a summary or spectrum takes the place of the statistics; in JSON it is
    // added to them.
    const bool Analysis = Summary || Spectrum;
    switch (O.Format) {
    case TFormat::Table:
        if (!Analysis) WriteTable(std::cout, Rows);
        if (Summary) std::cout << SummaryTable(*Summary);
        if (Summary && Spectrum) std::cout << "\n";
        if (Spectrum) std::cout << HarmonicsTable(*Spectrum, *O.Spectrum);
        break;
    case TFormat::Csv: {
        std::string Csv;
        if (!Analysis) AppendStatisticsCsv(Csv, Rows);
        if (Summary) Csv += SummaryCsv(*Summary);
        if (Summary && Spectrum) Csv += "\n";
        if (Spectrum) Csv += HarmonicsCsv(*Spectrum, *O.Spectrum);
        std::cout << Csv;
        break;
    }
    case TFormat::Json:
        // The figures join the results object, so a reader of the plain output reads on.
        WriteJson(std::cout, *Result, Rows, Completed, Error, Warned, [&](std::ostream& Out) {
            if (Summary) {
                Out << ",\n  \"summary\": ";
                WriteSummaryJson(Out, *Summary);
            }
            if (Spectrum) {
                Out << ",\n  \"spectrum\": ";
                WriteSpectrumJson(Out, *Spectrum, *O.Spectrum);
            }
        });
        break;
    }
    // The JSON form already carries this as "settled_at". In CSV the line is marked with "#", like
    // the comment above the harmonics, so that it is not taken for data.
    if (const TSettleOutcome& S = Result->Settle; S.Asked && O.Format != TFormat::Json)
        std::cout << (O.Format == TFormat::Csv ? "# " : "") << "Until settled: " << SettleText(S)
                  << "\n";
    // If standard output has failed, the function ends here and the traces are not written.
    if (!WrittenOut()) return ExitBadInput;

    // Through the same save as design files: a failed write leaves an older file as it was.
    if (O.Traces) {
        // Completed is not consulted, so a run that failed or was cancelled has the traces it got
        // so far saved as well.
        try {
            SaveRunTracesCsv(*O.Traces, *Result);
        } catch (const std::exception& E) {
            // The reason without the raw path the save puts before it.
            std::string Reason = E.what();
            // The prefix holds the path as typed. It is removed only if the message starts with
            // it, which is what rfind with position 0 tests; any other message is shown whole. The
            // line printed below puts the same words back with the path made fit to show.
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
        // Run has returned, so its Blocks are gone before the shared library is emptied.
        XMLRectList.Clear();
        return Code;
    } catch (const std::exception& E) {
        // Catches what Run does not handle itself, such as an exception from loading the library
        // or from the analysis after the run, so that the program ends with a message and status 2
        // instead of being aborted.
        std::cerr << "rplx2-sim: " << E.what() << "\n";
        return ExitBadInput;
    }
}
