// Design files: block records, whole-circuit save and load, refusals, and the file helpers.
#include "Fakes.h"
#include "StreamBytes.h"
#include "uCoreBFilter.h"
#include "uCoreBLoad.h"
#include "uCoreBSource.h"
#include "uCoreBlocks.h"
#include "uDesignFile.h"
#include "uRemembered.h"
#include "uSafeSave.h"
#include "uStream.h"
#include "uXMLRectList.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <concepts>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace stream_bytes;

namespace {

// At 300 characters the name is longer than a one-byte length can count (255 at most), so it
// forces the long string form in the file.
const std::string LongName(300, 'R');

class DesignFile : public ::testing::Test {
protected:
    // The three rectifiers named in the test files have to be in the library before a load,
    // because loading looks each name up there. "SS" and "VT" are the kinds the source classes
    // ending in S and T use here.
    void SetUp() override {
        for (auto [Name, Type] : {std::pair<std::string, std::string>{"1N4007", "SS"},
                                  {"5AR4", "VT"},
                                  {LongName, "SS"}}) {
            auto E = std::make_unique<TXMLRectEntry>(Name);
            E->type = Type;
            XMLRectList.Add(std::move(E));
        }
        // Counts notifications and also checks their timing: by the time a listener hears of a
        // change, Loading must already be false again.
        Blocks.OnChange = [this](TBlocks* B, const TChainEdit*) {
            ++Changes;
            EXPECT_FALSE(B->Loading);
        };
    }
    // Blocks go first because their rectifier elements point at entries that XMLRectList owns.
    void TearDown() override {
        Blocks.Clear();
        XMLRectList.Clear();
    }

    // Gives the exact bytes of the whole circuit, so comparing two results of Save() is how the
    // tests tell whether a circuit changed.
    std::string Save() const {
        std::ostringstream Out;
        TValueWriter W(Out);
        WriteDesign(Blocks, W);
        return Out.str();
    }
    // Exceptions from ReadDesign pass straight through to the test, which is how refusals are
    // observed.
    void Load(const std::string& Data) {
        std::istringstream In(Data);
        TValueReader R(In);
        ReadDesign(Blocks, R);
    }
    // Parent is set here, before the move, since B is null once the chain has taken ownership.
    void AddBlock(std::unique_ptr<TBlock> B) {
        B->Parent = &Blocks;
        Blocks.Add(std::move(B));
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> N;
        Blocks.GetElementNames(N);
        return N;
    }

