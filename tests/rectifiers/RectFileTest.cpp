// Reading and writing single .rect files.
#include "RectTestSupport.h"
#include "uRectFile.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <locale>
#include <stdexcept>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Counts CR LF pairs, not bare line feeds, so an error line that ends in "\n" alone is not
// counted. The search resumes two characters on, past the pair just found.
int CountLines(const std::string& Text) {
    int Lines = 0;
    for (size_t Pos = Text.find("\r\n"); Pos != std::string::npos; Pos = Text.find("\r\n", Pos + 2))
        ++Lines;
    return Lines;
}

// Loads Text as a file of the folder into a fresh entry.
struct TLoaded {
    TXMLRectEntry Entry;
    // Starts as "stale text", so a load that appends to the string or leaves it untouched shows up
    // in the tests.
    std::string Errors;
    bool Ok;
    std::string Path;
};
// Each call writes the same part.rect again, so one folder serves a whole table of cases and the
// last text written is the one read.
TLoaded Load(const TTempFolder& Folder, const std::string& Text) {
    TLoaded L{TXMLRectEntry("{undefined}"), "stale text", false, ""};
    L.Path = Folder.Write("part.rect", Text).string();
    L.Entry.FileName = L.Path;
    L.Ok = LoadFromFile(L.Entry, L.Errors);
    return L;
}

