// Saving that never destroys the previous file: the bytes go to a hidden temporary file beside
// the target, which is then renamed over it.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

// Raises "Unable to save <path>: <reason>" and leaves the old file as it was when anything
// fails. A read-only target is refused rather than silently replaced; the permissions and the
// owner of a replaced file are kept.
//
// A symbolic link is followed: its final target is written and the link stays a link. A final
// target that is not a regular file (a device, a named pipe, a folder) is refused and left
// alone. When the folder cannot take a temporary file, or the replaced file's owner could not
// be kept, a writable file is overwritten in place instead, with the whole new content already
// in memory: the new size is reserved first, so a full disk fails before the first old byte is
// overwritten, and a file system that cannot reserve space refuses the in-place save.
void SaveFileSafely(const std::filesystem::path& Target, std::string_view Bytes);

// Whether a temporary file may be made in a folder; tests replace it to act out a folder the
// user cannot write, which permissions alone cannot show to the superuser.
extern std::function<bool(const std::filesystem::path& Folder)> SafeSaveFolderWritable;
