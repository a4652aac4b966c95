// The library list: loading a folder and the look-ups by type and name.
#include "RectTestSupport.h"
#include "uRectFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

// Names in list order with duplicates kept, so one comparison checks the order and the number of
// entries together. Each item is dereferenced, so the list must hold no empty item.
std::vector<std::string> ListNames(const TXMLRectList& List) {
    std::vector<std::string> Names;
    for (int i = 0; i < List.Count(); ++i)
        Names.push_back(List.Entry(i)->name);
    return Names;
}

// Only these three elements differ from the valid document that TRectDoc starts with, so a file
// refused by the loader is refused for its type and for nothing else.
std::string Doc(const std::string& Name, const std::string& Type,
                const std::string& Vpiv = "1000") {
    return TRectDoc().Set("name", Name).Set("type", Type).Set("vpiv", Vpiv).Text();
}

TEST(RectList, FolderWithoutRectifiersGivesAnEmptyList) {
    struct TCase {
        const char* Label;
        void (*Fill)(const TTempFolder&);
    } const Cases[] = {
        {"empty folder", [](const TTempFolder&) {}},
        {"only files that do not take part",
         [](const TTempFolder& F) {
             F.Write(".hidden.rect", Doc("Hidden", "SS"));
             F.Write("part.rect.bak", Doc("Backup", "SS"));
             F.Write("part.txt", Doc("Text", "SS"));
             // The name is the bare extension. Its leading dot puts it with the hidden files, so
             // it does not load although it ends in .rect.
             F.Write(".rect", Doc("Bare", "SS"));
             // A folder whose own name ends in .rect is neither read as a file nor searched for
             // files inside it.
             fs::create_directory(F.Path / "folder.rect");
             F.Write("folder.rect/inner.rect", Doc("Inner", "SS"));
         }},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Label);
        TTempFolder Folder;
        C.Fill(Folder);
        TXMLRectList List;
        // The list and the error text both start filled, which shows that LoadFromFolder clears
        // them even when it finds nothing to load.
        List.Add(std::make_unique<TXMLRectEntry>("left over"));
        std::string Errors = "left over";
        LoadFromFolder(List, Folder.Path, Errors);
        EXPECT_EQ(List.Count(), 0);
        EXPECT_EQ(Errors, "");
        EXPECT_EQ(List.DefaultSS(), "");
        EXPECT_EQ(List.DefaultVT(), "");
    }
}

TEST(RectList, MissingFolderGivesAnEmptyList) {
    TTempFolder Folder;
    TXMLRectList List;
    std::string Errors;
    // A folder that does not exist counts as an empty one: no exception and no error line.
    LoadFromFolder(List, Folder.Path / "absent", Errors);
    EXPECT_EQ(List.Count(), 0);
    EXPECT_EQ(Errors, "");
}

TEST(RectList, FilesLoadInByteOrderOfTheirNames) {
    TTempFolder Folder;
    // Written out of order; byte order puts upper case first and UTF-8 letters last.
    Folder.Write("b.rect", Doc("B", "VT"));
    Folder.Write("\xC3\xA9.rect", Doc("E-acute", "SS"));
    Folder.Write("z.rect", Doc("Z", "SS"));
    Folder.Write("a.rect", Doc("A", "SS"));
    Folder.Write("C.rect", Doc("C", "VT"));
    // The dot (0x2E) sorts before the digit 0 (0x30), so a.rect comes before a0.rect although a0
    // was written last.
    Folder.Write("a0.rect", Doc("A0", "SS"));

    TXMLRectList List;
    std::string Errors;
    LoadFromFolder(List, Folder.Path, Errors);
    EXPECT_EQ(Errors, "");
    EXPECT_EQ(ListNames(List), (std::vector<std::string>{"C", "A", "A0", "B", "Z", "E-acute"}));
    EXPECT_EQ(List.Entry(0)->FileName, (Folder.Path / "C.rect").string());
    EXPECT_EQ(List.DefaultSS(), "A");
    EXPECT_EQ(List.DefaultVT(), "C");
    // The type is compared exactly, and a type without entries gives an empty name instead of an
    // exception.
    EXPECT_EQ(List.Default("ss"), "");

    // The stale name must vanish: GetNames replaces the content of the vector and does not append
    // to it.
    std::vector<std::string> Names = {"stale"};
    List.GetNames(Names, "SS");
    EXPECT_EQ(Names, (std::vector<std::string>{"A", "A0", "Z", "E-acute"}));
    List.GetNames(Names, "VT");
    EXPECT_EQ(Names, (std::vector<std::string>{"C", "B"}));
    List.GetNames(Names, "vt");
    EXPECT_TRUE(Names.empty());

    // Loading again starts afresh.
    fs::remove(Folder.Path / "C.rect");
    // With C.rect gone five files remain, and the first VT entry in byte order is now B. Had the
    // old entries been kept, the count would be above 5.
    LoadFromFolder(List, Folder.Path, Errors);
    EXPECT_EQ(List.Count(), 5);
    EXPECT_EQ(List.DefaultVT(), "B");
}

