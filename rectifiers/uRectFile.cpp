/*
 * Reads and writes rectifier entries as small XML files and fills the library from a folder of
 * them. Loading runs in stages: the whole file into memory, XML parsing, a text for each element,
 * conversion to numbers, and only then the assignment to the entry, followed by checks on the
 * values. Problems are collected as lines of error text, while saving raises an exception. The
 * number and date formatters used for saving produce text that the parsers here accept.
 */
#include "uRectFile.h"

#include "uFormat.h"
#include "uInteraction.h"
#include "uSafeSave.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// LoadFromFile addresses these by position: 2 is the version, 3 the date, 4 the type, and 5 to 10
// are the six real numbers in the order of its Reals array. A new or moved name needs those
// indexes changed too.
const char* const ElementNames[] = {"name", "description", "version", "creationdate",
                                    "type", "vlaw",        "vfac",    "dres",
                                    "vpiv", "ipks",        "ipkr"};

std::string_view Trim(std::string_view Text) {
    constexpr std::string_view Blanks = " \t\r\n";
    const auto First = Text.find_first_not_of(Blanks);
    if (First == std::string_view::npos) return {};
    const auto Last = Text.find_last_not_of(Blanks);
    return Text.substr(First, Last - First + 1);
}

// from_chars refuses a leading "+", which a hand-edited file may well have.
std::string_view StripPlus(std::string_view Text) {
    // "+5" becomes "5", while "+-5", "++5" and a lone "+" stay as they are, so that from_chars
    // refuses them instead of reading a doubled sign as a number.
    if (Text.size() > 1 && Text[0] == '+' && Text[1] != '-' && Text[1] != '+')
        return Text.substr(1);
    return Text;
}

// "." is the only decimal separator; from_chars never consults the locale.
bool ParseReal(std::string_view Text, double& Value) {
    if (Text.find(',') != std::string_view::npos) return false;
    Text = StripPlus(Trim(Text));
    if (Text.empty()) return false;
    const char* End = Text.data() + Text.size();
    const auto [Ptr, Ec] = std::from_chars(Text.data(), End, Value, std::chars_format::general);
    // Text left over after the number, as in "1.5V", makes it invalid, and so does a number too
    // large for a double. The words for infinity and NaN do pass here; LoadFromFile rejects them
    // later with a message of their own.
    return Ec == std::errc() && Ptr == End;
}

bool ParseInt(std::string_view Text, int32_t& Value) {
    Text = StripPlus(Trim(Text));
    if (Text.empty()) return false;
    const char* End = Text.data() + Text.size();
    const auto [Ptr, Ec] = std::from_chars(Text.data(), End, Value, 10);
    // A fraction such as "1.0" stops at the point and is refused, as is a number outside 32 bits.
    return Ec == std::errc() && Ptr == End;
}

// Reads MinDigits..MaxDigits decimal digits at Pos.
bool ReadDigits(std::string_view Text, size_t& Pos, size_t MinDigits, size_t MaxDigits,
                int& Value) {
    size_t Count = 0;
    Value = 0;
    // Stops after MaxDigits and leaves further digits for the next step: in "2026-123-01" the
    // month reads 12, and the "-" expected next meets the 3 and fails. Four digits at most are
    // asked for, so Value cannot overflow.
    while (Pos < Text.size() && Count < MaxDigits && Text[Pos] >= '0' && Text[Pos] <= '9') {
        Value = Value * 10 + (Text[Pos] - '0');
        ++Pos;
        ++Count;
    }
    return Count >= MinDigits;
}

bool ReadChar(std::string_view Text, size_t& Pos, char C) {
    if (Pos >= Text.size() || Text[Pos] != C) return false;
    ++Pos;
    return true;
}

// Month must be 1 to 12, as it indexes the table. 2000 is a leap year, 1900 is not.
int DaysInMonth(int Year, int Month) {
    static const int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool Leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
    return Month == 2 && Leap ? 29 : Days[Month - 1];
}