// Each text must be refused with an error and without a message box. Exact holds the whole error
// text where the wording is fixed; where it is empty, the error must be one line that names the
// file and contains the words of Mention.
TEST(RectFileLoad, RefusedFiles) {
    struct TCase {
        const char* Label;
        std::string Text;
        std::string Exact;                // whole error text, when the wording is fixed
        std::vector<std::string> Mention; // otherwise: one line naming the file and these
    };
    // The two "too large to write back" values are finite as doubles, but a save writes 15
    // significant digits: 1.7976931348623157e308 becomes 1.79769313486232e308, which is above the
    // largest double and could not be read again.
    const TCase Cases[] = {
        {"newer version",
         TRectDoc().Set("version", "212").Text(),
         "D1 compatibility error: File version of 212 is newer than program version of 211\r\n",
         {}},
        {"type in lower case",
         TRectDoc().Set("type", "ss").Text(),
         "D1 error: Rectifier type is not SS or VT\r\n",
         {}},
        {"newer version and unknown type",
         TRectDoc().Set("version", "300").Set("type", "XX").Text(),
         "D1 compatibility error: File version of 300 is newer than program version of 211\r\n"
         "D1 error: Rectifier type is not SS or VT\r\n",
         {}},
        {"not well-formed", "<?xml version=\"1.0\"?><rectifier><name>D1</rectifier>", "", {"XML"}},
        {"empty file", "", "", {"XML"}},
        {"other root", "<rect><name>D1</name></rect>", "", {"rectifier"}},
        {"missing element", TRectDoc().Remove("vpiv").Text(), "", {"vpiv"}},
        {"missing name", TRectDoc().Remove("name").Text(), "", {"name"}},
        {"missing date", TRectDoc().Remove("creationdate").Text(), "", {"creationdate"}},
        {"element without text", TRectDoc().Set("vlaw", "").Text(), "", {"vlaw"}},
        {"blank number", TRectDoc().Set("ipkr", "   ").Text(), "", {"ipkr"}},
        {"unreadable number", TRectDoc().Set("dres", "0.04x").Text(), "", {"dres", "0.04x"}},
        {"comma decimal", TRectDoc().Set("vfac", "9,353").Text(), "", {"vfac", "9,353"}},
        {"comma in exponent", TRectDoc().Set("vpiv", "1e3,0").Text(), "", {"vpiv"}},
        {"two numbers", TRectDoc().Set("ipks", "30 40").Text(), "", {"ipks"}},
        {"number too large", TRectDoc().Set("vpiv", "1e999").Text(), "", {"vpiv"}},
        {"number too large to write back",
         TRectDoc().Set("vpiv", "1.7976931348623157e308").Text(),
         "",
         {"vpiv"}},
        {"negative number too large to write back",
         TRectDoc().Set("ipkr", "-1.797693134862316e308").Text(),
         "",
         {"ipkr"}},
        {"unreadable version", TRectDoc().Set("version", "2.11").Text(), "", {"version"}},
        {"version out of range", TRectDoc().Set("version", "99999999999").Text(), "", {"version"}},
        {"zero vfac", TRectDoc().Set("vfac", "0").Text(), "", {"vfac"}},
        {"negative vlaw", TRectDoc().Set("vlaw", "-1.5").Text(), "", {"vlaw"}},
        {"zero ipks", TRectDoc().Set("ipks", "0").Text(), "", {"ipks"}},
        // A negative rating gave warnings such as "PIV of -100.00 has been exceeded".
        {"negative vpiv", TRectDoc().Set("vpiv", "-100").Text(), "", {"vpiv", "-100"}},
        {"negative dres", TRectDoc().Set("dres", " -0.5 ").Text(), "", {"dres", "-0.5"}},
        {"tiny negative vpiv", TRectDoc().Set("vpiv", "-4.9e-324").Text(), "", {"vpiv"}},
        {"infinite vpiv", TRectDoc().Set("vpiv", "inf").Text(), "", {"vpiv", "finite"}},
        {"NaN ipkr", TRectDoc().Set("ipkr", "nan").Text(), "", {"ipkr", "finite"}},
        {"NaN vfac", TRectDoc().Set("vfac", "NaN").Text(), "", {"vfac", "finite"}},
    };
    TTempFolder Folder;
    // One recorder covers the whole table, so the check after the loop catches a box shown by any
    // of the cases.
    TBoxRecorder User;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Label);
        const TLoaded L = Load(Folder, C.Text);
        EXPECT_FALSE(L.Ok);
        if (!C.Exact.empty()) {
            EXPECT_EQ(L.Errors, C.Exact);
            continue;
        }
        EXPECT_EQ(CountLines(L.Errors), 1) << L.Errors;
        // Together with the count of one, this proves that the pair ends the text and that nothing
        // follows it.
        EXPECT_TRUE(L.Errors.ends_with("\r\n")) << L.Errors;
        EXPECT_NE(L.Errors.find(L.Path), std::string::npos) << L.Errors;
        for (const std::string& Word : C.Mention)
            EXPECT_NE(L.Errors.find(Word), std::string::npos) << Word << " in " << L.Errors;
    }
    EXPECT_TRUE(User.Boxes.empty());
}

// A path that exists but is no regular file gets the fixed text "is not a file". The absent file
// is only checked here for one line that names it; its reason is checked in the next test.
TEST(RectFileLoad, PathThatIsNoFileGivesOneLine) {
    TTempFolder Folder;
    fs::create_directory(Folder.Path / "folder.rect");
    // The link leads to a folder, so the type must be judged after following it, with the same
    // result as for the folder itself.
    fs::create_symlink(Folder.Path / "folder.rect", Folder.Path / "link.rect");
    std::vector<std::string> Names = {"absent.rect", "folder.rect", "link.rect"};
#ifndef _WIN32
    // A named pipe nobody writes to must be refused at once, not waited on.
    ASSERT_EQ(mkfifo((Folder.Path / "pipe.rect").c_str(), 0600), 0);
    Names.push_back("pipe.rect");
#endif
    for (const std::string& Name : Names) {
        SCOPED_TRACE(Name);
        TXMLRectEntry E;
        E.FileName = (Folder.Path / Name).string();
        // The old text must be replaced: if the load appended to it, the exact comparison below
        // would fail.
        std::string Errors = "stale";
        EXPECT_FALSE(LoadFromFile(E, Errors));
        EXPECT_EQ(CountLines(Errors), 1) << Errors;
        EXPECT_NE(Errors.find(E.FileName), std::string::npos) << Errors;
        if (Name != "absent.rect") {
            EXPECT_EQ(Errors, "Error in " + E.FileName + ": is not a file\r\n");
        }
    }
}

