// Small fixtures shared by the rectifier tests: a temporary folder, .rect document text and a
// recorder that stands in for the user.
#pragma once

#include "uInteraction.h"
#include "uXMLRectList.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

// A fresh folder under the system temporary folder, removed with everything in it.
class TTempFolder {
public:
    // create_directory returns false when the name is taken, and the loop then draws a new one.
    // Other failures throw, so an unwritable temporary folder ends the loop instead of repeating
    // it for ever.
    TTempFolder() {
        std::random_device Random;
        for (;;) {
            Path = fs::temp_directory_path() /
                   ("rplx2-rect-test-" + std::to_string(Random()) + std::to_string(Random()));
            if (fs::create_directory(Path)) break;
        }
    }
    // Owner rights are added back first, because a folder that has lost them could not be emptied.
    // Both calls report through Ec, since an exception leaving a destructor would end the program.
    ~TTempFolder() {
        std::error_code Ec;
        fs::permissions(Path, fs::perms::owner_all, fs::perm_options::add, Ec);
        fs::remove_all(Path, Ec);
    }
    // A copy would share Path, and the first of the two to be destroyed would remove the folder
    // under the other.
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    // Name may contain a sub-folder, but that folder must exist already. The stream is a temporary
    // that closes at the end of its statement, so the file is complete when the path is returned.
    fs::path Write(const std::string& Name, const std::string& Text) const {
        const fs::path File = Path / Name;
        std::ofstream(File, std::ios::binary) << Text;
        return File;
    }
    // File names directly in the folder, sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> Result;
        for (const auto& Item : fs::directory_iterator(Path))
            Result.push_back(Item.path().filename().string());
        std::sort(Result.begin(), Result.end());
        return Result;
    }

    fs::path Path;
};

// Binary mode keeps line ends as they are, so two files compare byte for byte. A file that cannot
// be opened gives an empty string.
inline std::string ReadFile(const fs::path& File) {
    std::ifstream In(File, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

// Text of a .rect document; starts as a valid one and is changed element by element.
class TRectDoc {
public:
    // An element that exists keeps its place and gets the new text, and an unknown name is
    // appended. Set("vpiv", "200") therefore changes the ninth element, where it stands. Text is
    // written unescaped, so markup characters in it reach the document as markup.
    TRectDoc& Set(const std::string& Name, const std::string& Text) {
        for (auto& [N, T] : Elements)
            if (N == Name) {
                T = Text;
                return *this;
            }
        Elements.emplace_back(Name, Text);
        return *this;
    }
    // A name that is not there is ignored. A later Set of a removed element puts it at the end,
    // not at its old place.
    TRectDoc& Remove(const std::string& Name) {
        std::erase_if(Elements, [&](const auto& E) { return E.first == Name; });
        return *this;
    }
    // Raw XML of one element; Text is written unescaped.
    TRectDoc& Raw(const std::string& Xml) {
        // Collected apart from Elements and written after them, so Reverse and Remove do not touch
        // it. Repeated calls add up in call order, which allows a second element of a name that is
        // already present.
        Extra += Xml;
        return *this;
    }
    TRectDoc& Reverse() {
        std::reverse(Elements.begin(), Elements.end());
        return *this;
    }
    std::string Text() const {
        std::string Out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rectifier>\n";
        for (const auto& [N, T] : Elements)
            Out += "  <" + N + ">" + T + "</" + N + ">\n";
        return Out + Extra + "</rectifier>\n";
    }

private:
    // These values load without an error line. The version 211 is also the highest one the loader
    // accepts.
    std::vector<std::pair<std::string, std::string>> Elements = {
        {"name", "D1"},     {"description", "test part"},
        {"version", "211"}, {"creationdate", "2026-12-15 08:05:09"},
        {"type", "SS"},     {"vlaw", "20"},
        {"vfac", "9.353"},  {"dres", "0.042"},
        {"vpiv", "1000"},   {"ipks", "30"},
        {"ipkr", "6"}};
    std::string Extra;
};

struct TShownBox {
    std::string Caption, Text;
    TMsgIcon Icon;
    TMsgButtons Buttons;
    std::string HelpKeyword;
};

// Installed for its lifetime; records message boxes and answers OK. Nothing else is expected
// of the user while rectifiers load.
class TBoxRecorder : public TInteraction {
public:
    std::vector<TShownBox> Boxes;

    // Previous is initialised before the body overwrites the global pointer. Recorders must end in
    // the reverse order of their creation, or the pointer would be set back to one that no longer
    // exists.
    TBoxRecorder() : Previous(Interaction) { Interaction = this; }
    ~TBoxRecorder() override { Interaction = Previous; }

    TModalResult MessageBox(const std::string& Caption, const std::string& Text, TMsgIcon Icon,
                            TMsgButtons Buttons, const std::string& HelpKeyword) override {
        Boxes.push_back({Caption, Text, Icon, Buttons, HelpKeyword});
        return TModalResult::OK;
    }
    std::optional<TSourceChoice> PickSource(TSourceChoice) override {
        return Unexpected<TSourceChoice>();
    }
    std::optional<TFilterChoice> PickFilter(TFilterChoice) override {
        return Unexpected<TFilterChoice>();
    }
    std::optional<TLoadChoice> PickLoad(TLoadChoice) override { return Unexpected<TLoadChoice>(); }
    TModalResult EditElement(TElementEdit&) override { return Refuse(); }
    TMenuCommand Popup(const TPopupMenu&, int, int) override {
        ++UnexpectedCalls;
        return TMenuCommand::None;
    }

    // Counts each call other than MessageBox, so a test can require that it stayed at 0.
    int UnexpectedCalls = 0;

private:
    // An empty optional hands the caller no choice, so the code under test can go on while the
    // count records the call.
    template <class T> std::optional<T> Unexpected() {
        ++UnexpectedCalls;
        return std::nullopt;
    }
    TModalResult Refuse() {
        ++UnexpectedCalls;
        return TModalResult::Cancel;
    }
    TInteraction* Previous;
};
