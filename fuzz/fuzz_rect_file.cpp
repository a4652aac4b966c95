// libFuzzer target: the .rect loader over arbitrary bytes. A bad file must give error lines,
// never a crash, a hang or a leak.
#include "uInteraction.h"
#include "uRectFile.h"
#include "uXMLRectList.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::filesystem::path Scratch;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static TSilentInteraction UI;
    Scratch =
        std::filesystem::temp_directory_path() / ("rplx2-fuzz-rect-" + std::to_string(getpid()));
    std::filesystem::create_directories(Scratch);
    std::atexit([] {
        std::error_code Ec;
        std::filesystem::remove_all(Scratch, Ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::filesystem::path File = Scratch / "input.rect";
    {
        std::ofstream Out(File, std::ios::binary | std::ios::trunc);
        Out.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
    }
    TXMLRectEntry Entry;
    Entry.FileName = File.string();
    std::string Errors;
    if (LoadFromFile(Entry, Errors)) {
        // An accepted entry writes and reads back without error lines.
        Entry.FileName = (Scratch / "again.rect").string();
        SaveToFile(Entry);
        TXMLRectEntry Back;
        Back.FileName = Entry.FileName;
        if (!LoadFromFile(Back, Errors) || Back.name != Entry.name || Back.type != Entry.type)
            __builtin_trap();
    }
    // The folder load takes the same file through the list.
    TXMLRectList List;
    LoadFromFolder(List, Scratch, Errors);
    return 0;
}