// "YYYY-MM-DD hh:mm:ss"; one-digit month, day and time fields are accepted as well.
bool ParseDate(std::string_view Text, TRectDate& Date) {
    Text = Trim(Text);
    TRectDate D;
    size_t Pos = 0;
    // Each step moves Pos on for the next one, so the order of the && chain is the layout itself.
    // The final test refuses trailing text.
    const bool Layout = ReadDigits(Text, Pos, 4, 4, D.Year) && ReadChar(Text, Pos, '-') &&
                        ReadDigits(Text, Pos, 1, 2, D.Month) && ReadChar(Text, Pos, '-') &&
                        ReadDigits(Text, Pos, 1, 2, D.Day) && ReadChar(Text, Pos, ' ') &&
                        ReadDigits(Text, Pos, 1, 2, D.Hour) && ReadChar(Text, Pos, ':') &&
                        ReadDigits(Text, Pos, 1, 2, D.Minute) && ReadChar(Text, Pos, ':') &&
                        ReadDigits(Text, Pos, 1, 2, D.Second) && Pos == Text.size();
    if (!Layout) return false;
    // The month is tested before DaysInMonth uses it as an index. Only digits were read, so no
    // field can be negative and the time fields need just an upper limit.
    if (D.Month < 1 || D.Month > 12 || D.Day < 1 || D.Day > DaysInMonth(D.Year, D.Month) ||
        D.Hour > 23 || D.Minute > 59 || D.Second > 59)
        return false;
    // Date is written only once everything is valid; on failure the caller's value stays.
    Date = D;
    return true;
}

std::string FileError(const std::string& Path, const std::string& Problem) {
    // The line break at the end lets several errors be joined into one text.
    return "Error in " + Path + ": " + Problem + "\r\n";
}

// Text of the first child node, when that child is text.
std::optional<std::string> ElementText(pugi::xml_node Element) {
    const pugi::xml_node First = Element.first_child();
    // An empty element has a null first child, whose type is neither of the two, so it also gives
    // no text. The caller decides whether that is allowed.
    if (First.type() != pugi::node_pcdata && First.type() != pugi::node_cdata) return {};
    return std::string(First.value());
}

class TStringWriter : public pugi::xml_writer {
public:
    std::string Out;
    // pugixml may hand over the document in several pieces, so each one is appended.
    void write(const void* Data, size_t Size) override {
        Out.append(static_cast<const char*>(Data), Size);
    }
};

} // namespace

std::string FormatRectReal(double Value) {
    char Buffer[64];
    const auto [End, Ec] =
        std::to_chars(Buffer, Buffer + sizeof Buffer, Value, std::chars_format::general, 15);
    if (Ec != std::errc()) return "0";
    return std::string(Buffer, End);
}

std::string FormatRectDate(const TRectDate& Date) {
    char Buffer[64];
    std::snprintf(Buffer, sizeof Buffer, "%04d-%02d-%02d %02d:%02d:%02d", Date.Year, Date.Month,
                  Date.Day, Date.Hour, Date.Minute, Date.Second);
    return Buffer;
}

