// Saving that never destroys the previous file: the bytes go to a hidden temporary file beside
// the target, which is then renamed over it.
#pragma once

#include <filesystem>
#include <string_view>

// Raises "Unable to save <path>: <reason>" and leaves the old file as it was when anything
// fails. A read-only target is refused rather than silently replaced; the permissions of a
// replaced file are kept.
void SaveFileSafely(const std::filesystem::path& Target, std::string_view Bytes);
