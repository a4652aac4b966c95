// The designer's results export and rplx2-sim's CSV are one dialect with the same numbers: every
// shipped example, run by both with the same options, gives the same statistics text.
#include "CliSupport.h"
#include "WindowFixture.h"

#include <QFile>
#include <QSpinBox>

#include <algorithm>
#include <cstdlib>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Drives the designer window and the command-line simulator through the same design files and
// compares their output as text. Each pass derives a set of options from the design's index, loads
// them into the window, simulates and exports, then passes the same values as switches to the
// simulator. A failed ASSERT ends the test, while a failed EXPECT lets the remaining designs run.
class ExportAgreement : public TWindowFixture {};

// The statistics part of an export: everything before the empty line that opens the traces.
std::string StatisticsPart(const std::string& Export) {
    const size_t End = Export.find("\n\n");
    // Keeps the first of the two newlines, so the result ends like a plain CSV: "a\nb\n\nTime"
    // gives "a\nb\n". Text without an empty line comes back whole.
    return End == std::string::npos ? Export : Export.substr(0, End + 1);
}

TEST_F(ExportAgreement, DesignerExportAndSimulatorCsvGiveTheSameNumbersForEveryExample) {
    namespace fs = std::filesystem;
    Start();
    std::vector<fs::path> Designs;
    for (const auto& E : fs::directory_iterator(cli_test::Examples))
        if (E.path().extension() == ".rpx") Designs.push_back(E.path());
    // Directory order is unspecified, and the index picks the options, so sorting keeps each
    // design paired with the same settings.
    std::sort(Designs.begin(), Designs.end());
    ASSERT_FALSE(Designs.empty());

    // The options vary from example to example, so each derived setting is compared.
    const std::array<int, 3> Mains = {50, 60, 400};
    const std::array<int, 3> LengthsMs = {40, 60, 30};
    for (size_t i = 0; i < Designs.size(); ++i) {
        SCOPED_TRACE(Designs[i].filename().string());
        const int Accuracy = static_cast<int>(i % 3);
        // The i / 3 term shifts the frequency against the accuracy: indices 0, 1, 2 give 50, 60,
        // 400 and 3, 4, 5 give 60, 400, 50, so nine designs cover all nine pairs.
        const int Frequency = Mains[(i / 3 + i) % 3];
        const int Length = LengthsMs[i % 3];
        const int Delay = i % 4 == 3 ? 1 : 0;
        const int Leak = 4 + static_cast<int>(i % 5);
        const bool Soft = i % 2 == 1;

        ASSERT_TRUE(Window->Document->OpenDesign(QString::fromStdString(Designs[i].string())));
        Window->DesignerOptions->SetAccuracy(Accuracy);
        Window->DesignerOptions->SetMainsFrequency(Frequency);
        Window->DesignerOptions->SetRectifierLeak(Leak);
        Window->DesignerOptions->SetSoftStart(Soft);
        Window->DesignerOptions->SetAllowWarnings(false);
        Window->udSimTime->setValue(Length);
        Window->udRepDelay->setValue(Delay);
        Simulate();
        // A disabled action ignores trigger(), so this stops the test before it reads an export
        // that was not written.
        ASSERT_TRUE(Window->actFileExportResults->isEnabled());
        const QString Csv = UserFile("export.csv");
        // The lambda refers to this pass's Csv, so it must be set anew before each trigger.
        Window->AskExportFileName = [&] { return Csv; };
        Window->actFileExportResults->trigger();
        const std::string Exported = cli_test::ReadAll(Csv.toStdString());
        ASSERT_FALSE(Exported.empty());

        const fs::path Out = Home.path().toStdString() + "/sim.csv";
        const std::string Command = cli_test::Quote(RPLX2_SIM) + " --rectifiers " +
                                    cli_test::Quote(cli_test::Rectifiers.string()) + " -o csv -a " +
                                    std::to_string(Accuracy) + " -f " + std::to_string(Frequency) +
                                    " -t " + std::to_string(Length) + " -d " +
                                    std::to_string(Delay) + " --leak " + std::to_string(Leak) +
                                    (Soft ? " --soft-start" : "") + " --no-warnings " +
                                    cli_test::Quote(Designs[i].string()) + " >" +
                                    cli_test::Quote(Out.string()) + " 2>/dev/null";
        ASSERT_EQ(std::system(Command.c_str()), 0) << Command;
        const std::string Simulated = cli_test::ReadAll(Out);
        // rfind with position 0 matches only at the very start, which pins the header line.
        ASSERT_EQ(Simulated.rfind("Result,Min,Max,Diff,Mean,RMS,Samples,Power,VA\n", 0), 0u)
            << Simulated;
        // The simulator's text is compared uncut, so it must hold no traces and end in a single
        // newline.
        EXPECT_EQ(StatisticsPart(Exported), Simulated);
        // The traces follow the statistics in the export.
        EXPECT_NE(Exported.find("\n\nTime,"), std::string::npos);
    }
}

} // namespace