namespace {

enum class TReadResult { Read, NotAFile, Unreadable };

// The whole file in Data; Reason says why it could not be read. Four system calls on a
// POSIX system: the start of every run reads the whole library this way, and on some systems
// each call costs as much as parsing a file.
TReadResult ReadWholeFile(const std::string& Path, std::string& Data, std::string& Reason) {
    const auto ReadError = [] {
        // Borrows the parser library's own wording for a read error, for cases where the system
        // gives no usable reason.
        pugi::xml_parse_result R;
        R.status = pugi::status_io_error;
        return std::string(R.description());
    };
#if defined(__unix__) || defined(__APPLE__)
    // Non-blocking, so a named pipe is refused as not a file rather than waited on.
    const int File = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (File < 0) {
        Reason = std::generic_category().message(errno);
        return TReadResult::Unreadable;
    }
    // Closes the descriptor on every way out, including an exception from resizing Data.
    struct TClose {
        int File;
        ~TClose() { close(File); }
    } Closer{File};
    struct stat Info {};
    // Asks about the opened descriptor, not the path, so the file that is checked is the one that
    // is read.
    if (fstat(File, &Info) != 0) {
        Reason = std::generic_category().message(errno);
        return TReadResult::Unreadable;
    }
    if (!S_ISREG(Info.st_mode)) return TReadResult::NotAFile;
    // One byte more than the size sees a file that grew; a regular file gives less than asked
    // only at its end, so the usual file takes one read.
    Data.resize(static_cast<size_t>(Info.st_size) + 1);
    size_t Size = 0;
    for (;;) {
        // Reached with a full buffer only when the file held more than its reported size. A file
        // of 1000 bytes gets a buffer of 1001, and its first read returns 1000 and ends the loop.
        if (Size == Data.size()) Data.resize(Data.size() * 2);
        const ssize_t Got = read(File, Data.data() + Size, Data.size() - Size);
        if (Got < 0) {
            // A signal interrupted the call before any data arrived; the read is simply repeated.
            if (errno == EINTR) continue;
            Reason = ReadError();
            return TReadResult::Unreadable;
        }
        if (Got == 0) break;
        Size += static_cast<size_t>(Got);
        if (Size < Data.size()) break;
    }
    // Drops the spare byte and whatever else was not filled, so the parser sees just the file's
    // bytes.
    Data.resize(Size);
    return TReadResult::Read;
#else
    std::error_code Ec;
    // A missing file passes this test on purpose of the order: fopen then fails and supplies the
    // reason.
    if (fs::exists(fs::path(Path), Ec) && !fs::is_regular_file(fs::path(Path), Ec))
        return TReadResult::NotAFile;
    // fopen need not set errno on every system, and an old value would otherwise be reported as
    // the reason.
    errno = 0;
    std::FILE* File = std::fopen(Path.c_str(), "rb");
    if (!File) {
        Reason = errno != 0 ? std::generic_category().message(errno) : ReadError();
        return TReadResult::Unreadable;
    }
    Data.clear();
    char Buffer[4096];
    size_t Got;
    while ((Got = std::fread(Buffer, 1, sizeof Buffer, File)) > 0)
        Data.append(Buffer, Got);
    // fread returns 0 both at the end and on an error, so the stream has to be asked before it is
    // closed.
    const bool Failed = std::ferror(File) != 0;
    std::fclose(File);
    if (Failed) {
        Reason = ReadError();
        return TReadResult::Unreadable;
    }
    return TReadResult::Read;
#endif
}

} // namespace

