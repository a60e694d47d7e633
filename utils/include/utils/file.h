// Reading a whole file into memory, and the files and folders a process
// keeps for itself alone.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace nuvex::orvo {

// The whole file as bytes (an empty file gives an empty vector). A file that
// cannot be opened or read throws Exception with the iostream error code,
// thrown from "readFile", with the path as SpecificErrorMessage and as
// boost::errinfo_file_name.
std::vector<char> readFile(const std::filesystem::path& path);

// Writes `bytes` whole to a new file beside `path` (its name with ".tmp"
// added), syncs it and renames it over `path`, so that a reader or a crash
// meets either the old content or the new. The file is the owner's alone
// (0600) whatever the umask or a default ACL of the folder. A failed write
// throws Exception with the system's error (a full disk is ENOSPC) and the
// call that failed ("open", "write", "fsync", "rename"), the temporary
// file's path as SpecificErrorMessage, and leaves neither the temporary
// file nor a change behind.
void replacePrivateFile(const std::filesystem::path& path, std::string_view bytes);

// Makes `folder` with its missing parents; each folder made here is the
// owner's alone (0700, no default ACL taken from the folder above, so that
// what is made in it later is not given to others either). Folders that
// exist already are left as they are. Throws Exception naming
// "create_directories" and the folder.
void createPrivateFolders(const std::filesystem::path& folder);

// Gives the file or folder the owner's rights only (0600 or 0700, taking
// away any ACL entry of others through its mask); false when it cannot.
bool makePrivate(int fd, bool folder);

}  // namespace nuvex::orvo