// The system's reason is given, not the XML reader's "File was not found" for every file it
// cannot open.
TEST(RectFileLoad, AFileThatCannotBeOpenedSaysWhy) {
    TTempFolder Folder;
    const fs::path Loop = Folder.Path / "loop.rect";
    // A link to itself can never be resolved, so opening it fails for every user, root included.
    fs::create_symlink(Loop, Loop);
    const fs::path Locked = Folder.Path / "locked.rect";
    // The unnamed stream is closed at the end of this statement, so the contents are on disk
    // before the permissions are taken away.
    std::ofstream(Locked) << "<rectifier/>";
    fs::permissions(Locked, fs::perms::none);
    // Root can open a file that has no permission bits. Trying it here decides whether the
    // "Permission denied" case can be expected at all; otherwise only that case is dropped and the
    // others still run.
    const bool RootReadsAnyway = std::ifstream(Locked).is_open();
    struct Case {
        fs::path Path;
        std::string Reason;
    };
    std::vector<Case> Cases = {{Folder.Path / "absent.rect", "No such file or directory"},
                               {Loop, "Too many levels of symbolic links"}};
    if (!RootReadsAnyway) Cases.push_back({Locked, "Permission denied"});
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Path.string());
        TXMLRectEntry E;
        E.FileName = C.Path.string();
        std::string Errors;
        EXPECT_FALSE(LoadFromFile(E, Errors));
        EXPECT_EQ(Errors, "Error in " + E.FileName + ": cannot be read (" + C.Reason + ")\r\n");
    }
    // Gives the owner access again, so that the file is left as an ordinary one when the folder is
    // cleaned up.
    fs::permissions(Locked, fs::perms::owner_all);
}