// Returns true only when ErrorText stays empty. The early returns leave the entry untouched, but
// the checks after the assignments do not undo them: a false result can come with an entry already
// filled from the file, so callers must go by the result.
bool LoadFromFile(TXMLRectEntry& Entry, std::string& ErrorText) {
    ErrorText.clear();
    const std::string& Path = Entry.FileName;

    std::string Data, Reason;
    switch (ReadWholeFile(Path, Data, Reason)) {
    case TReadResult::Read:
        break;
    case TReadResult::NotAFile:
        ErrorText = FileError(Path, "is not a file");
        return false;
    case TReadResult::Unreadable:
        ErrorText = FileError(Path, "cannot be read (" + Reason + ")");
        return false;
    }
    pugi::xml_document Doc;
    // Texts come back exactly as SaveToFile wrote them: no line-end folding, and an element
    // holding only blanks keeps them.
    constexpr unsigned Options = pugi::parse_cdata | pugi::parse_escapes |
                                 pugi::parse_wconv_attribute | pugi::parse_ws_pcdata_single;
    const pugi::xml_parse_result Parsed = Doc.load_buffer(Data.data(), Data.size(), Options);
    if (!Parsed) {
        ErrorText = FileError(Path, std::string("not well-formed XML (") + Parsed.description() +
                                        " at byte " + std::to_string(Parsed.offset) + ")");
        return false;
    }
    const pugi::xml_node Root = Doc.document_element();
    if (std::string_view(Root.name()) != "rectifier") {
        ErrorText = FileError(Path, "the root element is not rectifier");
        return false;
    }

    // Every element is read before the entry changes, so an unreadable file leaves it as it was.
    std::string Texts[std::size(ElementNames)];
    for (size_t i = 0; i < std::size(ElementNames); ++i) {
        // Elements are found by name, so their order in the file does not matter. Of several with
        // the same name the first counts, and unknown ones are ignored.
        const pugi::xml_node Element = Root.child(ElementNames[i]);
        if (!Element) {
            ErrorText = FileError(Path, std::string("element ") + ElementNames[i] + " is missing");
            return false;
        }
        std::optional<std::string> Text = ElementText(Element);
        const bool MayBeEmpty = std::string_view(ElementNames[i]) == "description";
        if (!Text && !MayBeEmpty) {
            ErrorText = FileError(Path, std::string("element ") + ElementNames[i] + " has no text");
            return false;
        }
        Texts[i] = Text.value_or(std::string());
    }

    int32_t Version = 0;
    if (!ParseInt(Texts[2], Version)) {
        ErrorText = FileError(Path, "version \"" + EchoName(Texts[2]) + "\" is not a whole number");
        return false;
    }
    double Reals[6];
    for (size_t i = 0; i < 6; ++i) {
        // Reals[0] to Reals[5] come from Texts[5] to Texts[10], vlaw to ipkr.
        if (!ParseReal(Texts[5 + i], Reals[i])) {
            ErrorText = FileError(Path, std::string(ElementNames[5 + i]) + " \"" +
                                            EchoName(Texts[5 + i]) + "\" is not a number");
            return false;
        }
    }

    Entry.name = Texts[0];
    Entry.description = Texts[1];
    Entry.version = Version;
    Entry.type = Texts[4];
    Entry.vlaw = Reals[0];
    Entry.vfac = Reals[1];
    Entry.dres = Reals[2];
    Entry.vpiv = Reals[3];
    Entry.ipks = Reals[4];
    Entry.ipkr = Reals[5];
    TRectDate Date;
    // A bad date is shown to the user but not added to ErrorText, so it does not make the load
    // fail.
    if (ParseDate(Texts[3], Date))
        Entry.creationdate = Date;
    else // the entry keeps the date it held before reading; the file still loads
        UI().MessageBox("Error", "Error with date " + EchoName(Texts[3]), TMsgIcon::Error,
                        TMsgButtons::OK, "");

    // From here on the messages are added up rather than returned at once, so one load reports
    // every failed check.
    if (Entry.version > RectFileVersion)
        ErrorText += EchoName(Entry.name) + " compatibility error: File version of " +
                     std::to_string(Entry.version) + " is newer than program version of " +
                     std::to_string(RectFileVersion) + "\r\n";
    if (Entry.type != "SS" && Entry.type != "VT")
        ErrorText += EchoName(Entry.name) + " error: Rectifier type is not SS or VT\r\n";

    // The law divides by vfac and vlaw, and the current search needs a positive surge bound.
    // A negative PIV rating or series resistance is nonsense; zero dres is an ideal diode.
    for (size_t i = 0; i < 6; ++i) {
        const std::string Field = ElementNames[5 + i];
        double Again;
        // The order of the tests matters: infinity and NaN are dealt with first, and each number
        // gives one message at most. The range test catches values that rounding to fifteen digits
        // lifts past the largest double: 1.7976931348623157e308 would be saved as
        // 1.79769313486232e+308, which cannot be read back.
        if (!std::isfinite(Reals[i]))
            ErrorText += FileError(Path, Field + " is not finite");
        else if (std::fabs(Reals[i]) > 1e308 && // far below, 15 digits of it cannot overflow
                 !ParseReal(FormatRectReal(Reals[i]), Again))
            ErrorText += FileError(Path, Field + " is out of range");
        else if ((Field == "vlaw" || Field == "vfac" || Field == "ipks") && !(Reals[i] > 0))
            ErrorText +=
                FileError(Path, Field + " must be positive, not " + EchoName(Trim(Texts[5 + i])));
        else if ((Field == "vpiv" || Field == "dres") && Reals[i] < 0)
            ErrorText += FileError(Path, Field + " must not be negative, not " +
                                             EchoName(Trim(Texts[5 + i])));
    }
    return ErrorText.empty();
}