    TFakeInteraction UI;
    TBlocks Blocks;
    // Tests set this to 0 just before the step they watch, because building a circuit beforehand
    // may have counted too.
    int Changes = 0;
};

// The second byte is the length of the text that follows, 8 for "RPLX2-00", which makes the mark
// 10 bytes long.
std::string Mark() {
    return std::string("\x06\x08") + "RPLX2-00";
}

// Capacitance comes first and ESR second, in the same order as the constructor of TBlockFilterC.
std::string CRecord(double C, double E) {
    return Str("TBlockFilterC") + Float(C) + Float(E);
}
// The three records that MakeDefault() leads to, without mark or count, so that a test can put a
// wrong mark or a wrong count in front of otherwise good records. In the source record the
// rectifier name follows the numbers.
std::string DefaultTail() {
    return Str("TBlockSourceFWS") + Float(12) + Float(1) + Str("1N4007") + CRecord(0.0047, 0.3) +
           Str("TBlockLoadI") + Float(0.1) + Float(0.1) + Float(0);
}

// Owns a folder of its own for one test. Two random numbers in the name keep parallel test runs
// out of each other's way, and the folder is deleted with all its contents when the object goes.
struct TTempDir {
    fs::path Path;
    TTempDir() {
        std::random_device R;
        Path = fs::temp_directory_path() /
               ("rplx2-design-" + std::to_string(R()) + "-" + std::to_string(R()));
        fs::create_directories(Path);
    }
    ~TTempDir() {
        // The error code overload keeps remove_all from throwing, which inside a destructor would
        // end the program.
        std::error_code Ec;
        fs::remove_all(Path, Ec);
    }
};

// A file that cannot be opened gives an empty string, not an error, so callers compare the result
// with text they expect.
std::string ReadAll(const fs::path& P) {
    std::ifstream In(P, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
}

// A block class without a description: the file cannot write it.
class TUnwritableBlock : public TBlockLoadR {
public:
    TUnwritableBlock() : TBlockLoadR(100) {}
    // The class behaves as a resistor load but reports a name of its own, which the writer has no
    // description for. That makes a save fail after the blocks before it were handled.
    std::string ClassName() const override { return "TUnwritableBlock"; }
};

} // namespace

// Pins the record to fixed bytes, independent of the helpers in StreamBytes.h: 2 + 13 bytes for
// the class name and 11 for each of the two numbers give 37.
TEST_F(DesignFile, CFilterRecordIsThe37BytesOfTheExample) {
    TBlockFilterC C(0.0047, 0.3);
    std::ostringstream Out;
    TValueWriter W(Out);
    C._Write(W);
    // The explicit length 11 is needed because the numbers contain zero bytes, at which a plain
    // literal would be cut off.
    const std::string Expected = std::string("\x06\x0D") + "TBlockFilterC" +
                                 std::string("\x05\x00\xA8\x0A\x46\x25\x75\x02\x9A\xF7\x3F", 11) +
                                 std::string("\x05\x00\x98\x99\x99\x99\x99\x99\x99\xFD\x3F", 11);
    EXPECT_EQ(Expected.size(), 37u);
    EXPECT_EQ(Out.str(), Expected);
}

TEST_F(DesignFile, DefaultCircuitFileLayout) {
    Blocks.MakeDefault();
    const std::string Data = Save();
    EXPECT_EQ(Data, Mark() + std::string("\x02\x03", 2) + DefaultTail());

    // A second circuit with its own T1, D1, C1 and I1 is alive during the load. The names expected
    // below show that numbering is kept per chain and does not run on from another one.
    TBlocks Other;
    Other.MakeDefault();
    Changes = 0;
    Blocks.Clear();
    Load(Data);
    // One notification covers clearing and loading together, not one for each block read.
    EXPECT_EQ(Changes, 1);
    EXPECT_FALSE(Blocks.Loading);
    EXPECT_EQ(Names(), (std::vector<std::string>{"T1", "D1", "C1", "I1"}));
    for (int i = 0; i < Blocks.Count(); ++i) {
        EXPECT_EQ(Blocks.Block(i)->Parent, &Blocks);
        // The loader has to rebuild the links between neighbours, and the first block has none
        // before it.
        EXPECT_EQ(Blocks.Block(i)->PrevBlock, i ? Blocks.Block(i - 1) : nullptr);
    }
    EXPECT_EQ(Save(), Data);
}

TEST_F(DesignFile, EveryClassAndValueSurvivesSaveAndLoad) {
    // Values that need all 53 bits, a subnormal and a negative zero.
    const double A = 1.0 / 3, B = M_PI * 1e-7, C = 4.9406564584124654e-320, D = -0.0;
    // The arguments follow the rectifier name as voltage, source resistance, then capacitance and
    // ESR of each half, so the negative zero lands in ESR1 and the subnormal in Capacitance1.
    AddBlock(std::make_unique<TBlockSourceVDT>("5AR4", A, B, C, D, 2 * A, 3 * B));
    AddBlock(std::make_unique<TBlockFilterC>(B, A));
    AddBlock(std::make_unique<TBlockFilterRC>(A, B, C));
    AddBlock(std::make_unique<TBlockFilterT>(A, B, D));
    AddBlock(std::make_unique<TBlockFilterLC>(A, B, C, 7));
    AddBlock(std::make_unique<TBlockFilterT>(0.5, 1e-3, 0.25));
    AddBlock(std::make_unique<TBlockFilterRC>(1e6, 1e-12, 0));
    AddBlock(std::make_unique<TBlockLoadI>(A, 2 * A, B));
    const std::string Data = Save();
    const std::vector<std::string> NamesBefore = Names();

    // Every source class, with every load class, in a chain of its own.
    std::vector<std::string> Files = {Data};
    // Maps 0 to 7 onto the eight source classes. Case 0 carries the long rectifier name, and the
    // values near 1e300 and 1e-300 test the range of the number format.
    auto Source = [&](int K) -> std::unique_ptr<TBlock> {
        switch (K) {
        case 0:
            return std::make_unique<TBlockSourceHWS>(LongName, A, B);
        case 1:
            return std::make_unique<TBlockSourceHWT>("5AR4", B, A);
        case 2:
            return std::make_unique<TBlockSourceFWS>("1N4007", C, A);
        case 3:
            return std::make_unique<TBlockSourceFWT>("5AR4", A, C);
        case 4:
            return std::make_unique<TBlockSourceBRS>("1N4007", 1e300, B);
        case 5:
            return std::make_unique<TBlockSourceBRT>("5AR4", A, 1e-300);
        case 6:
            return std::make_unique<TBlockSourceVDS>("1N4007", A, B, C, A, B, C);
        default:
            return std::make_unique<TBlockSourceVDT>("5AR4", 1, 2, 3, 4, 5, 6);
        }
    };
    for (int K = 0; K < 8; ++K) {
        TBlocks Chain;
        auto S = Source(K);
        S->Parent = &Chain;
        Chain.Add(std::move(S));
        std::unique_ptr<TBlock> L;
        // Loads alternate, a constant current for even K and a resistor for odd K. The resistor is
        // A * K with K at least 1, so it is never the zero that loading refuses.
        if (K % 2)
            L = std::make_unique<TBlockLoadR>(A * K);
        else
            L = std::make_unique<TBlockLoadI>(A, B, C);
        L->Parent = &Chain;
        Chain.Add(std::move(L));
        std::ostringstream Out;
        TValueWriter W(Out);
        WriteDesign(Chain, W);
        Files.push_back(Out.str());
    }
    // Comparing bytes after a load and a second save covers every field of every class without
    // naming them one by one.
    for (const std::string& File : Files) {
        Blocks.Clear();
        Load(File);
        EXPECT_EQ(Save(), File);
    }
    // The long rectifier name goes out as a long string and comes back whole.
    EXPECT_NE(Files[1].find(std::string("\x0C\x2C\x01\x00\x00", 5) + LongName), std::string::npos);
    // Files[0] is the long chain, so Files[1] is the chain made with K = 0, the one with the long
    // name. Element 1 of a source is its rectifier; element 0 is the transformer.
    Load(Files[1]);
    EXPECT_EQ(Blocks.Block(0)->Elements[1]->RectName, LongName);
    // Loading must attach the library's own entry, not just keep the name, so the pointers are
    // compared.
    EXPECT_EQ(Blocks.Block(0)->Elements[1]->RectEntry, XMLRectList.RectObject(LongName));

    Load(Data);
    EXPECT_EQ(Names(), NamesBefore);
    const auto* VD = dynamic_cast<TBlockSourceVDT*>(Blocks.Block(0));
    ASSERT_NE(VD, nullptr);
    EXPECT_EQ(VD->TransformerVoltage, A);
    // -0.0 compares equal to 0.0, so this line alone would not notice a lost sign; the signbit
    // check after it does.
    EXPECT_EQ(VD->ESR1, 0.0);
    EXPECT_TRUE(std::signbit(VD->ESR1));
    EXPECT_EQ(VD->Capacitance1, C);
    EXPECT_EQ(VD->ESR2, 3 * B);
    // Block 4 is the LC filter, fifth in the order in which the blocks were added above.
    const auto* LC = dynamic_cast<TBlockFilterLC*>(Blocks.Block(4));
    ASSERT_NE(LC, nullptr);
    EXPECT_EQ(LC->Inductance, A);
    EXPECT_EQ(LC->DCR, B);
    EXPECT_EQ(LC->Capacitance, C);
    EXPECT_EQ(LC->ESR, 7);
}

TEST_F(DesignFile, EveryShippedExampleSavesBackByteForByte) {
    const fs::path Examples = fs::path(RPLX2_SOURCE_DIR) / "data" / "examples";
    int Read = 0;
    for (const auto& E : fs::directory_iterator(Examples)) {
        if (E.path().extension() != ".rpx") continue;
        SCOPED_TRACE(E.path().filename().string());
        const std::string Bytes = ReadAll(E.path());
        TBlocks Loaded;
        // A fresh chain for each file means nothing from an earlier example can leak into the
        // bytes saved.
        LoadDesignBytes(Loaded, Bytes);
        EXPECT_GE(Loaded.Count(), 2);
        EXPECT_EQ(SaveDesignBytes(Loaded), Bytes);
        ++Read;
    }
    // Without this the test would pass on an empty or moved examples folder, as the loop would
    // have nothing to check.
    EXPECT_GT(Read, 0) << "no example found in " << Examples;
}

// The UTF-16 name is 17 bytes: one for the tag, four for the length and two for each of its six
// characters. Its literal is split after each \0 that precedes a digit, because the compiler would
// otherwise read that digit as part of an octal escape.
TEST_F(DesignFile, IntegersAndOtherStringTagsAreAccepted) {
    // Tag 2 with 12 as the voltage, tag 19 as the resistance, the rectifier as UTF-16.
    const std::string Data = Mark() + Int(2) + Str("TBlockSourceFWS") + std::string("\x02\x0C", 2) +
                             std::string("\x13\x01\x00\x00\x00\x00\x00\x00\x00", 9) +
                             std::string("\x12\x06\x00\x00\x00"
                                         "1\0N\0"
                                         "4\0"
                                         "0\0"
                                         "0\0"
                                         "7\0",
                                         17) +
                             Str("TBlockLoadR") + Int(1000);
    // The three integer forms must all arrive in the blocks as plain doubles, as the comparisons
    // below require.
    Load(Data);
    const auto* S = dynamic_cast<TBlockSourceFWS*>(Blocks.Block(0));
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(S->TransformerVoltage, 12.0);
    EXPECT_EQ(S->SourceResistance, 1.0);
    EXPECT_EQ(S->Rectifier->RectName, "1N4007");
    EXPECT_EQ(dynamic_cast<TBlockLoadR*>(Blocks.Block(1))->Resistance, 1000.0);
}

TEST_F(DesignFile, RefusedFilesLeaveTheCircuitAsItWas) {
    const std::string Corrupt = DesignFileCorrupt;
    // Message is compared in full when given. It is left empty where the stream reader, not the
    // design reader, may be the one that complains.
    struct Case {
        const char* What;
        std::string Data;
        std::string Message; // empty: any message
    };
    const std::string Nan = Float(std::nan(""));
    const std::string Inf = Float(HUGE_VAL);
    // Each entry spoils one thing. The cut at 60 bytes is chosen from the layout: mark 10, count
    // 2, class name 17, two numbers 22 and rectifier 8 make 59, so the file ends one byte into the
    // second record. "fewer records than counted" promises four blocks and holds three.
    const Case Cases[] = {
        {"last digit of the mark", Str("RPLX2-01") + Int(3) + DefaultTail(), Corrupt},
        {"mark in lower case", Str("rplx2-00") + Int(3) + DefaultTail(), Corrupt},
        {"empty file", "", Corrupt},
        {"text file", "Dear supplier,\nplease send 20 rectifiers.\n", Corrupt},
        {"picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), Corrupt},
        {"mark as a long string", std::string("\x0c\xff\xff\xff\x7f") + "RPLX2-00", Corrupt},
        {"no blocks", Mark() + Int(0), Corrupt},
        {"negative count", Mark() + Int(-3) + DefaultTail(), Corrupt},
        {"22 blocks", Mark() + Int(22) + DefaultTail(), Corrupt},
        {"huge count", Mark() + Int(INT32_MAX) + DefaultTail(), Corrupt},
        {"count as a 64-bit integer", Mark() + Int(int64_t{1} << 40), ""},
        {"count as a number", Mark() + Float(3) + DefaultTail(), ""},
        {"NaN value", Mark() + Int(1) + Str("TBlockFilterC") + Nan + Float(1), Corrupt},
        {"infinite value", Mark() + Int(1) + Str("TBlockLoadR") + Inf, Corrupt},
        {"unknown class", Mark() + Int(1) + Str("TBlockFilterX") + Float(1),
         "Classname TBlockFilterX not handled in TBlock::_Read()"},
        {"class name in other case", Mark() + Int(1) + Str("tblockfilterc") + Float(1),
         "Classname tblockfilterc not handled in TBlock::_Read()"},
        {"abstract base class", Mark() + Int(1) + Str("TBlock"),
         "Classname TBlock not handled in TBlock::_Read()"},
        {"file ends inside a record", (Mark() + Int(3) + DefaultTail()).substr(0, 60), ""},
        {"fewer records than counted", Mark() + Int(4) + DefaultTail(), ""},
        {"string where a number belongs", Mark() + Int(1) + Str("TBlockLoadR") + Str("1k"), ""},
    };
    Blocks.MakeDefault();
    // The extra resistor makes this circuit differ from the default one, so a refusal that fell
    // back to the default circuit would show up in the comparison with Before.
    AddBlock(std::make_unique<TBlockLoadR>(4321));
    const std::string Before = Save();
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        Changes = 0;
        try {
            Load(C.Data);
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& E) {
            if (!C.Message.empty()) {
                EXPECT_EQ(E.what(), C.Message);
            }
        }
        // Loading has to be reset on the way out of an exception as well, or the circuit would
        // stay locked in its loading state.
        EXPECT_FALSE(Blocks.Loading);
        // A refused file changes nothing, so listeners must not be told of a change.
        EXPECT_EQ(Changes, 0);
        EXPECT_EQ(Save(), Before);
    }
}

// One source, 19 RC filters and one load make 21. The filters take the names R1 to R19, so the
// load's resistor is R20. The refusal of 22 is checked among the refused files.
TEST_F(DesignFile, TwentyOneBlocksAreTheLimit) {
    std::string Body = Str("TBlockSourceFWS") + Float(12) + Float(1) + Str("1N4007");
    for (int i = 0; i < 19; ++i)
        Body += Str("TBlockFilterRC") + Float(1) + Float(1e-3) + Float(0);
    Body += Str("TBlockLoadR") + Float(100);
    Load(Mark() + Int(21) + Body);
    EXPECT_EQ(Blocks.Count(), 21);
    EXPECT_EQ(Names().back(), "R20");
}

TEST_F(DesignFile, SaveAndLoadFiles) {
    TTempDir Dir;
    const fs::path P = Dir.Path / "supply.rpx";
    Blocks.MakeDefault();
    SaveDesignFile(Blocks, P);
    EXPECT_EQ(ReadAll(P), Save());

    // Saving again replaces the file and leaves nothing else in the folder.
    auto Filter = std::make_unique<TBlockFilterRC>(220, 1e-4, 1);
    Filter->Parent = &Blocks;
    // Position 2 lies between the C filter and the load, so the circuit now has four blocks, the
    // number checked after loading it into Other.
    Blocks.Insert(2, std::move(Filter));
    SaveDesignFile(Blocks, P);
    const std::string Saved = ReadAll(P);
    EXPECT_EQ(Saved, Save());
    // Counting the folder's entries shows that no temporary file stays behind: supply.rpx is the
    // only one.
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir.Path), fs::directory_iterator()), 1);

    TBlocks Other;
    LoadDesignFile(Other, P);
    EXPECT_EQ(Other.Count(), 4);

    // A failing save leaves the old file whole and no temporary file behind.
    AddBlock(std::make_unique<TUnwritableBlock>());
    // The message is made of two parts, the path that could not be saved and the reason thrown
    // while writing. The user needs both.
    try {
        SaveDesignFile(Blocks, P);
        ADD_FAILURE() << "save succeeded";
    } catch (const std::runtime_error& E) {
        EXPECT_EQ(std::string(E.what()), "Unable to save " + P.string() +
                                             ": Call to pure virtual function TBlock::_Write()");
    }
    EXPECT_EQ(ReadAll(P), Saved);
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir.Path), fs::directory_iterator()), 1);

    // A missing folder.
    const fs::path Missing = Dir.Path / "no such folder" / "a.rpx";
    try {
        SaveDesignFile(Other, Missing);
        ADD_FAILURE() << "save succeeded";
    } catch (const std::runtime_error& E) {
        // rfind with position 0 tests for a prefix. The system's own reason after the colon is
        // left open.
        EXPECT_EQ(std::string(E.what()).rfind("Unable to save " + Missing.string() + ": ", 0), 0u);
    }

    // A read-only file is not replaced.
    fs::permissions(P, fs::perms::owner_read | fs::perms::group_read);
    // Replacing a file by renaming needs write permission on the folder only, so the file's own
    // mode has to be looked at separately. The refusal is expected for the superuser too, whom the
    // mode bits would not stop.
    EXPECT_THROW(SaveDesignFile(Other, P), std::runtime_error);
    fs::permissions(P, fs::perms::owner_all);
    EXPECT_EQ(ReadAll(P), Saved);
}