// Each text must load with no error text and no box; Check then looks at the fields that the case
// is about. Load starts Errors with old text, so the empty string expected below also proves that
// a successful load clears it.
TEST(RectFileLoad, AcceptedFiles) {
    struct TCase {
        const char* Label;
        std::string Text;
        std::function<void(const TXMLRectEntry&)> Check;
    };
    const TCase Cases[] = {
        {"every field of version 211", TRectDoc().Text(),
         [](const TXMLRectEntry& E) {
             EXPECT_EQ(E.name, "D1");
             EXPECT_EQ(E.description, "test part");
             EXPECT_EQ(E.version, 211);
             EXPECT_EQ(E.creationdate, (TRectDate{2026, 12, 15, 8, 5, 9}));
             EXPECT_EQ(E.type, "SS");
             EXPECT_EQ(E.vlaw, 20.0);
             EXPECT_EQ(E.vfac, 9.353);
             EXPECT_EQ(E.dres, 0.042);
             EXPECT_EQ(E.vpiv, 1000.0);
             EXPECT_EQ(E.ipks, 30.0);
             EXPECT_EQ(E.ipkr, 6.0);
         }},
        {"any order, unknown elements, blanks, exponents and signs",
         TRectDoc()
             .Reverse()
             .Raw("<maker>someone</maker>")
             .Set("vfac", " 9.353e0\t")
             .Set("vlaw", "+20")
             .Set("dres", "4.2E-2")
             .Set("ipkr", "\n  -6  \n")
             .Set("version", " 100 ")
             .Set("type", "VT")
             .Text(),
         [](const TXMLRectEntry& E) {
             // The text was " 9.353e0\t": blanks around a number and an exponent are allowed, and
             // the result is the same double as from plain 9.353.
             EXPECT_EQ(E.vfac, 9.353);
             EXPECT_EQ(E.vlaw, 20.0);
             EXPECT_EQ(E.dres, 0.042);
             // A negative ipkr is accepted, even with line breaks around it, while the refused
             // cases show that a negative dres or vpiv is not.
             EXPECT_EQ(E.ipkr, -6.0);
             EXPECT_EQ(E.version, 100);
             EXPECT_EQ(E.type, "VT");
         }},
        {"first of two elements of a name counts",
         TRectDoc().Raw("<name>second</name><vpiv>1</vpiv>").Text(),
         [](const TXMLRectEntry& E) {
             // The second name and vpiv were added to a document that already has both, and they
             // must not replace the first ones.
             EXPECT_EQ(E.name, "D1");
             EXPECT_EQ(E.vpiv, 1000.0);
         }},
        {"texts as they are, with markup characters and CDATA",
         TRectDoc()
             .Set("name", "<![CDATA[A&B <1>]]>")
             .Set("description", "  \xC3\x9C &amp; more  ")
             .Text(),
         [](const TXMLRectEntry& E) {
             EXPECT_EQ(E.name, "A&B <1>");
             // Unlike numbers, texts keep their leading and trailing blanks; only the markup is
             // resolved, here &amp; to &.
             EXPECT_EQ(E.description, "  \xC3\x9C & more  ");
         }},
        {"empty description", TRectDoc().Set("description", "").Text(),
         [](const TXMLRectEntry& E) { EXPECT_EQ(E.description, ""); }},
        // Zero dres is the ideal diode of several shipped files.
        {"zero series resistance and PIV and leap day",
         TRectDoc()
             .Set("dres", "0")
             .Set("vpiv", "0")
             .Set("creationdate", "2024-02-29 23:59:59")
             .Text(),
         [](const TXMLRectEntry& E) {
             EXPECT_EQ(E.dres, 0.0);
             EXPECT_EQ(E.vpiv, 0.0);
             EXPECT_EQ(E.creationdate, (TRectDate{2024, 2, 29, 23, 59, 59}));
         }},
        // The largest values whose 15 digits are still a finite number, either side of the
        // range check's short cut.
        {"largest values that can be written back",
         TRectDoc().Set("vpiv", "1.79769313486231e308").Set("ipkr", "-1e308").Text(),
         [](const TXMLRectEntry& E) {
             // This has exactly 15 significant digits, so writing it gives the same text back. One
             // more in the last digit, 1.79769313486232e308, would already overflow.
             EXPECT_EQ(E.vpiv, 1.79769313486231e308);
             EXPECT_EQ(E.ipkr, -1e308);
         }},
        {"one-digit date fields", TRectDoc().Set("creationdate", "2026-1-5 8:5:9").Text(),
         [](const TXMLRectEntry& E) {
             EXPECT_EQ(E.creationdate, (TRectDate{2026, 1, 5, 8, 5, 9}));
         }},
    };
    TTempFolder Folder;
    TBoxRecorder User;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Label);
        const TLoaded L = Load(Folder, C.Text);
        EXPECT_TRUE(L.Ok);
        EXPECT_EQ(L.Errors, "");
        EXPECT_EQ(L.Entry.FileName, L.Path);
        C.Check(L.Entry);
    }
    EXPECT_TRUE(User.Boxes.empty());
}