// Writes to Entry.FileName, which must be set beforehand. The values are not checked here, and a
// failed save raises the exception of SaveFileSafely.
void SaveToFile(const TXMLRectEntry& Entry) {
    const std::string& Path = Entry.FileName;
    pugi::xml_document Doc;
    pugi::xml_node Declaration = Doc.append_child(pugi::node_declaration);
    Declaration.append_attribute("version") = "1.0";
    Declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node Root = Doc.append_child("rectifier");
    const auto Add = [&](const char* Name, const std::string& Text) {
        // The text is stored unescaped; pugixml escapes characters such as "<" and "&" when the
        // document is saved, and parse_escapes turns them back on loading.
        Root.append_child(Name).append_child(pugi::node_pcdata).set_value(Text.c_str());
    };
    Add("name", Entry.name);
    Add("description", Entry.description);
    Add("version", std::to_string(Entry.version));
    Add("creationdate", FormatRectDate(Entry.creationdate));
    Add("type", Entry.type);
    Add("vlaw", FormatRectReal(Entry.vlaw));
    Add("vfac", FormatRectReal(Entry.vfac));
    Add("dres", FormatRectReal(Entry.dres));
    Add("vpiv", FormatRectReal(Entry.vpiv));
    Add("ipks", FormatRectReal(Entry.ipks));
    Add("ipkr", FormatRectReal(Entry.ipkr));
    TStringWriter Writer;
    // The document is built completely in memory first, so the target file is touched only by the
    // one call that replaces it.
    Doc.save(Writer, "  ", pugi::format_default, pugi::encoding_utf8);

    SaveFileSafely(fs::path(Path), Writer.Out);
}

void LoadFromFolder(TXMLRectList& List, const fs::path& Folder, std::string& ErrorText) {
    // The old contents go before the folder is read, so a folder that cannot be read leaves an
    // empty list.
    List.Clear();
    List.Folder = Folder.string();
    ErrorText.clear();

    // A missing or unreadable folder holds no rectifiers.
    std::vector<std::string> Names;
    std::error_code Ec;
    // Both the opening and each step report through Ec instead of throwing. An error ends the loop
    // and keeps the names found so far.
    for (fs::directory_iterator It(Folder, Ec), End; !Ec && It != End; It.increment(Ec)) {
        const std::string Name = It->path().filename().string();
        // Hidden names are left out, which also covers the temporary files SaveFileSafely puts
        // beside its target.
        if (Name.empty() || Name[0] == '.') continue;
        constexpr std::string_view Extension = ".rect";
        // The comparison is case-sensitive, so "a.RECT" is not loaded.
        if (Name.size() <= Extension.size() ||
            Name.compare(Name.size() - Extension.size(), Extension.size(), Extension) != 0)
            continue;
        std::error_code Kind;
        if (!It->is_regular_file(Kind)) continue;
        Names.push_back(Name);
    }
    // Byte order, so the library order and the defaults are the same on every machine.
    std::sort(Names.begin(), Names.end());

    for (const std::string& Name : Names) {
        auto Entry = std::make_unique<TXMLRectEntry>("{undefined}");
        Entry->FileName = (Folder / Name).string();
        std::string FileErrors;
        LoadFromFile(*Entry, FileErrors);
        // A file with any error is left out of the list and its messages are kept, while the
        // remaining files still load. LoadFromFile clears its error text on entry, hence the
        // separate FileErrors.
        if (!FileErrors.empty())
            ErrorText += FileErrors;
        else
            List.Add(std::move(Entry));
    }
}
