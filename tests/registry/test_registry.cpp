#include "uRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Points the store at a fresh temporary folder; the real user settings are never touched.
class RegistryTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Dir.path());
    }
    // The screen every store of these tests is made for.
    static std::pair<int, int> Screen() { return {1920, 1080}; }
    static QSettings Raw() {
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Corvane", "RPLX2");
    }
};

TEST_F(RegistryTest, EmptyStoreGivesTheDefaults) {
    TOptions O(Screen);
    EXPECT_EQ(O.Accuracy(), 1);
    EXPECT_TRUE(O.AllowWarnings());
    EXPECT_FALSE(O.AutoSimulate());
    EXPECT_FALSE(O.AutoTableWidth());
    EXPECT_TRUE(O.DualAxis());
    EXPECT_EQ(O.SimulationFrequency(), 60);
    EXPECT_EQ(O.RectifierLeak(), 6);
    EXPECT_FALSE(O.SoftStart());
    EXPECT_EQ(O.SimulationTime(), 1000);
    EXPECT_EQ(O.SimulationSkip(), 0);
    EXPECT_EQ(O.TableWidth(), 100);
    EXPECT_EQ(O.ScreenLeft(), 240);
    EXPECT_EQ(O.ScreenTop(), 135);
    EXPECT_EQ(O.ScreenWidth(), 1440);
    EXPECT_EQ(O.ScreenHeight(), 810);
    EXPECT_EQ(O.ScreenState(), 0);
    EXPECT_FALSE(O.WindowMax());
    EXPECT_FALSE(O.WizardRun());
    EXPECT_EQ(O.SrcVPri(), 240);
    EXPECT_EQ(O.SrcVSec(), 333);
    EXPECT_EQ(O.SrcRPri(), 5);
    EXPECT_EQ(O.SrcRSec(), 25);
    EXPECT_EQ(O.OLVCRMSV(), 10);
    EXPECT_EQ(O.OLVCRMSA(), 1);
    EXPECT_EQ(O.OLVCReg(), 5);
    EXPECT_TRUE(O.RecentFiles().isEmpty());
}

TEST_F(RegistryTest, ValuesRoundTripAndAreNotCached) {
    TOptions A(Screen), B(Screen);
    A.SetSimulationFrequency(400);
    A.SetSoftStart(true);
    A.SetSrcVSec(1.0 / 3);
    A.SetOLVCReg(-0.0);
    EXPECT_EQ(B.SimulationFrequency(), 400); // a second object sees the write at once
    EXPECT_TRUE(B.SoftStart());
    EXPECT_EQ(B.SrcVSec(), 1.0 / 3);
    EXPECT_TRUE(std::signbit(B.OLVCReg()));
    // Reals are eight raw little-endian bytes.
    const QByteArray Bytes = Raw().value("SrcVSec").toByteArray();
    ASSERT_EQ(Bytes.size(), 8);
    const double Third = 1.0 / 3;
    uint64_t Bits;
    std::memcpy(&Bits, &Third, 8);
    EXPECT_EQ(static_cast<uint8_t>(Bytes[0]), Bits & 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(Bytes[7]), Bits >> 56);
}