// A bad date is the one fault here that does not refuse the file: the load succeeds with no error
// text, the user sees one box, and the date in the entry stays as it was. The list has dates that
// do not exist, such as 29 February in the common year 2026, as well as wrong layouts.
TEST(RectFileLoad, UnreadableDateShowsABoxAndTheFileStillLoads) {
    const char* const BadDates[] = {
        "2026-13-01 00:00:00", "2026-02-29 10:00:00", "2026-12-15",        "15.12.2026 10:00:00",
        "2026-12-15 24:00:00", "2026-12-15T10:00:00", "26-12-15 10:00:00", "yesterday",
    };
    TTempFolder Folder;
    for (const char* Date : BadDates) {
        SCOPED_TRACE(Date);
        // A fresh recorder for each date, since exactly one box is expected per load and the boxes
        // add up in a recorder.
        TBoxRecorder User;
        const std::string Path =
            Folder.Write("part.rect", TRectDoc().Set("creationdate", Date).Text()).string();
        TXMLRectEntry E;
        // A recognisable date that none of the texts contains, so the comparison below shows
        // whether the field was touched.
        const TRectDate Before{2001, 2, 3, 4, 5, 6};
        E.creationdate = Before;
        E.FileName = Path;
        std::string Errors;
        EXPECT_TRUE(LoadFromFile(E, Errors));
        EXPECT_EQ(Errors, "");
        EXPECT_EQ(E.name, "D1");
        EXPECT_EQ(E.creationdate, Before);
        // Has to stop the test when it fails, because the lines below index Boxes[0].
        ASSERT_EQ(User.Boxes.size(), 1u);
        EXPECT_EQ(User.Boxes[0].Caption, "Error");
        EXPECT_EQ(User.Boxes[0].Text, std::string("Error with date ") + Date);
        EXPECT_EQ(User.Boxes[0].Icon, TMsgIcon::Error);
        EXPECT_EQ(User.Boxes[0].Buttons, TMsgButtons::OK);
        EXPECT_EQ(User.Boxes[0].HelpKeyword, "");
        EXPECT_EQ(User.UnexpectedCalls, 0);
    }
}

// A line or box that shows text of the file shows it cut, with its control characters escaped.
TEST(RectFileLoad, TextsOfTheFileAreCutInErrors) {
    // A control character followed by 100000 digits. The escape is four characters long, so the
    // shown text begins with \x01 and then sevens, which is the "\\x0177" looked for below.
    const std::string Long = "\x01" + std::string(100000, '7');
    struct TCase {
        const char* Label;
        std::string Text;
        std::string Mention;
    };
    // In the dres case the text is a minus sign, 100000 zeros and a 1. It reads as -1, but the
    // message must show the text as written, so it begins with -000 and is cut before the final 1.
    const TCase Cases[] = {
        {"unreadable number", TRectDoc().Set("vfac", Long + "x").Text(), "vfac \"\\x0177"},
        {"unreadable version", TRectDoc().Set("version", Long).Text(), "version \"\\x0177"},
        {"negative dres", TRectDoc().Set("dres", "-" + std::string(100000, '0') + "1").Text(),
         "dres must not be negative, not -000"},
        {"newer version", TRectDoc().Set("version", "212").Set("name", Long).Text(), "\\x0177"},
        {"unknown type", TRectDoc().Set("type", "XX").Set("name", Long).Text(), "\\x0177"},
    };
    TTempFolder Folder;
    TBoxRecorder User;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Label);
        const TLoaded L = Load(Folder, C.Text);
        EXPECT_FALSE(L.Ok);
        EXPECT_EQ(CountLines(L.Errors), 1) << L.Errors.substr(0, 200);
        // The path is allowed for separately because its length depends on the temporary folder;
        // what is left, under 200 characters, has no room for the 100000 of the file.
        EXPECT_LT(L.Errors.size(), L.Path.size() + 200) << L.Errors.substr(0, 200);
        EXPECT_NE(L.Errors.find(C.Mention), std::string::npos) << L.Errors.substr(0, 200);
    }
    // Must come before the load below, which adds a box to this same recorder.
    EXPECT_TRUE(User.Boxes.empty());

    const TLoaded Dated = Load(Folder, TRectDoc().Set("creationdate", Long).Text());
    EXPECT_TRUE(Dated.Ok);
    ASSERT_EQ(User.Boxes.size(), 1u);
    EXPECT_LT(User.Boxes[0].Text.size(), 100u);
    // rfind with position 0 can only match at the start, so this checks how the text begins.
    EXPECT_EQ(User.Boxes[0].Text.rfind("Error with date \\x0177", 0), 0u) << User.Boxes[0].Text;
}

