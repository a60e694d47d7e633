// Files on the local disk and the records of ZIP entries: paths below the
// configuration folder and absolute paths, whole files read and written at
// such paths, moving files, the address of a file on a file server, and the
// two fields of an extracted ZIP entry.
//
// Paths are values of their own type: only "config_relative_path" and
// "absolute_path" make them from text, so a definition cannot hand literal
// text to "read_file" or "create_file". Texts are UTF-8 bytes and become
// paths unchanged.
//
// Whatever a path's origin, a file is read, written or moved with the rights
// of the machine user the run-time acts for (Environment::userFiles), never
// with the service's, and never in the service's own folders: a file that
// user may not reach reads as a missing one, and what is made belongs to
// that user.
//
// The actions block their thread for the file operation and never suspend
// the coroutine; none keeps state between calls.
#pragma once

#include "abstract_workflow/functor.h"
#include "abstract_workflow/parser.h"
#include "abstract_workflow/runtime.h"
#include "abstract_workflow/shared_bytes.h"
#include "localuser/user_file.h"
#include "workflow/environment.h"
#include "xml_document/file_reader.h"

#include <boost/fusion/container/vector.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nuvex::orvo::workflow {

namespace action {

// One extracted ZIP entry, as "enum_zip_files" hands it out; never changed
// after it is made.
struct FileInfo {
    std::string name;  // UTF-8
    std::vector<char> content;
};

}  // namespace action

namespace files {

// `text` below `folder`. "\" separates folders as "/" does, as in the
// definitions written for Windows. An unset folder, an absolute `text` (a
// drive such as "C:" too) or one whose normal form leaves the folder fails
// with workflow error 21, so that a definition reaches nothing outside its
// configuration.
std::filesystem::path configRelative(const std::filesystem::path& folder, const std::string& text);
// The absolute, lexically normal form; empty text gives an empty path.
std::filesystem::path absolute(const std::string& text);
using platform::localuser::UserFiles;

// The whole file, read as `files`' user; a file that user may not reach
// fails as a missing one does (Exception of the iostream category naming
// the path), the reason going to the service's log only.
std::vector<char> readFile(const UserFiles& files, const std::filesystem::path& path);
// The same for the files a schema or a stylesheet names.
xml::FileReader readerFor(const std::shared_ptr<const UserFiles>& files);
// Writes `content` to a new file beside `path` (its folder chain created as
// needed), flushes it to the disk and renames it over `path`, so a failure
// leaves the old file or none, never a part; all as `files`' user
// (replaceUserFile). A symbolic link at `path` keeps pointing at the file it
// names, which gets the new content; an existing file's owner and
// permissions stay. A refusal fails with std::ios_base::failure ("cannot
// open for writing" and the path), its reason logged.
void createFile(const UserFiles& files, const std::filesystem::path& path, const std::vector<char>& content);
// What createFile does, with `write` filling the temporary file through its
// descriptor (open for reading and writing); the folder chain is made only
// when `createFolders` says so.
void replaceFile(const UserFiles& files, const std::filesystem::path& path, bool createFolders,
                 const std::function<void(int fd)>& write);
// Moves `source` to `dest`, or into `dest` under its own name when that is a
// folder, replacing an existing file, as `files`' user (moveUserFile).
// Across file systems the file is copied to a temporary file beside the
// target, flushed, renamed over it and only then removed at its source. A
// refusal fails with filesystem_error "rename" naming both paths.
void moveFile(const UserFiles& files, const std::string& source, const std::string& dest);
// ftpUrl, "/" and the percent-encoded uuid when there is one, "/" and the
// percent-encoded file name (one leading "/" left out) when there is one.
std::string fullFileUrl(const std::string& ftpUrl, const std::string& uuid, const std::string& fileName);
// The record, or workflow error 21 when there is none.
const action::FileInfo& record(const std::shared_ptr<action::FileInfo>& file);

}  // namespace files