// Each write rewrites the whole file, so setting the value the store holds already writes
// nothing; any other value is written at once, whatever kind it has.
TEST_F(RegistryTest, SettingTheValueHeldAlreadyLeavesTheFileAlone) {
    TOptions O(Screen);
    O.SetAccuracy(2);
    O.SetSoftStart(true);
    O.SetSrcVSec(1.0 / 3);
    O.AddRecentFile("/d/a.rpx");
    const std::string File = Raw().fileName().toStdString();
    const auto Identity = [&] {
        struct stat Info {};
        EXPECT_EQ(::stat(File.c_str(), &Info), 0);
        return std::pair{Info.st_ino, Info.st_mtim.tv_nsec};
    };
    const auto Before = Identity();
    O.SetAccuracy(2);
    O.SetSoftStart(true);
    O.SetSrcVSec(1.0 / 3);
    EXPECT_EQ(Identity(), Before);
    struct TChange {
        const char* Name;
        std::function<void()> Set;
        std::function<bool()> Seen;
    };
    const TChange Changes[] = {
        {"an integer", [&] { O.SetAccuracy(0); }, [&] { return O.Accuracy() == 0; }},
        {"a flag", [&] { O.SetSoftStart(false); }, [&] { return !O.SoftStart(); }},
        {"a real", [&] { O.SetSrcVSec(1.0 / 3 + 1e-16); }, [&] { return O.SrcVSec() != 1.0 / 3; }},
        {"a text", [&] { O.WriteText("RecentFile0", "/d/b.rpx"); },
         [&] { return O.RecentFiles().value(0) == "/d/b.rpx"; }},
    };
    for (const TChange& C : Changes) {
        SCOPED_TRACE(C.Name);
        const auto Old = Identity();
        C.Set();
        EXPECT_NE(Identity(), Old);
        EXPECT_TRUE(C.Seen());
        TOptions Other(Screen);
        EXPECT_EQ(Other.Accuracy(), O.Accuracy());
    }
}

TEST_F(RegistryTest, WrongKindsAndBadDataGiveTheDefault) {
    {
        QSettings S = Raw();
        S.setValue("SrcVPri", QByteArray(9, '\x01'));     // longer than 8 bytes
        S.setValue("SrcRPri", QByteArray(4, '\x01'));     // shorter than 8 bytes
        S.setValue("SrcRSec", QString("25.5"));           // text where a real belongs
        S.setValue("RectifierLeak", QString("seven"));    // not a number
        S.setValue("Accuracy", QByteArray(8, '\0'));      // a real where an integer belongs
        S.setValue("TableWidth", QString("99999999999")); // too large for 32 bits
        S.setValue("AutoSimulate", 5);                    // any non-zero is true
        S.setValue("DualAxis", 0);
    }
    TOptions O(Screen);
    EXPECT_EQ(O.SrcVPri(), 240);
    EXPECT_EQ(O.SrcRPri(), 5);
    EXPECT_EQ(O.SrcRSec(), 25);
    EXPECT_EQ(O.RectifierLeak(), 6);
    EXPECT_EQ(O.Accuracy(), 1);
    EXPECT_EQ(O.TableWidth(), 100);
    EXPECT_TRUE(O.AutoSimulate());
    EXPECT_FALSE(O.DualAxis());
}

TEST_F(RegistryTest, RecentFilesKeepEightNewestFirstWithoutDuplicates) {
    TOptions O(Screen);
    for (int i = 1; i <= 9; ++i)
        O.AddRecentFile(QString("/d/f%1.rpx").arg(i));
    QStringList L = O.RecentFiles();
    ASSERT_EQ(L.size(), 8);
    EXPECT_EQ(L.front(), "/d/f9.rpx");
    EXPECT_EQ(L.back(), "/d/f2.rpx"); // the oldest fell off
    O.AddRecentFile("/D/F5.RPX");     // listed already in other letter case
    L = O.RecentFiles();
    ASSERT_EQ(L.size(), 8);
    EXPECT_EQ(L.front(), "/D/F5.RPX");
    EXPECT_EQ(L.filter("f5", Qt::CaseInsensitive).size(), 1);
}