// Sets the global C++ and C locale for its lifetime.
class TGlobalLocale {
public:
    // std::locale::global returns the locale it replaces, which is kept for the destructor. With a
    // named locale it also sets the C library's locale, so printf and strtod change their decimal
    // sign too.
    explicit TGlobalLocale(const std::locale& L) : Previous(std::locale::global(L)) {}
    ~TGlobalLocale() {
        std::locale::global(Previous);
        // Puts the C library back to "C" explicitly, because restoring a C++ locale without a name
        // need not change the C one.
        std::setlocale(LC_ALL, "C");
    }

private:
    std::locale Previous;
};

// The parameter is the name of the locale that is global during the save and the load.
class RectFileRoundTrip : public ::testing::TestWithParam<const char*> {};

// Saves an entry under the given global locale, checks the text, and loads it into a second entry.
// German writes a comma as decimal sign, so a save or load that followed the global locale would
// give "0,042" or misread "0.042".
TEST_P(RectFileRoundTrip, WritesTheLayoutAndReadsBackTheSameFields) {
    std::locale Locale;
    try {
        // The constructor throws std::runtime_error for a name that the system does not have.
        // Locale is declared outside the try block because it is needed after it.
        Locale = std::locale(GetParam());
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "locale " << GetParam() << " is not installed";
    }
    TGlobalLocale Global(Locale);

    struct TReal {
        // A pointer to member, so one table can both fill the fields of Saved and compare those of
        // Loaded.
        double TXMLRectEntry::*Field;
        double Value;
        const char* Written; // text in the file
        bool Exact;          // no more than 15 significant digits
    };
    // The inexact rows show the rounding to 15 digits: 123456789.123456789 is written as
    // 123456789.123457, so the value read back differs by about 2.1e-7.
    const TReal Reals[] = {
        {&TXMLRectEntry::vlaw, 1.5, "1.5", true},
        {&TXMLRectEntry::vfac, 1.0 / 3, "0.333333333333333", false},
        {&TXMLRectEntry::dres, 0.042, "0.042", true},
        {&TXMLRectEntry::vpiv, 123456789.123456789, "123456789.123457", false},
        {&TXMLRectEntry::ipks, 6.02214076e23, "6.02214076e+23", true},
        {&TXMLRectEntry::ipkr, -1e-12, "-1e-12", true},
    };
    TTempFolder Folder;
    // Holds what XML can easily lose: outer blanks, markup characters, quotes, UTF-8 and a CR LF.
    // An XML reader turns a literal CR LF into LF, so the CR returns only if it is written as a
    // character reference.
    TXMLRectEntry Saved(" R\xC3\xB6hre <&> \"5AR4\"\r\n'x' ");
    // Text made of white space alone, which many XML readers drop by default, must also come back
    // whole.
    Saved.description = " \r\n\t ";
    // Differs from the program version of 211, so the check of <version>7</version> proves that
    // the entry's own number is written.
    Saved.version = 7;
    Saved.creationdate = {1999, 1, 2, 3, 4, 5};
    Saved.type = "VT";
    for (const TReal& R : Reals)
        Saved.*R.Field = R.Value;
    Saved.FileName = (Folder.Path / "round.rect").string();
    SaveToFile(Saved);

    const std::string Text = ReadFile(Saved.FileName);
    EXPECT_TRUE(Text.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << Text;
    EXPECT_NE(Text.find("<creationdate>1999-01-02 03:04:05</creationdate>"), std::string::npos);
    EXPECT_NE(Text.find("<version>7</version>"), std::string::npos);
    // Each tag must be found after the one before it, which fixes the order of the elements. Zero
    // works as a start because the XML declaration stands before <rectifier>.
    size_t Last = 0;
    for (const char* Name :
         {"<rectifier>", "<name>", "<description>", "<version>", "<creationdate>", "<type>",
          "<vlaw>", "<vfac>", "<dres>", "<vpiv>", "<ipks>", "<ipkr>", "</rectifier>"}) {
        const size_t Pos = Text.find(Name);
        ASSERT_NE(Pos, std::string::npos) << Name;
        EXPECT_GT(Pos, Last) << Name << " out of order";
        Last = Pos;
    }
    TBoxRecorder User;
    TXMLRectEntry Loaded;
    Loaded.FileName = Saved.FileName;
    std::string Errors;
    ASSERT_TRUE(LoadFromFile(Loaded, Errors)) << Errors;
    EXPECT_EQ(Loaded.name, Saved.name);
    EXPECT_EQ(Loaded.description, Saved.description);
    EXPECT_EQ(Loaded.version, Saved.version);
    EXPECT_EQ(Loaded.creationdate, Saved.creationdate);
    EXPECT_EQ(Loaded.type, Saved.type);
    for (const TReal& R : Reals) {
        SCOPED_TRACE(R.Written);
        // The ">" and "</" around the number make this match the whole text of an element, so
        // extra digits on either side are noticed.
        EXPECT_NE(Text.find(std::string(">") + R.Written + "</"), std::string::npos) << Text;
        if (R.Exact)
            EXPECT_EQ(Loaded.*R.Field, R.Value);
        else
            EXPECT_NEAR(Loaded.*R.Field, R.Value, 5e-15 * std::fabs(R.Value));
    }
    EXPECT_TRUE(User.Boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Locales, RectFileRoundTrip, ::testing::Values("C", "de_DE.UTF-8"),
                         [](const auto& Info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "de_DE.UTF-8" cannot be used as it is.
                             return std::string(Info.param[0] == 'C' ? "Classic" : "German");
                         });

TEST(RectFileSave, ReplacesAnExistingFileAndLeavesNoTemporary) {
    TTempFolder Folder;
    const fs::path Target = Folder.Write("part.rect", "old contents");
    TXMLRectEntry E("New");
    E.FileName = Target.string();
    SaveToFile(E);
    EXPECT_NE(ReadFile(Target).find("<name>New</name>"), std::string::npos);
    // The listing must hold the target alone, so a temporary file that stayed beside it would fail
    // the comparison.
    EXPECT_EQ(Folder.Names(), std::vector<std::string>{"part.rect"});
}

// Ways a save can fail; each must raise "Unable to save <path>: <reason>" and leave what was
// there before.
enum class TSaveFailure { MissingFolder, ReadOnlyFolder, WriteFails, TargetIsFolder };

// GoogleTest finds this overload through the enum's namespace and uses it to print the parameter
// as its number.
void PrintTo(TSaveFailure Failure, std::ostream* Out) {
    *Out << static_cast<int>(Failure);
}

class RectFileSaveFailure : public ::testing::TestWithParam<TSaveFailure> {};

// The switch sets up one kind of failure, then the common part saves, undoes the setup and checks
// the message and the files. The setup must be undone before the checks, which read the folder and
// report through the same process.
TEST_P(RectFileSaveFailure, RaisesAndKeepsThePreviousFile) {
    TTempFolder Folder;
    const std::string OldText = TRectDoc().Text();
    TXMLRectEntry E("New");
    fs::path Target = Folder.Path / "part.rect";
    // Does nothing unless a case replaces it, so it can be called without asking which case ran.
    std::function<void()> Undo = [] {};

    switch (GetParam()) {
    case TSaveFailure::MissingFolder:
        // The parent folder does not exist, so no file can be created beside the target either.
        Target = Folder.Path / "absent" / "part.rect";
        break;
    case TSaveFailure::ReadOnlyFolder: {
        Folder.Write("part.rect", OldText);
        fs::permissions(Folder.Path,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        const fs::path Probe = Folder.Path / "probe";
        // Some users, root among them, can write in spite of the missing bits, and then the save
        // would succeed. The probe file shows this, and the case is skipped.
        if (std::ofstream(Probe)) {
            fs::remove(Probe);
            GTEST_SKIP() << "permissions do not stop this user from writing";
        }
        break;
    }
    case TSaveFailure::WriteFails:
#ifdef _WIN32
        GTEST_SKIP() << "no file size limit here";
#else
    {
        // Has to be written before the limit is lowered, or this setup would hit the limit itself.
        Folder.Write("part.rect", OldText);
        // The file size limit makes the write of the temporary file fail part way, for any user.
        std::signal(SIGXFSZ, SIG_IGN);
        // A write past the limit sends SIGXFSZ, which ends the process by default. With the signal
        // ignored, the write returns an error that the save can report.
        rlimit Old{};
        getrlimit(RLIMIT_FSIZE, &Old);
        rlimit Small = Old;
        // Only the soft limit is lowered, to 64 bytes; the hard limit stays, so even a user
        // without privileges may raise it back. The XML declaration and the first elements alone
        // are longer than this.
        Small.rlim_cur = 64;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Small), 0);
        // Old is captured by value because the lambda runs after this block, when the local
        // variable is gone.
        Undo = [Old] {
            setrlimit(RLIMIT_FSIZE, &Old);
            std::signal(SIGXFSZ, SIG_DFL);
        };
        break;
    }
#endif
    case TSaveFailure::TargetIsFolder:
        fs::create_directory(Target);
        // With a file inside, the folder cannot be replaced by a rename or removed as an empty
        // one, and its contents can be checked afterwards.
        Folder.Write("part.rect/inside.txt", OldText);
        break;
    }
    E.FileName = Target.string();
    // Taken after the setup and just before the save, so any difference later comes from the save.
    const std::vector<std::string> Before = Folder.Names();

    // Stays empty if nothing is thrown, and the check of the prefix then fails.
    std::string Message;
    try {
        SaveToFile(E);
    } catch (const std::runtime_error& Error) {
        Message = Error.what();
    }
    // The size limit holds for the whole process, so it must be lifted before anything else writes
    // a file.
    Undo();
    // Gives the owner full access to the folder again, which the read-only case took away; for the
    // other cases it changes nothing that matters.
    fs::permissions(Folder.Path, fs::perms::owner_all, fs::perm_options::add);

    const std::string Prefix = "Unable to save " + Target.string() + ": ";
    EXPECT_TRUE(Message.starts_with(Prefix)) << Message;
    // The prefix alone is not enough: some reason must follow the colon, but its wording is left
    // to the system.
    EXPECT_GT(Message.size(), Prefix.size()) << "no reason given";
    EXPECT_EQ(Folder.Names(), Before) << "a temporary file is left behind";
    // Covers the read-only folder and the failed write, where the old file must be unchanged to
    // the byte. With the missing folder neither this block nor the next applies.
    if (fs::is_regular_file(Target)) {
        EXPECT_EQ(ReadFile(Target), OldText);
    }
    if (fs::is_directory(Target)) {
        EXPECT_EQ(ReadFile(Target / "inside.txt"), OldText);
    }
}

std::string SaveFailureName(const ::testing::TestParamInfo<TSaveFailure>& Info) {
    // Indexed by the value of the enum, so the names must stand in the order of TSaveFailure and a
    // new failure needs a name here as well.
    const char* const Names[] = {"MissingFolder", "ReadOnlyFolder", "WriteFails", "TargetIsFolder"};
    return Names[static_cast<int>(Info.param)];
}

INSTANTIATE_TEST_SUITE_P(Failures, RectFileSaveFailure,
                         ::testing::Values(TSaveFailure::MissingFolder,
                                           TSaveFailure::ReadOnlyFolder, TSaveFailure::WriteFails,
                                           TSaveFailure::TargetIsFolder),
                         SaveFailureName);

} // namespace