TEST_F(DesignFile, LoadingAFileThatCannotBeOpened) {
    TTempDir Dir;
    Blocks.MakeDefault();
    // The second path is the folder itself. The system lets a folder be opened for reading, so the
    // loader has to turn it down by itself and with the same message as for a missing file.
    for (const fs::path& P : {Dir.Path / "missing.rpx", Dir.Path}) {
        try {
            LoadDesignFile(Blocks, P);
            ADD_FAILURE() << "opened " << P;
        } catch (const std::runtime_error& E) {
            EXPECT_EQ(std::string(E.what()), "Unable to open " + P.string());
        }
    }
    // A file that opens but is not a design file gives the reader's message.
    const fs::path Bad = Dir.Path / "bad.rpx";
    // The temporary stream is destroyed at the end of this statement, so the text is on file
    // before the load starts.
    std::ofstream(Bad) << "hello";
    try {
        LoadDesignFile(Blocks, Bad);
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& E) {
        // Opening worked, so the message must not claim otherwise: it may be anything that does
        // not begin with "Unable to open".
        EXPECT_EQ(std::string(E.what()).rfind("Unable to open", 0), std::string::npos);
    }
    // The default circuit's three blocks are still there after the failed loads.
    EXPECT_EQ(Blocks.Count(), 3);
}

