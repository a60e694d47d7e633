// The file-system work of DirUpdater, free of QML: packing the data folders
// into one ZIP image, applying a delta to that image into side folders, and
// swapping the side folders in.
//
// Every folder that a swap renames into place is complete: a new image is
// unpacked under the temporary name <folder>_new_part, synced, and renamed
// to <folder>_new only when whole; the swap renames live to <folder>_old and
// <folder>_new to live (rename(2) of sibling folders), then removes the old
// one. A missing live folder is restored forward from _new, else back from
// _old; side folders are removed only while the live folder exists. So a
// process killed at any point leaves each folder with its old or its new
// tree, and the next swap or repair finishes the job.
//
// Calls run on any thread; callers keep one operation at a time per set of
// folders (the update lock file keeps processes apart).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nuvex::orvo::zip {
class Unzipper;
}

namespace nuvex::orvo::client::folder_update {

struct Settings {
    std::filesystem::path base;
    std::vector<std::string> dataDirectories;
    bool compress = true;
    std::vector<std::string> ignoreExtensions;
};

// The largest patched image taken: a delta of a few bytes can repeat the
// basis without end.
constexpr std::uint64_t kMaxImageSize = 1ull << 30;

// The image of the data folders: entries "<folder>/<relative path>" in byte
// order, hidden files and folders left out, ignored suffixes left out. A
// file that cannot be read is logged and left out.
std::vector<char> packImage(const Settings& settings);

// The rsync signature of an image.
std::string signImage(const std::vector<char>& image);

// Patches `basis` with `delta` and unpacks the result into the new folders.
// `hasEntries` tells whether the patched image holds any entry. False, with
// nothing written, for an empty image or one with a name that would land
// outside the new folders. Throws for a bad delta, a damaged or oversized
// image and file-system errors; partial folders are never renamed to _new.
bool applyDelta(const Settings& settings, const std::vector<char>& basis, const std::vector<char>& delta,
                bool& hasEntries);

// One entry of a patched image: its name as the archive holds it and in
// UTF-8.
struct ImageEntry {
    std::u16string name;
    std::string utf8;
};

// The entries of a patched image, checked before anything is written: every
// name accepted (isAcceptedName) and every entry's content read whole, so
// that a damaged one (CRC-32) throws. Nothing when one name is refused, an
// empty list for an image without entries. Throws for a damaged image.
std::optional<std::vector<ImageEntry>> checkImage(const zip::Unzipper& image,
                                                  const std::vector<std::string>& dataDirectories);

// Whether an entry name may be unpacked: relative, "/"-separated, no empty,
// "." or ".." segment, first segment one of the data folders, and a file
// below it.
bool isAcceptedName(const std::string& name, const std::vector<std::string>& dataDirectories);

// Restores missing live folders and removes every side folder.
void repair(const Settings& settings);

// Swaps the new folders in; true when done. File-system errors throw.
bool swap(const Settings& settings);

// Test seam: called before every call that changes the file system.
void setMutationHook(std::function<void()> hook);

}  // namespace nuvex::orvo::client::folder_update