namespace action {

template <class... Args>
using FileArgs = boost::fusion::vector<Args...>;

template <class Traits>
class ConfigRelativePath : public abstract_workflow::Functor<Traits, ConfigRelativePath<Traits>,
                                                             FileArgs<std::string>, std::filesystem::path> {
public:
    static constexpr const char* kName = "config_relative_path";
    ConfigRelativePath() : ConfigRelativePath::Functor({"path"}) {}
    std::filesystem::path operator()(abstract_workflow::ExecutionContext<Traits>& context,
                                     const std::string& path) const {
        return files::configRelative(context.workflow->runtime().environment().configDirectory(), path);
    }
};

template <class Traits>
class AbsolutePath : public abstract_workflow::Functor<Traits, AbsolutePath<Traits>, FileArgs<std::string>,
                                                       std::filesystem::path> {
public:
    static constexpr const char* kName = "absolute_path";
    AbsolutePath() : AbsolutePath::Functor({"path"}) {}
    std::filesystem::path operator()(abstract_workflow::ExecutionContext<Traits>&,
                                     const std::string& path) const {
        return files::absolute(path);
    }
};

template <class Traits>
class ReadFile : public abstract_workflow::Functor<Traits, ReadFile<Traits>, FileArgs<std::filesystem::path>,
                                                   std::vector<char>> {
public:
    static constexpr const char* kName = "read_file";
    ReadFile() : ReadFile::Functor({"path"}) {}
    std::vector<char> operator()(abstract_workflow::ExecutionContext<Traits>& context,
                                 const std::filesystem::path& path) const {
        return files::readFile(*context.workflow->runtime().environment().userFiles(), path);
    }
};

template <class Traits>
class CreateFileW
    : public abstract_workflow::Functor<Traits, CreateFileW<Traits>,
                                        FileArgs<std::filesystem::path, abstract_workflow::SharedBytes>,
                                        void> {
public:
    static constexpr const char* kName = "create_file";
    CreateFileW() : CreateFileW::Functor({"path", "content"}) {}
    // Shared: the bytes of a large answer are written from where they are.
    void operator()(abstract_workflow::ExecutionContext<Traits>& context, const std::filesystem::path& path,
                    const abstract_workflow::SharedBytes& content) const {
        files::createFile(*context.workflow->runtime().environment().userFiles(), path, content.bytes());
    }
};

template <class Traits>
class MoveFileW
    : public abstract_workflow::Functor<Traits, MoveFileW<Traits>, FileArgs<std::string, std::string>, void> {
public:
    static constexpr const char* kName = "move_file";
    MoveFileW() : MoveFileW::Functor({"source", "dest"}) {}
    void operator()(abstract_workflow::ExecutionContext<Traits>& context, const std::string& source,
                    const std::string& dest) const {
        files::moveFile(*context.workflow->runtime().environment().userFiles(), source, dest);
    }
};

template <class Traits>
class FsFullFileURL
    : public abstract_workflow::Functor<Traits, FsFullFileURL<Traits>,
                                        FileArgs<std::string, std::string, std::string>, std::string> {
public:
    static constexpr const char* kName = "fs_full_file_url";
    FsFullFileURL() : FsFullFileURL::Functor({"ftp_url", "uuid", "file_name"}) {
        this->setDefaultArgument("file_name", std::string());
    }
    std::string operator()(abstract_workflow::ExecutionContext<Traits>&, const std::string& ftpUrl,
                           const std::string& uuid, const std::string& fileName) const {
        return files::fullFileUrl(ftpUrl, uuid, fileName);
    }
};

template <class Traits>
class FileName : public abstract_workflow::Functor<Traits, FileName<Traits>,
                                                   FileArgs<std::shared_ptr<FileInfo>>, std::string> {
public:
    static constexpr const char* kName = "file_name";
    FileName() : FileName::Functor({"file"}) {}
    std::string operator()(abstract_workflow::ExecutionContext<Traits>&,
                           const std::shared_ptr<FileInfo>& file) const {
        return files::record(file).name;
    }
};

template <class Traits>
class FileContent
    : public abstract_workflow::Functor<Traits, FileContent<Traits>, FileArgs<std::shared_ptr<FileInfo>>,
                                        std::vector<char>> {
public:
    static constexpr const char* kName = "file_content";
    FileContent() : FileContent::Functor({"file"}) {}
    std::vector<char> operator()(abstract_workflow::ExecutionContext<Traits>&,
                                 const std::shared_ptr<FileInfo>& file) const {
        return files::record(file).content;
    }
};

}  // namespace action

template <class Traits>
void registerFileActions(abstract_workflow::Parser<Traits>& parser) {
    auto& functors = parser.functors;
    functors.template registerClass<action::FileName<Traits>>("file_name");
    functors.template registerClass<action::FileContent<Traits>>("file_content");
    functors.template registerClass<action::ConfigRelativePath<Traits>>("config_relative_path");
    functors.template registerClass<action::AbsolutePath<Traits>>("absolute_path");
    functors.template registerClass<action::MoveFileW<Traits>>("move_file");
    functors.template registerClass<action::CreateFileW<Traits>>("create_file");
    functors.template registerClass<action::ReadFile<Traits>>("read_file");
    functors.template registerClass<action::FsFullFileURL<Traits>>("fs_full_file_url");
}

}  // namespace nuvex::orvo::workflow
