/*
 * Writes the bytes to a temporary file in the target's own folder and renames it over the target
 * only once everything is written and closed, so a failed write leaves an older file as it was.
 * Checks on the target come first, before anything is created. A failed write or rename removes
 * the temporary file and raises an error that names the target.
 */
#include "uSafeSave.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// A hidden name beside the target that no folder enumeration of ours picks up.
fs::path TemporaryName(const fs::path& Target, unsigned Attempt) {
    static std::atomic<unsigned> Counter{0};
    const auto Ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    std::string Name;
    Name += '.';
    Name += Target.filename().string();
    Name += '.';
    Name += std::to_string(Ticks % 1000000007);
    Name += '-';
    Name += std::to_string(++Counter);
    Name += '-';
    Name += std::to_string(Attempt);
    Name += ".tmp";
    return Target.parent_path() / Name;
}

std::string ErrnoText(int Error) { return std::generic_category().message(Error); }

} // namespace

void SaveFileSafely(const fs::path& Target, std::string_view Bytes) {
    const auto Fail = [&](const std::string& Reason) {
        throw std::runtime_error("Unable to save " + Target.string() + ": " + Reason);
    };
    if (Target.filename().empty()) Fail("no file name");
    std::error_code Ec;
    const fs::file_status Old = fs::status(Target, Ec);
    const bool Replacing = !Ec && fs::exists(Old);
    if (Replacing && !fs::is_regular_file(Old)) Fail("not a regular file");
    constexpr fs::perms Write =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    // The rename would replace a read-only file; honour the protection instead.
    if (Replacing && (Old.permissions() & Write) == fs::perms::none) Fail("the file is read-only");

    fs::path Tmp;
    std::FILE* File = nullptr;
    for (unsigned Attempt = 0; !File; ++Attempt) {
        Tmp = TemporaryName(Target, Attempt);
        errno = 0;
        // The x mode makes fopen fail on an existing name instead of emptying that file; only that
        // failure is retried, up to attempt 100.
        File = std::fopen(Tmp.string().c_str(), "wbx");
        if (!File && (errno != EEXIST || Attempt >= 100)) Fail(ErrnoText(errno));
    }
    int Error = 0;
    if (std::fwrite(Bytes.data(), 1, Bytes.size(), File) != Bytes.size()) Error = errno ? errno : EIO;
    if (!Error && std::fflush(File) != 0) Error = errno;
#ifndef _WIN32
    // Asks for the contents on disk before the rename puts the new file in the old one's place.
    if (!Error && fsync(fileno(File)) != 0) Error = errno;
#endif
    // Closed even after an error, to release the handle; the first error is the one reported.
    if (std::fclose(File) != 0 && !Error) Error = errno;
    std::error_code Ignored;
    if (Error) {
        fs::remove(Tmp, Ignored);
        Fail(ErrnoText(Error));
    }
    if (Replacing) fs::permissions(Tmp, Old.permissions(), Ignored);
    fs::rename(Tmp, Target, Ec);
    if (Ec) {
        fs::remove(Tmp, Ignored);
        Fail(Ec.message());
    }
}
