// Every help keyword the program can open names a page that ships with it.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

TEST(HelpPages, EveryKeywordInTheCodeHasItsPage) {
    const fs::path Root = RPLX2_SOURCE_DIR;
    // Every "rplx2help/<name>.html" the code names; the name is letters, digits and '_'.
    const auto AddKeywords = [](const std::string& S, std::set<std::string>& Into) {
        const std::string Mark = "rplx2help/";
        for (size_t At = S.find(Mark); At != std::string::npos; At = S.find(Mark, At + 1)) {
            size_t End = At + Mark.size();
            while (End < S.size() &&
                   (std::isalnum(static_cast<unsigned char>(S[End])) || S[End] == '_'))
                ++End;
            const std::string Name = S.substr(At + Mark.size(), End - At - Mark.size());
            if (!Name.empty() && S.compare(End, 5, ".html") == 0) Into.insert(Name + ".html");
        }
    };
    std::set<std::string> Pages;
    for (const char* Folder : {"core", "ui", "app", "settings", "rectifiers", "cli"}) {
        if (!fs::exists(Root / Folder)) continue;
        for (const auto& Entry : fs::recursive_directory_iterator(Root / Folder)) {
            const auto Ext = Entry.path().extension();
            if (Ext != ".cpp" && Ext != ".h") continue;
            std::ifstream In(Entry.path());
            std::stringstream Text;
            Text << In.rdbuf();
            const std::string S = Text.str();
            AddKeywords(S, Pages);
        }
    }
    // The keywords of the main screen, dialogs, pickers, warnings and calculators at least.
    EXPECT_GE(Pages.size(), 21u);
    for (const auto& Page : Pages)
        EXPECT_TRUE(fs::exists(Root / "data/help/html" / Page)) << Page;
    // And the index links every page that ships.
    std::ifstream In(Root / "data/help/html/index.html");
    std::stringstream Index;
    Index << In.rdbuf();
    for (const auto& Entry : fs::directory_iterator(Root / "data/help/html")) {
        const std::string Name = Entry.path().filename().string();
        if (Entry.path().extension() != ".html" || Name == "index.html") continue;
        EXPECT_NE(Index.str().find(Name), std::string::npos) << Name;
    }
}

} // namespace
