#include "uSafeSave.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

std::function<bool(const fs::path&)> SafeSaveFolderWritable = [](const fs::path& Folder) {
    return access(Folder.empty() ? "." : Folder.c_str(), W_OK | X_OK) == 0;
};

namespace {

// Longest temporary name used beside a short target; a long target's name is never exceeded,
// so a name that fits the file system's limit always leaves room for its temporary file.
constexpr size_t ShortNameLimit = 40;

std::string Base36(unsigned long long N) {
    std::string S;
    do {
        S += "0123456789abcdefghijklmnopqrstuvwxyz"[N % 36];
        N /= 36;
    } while (N);
    return S;
}

// A hidden name beside the target that no folder enumeration of ours picks up.
fs::path TemporaryName(const fs::path& Target, unsigned Attempt) {
    static std::atomic<unsigned> Counter{0};
    const auto Ticks = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "literal" + string.
    std::string Suffix = ".";
    Suffix += Base36(Ticks % 2176782336ULL);
    Suffix += Base36(++Counter);
    Suffix += '-';
    Suffix += Base36(Attempt);
    Suffix += ".tmp";
    const std::string Name = Target.filename().string();
    const size_t Limit = std::max(Name.size(), ShortNameLimit);
    size_t Keep = Limit > Suffix.size() + 1 ? std::min(Name.size(), Limit - Suffix.size() - 1) : 0;
    // Never cut a UTF-8 sequence in two.
    while (Keep > 0 && Keep < Name.size() &&
           (static_cast<unsigned char>(Name[Keep]) & 0xC0) == 0x80)
        --Keep;
    std::string Hidden = ".";
    Hidden.append(Name, 0, Keep);
    Hidden += Suffix;
    return Target.parent_path() / Hidden;
}

std::string ErrnoText(int Error) {
    return std::generic_category().message(Error);
}

// Writes every byte, retrying short writes; returns 0 or the errno of the failure.
int WriteAll(int Fd, std::string_view Bytes) {
    size_t Done = 0;
    while (Done < Bytes.size()) {
        const ssize_t N = ::write(Fd, Bytes.data() + Done, Bytes.size() - Done);
        if (N < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (N == 0) return EIO;
        Done += static_cast<size_t>(N);
    }
    return 0;
}

// Makes sure the file can hold Size bytes without allocating while they are written; returns 0
// or the errno. No emulation: a file system that cannot reserve says so.
int Reserve(int Fd, off_t Size) {
    if (Size <= 0) return 0;
#if defined(__linux__)
    for (;;) {
        if (::fallocate(Fd, 0, 0, Size) == 0) return 0;
        if (errno != EINTR) return errno;
    }
#else
    return ::posix_fallocate(Fd, 0, Size);
#endif
}

// The last path of a chain of symbolic links; the links themselves are left alone.
fs::path FinalTarget(const fs::path& Target) {
    fs::path P = Target;
    for (int Hops = 0;; ++Hops) {
        std::error_code Ec;
        if (!fs::is_symlink(fs::symlink_status(P, Ec)) || Ec) return P;
        if (Hops >= 40) throw std::system_error(ELOOP, std::generic_category());
        const fs::path Link = fs::read_symlink(P, Ec);
        if (Ec) throw std::system_error(Ec);
        P = Link.is_absolute() ? Link : P.parent_path() / Link;
    }
}

} // namespace

void SaveFileSafely(const fs::path& Target, std::string_view Bytes) {
    const auto Fail = [&](const std::string& Reason) {
        throw std::runtime_error("Unable to save " + Target.string() + ": " + Reason);
    };
    if (Target.filename().empty()) Fail("no file name");
    fs::path Real;
    try {
        Real = FinalTarget(Target);
    } catch (const std::system_error& E) {
        Fail(ErrnoText(E.code().value()));
    }
    struct stat Old {};
    const bool Replacing = ::stat(Real.c_str(), &Old) == 0;
    if (Replacing && !S_ISREG(Old.st_mode)) Fail("not a regular file");
    // The rename would replace a read-only file; honour the protection instead.
    if (Replacing && (Old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        Fail("the file is read-only");

    // Overwrites the old file itself: its owner, permissions and links stay as they are. The
    // new size is reserved before the first byte goes over the old ones, so a full disk or a
    // size limit fails while the old file is still whole.
    const auto SaveInPlace = [&] {
        // Non-blocking, so a target swapped for a named pipe is refused rather than waited on.
        const int Fd = ::open(Real.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (Fd < 0) Fail(ErrnoText(errno));
        struct TClose {
            int Fd;
            ~TClose() {
                if (Fd >= 0) ::close(Fd);
            }
        } Closer{Fd};
        struct stat Now {};
        if (::fstat(Fd, &Now) != 0) Fail(ErrnoText(errno));
        if (!S_ISREG(Now.st_mode)) Fail("not a regular file");
        if (const int Error = Reserve(Fd, static_cast<off_t>(Bytes.size()))) {
            // A reservation that failed part of the way may have lengthened the file.
            if (::ftruncate(Fd, Now.st_size) != 0) {
                // The old bytes are untouched; only a zero tail may remain.
            }
            if (Error == EOPNOTSUPP || Error == EINVAL || Error == ENOSYS)
                Fail("the space for saving over the file in place cannot be reserved (" +
                     ErrnoText(Error) + ")");
            Fail(ErrnoText(Error));
        }
        int Error = WriteAll(Fd, Bytes);
        if (!Error && ::ftruncate(Fd, static_cast<off_t>(Bytes.size())) != 0) Error = errno;
        if (!Error && ::fsync(Fd) != 0) Error = errno;
        Closer.Fd = -1;
        if (::close(Fd) != 0 && !Error) Error = errno;
        if (Error) Fail(ErrnoText(Error));
    };

    const fs::path Folder = Real.parent_path();
    if (Replacing && !SafeSaveFolderWritable(Folder)) return SaveInPlace();

    fs::path Tmp;
    int Fd = -1;
    for (unsigned Attempt = 0; Fd < 0; ++Attempt) {
        Tmp = TemporaryName(Real, Attempt);
        Fd = ::open(Tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (Fd >= 0) break;
        const int Error = errno;
        if (Error == EEXIST && Attempt < 100) continue;
        // A folder that takes no new file still lets a writable file be saved in place. A full
        // disk is no such case: writing over the old file could then leave half of each.
        if (Replacing && (Error == EACCES || Error == EPERM)) return SaveInPlace();
        Fail(ErrnoText(Error));
    }
    std::error_code Ignored;
    int Error = WriteAll(Fd, Bytes);
    if (!Error && ::fsync(Fd) != 0) Error = errno;
    bool OwnerKept = true;
    if (!Error && Replacing) {
        struct stat New {};
        if (::fstat(Fd, &New) == 0 && (New.st_uid != Old.st_uid || New.st_gid != Old.st_gid))
            OwnerKept = ::fchown(Fd, Old.st_uid, Old.st_gid) == 0;
        // After the owner, which may clear special bits.
        if (OwnerKept && ::fchmod(Fd, Old.st_mode & 07777) != 0) Error = errno;
    }
    if (::close(Fd) != 0 && !Error) Error = errno;
    if (Error) {
        fs::remove(Tmp, Ignored);
        Fail(ErrnoText(Error));
    }
    if (!OwnerKept) {
        // Renaming would hand someone else's file to the saving user.
        fs::remove(Tmp, Ignored);
        return SaveInPlace();
    }
    if (::rename(Tmp.c_str(), Real.c_str()) != 0) {
        const int E = errno;
        fs::remove(Tmp, Ignored);
        Fail(ErrnoText(E));
    }
}