TEST_F(RegistryTest, ShortRecentListsBlankTheRemainingSlots) {
    {
        QSettings S = Raw();
        for (int i = 0; i < 8; ++i)
            S.setValue(QString("RecentFile%1").arg(i), QString("/old%1").arg(i));
    }
    TOptions O(Screen);
    O.AddRecentFile("/old0"); // moves to the front, list stays 8
    {
        QSettings S = Raw();
        for (int i = 0; i < 8; ++i)
            S.remove(QString("RecentFile%1").arg(i));
    }
    for (const char* F : {"/a", "/b", "/c"})
        O.AddRecentFile(F);
    EXPECT_EQ(O.RecentFiles(), (QStringList{"/c", "/b", "/a"}));
    for (int i = 3; i < 8; ++i) {
        const QVariant V = Raw().value(QString("RecentFile%1").arg(i));
        EXPECT_TRUE(V.isValid());
        EXPECT_EQ(V.toString(), "");
    }
    // A gap stops the reading: entries after an empty one are not listed.
    Raw().setValue("RecentFile1", "");
    EXPECT_EQ(O.RecentFiles(), (QStringList{"/c"}));
}

TEST_F(RegistryTest, UnwritableStoreRaisesNamingTheValue) {
    // A folder where the settings file belongs cannot be written, whatever the user's rights.
    ASSERT_TRUE(QDir(Dir.path()).mkpath("Corvane/RPLX2.conf"));
    TOptions O(Screen);
    try {
        O.SetAccuracy(0);
        FAIL();
    } catch (const std::runtime_error& E) {
        EXPECT_NE(std::string(E.what()).find("Accuracy"), std::string::npos);
    }
    EXPECT_EQ(O.Accuracy(), 1);
}

// A value the program cannot work with reads as its default, as a missing one does.
TEST_F(RegistryTest, OutOfRangeValuesGiveTheDefault) {
    struct Case {
        const char* Name;
        QVariant Stored;
        std::function<double(const TOptions&)> Get;
        double Default;
    };
    const auto Real = [](double D) {
        uint64_t Bits;
        std::memcpy(&Bits, &D, 8);
        QByteArray B(8, '\0');
        for (int i = 0; i < 8; ++i)
            B[i] = static_cast<char>((Bits >> (8 * i)) & 0xFF);
        return QVariant(B);
    };
    const Case Cases[] = {
        {"SimulationFrequency", 0, [](const TOptions& O) { return O.SimulationFrequency(); }, 60},
        {"SimulationFrequency", 55, [](const TOptions& O) { return O.SimulationFrequency(); }, 60},
        {"SimulationFrequency", -50, [](const TOptions& O) { return O.SimulationFrequency(); }, 60},
        {"Accuracy", 3, [](const TOptions& O) { return O.Accuracy(); }, 1},
        {"Accuracy", -1, [](const TOptions& O) { return O.Accuracy(); }, 1},
        {"TableWidth", -40, [](const TOptions& O) { return O.TableWidth(); }, 100},
        {"TableWidth", QString("nan"), [](const TOptions& O) { return O.TableWidth(); }, 100},
        {"TableWidth", 2000000, [](const TOptions& O) { return O.TableWidth(); }, 100},
        {"SimulationTime", 0, [](const TOptions& O) { return O.SimulationTime(); }, 1000},
        {"SimulationTime", 40000, [](const TOptions& O) { return O.SimulationTime(); }, 1000},
        {"SimulationSkip", -1, [](const TOptions& O) { return O.SimulationSkip(); }, 0},
        {"SimulationSkip", 1001, [](const TOptions& O) { return O.SimulationSkip(); }, 0},
        {"ScreenState", 7, [](const TOptions& O) { return O.ScreenState(); }, 0},
        {"ScreenWidth", 0, [](const TOptions& O) { return O.ScreenWidth(); }, 1440},
        {"ScreenHeight", -10, [](const TOptions& O) { return O.ScreenHeight(); }, 810},
        {"SrcVPri", Real(std::nan("")), [](const TOptions& O) { return O.SrcVPri(); }, 240},
        {"SrcVSec", Real(0), [](const TOptions& O) { return O.SrcVSec(); }, 333},
        {"SrcRPri", Real(-5), [](const TOptions& O) { return O.SrcRPri(); }, 5},
        {"SrcRSec", Real(HUGE_VAL), [](const TOptions& O) { return O.SrcRSec(); }, 25},
        {"OLVCRMSV", Real(-HUGE_VAL), [](const TOptions& O) { return O.OLVCRMSV(); }, 10},
        {"OLVCRMSA", Real(0), [](const TOptions& O) { return O.OLVCRMSA(); }, 1},
        {"OLVCReg", Real(-1), [](const TOptions& O) { return O.OLVCReg(); }, 5},
    };
    TOptions O(Screen);
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::string(C.Name) + " = " + C.Stored.toString().toStdString());
        Raw().setValue(C.Name, C.Stored);
        EXPECT_EQ(C.Get(O), C.Default);
    }
    // Legal values at the ends of the ranges are kept.
    O.SetSimulationFrequency(400);
    O.SetAccuracy(2);
    O.SetTableWidth(0);
    O.SetSimulationTime(30000);
    O.SetSimulationSkip(1000);
    O.SetScreenLeft(-300); // placement is the window's to mend
    EXPECT_EQ(O.SimulationFrequency(), 400);
    EXPECT_EQ(O.Accuracy(), 2);
    EXPECT_EQ(O.TableWidth(), 0);
    EXPECT_EQ(O.SimulationTime(), 30000);
    EXPECT_EQ(O.SimulationSkip(), 1000);
    EXPECT_EQ(O.ScreenLeft(), -300);
}