TEST(RectList, TwoFilesOfOneNameAreBothListedAndTheFirstIsFound) {
    TTempFolder Folder;
    Folder.Write("x2.rect", Doc("Same", "SS", "200"));
    // x1 is written after x2 but sorts before it, so the entry with vpiv 100 comes first whatever
    // the order of creation.
    Folder.Write("x1.rect", Doc("Same", "SS", "100"));
    TXMLRectList List;
    std::string Errors;
    LoadFromFolder(List, Folder.Path, Errors);
    EXPECT_EQ(Errors, "");
    std::vector<std::string> Names;
    List.GetNames(Names, "SS");
    EXPECT_EQ(Names, (std::vector<std::string>{"Same", "Same"}));
    // The second pass shows that a look-up leaves the list as it was, and that the same name leads
    // to the same entry again.
    for (int Repeat = 0; Repeat < 2; ++Repeat) {
        const TXMLRectEntry* Found = List.RectObject("Same");
        EXPECT_EQ(Found, List.Entry(0));
        EXPECT_EQ(Found->vpiv, 100.0);
        EXPECT_EQ(Found->FileName, (Folder.Path / "x1.rect").string());
    }
}

TEST(RectList, RefusedFilesAreLeftOutAndTheirLinesCollected) {
    TTempFolder Folder;
    Folder.Write("a.rect", Doc("Lower", "ss"));
    Folder.Write("b.rect", Doc("Good", "SS"));
    // One above the 211 that TRectDoc writes by default, the smallest step that makes a file too
    // new. The type stays SS, so the version alone causes the refusal.
    Folder.Write("c.rect", TRectDoc().Set("name", "Future").Set("version", "212").Text());
    // The root element is never closed, so this file fails in the XML reading, before it has a
    // name that could be reported.
    Folder.Write("d.rect", "<rectifier>");
    Folder.Write("e.rect", Doc("Valve", "VT"));
    TXMLRectList List;
    std::string Errors;
    LoadFromFolder(List, Folder.Path, Errors);

    EXPECT_EQ(ListNames(List), (std::vector<std::string>{"Good", "Valve"}));
    const std::string Expected =
        "Lower error: Rectifier type is not SS or VT\r\n"
        "Future compatibility error: File version of 212 is newer than program version of 211\r\n";
    EXPECT_TRUE(Errors.starts_with(Expected)) << Errors;
    // substr throws when its start lies past the end of the text. The min keeps a too short Errors
    // from ending the test with an exception, so the expectations below still report it.
    const std::string Rest = Errors.substr(std::min(Errors.size(), Expected.size()));
    // The wording of the parse error is left open. Only the file path and the closing line break
    // are required.
    EXPECT_NE(Rest.find((Folder.Path / "d.rect").string()), std::string::npos) << Errors;
    EXPECT_TRUE(Rest.ends_with("\r\n"));
}

TEST(RectList, LookupsAreExactAndCaseSensitive) {
    TXMLRectList List;
    // Entries go straight into the list without passing the loader, which is how one of type "ss"
    // can get in at all.
    auto Add = [&](const std::string& Name, const std::string& Type) {
        auto E = std::make_unique<TXMLRectEntry>(Name);
        E->type = Type;
        List.Add(std::move(E));
    };
    // Put first on purpose: a search that ignored letter case would return this entry as the SS
    // default instead of 1N4007.
    Add("ss-part", "ss");
    Add("1N4007", "SS");
    Add("5AR4", "VT");
    EXPECT_EQ(List.DefaultSS(), "1N4007");
    EXPECT_EQ(List.DefaultVT(), "5AR4");
    EXPECT_EQ(List.RectObject("5AR4"), List.Entry(2));

    // Wrong letter case, a trailing blank and an empty name: each must miss, so nothing is folded
    // or trimmed before the comparison.
    for (const char* Missing : {"1n4007", "5AR4 ", ""}) {
        try {
            List.RectObject(Missing);
            ADD_FAILURE() << "found " << Missing;
        } catch (const std::runtime_error& Error) {
            EXPECT_EQ(Error.what(), "Rectifier " + std::string(Missing) +
                                        " not found in TXMLRectList::RectObject()");
        }
    }
}

TEST(RectList, AnItemThatIsNoEntryIsAnInternalError) {
    TXMLRectList List;
    // The list accepts an empty item and counts it. The look-ups that walk over it raise a
    // logic_error, which a handler for the runtime_error of an unknown name does not catch.
    List.Add(nullptr);
    std::vector<std::string> Names;
    try {
        List.DefaultSS();
        ADD_FAILURE() << "Default accepted an empty item";
    } catch (const std::logic_error& Error) {
        EXPECT_STREQ(Error.what(), "Internal error in TXMLRectList::Default()");
    }
    try {
        List.GetNames(Names, "SS");
        ADD_FAILURE() << "GetNames accepted an empty item";
    } catch (const std::logic_error& Error) {
        EXPECT_STREQ(Error.what(), "Internal error in TXMLRectList::GetNames()");
    }
}

} // namespace