// Opening a named pipe for reading waits for a writer; the reader must refuse it at once. When
// it waits anyway, the pipe is opened for writing and closed so that the test ends.
TEST_F(DesignFile, ANamedPipeIsRefusedWithoutWaitingForAWriter) {
    TTempDir Dir;
    const fs::path Pipe = Dir.Path / "pipe.rpx";
    ASSERT_EQ(::mkfifo(Pipe.c_str(), 0600), 0);
    const fs::path Link = Dir.Path / "link.rpx";
    fs::create_symlink(Pipe, Link);
    Blocks.MakeDefault();
    // The message must name the path the caller gave, so the link is reported under its own name
    // and not under that of the pipe.
    for (const fs::path& P : {Pipe, Link}) {
        SCOPED_TRACE(P.string());
        // The load runs in a thread of its own so that this one can give up waiting. Exceptions
        // are turned into text there, and "read" stands for a load that went through.
        auto Read = std::async(std::launch::async, [&]() -> std::string {
            try {
                LoadDesignFile(Blocks, P);
                return "read";
            } catch (const std::exception& E) {
                return E.what();
            }
        });
        if (Read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the reader waits on the pipe";
            // The open fails as long as nobody is reading, hence the repeated tries. The thread
            // has to be brought to an end here, because a future made by std::async waits for its
            // thread when it is read or destroyed, and the test would hang.
            while (Read.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
                if (const int Fd = ::open(Pipe.c_str(), O_WRONLY | O_NONBLOCK); Fd >= 0)
                    ::close(Fd);
        }
        EXPECT_EQ(Read.get(), "Unable to open " + P.string());
    }
    EXPECT_EQ(Blocks.Count(), 3);
    // Refusing the pipe must leave it in place; symlink_status looks at the entry itself without
    // following links.
    EXPECT_EQ(fs::symlink_status(Pipe).type(), fs::file_type::fifo);
}

// Values the simulation divides by refuse the file; values only the dialogs refuse still load.
TEST_F(DesignFile, ValuesThatWouldDivideByZeroAreRefused) {
    const auto Source = [](double Rs) {
        return Str("TBlockSourceFWS") + Float(250) + Float(Rs) + Str("1N4007");
    };
    // Resistance, then capacitance and ESR of each half, with the rectifier name at the end as in
    // the other sources.
    const auto Doubler = [](double Rs, double C1, double E1, double C2, double E2) {
        return Str("TBlockSourceVDS") + Float(100) + Float(Rs) + Float(C1) + Float(E1) + Float(C2) +
               Float(E2) + Str("1N4007");
    };
    const auto RC = [](double R, double C, double E) {
        return Str("TBlockFilterRC") + Float(R) + Float(C) + Float(E);
    };
    // Inductance, DCR, capacitance, ESR, the order in which the LC record keeps them.
    const auto LC = [](double L, double R, double C, double E) {
        return Str("TBlockFilterLC") + Float(L) + Float(R) + Float(C) + Float(E);
    };
    const auto LoadR = [](double R) { return Str("TBlockLoadR") + Float(R); };
    const auto LoadI = [](double I) { return Str("TBlockLoadI") + Float(I) + Float(I) + Float(0); };
    const auto Tap = [](double I) { return Str("TBlockFilterT") + Float(I) + Float(I) + Float(0); };
    // Count goes into the file ahead of Records and has to equal the number of records, or a case
    // would be refused for the wrong reason. Loads tells which outcome is expected.
    struct Case {
        const char* What;
        int Count;
        std::string Records;
        bool Loads;
    };
    // A capacitance, an inductance or a load resistance must be above zero by itself. Series
    // resistance counts as a sum: a source of 0 ohm before an ESR of 1 ohm loads, and so does 30
    // ohm before an ESR of 0, while 0 before 0 is refused. Behind a tap the earlier filter's ESR
    // of 1 ohm does not help, so an RC filter with neither R nor ESR is refused there.
    const Case Cases[] = {
        {"C filter of 0 F", 3, Source(30) + CRecord(0, 1) + LoadR(1000), false},
        {"negative capacitance", 3, Source(30) + CRecord(-1e-6, 1) + LoadR(1000), false},
        {"RC filter of 0 F", 3, Source(30) + RC(10, 0, 1) + LoadR(1000), false},
        {"LC filter of 0 H", 3, Source(30) + LC(0, 10, 1e-4, 1) + LoadR(1000), false},
        {"LC filter of 0 F", 3, Source(30) + LC(1, 10, 0, 1) + LoadR(1000), false},
        {"load of 0 ohm", 3, Source(30) + CRecord(1e-4, 1) + LoadR(0), false},
        {"negative load", 2, Source(30) + LoadR(-5), false},
        {"doubler C1 of 0 F", 2, Doubler(1, 0, 1, 1e-4, 1) + LoadR(1000), false},
        {"doubler C2 of 0 F", 2, Doubler(1, 1e-4, 1, 0, 1) + LoadR(1000), false},
        {"doubler without charging resistance", 2, Doubler(0, 1e-4, 0, 1e-4, 0) + LoadR(1000),
         false},
        {"source straight into a C filter of 0 ohm", 3, Source(0) + CRecord(1e-4, 0) + LoadR(1000),
         false},
        {"C filter of 0 ohm into an RC of 0 ohm", 4,
         Source(30) + CRecord(1e-4, 0) + RC(0, 1e-4, 0) + LoadR(1000), false},
        {"tap into an RC of 0 ohm", 5,
         Source(30) + CRecord(1e-4, 1) + Tap(0.1) + RC(0, 1e-4, 0) + LoadR(1000), false},
        // A negative current only gives nonsense.
        {"negative tap current", 5,
         Source(30) + CRecord(1e-4, 1) + Tap(-0.1) + RC(10, 1e-4, 1) + LoadR(1000), false},
        // Outside the dialogs' ranges, yet every formula still has a divisor.
        {"source of 0 ohm before an ESR", 3, Source(0) + CRecord(1e-4, 1) + LoadR(1000), true},
        {"ESR of 0 behind a source resistance", 3, Source(30) + CRecord(1e-4, 0) + LoadR(1000),
         true},
        {"doubler of 0 ohm ESR behind its source resistance", 2,
         Doubler(1, 1e-4, 0, 1e-4, 0) + LoadR(1000), true},
        {"LC filter without DCR or ESR", 3, Source(30) + LC(1, 0, 1e-4, 0) + LoadR(1000), true},
        {"load of a teraohm", 2, Source(30) + LoadR(1e12), true},
        {"constant current of 0 A", 3, Source(30) + CRecord(1e-4, 1) + LoadI(0), true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        // An accepted case replaces the circuit, so each case starts again from the default one.
        Blocks.MakeDefault();
        const std::string Before = Save();
        try {
            Load(Mark() + Int(C.Count) + C.Records);
            EXPECT_TRUE(C.Loads) << "accepted";
            EXPECT_EQ(Blocks.Count(), C.Count);
        } catch (const std::exception& E) {
            // Reached for a file that should have loaded, this fails and shows the reader's
            // reason.
            EXPECT_FALSE(C.Loads) << E.what();
            EXPECT_STREQ(E.what(), DesignFileCorrupt);
            EXPECT_EQ(Save(), Before);
        }
    }
}

TEST_F(DesignFile, ClassNamesInMessagesAreCutAndEscaped) {
    // Holds a line break and an escape character, which would garble a message box or a terminal
    // if shown as they are, and is far longer than a message should carry.
    const std::string Name = "TBlock\nFilter\x1b" + std::string(100, 'X');
    try {
        Load(Mark() + Int(1) + Str(Name) + Float(1));
        ADD_FAILURE() << "accepted";
    } catch (const std::exception& E) {
        const std::string Text = E.what();
        // The limit applies to the escaped text. The first part takes 6 + 4 + 6 + 4 = 20
        // characters, the dots take 3, and 41 of the 100 X fill it up to 64.
        EXPECT_EQ(Text, "Classname TBlock\\x0AFilter\\x1B" + std::string(64 - 3 - 20, 'X') +
                            "... not handled in TBlock::_Read()");
    }
}

namespace {

// A design from another machine names a rectifier this library lacks: it opens with the name
// kept and marked, saves back unchanged, refuses to run, and is mended by choosing again.
TEST_F(DesignFile, MissingRectifierIsKeptMarkedAndRefusesToRun) {
    // Only the text matters, as it has to appear in the error message; the folder need not exist.
    XMLRectList.Folder = "/home/user/rplx/rectifiers";
    // These three classes share one record layout, voltage, resistance and rectifier name, so one
    // piece of test data serves them all.
    for (const std::string Cls : {"TBlockSourceFWS", "TBlockSourceHWT", "TBlockSourceBRT"}) {
        SCOPED_TRACE(Cls);
        const std::string Data = Mark() + Int(3) + Str(Cls) + Float(300) + Float(50) +
                                 Str("GZ 37 from abroad") + CRecord(47e-6, 0.1) +
                                 Str("TBlockLoadR") + Float(4700);
        Load(Data);
        ASSERT_EQ(Blocks.Count(), 3);
        const TElement* D = Blocks.Block(0)->ElementAt(1);
        EXPECT_EQ(D->RectName, "GZ 37 from abroad");
        // A missing rectifier is a name without an entry. The name is kept for saving and for the
        // label, and the null entry is what marks it.
        EXPECT_EQ(D->RectEntry, nullptr);
        EXPECT_EQ(Blocks.MissingRectifier(), D);
        EXPECT_NE(D->LabelText().find("(missing) GZ 37 from abroad"), std::string::npos)
            << D->LabelText();
        // The "(missing)" mark belongs to the label only and must not get into the file.
        EXPECT_EQ(Save(), Data);

        Blocks.SetEndTime(0.01);
        try {
            Blocks.Simulate(1e-5);
            ADD_FAILURE() << "simulated";
        } catch (const std::runtime_error& E) {
            // The user has to learn which rectifier is missing and in which folder it was looked
            // for.
            EXPECT_NE(std::string(E.what()).find("\"GZ 37 from abroad\""), std::string::npos)
                << E.what();
            EXPECT_NE(std::string(E.what()).find("/home/user/rplx/rectifiers"), std::string::npos)
                << E.what();
        }
        EXPECT_EQ(Blocks.RunBlockCount(), 0);

        // The dialog offers the list of the source's kind; choosing a rectifier mends it.
        const bool Valve = Cls.back() == 'T';
        UI.DialogRectName = Valve ? "5AR4" : "1N4007";
        UI.DialogRectEntry = XMLRectList.Find(UI.DialogRectName);
        Blocks.Selected = Blocks.Block(0)->ElementAt(1);
        Blocks.EditSelected();
        EXPECT_EQ(UI.DialogRectType, Valve ? "VT" : "SS");
        EXPECT_EQ(Blocks.MissingRectifier(), nullptr);
        // D was taken before the edit and is still read here, so editing has to change the element
        // in place and keep its name.
        EXPECT_EQ(Blocks.Block(0)->ElementAt(1)->LabelText(), D->Name + " " + UI.DialogRectName);
        Blocks.Simulate(1e-5);
        // The end time is 0.01 and the step 1e-5; the margin allows for a sum of steps that ends
        // slightly short of it.
        EXPECT_GT(Blocks.Time, 0.0099);
    }
    // XMLRectList is shared by all tests in the program, so the made-up folder is taken out again.
    XMLRectList.Folder.clear();
}

// With only a "VT" entry left, MakeDefault() finds nothing for its solid-state source. It must
// throw before it touches the circuit, whose three blocks are counted at the end.
TEST_F(DesignFile, DefaultCircuitIsNeverBuiltWithoutASolidStateRectifier) {
    Blocks.MakeDefault();
    XMLRectList.Clear();
    XMLRectList.Folder = "/somewhere/rectifiers";
    auto E = std::make_unique<TXMLRectEntry>("5AR4");
    E->type = "VT";
    XMLRectList.Add(std::move(E));
    try {
        Blocks.MakeDefault();
        ADD_FAILURE() << "built";
    } catch (const std::runtime_error& Error) {
        EXPECT_NE(std::string(Error.what()).find("/somewhere/rectifiers"), std::string::npos)
            << Error.what();
    }
    EXPECT_EQ(Blocks.Count(), 3);
    EXPECT_EQ(Blocks.MissingRectifier(), nullptr);
    XMLRectList.Folder.clear();
}

} // namespace

namespace {

// The step loop is reachable only through Simulate, and its table of blocks does not outlive
// the run, however the run ends.
template <class T>
concept CanStepFromOutside = requires(T& Chain) {
    Chain.Simulate1(1e-6);
};
// Access is checked from the concept, which is neither a member nor a friend, so a Simulate1 that
// became public would stop the build here. An unknown name makes the concept false as well, so a
// rename of Simulate1 has to be carried over to it.
static_assert(!CanStepFromOutside<TBlocks>);

TEST_F(DesignFile, RunTableIsEmptiedWhenTheRunEnds) {
    Blocks.MakeDefault();
    // 0.002 at steps of 1e-7 is about 20000 steps, long enough for progress to be reported; Seen
    // stays 0 if it never is.
    Blocks.SetEndTime(0.002);
    int Seen = 0;
    // The table can be seen filled only while the run lasts, so it is counted from inside the
    // progress callback.
    Blocks.OnProgress = [&](double, double, double) {
        Seen = Blocks.RunBlockCount();
        return false;
    };
    Blocks.Simulate(1e-7);
    EXPECT_EQ(Seen, 3);
    EXPECT_EQ(Blocks.RunBlockCount(), 0);
    // The return type is spelled out because a body that only throws would otherwise give a lambda
    // returning void. The exception leaves Simulate() in the middle of a run, and the table must
    // be emptied even then.
    Blocks.OnProgress = [](double, double, double) -> bool { throw std::runtime_error("stop"); };
    EXPECT_THROW(Blocks.Simulate(1e-7), std::runtime_error);
    EXPECT_EQ(Blocks.RunBlockCount(), 0);
}

TEST_F(DesignFile, SimulateRefusesAStepThatIsNotAPositiveNumber) {
    Blocks.MakeDefault();
    Blocks.SetEndTime(0.01);
    // NaN is false in every ordering comparison, so a test such as "Step <= 0" would let it
    // through, and infinity is positive; both need a check of their own.
    for (const double Step : {0.0, -1e-5, std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        SCOPED_TRACE(Step);
        try {
            Blocks.Simulate(Step);
            ADD_FAILURE() << "ran";
        } catch (const std::runtime_error& E) {
            EXPECT_STREQ(E.what(), "Step is not a positive number in TBlocks::Simulate()");
        }
        // No step may have been taken, so the refusal has to come before the loop.
        EXPECT_EQ(Blocks.TotalSteps, 0);
    }
}

// ---- Saves ----

class SafeSave : public ::testing::Test {
protected:
    TTempDir Dir;
    // SafeSaveFolderWritable is a replaceable function shared by the whole program. Its value is
    // kept here before a test puts its own in, and TearDown puts it back.
    std::function<bool(const fs::path&)> Previous = SafeSaveFolderWritable;
    void TearDown() override {
        SafeSaveFolderWritable = Previous;
        std::error_code Ec;
        // Some tests take write permission from the folder. It is given back here because the
        // removal in Dir's destructor, which runs after TearDown, needs it.
        fs::permissions(Dir.Path, fs::perms::owner_all, Ec);
    }
    static void Write(const fs::path& P, const std::string& Text) {
        std::ofstream(P, std::ios::binary) << Text;
    }
    // Counts the direct entries, links and folders included, but not what lies inside a subfolder.
    size_t Entries() const {
        return static_cast<size_t>(
            std::distance(fs::directory_iterator(Dir.Path), fs::directory_iterator()));
    }
};

TEST_F(SafeSave, ThroughASymbolicLinkTheTargetIsWrittenAndTheLinkKept) {
    fs::create_directories(Dir.Path / "real");
    const fs::path Target = Dir.Path / "real" / "supply.rpx";
    Write(Target, "old");
    fs::permissions(Target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const fs::path Link = Dir.Path / "link.rpx";
    // A relative link is resolved from the folder the link is in, not from the working directory,
    // and the save has to follow it the same way.
    fs::create_symlink("real/supply.rpx", Link);
    const fs::path Link2 = Dir.Path / "link2.rpx"; // a link to a link
    fs::create_symlink(Link, Link2);
    SaveFileSafely(Link2, "new content");
    EXPECT_TRUE(fs::is_symlink(Link));
    EXPECT_TRUE(fs::is_symlink(Link2));
    EXPECT_EQ(ReadAll(Target), "new content");
    // The replacement is a new file, so the mode set above must be carried over to it.
    EXPECT_EQ(fs::status(Target).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // "real" and the two links: a temporary file beside the link would make it four.
    EXPECT_EQ(Entries(), 3u);
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir.Path / "real"), fs::directory_iterator()),
              1);

    // A loop of links is refused with a reason, and nothing is written.
    fs::create_symlink(Dir.Path / "b.rpx", Dir.Path / "a.rpx");
    fs::create_symlink(Dir.Path / "a.rpx", Dir.Path / "b.rpx");
    EXPECT_THROW(SaveFileSafely(Dir.Path / "a.rpx", "x"), std::runtime_error);
}

TEST_F(SafeSave, AWritableFileInAFolderThatTakesNoNewFileIsSavedInPlace) {
    const fs::path P = Dir.Path / "supply.rpx";
    Write(P, std::string(5000, 'o'));
    // The inode number taken here tells later whether the file was rewritten or replaced by
    // another.
    struct stat Before {};
    ASSERT_EQ(::stat(P.c_str(), &Before), 0);
    // The superuser writes everywhere, so the folder check is acted out for it.
    SafeSaveFolderWritable = [&](const fs::path& F) { return F != Dir.Path; };
    SaveFileSafely(P, "shorter");
    // The old text of 5000 bytes is longer than the new one, so this also shows that the rest was
    // cut off.
    EXPECT_EQ(ReadAll(P), "shorter");
    struct stat After {};
    ASSERT_EQ(::stat(P.c_str(), &After), 0);
    EXPECT_EQ(After.st_ino, Before.st_ino); // the same file, written in place
    EXPECT_EQ(Entries(), 1u);
    // A new file cannot be made there, and says why. Permissions do not hold the superuser
    // back, so the saves run in a child process, under an unprivileged user when needed.
    SafeSaveFolderWritable = Previous;
    constexpr uid_t Nobody = 65534;
    const bool Root = ::geteuid() == 0;
    if (Root) {
        // The child gives up its superuser rights, so the file has to belong to the user it
        // becomes, or it could not write it in place.
        ASSERT_EQ(::chown(P.c_str(), Nobody, Nobody), 0);
    }
    // Everyone may list and enter the folder, nobody may create files in it.
    fs::permissions(Dir.Path, fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    // Test assertions made in the child would not reach this process, so the child reports the
    // step that failed as its exit status. Saved is 0.
    enum { Saved, NoUser, InPlaceFailed, InPlaceWrong, NewFileMade, NoReason };
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        // The group has to change first, because after setuid the process no longer has the right
        // to change it.
        if (Root && (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)) ::_exit(NoUser);
        try {
            SaveFileSafely(P, "again");
        } catch (const std::exception&) {
            ::_exit(InPlaceFailed);
        }
        if (ReadAll(P) != "again") ::_exit(InPlaceWrong);
        // _exit is used on every way out of the child: a normal exit could flush buffers copied
        // from the parent or run cleanup that belongs to the parent.
        try {
            SaveFileSafely(Dir.Path / "new.rpx", "x");
            ::_exit(NewFileMade);
        } catch (const std::runtime_error& E) {
            if (std::string(E.what()).find("Permission denied") == std::string::npos)
                ::_exit(NoReason);
        }
        ::_exit(Saved);
    }
    int Status = 0;
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    // Tells a child that exited from one killed by a signal, whose exit status would mean nothing.
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), Saved);
    EXPECT_EQ(ReadAll(P), "again");
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(SafeSave, TheOwnerOfAReplacedFileIsKept) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the superuser can make a file owned by another user";
    const fs::path P = Dir.Path / "supply.rpx";
    Write(P, "old");
    // Plain numbers are enough here, since the system does not ask for an account behind them.
    ASSERT_EQ(::chown(P.c_str(), 4321, 4322), 0);
    ::chmod(P.c_str(), 0664);
    SaveFileSafely(P, "new");
    struct stat After {};
    ASSERT_EQ(::stat(P.c_str(), &After), 0);
    EXPECT_EQ(After.st_uid, 4321u);
    EXPECT_EQ(After.st_gid, 4322u);
    // The mask drops the file type, which st_mode holds along with the permission bits.
    EXPECT_EQ(After.st_mode & 07777, 0664u);
    EXPECT_EQ(ReadAll(P), "new");
}

// A temporary file named by adding to the target's name would be too long for the system at these
// lengths, so the save must choose its name in another way.
TEST_F(SafeSave, NamesAtTheFileSystemLimitWork) {
    const long Max = ::pathconf(Dir.Path.c_str(), _PC_NAME_MAX);
    ASSERT_GT(Max, 8);
    for (const long Length : {Max, Max - 1, Max - 20, 1L}) {
        SCOPED_TRACE(Length);
        const size_t N = static_cast<size_t>(Length);
        // With a limit of 255 this gives 251 letters and ".rpx". A length of 1 leaves no room for
        // the extension.
        const std::string Name = N >= 4 ? std::string(N - 4, 'n') + ".rpx" : std::string(N, 'n');
        const fs::path P = Dir.Path / Name;
        SaveFileSafely(P, "first");
        SaveFileSafely(P, "second"); // replacing needs the temporary file too
        EXPECT_EQ(ReadAll(P), "second");
        fs::remove(P);
        EXPECT_EQ(Entries(), 0u);
    }
}

// A save in place that cannot get the space it needs leaves the old bytes as they were. A
// file-size limit acts out the full disk: the save runs in a child process that lowers the
// limit and ignores SIGXFSZ, so the failing call returns EFBIG instead of ending the process;
// the superuser's child runs as an unprivileged user, so the folder takes no temporary file.
TEST_F(SafeSave, AnInPlaceSaveBeyondTheFileSizeLimitLeavesTheOldFileWhole) {
    // The cases sit on both sides of this number: 8193 bytes must fail and leave the old 5000,
    // while exactly 8192 must go through.
    constexpr rlim_t Limit = 8192;
    struct TCase {
        const char* Name;
        size_t Old, New;
        bool Fits;
    };
    const TCase Cases[] = {
        {"grows far past the limit", 5000, 20000, false},
        {"grows one byte past the limit", 5000, Limit + 1, false},
        {"grows to the limit", 5000, Limit, true},
        {"shrinks", 5000, 100, true},
    };
    constexpr uid_t Nobody = 65534;
    const bool Root = ::geteuid() == 0;
    const fs::path P = Dir.Path / "supply.rpx";
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // The pass before closed the folder, and the file may have to be created in it, so it is
        // opened again first.
        fs::permissions(Dir.Path, fs::perms::owner_all);
        const std::string Old(C.Old, 'o'), New(C.New, 'n');
        Write(P, Old);
        if (Root) {
            ASSERT_EQ(::chown(P.c_str(), Nobody, Nobody), 0);
        }
        // Without write permission on the folder no temporary file can be made, which sends the
        // save down the in-place path.
        fs::permissions(Dir.Path, fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
        struct stat Before {};
        ASSERT_EQ(::stat(P.c_str(), &Before), 0);
        // Starting at 10 keeps these results apart from 0 and 1, the usual statuses of a process
        // that ends some other way.
        enum { Saved = 10, TooLarge, NoUser, NoLimit, OtherReason };
        const pid_t Child = ::fork();
        ASSERT_GE(Child, 0);
        if (Child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            if (Root && (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)) ::_exit(NoUser);
            // Soft and hard limit are lowered together, and only in the child, so the parent can
            // still write larger files.
            const rlimit Lower{Limit, Limit};
            if (::setrlimit(RLIMIT_FSIZE, &Lower) != 0) ::_exit(NoLimit);
            try {
                SaveFileSafely(P, New);
            } catch (const std::runtime_error& E) {
                ::_exit(std::string(E.what()) == "Unable to save " + P.string() + ": File too large"
                            ? TooLarge
                            : OtherReason);
            }
            ::_exit(Saved);
        }
        int Status = 0;
        ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
        ASSERT_TRUE(WIFEXITED(Status));
        EXPECT_EQ(WEXITSTATUS(Status), C.Fits ? Saved : TooLarge);
        // A save that fails must be seen to fail before the first old byte is overwritten or cut
        // off, so the old text is compared whole.
        EXPECT_EQ(ReadAll(P), C.Fits ? New : Old);
        struct stat After {};
        ASSERT_EQ(::stat(P.c_str(), &After), 0);
        EXPECT_EQ(After.st_ino, Before.st_ino); // saved in place, not replaced
        EXPECT_EQ(Entries(), 1u);
    }
}

// The same with a real full disk: a small memory file system, where the superuser may mount one.
TEST_F(SafeSave, AnInPlaceSaveOnAFullDiskLeavesTheOldFileWhole) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser mounts a file system";
    const fs::path Disk = Dir.Path / "disk";
    fs::create_directories(Disk);
    if (::mount("tmpfs", Disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no memory file system can be mounted here";
    // Unmounts when the test body ends, on any way out, and so before the fixture deletes the
    // folder around it. MNT_DETACH lets go of the mount even if a file in it is still open.
    struct TUnmount {
        fs::path Disk;
        ~TUnmount() { ::umount2(Disk.c_str(), MNT_DETACH); }
    } Unmount{Disk};
    const fs::path P = Disk / "supply.rpx";
    // In blocks of 4096 bytes the old text takes two and the new one five, so the save needs three
    // more blocks than it has.
    const std::string Old(5000, 'o'), New(20000, 'n');
    Write(P, Old);
    // Every free block goes to another file.
    const fs::path Filler = Disk / "filler";
    {
        const int Fd = ::open(Filler.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(Fd, 0);
        const std::string Block(4096, 'f');
        // Writes until the system reports that nothing more fits, which is the expected way out of
        // the loop.
        while (::write(Fd, Block.data(), Block.size()) > 0) {
        }
        ::close(Fd);
    }
    // The superuser may write to this folder, so the check is answered with no for it to force the
    // in-place path.
    SafeSaveFolderWritable = [&](const fs::path& F) { return F != Disk; };
    try {
        SaveFileSafely(P, New);
        ADD_FAILURE() << "saved on a full disk";
    } catch (const std::runtime_error& E) {
        EXPECT_EQ(std::string(E.what()),
                  "Unable to save " + P.string() + ": No space left on device");
    }
    EXPECT_EQ(ReadAll(P), Old);
    // Space reserved for the failed save must not show up as a longer file.
    EXPECT_EQ(fs::file_size(P), Old.size());
    // With the space back the same save goes through, still in place.
    fs::remove(Filler);
    // The folder check still says no, so this shows the in-place path growing a file when there is
    // room.
    SaveFileSafely(P, New);
    EXPECT_EQ(ReadAll(P), New);
}

// Neither the rename nor the in-place path writes over a device, a named pipe or a folder, be
// it named directly or through a link.
TEST_F(SafeSave, ATargetThatIsNotARegularFileIsRefusedAndLeftAsItIs) {
    // Make returns false when the system does not let this user create that kind of target.
    struct TCase {
        const char* Name;
        fs::file_type Type;
        std::function<bool(const fs::path&)> Make;
    };
    const TCase Cases[] = {
        {"a named pipe", fs::file_type::fifo,
         [](const fs::path& P) { return ::mkfifo(P.c_str(), 0666) == 0; }},
        {"a folder", fs::file_type::directory,
         [](const fs::path& P) { return fs::create_directory(P); }},
        // The superuser's own null device, never the system's.
        {"a device", fs::file_type::character,
         [](const fs::path& P) {
             return ::mknod(P.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
         }},
    };
    int Made = 0;
    for (const TCase& C : Cases) {
        // Made counts only the targets that were created, so it numbers them without gaps and
        // gives the expected count of entries at the end.
        const fs::path Target = Dir.Path / (std::string("target-") + std::to_string(Made));
        if (!C.Make(Target)) continue; // a device needs the superuser
        ++Made;
        const fs::path Link = Target.string() + ".link";
        fs::create_symlink(Target, Link);
        for (const bool InPlace : {false, true}) {
            // Answers for both paths in turn: a writable folder leads to the rename, one that is
            // not leads to writing in place.
            SafeSaveFolderWritable = [&](const fs::path&) { return !InPlace; };
            for (const fs::path& P : {Target, Link}) {
                SCOPED_TRACE(std::string(C.Name) + (InPlace ? ", in place, " : ", renamed, ") +
                             P.filename().string());
                try {
                    SaveFileSafely(P, "new content");
                    ADD_FAILURE() << "saved";
                } catch (const std::runtime_error& E) {
                    // The path in the message is the one passed in, so through a link it names the
                    // link.
                    EXPECT_EQ(std::string(E.what()),
                              "Unable to save " + P.string() + ": not a regular file");
                }
                EXPECT_EQ(fs::symlink_status(Target).type(), C.Type);
                EXPECT_TRUE(fs::is_symlink(Link));
            }
        }
    }
    // A pipe and a folder can be made by any user; only the device may be left out.
    EXPECT_GE(Made, 2);
    // One target and one link for each, so no refused save has left a temporary file.
    EXPECT_EQ(Entries(), 2u * static_cast<size_t>(Made));
}

} // namespace