TEST_F(RegistryTest, AnInstalledHandlerTakesFailedWritesInsteadOfARaise) {
    ASSERT_TRUE(QDir(Dir.path()).mkpath("Corvane/RPLX2.conf"));
    std::vector<std::string> Failed;
    TOptions O(Screen);
    O.WriteFailed = [&](const std::string& M) { Failed.push_back(M); };
    EXPECT_NO_THROW(O.SetSimulationFrequency(50));
    EXPECT_NO_THROW(O.AddRecentFile("/d/a.rpx"));
    ASSERT_GE(Failed.size(), 2u);
    EXPECT_EQ(Failed[0], "Unable to write the setting SimulationFrequency");
    EXPECT_EQ(Failed[1], "Unable to write the setting RecentFile0");
}

// What a designer start and a few changes see of a store whose file is not a regular file.
struct TSeen {
    int32_t Accuracy = -1;
    QStringList Recent;
    std::vector<std::string> Failed;
};

// Runs a start's reads and two writes on another thread. When they wait on a named pipe, the
// pipe is opened for writing and closed until they end, so the test reports instead of hanging.
TSeen StartAndChange(const std::filesystem::path& Pipe, bool& Waited) {
    auto Run = std::async(std::launch::async, [] {
        TSeen Seen;
        TOptions O;
        O.WriteFailed = [&](const std::string& M) { Seen.Failed.push_back(M); };
        Seen.Accuracy = O.Accuracy();
        Seen.Recent = O.RecentFiles();
        O.SetAccuracy(2);
        O.AddRecentFile("/d/a.rpx");
        return Seen;
    });
    Waited = Run.wait_for(std::chrono::seconds(5)) != std::future_status::ready;
    while (Run.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        if (const int Fd = ::open(Pipe.c_str(), O_WRONLY | O_NONBLOCK); Fd >= 0) ::close(Fd);
    return Run.get();
}

// A named pipe would keep the start waiting for ever, and a save renamed over a device node
// would replace it: such a store is neither opened nor written, it reads as empty, and every
// write reports the usual failure, which the designer shows once.
TEST_F(RegistryTest, AStoreFileThatIsNotARegularFileIsNeitherOpenedNorReplaced) {
    namespace fs = std::filesystem;
    const fs::path Root = Dir.path().toStdString();
    const fs::path Conf = Root / "Corvane" / "RPLX2.conf";
    const fs::path Pipe = Root / "pipe";
    ASSERT_EQ(::mkfifo(Pipe.c_str(), 0600), 0);
    // The store's file is named without opening it, as the system information shows it.
    EXPECT_EQ(TOptions::StoreFileName(), Raw().fileName());
    EXPECT_EQ(TOptions::StoreFileName().toStdString(), Conf.string());
    struct TCase {
        const char* Name;
        fs::path Target; // made before the case; the store file is it or a link to it
        bool Link;
        fs::file_type Type;
    };
    std::vector<TCase> Cases = {
        {"a named pipe", Pipe, false, fs::file_type::fifo},
        {"a link to a named pipe", Pipe, true, fs::file_type::fifo},
    };
    // The superuser's own null device, never the system's.
    if (::mknod((Root / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0)
        Cases.push_back({"a link to a device", Root / "null", true, fs::file_type::character});
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        fs::create_directories(Conf.parent_path());
        if (C.Link)
            fs::create_symlink(C.Target, Conf);
        else
            fs::rename(C.Target, Conf);
        bool Waited = false;
        const TSeen Seen = StartAndChange(C.Link ? C.Target : Conf, Waited);
        EXPECT_FALSE(Waited) << "the store waited on the pipe";
        EXPECT_EQ(Seen.Accuracy, 1);
        EXPECT_TRUE(Seen.Recent.isEmpty());
        EXPECT_EQ(Seen.Failed,
                  (std::vector<std::string>{"Unable to write the setting Accuracy",
                                            "Unable to write the setting RecentFile0"}));
        EXPECT_EQ(fs::symlink_status(Conf).type(), C.Link ? fs::file_type::symlink : C.Type);
        if (C.Link) {
            EXPECT_EQ(fs::symlink_status(C.Target).type(), C.Type);
        }
        if (C.Link)
            fs::remove(Conf);
        else
            fs::rename(Conf, C.Target);
        // Nothing was left beside the store file either.
        EXPECT_TRUE(fs::is_empty(Conf.parent_path()));
    }
}

// Every getter reads the store, but the file is parsed only when it changed: a store grown to
// 200,000 keys costs one parse at start, not one per value.
TEST_F(RegistryTest, ALargeStoreIsParsedOnceNotOncePerValue) {
    ASSERT_TRUE(QDir(Dir.path()).mkpath("Corvane"));
    {
        QFile F(Dir.path() + "/Corvane/RPLX2.conf");
        ASSERT_TRUE(F.open(QFile::WriteOnly));
        QByteArray Text = "[General]\nAccuracy=2\nSimulationTime=1000\nSoftStart=0\n";
        for (int i = 0; i < 200000; ++i)
            Text += "Unused" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\n";
        ASSERT_EQ(F.write(Text), Text.size());
    }
    using Clock = std::chrono::steady_clock;
    const auto T0 = Clock::now();
    TOptions O(Screen);
    EXPECT_EQ(O.Accuracy(), 2);
    const auto T1 = Clock::now();
    // The reads of a designer start.
    int32_t Sum = 0;
    for (int i = 0; i < 4; ++i)
        Sum += O.SimulationTime() + O.SimulationSkip() + O.TableWidth() + O.ScreenWidth() +
               O.ScreenHeight() + O.ScreenState() + O.SimulationFrequency() + O.RectifierLeak();
    EXPECT_EQ(O.RecentFiles().size(), 0);
    // A start sets the options it has just read.
    O.SetAccuracy(O.Accuracy());
    O.SetSimulationTime(O.SimulationTime());
    O.SetSoftStart(O.SoftStart());
    const auto T2 = Clock::now();
    EXPECT_EQ(Sum, 4 * (1000 + 0 + 100 + 1440 + 810 + 0 + 60 + 6));
    // Thirty-odd further reads cost less than the first one, which parsed the file.
    EXPECT_LT(T2 - T1, T1 - T0);
    // A change elsewhere is still seen by the next read.
    Raw().setValue("Accuracy", 0);
    EXPECT_EQ(O.Accuracy(), 0);
}

} // namespace
