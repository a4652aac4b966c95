// rplx2-sim given mutated designs: each is refused with exit 2 and one short message, before
// any run, whatever the size of what the file holds.
#include "CliSupport.h"
#include "StreamBytes.h"
#include "uStream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace cli_test;
using namespace stream_bytes;

namespace {

// A design file of a full-wave source, then the records after it, then a resistor load.
std::string DesignFile(const std::string& RectName, int Filters, const std::string& Records) {
    std::ostringstream Out;
    TValueWriter W(Out);
    W.WriteString("RPLX2-00");
    // The count covers the source, the load and whatever Records holds, so Filters must equal the
    // number of records passed in: 2 for a tap and an RC filter, giving 4 blocks.
    W.WriteInteger(Filters + 2);
    W.WriteString("TBlockSourceFWS");
    W.WriteFloat(12);
    W.WriteFloat(1);
    W.WriteString(RectName);
    // Records is encoded already, so it goes to the stream as it is, between the source's fields
    // and the load.
    Out << Records;
    W.WriteString("TBlockLoadR");
    W.WriteFloat(100);
    return Out.str();
}

std::string JsonDesign(const std::string& RectName, const std::string& Blocks) {
    // Both arguments are pasted in unescaped: RectName must need no JSON escapes, and Blocks
    // brings the commas between its own items but none at either end.
    return R"({"blocks": [{"class": "TBlockSourceFWS", "RectName": ")" + RectName +
           R"(", "TransformerVoltage": 12, "SourceResistance": 1}, )" + Blocks +
           R"(, {"class": "TBlockLoadR", "Resistance": 100}]})";
}

class HostileDesigns : public TCliTest {};

} // namespace

TEST_F(HostileDesigns, AreRefusedWithOneShortMessage) {
    // Six bytes holding a terminal escape sequence, then 60000 letters. At 60006 bytes the name
    // gets as far as the rectifier lookup, while the 70000 byte name below is refused as corrupt.
    // The JSON case drops the first six bytes, because a raw control character is not allowed in a
    // JSON string.
    const std::string Named = "GZ\x1b[2J" + std::string(60000, 'Z');
    const std::string C = Record("TBlockFilterC", {1e-3, 0.1});
    const std::string JsonC = R"({"class": "TBlockFilterC", "Capacitance": 1e-3, "ESR": 0.1})";
    struct Case {
        const char* What;
        std::string Data;
        bool Json;
        std::string Message;
    };
    const Case Cases[] = {
        {"missing rectifier of a huge name", DesignFile(Named, 1, C), false,
         "rplx2-sim: The rectifier \"GZ\\x1B[2JZZZ"},
        {"missing rectifier of a huge name, JSON", JsonDesign(Named.substr(6), JsonC), true,
         "rplx2-sim: The rectifier \"ZZZ"},
        {"name beyond any name", DesignFile(std::string(70000, 'Z'), 1, C), false,
         "rplx2-sim: Cannot open the file - it is corrupt"},
        {"current tap right after the source",
         DesignFile("1N4007", 2,
                    Record("TBlockFilterT", {0.01, 0.01, 0}) +
                        Record("TBlockFilterRC", {10, 1e-3, 0.1})),
         false, "rplx2-sim: Cannot open the file - illegal block combination"},
        {"two sources",
         DesignFile("1N4007", 2, Record("TBlockSourceFWS", {12, 1}) + Str("1N4007") + C), false,
         "rplx2-sim: Cannot open the file - block 2 is a source"},
        {"negative ESR", DesignFile("1N4007", 1, Record("TBlockFilterC", {1e-3, -0.1})), false,
         "rplx2-sim: Cannot open the file - it is corrupt"},
        {"sink current of -1 A, JSON",
         JsonDesign("1N4007", JsonC +
                                  R"(, {"class": "TBlockFilterT", "Current1": -1, )"
                                  R"("Current2": -1, "StepTime": 0}, )" +
                                  R"({"class": "TBlockFilterRC", "Resistance": 10, )"
                                  R"("Capacitance": 1e-3, "ESR": 0.1})"),
         true, "rplx2-sim: JSON design: \"Current1\" in block 3 (TBlockFilterT) is -1: Current"},
    };
    for (const Case& K : Cases) {
        SCOPED_TRACE(K.What);
        const fs::path File = Dir / (K.Json ? "d.json" : "d.rpx");
        // The temporary stream closes at the end of this statement, so the data is in the file
        // before the program starts.
        std::ofstream(File, std::ios::binary) << K.Data;
        std::vector<std::string> Args = {"-t", "10", File.string()};
        if (K.Json) Args.insert(Args.begin(), "--from-json");
        const TRun R = Sim(Args);
        EXPECT_EQ(R.Code, 2);
        // Message is only the beginning of the expected text; what follows it is bounded by the
        // line count and the size below.
        EXPECT_EQ(R.Err.rfind(K.Message, 0), 0u) << R.Err.substr(0, 300);
        EXPECT_EQ(Lines(R.Err).size(), 1u) << R.Err.substr(0, 300);
        // Holds for the 60000 byte name too, so the message must cut it.
        EXPECT_LT(R.Err.size(), 600u) << R.Err.substr(0, 300);
        // Nothing on standard output shows that the refusal came before any result was printed.
        EXPECT_TRUE(R.Out.empty()) << R.Out.substr(0, 300);
    }
}
