// ZIP archives in workflows: "zip" packs the entries its children make into
// an archive held in memory, "zip_file" makes one such entry, "zip_to_file"
// writes an archive of given entries to a file, "unzip" extracts one entry
// and "enum_zip_files" hands out every entry in turn.
//
// Archives written here are plain ZIP (no ZIP64 records, so below 4 GiB),
// with every local header completed in place (no data descriptors) and every
// name marked as UTF-8. Names read without that mark are CP866, the page DOS
// and Windows archivers use for Cyrillic. What reading inflates is bounded by
// the environment's ArchiveBounds, so a small hostile archive fails with a
// "zip" error instead of exhausting memory.
//
// An entry value is a std::shared_ptr<ZipEntry>, or a std::vector<std::any>
// of entry values nested to any depth; any other value adds nothing.
#pragma once

#include "abstract_workflow/action.h"
#include "abstract_workflow/execution_context.h"
#include "abstract_workflow/functor.h"
#include "abstract_workflow/parser.h"
#include "abstract_workflow/runtime.h"
#include "workflow/environment.h"
#include "workflow/file_actions.h"

#include <boost/fusion/container/vector.hpp>

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nuvex::orvo::workflow {

namespace action {

// One entry to be written; the name goes into the archive unchanged.
struct ZipEntry {
    std::string name;  // UTF-8
    std::vector<char> content;
    bool compress = true;  // deflated, else stored
};

}  // namespace action

namespace zips {

// An archive being written into memory.
class ArchiveBuilder {
public:
    ArchiveBuilder();
    ~ArchiveBuilder();
    ArchiveBuilder(const ArchiveBuilder&) = delete;
    ArchiveBuilder& operator=(const ArchiveBuilder&) = delete;

    // Adds the entries of one entry value, depth first.
    void add(const std::any& entries);
    // The finished archive; the builder is spent.
    std::vector<char> finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Writes the archive of `entries` to a temporary file beside `path` and
// renames it over `path`, so that a failure leaves no partial archive, as
// `files`' user (files::replaceFile). A file that cannot be made fails with
// std::ios_base::failure naming `path`.
void writeArchive(const platform::localuser::UserFiles& files, const std::string& path,
                  const std::vector<std::any>& entries);
// The content of the entry `name` (UTF-8), or, for an empty name, of the
// entry whose name comes first in UTF-16 order (none: workflow error 23).
std::vector<char> extract(const std::vector<char>& archive, const std::string& name,
                          const ArchiveBounds& bounds);
// Every entry, read now, in UTF-16 name order; more entries than the bounds
// allow: "zip" error 3.
std::vector<std::shared_ptr<action::FileInfo>> readAll(const std::vector<char>& archive,
                                                       const ArchiveBounds& bounds);

}  // namespace zips

namespace action {

template <class... Args>
using ZipArgs = boost::fusion::vector<Args...>;
using Enumerator = std::function<std::any()>;

// "zip": its children run in order in the caller's context; each result is
// added as an entry value as soon as it is made.
template <class Traits>
class Zip : public abstract_workflow::ISequenceAction<Traits> {
public:
    using File = ZipEntry;

    std::type_index resultType() const override { return typeid(std::vector<char>); }
    std::any execute(abstract_workflow::ExecutionContext<Traits>& context) const override {
        zips::ArchiveBuilder builder;
        for (const auto& child : this->children) builder.add(child->execute(context));
        return builder.finish();
    }
};

template <class Traits>
class ZipFile
    : public abstract_workflow::Functor<
          Traits, ZipFile<Traits>, ZipArgs<std::string, std::vector<char>, bool>, std::shared_ptr<ZipEntry>> {
public:
    static constexpr const char* kName = "zip_file";
    ZipFile() : ZipFile::Functor({"name", "content", "compress"}) {
        this->setDefaultArgument("compress", true);
    }
    std::shared_ptr<ZipEntry> operator()(abstract_workflow::ExecutionContext<Traits>&, std::string name,
                                         std::vector<char> content, bool compress) const {
        return std::make_shared<ZipEntry>(ZipEntry{std::move(name), std::move(content), compress});
    }
};

template <class Traits>
class ZipToFile : public abstract_workflow::Functor<Traits, ZipToFile<Traits>,
                                                    ZipArgs<std::string, std::vector<std::any>>, void> {
public:
    static constexpr const char* kName = "zip_to_file";
    ZipToFile() : ZipToFile::Functor({"output_file_path", "files"}) {}
    void operator()(abstract_workflow::ExecutionContext<Traits>& context, const std::string& path,
                    const std::vector<std::any>& files) const {
        zips::writeArchive(*context.workflow->runtime().environment().userFiles(), path, files);
    }
};

template <class Traits>
class Unzip : public abstract_workflow::Functor<Traits, Unzip<Traits>,
                                                ZipArgs<std::vector<char>, std::string>, std::vector<char>> {
public:
    static constexpr const char* kName = "unzip";
    Unzip() : Unzip::Functor({"archive", "file_name"}) {
        this->setDefaultArgument("file_name", std::string());
    }
    std::vector<char> operator()(abstract_workflow::ExecutionContext<Traits>& context,
                                 const std::vector<char>& archive, const std::string& name) const {
        return zips::extract(archive, name, context.workflow->runtime().environment().archiveBounds());
    }
};

// The enumerator shares the records read at the call; a copy goes on from
// its own position.
template <class Traits>
class EnumZipFiles : public abstract_workflow::Functor<Traits, EnumZipFiles<Traits>,
                                                       ZipArgs<std::vector<char>>, Enumerator> {
public:
    static constexpr const char* kName = "enum_zip_files";
    EnumZipFiles() : EnumZipFiles::Functor({"archive"}) {}
    Enumerator operator()(abstract_workflow::ExecutionContext<Traits>& context,
                          const std::vector<char>& archive) const {
        auto records = std::make_shared<const std::vector<std::shared_ptr<FileInfo>>>(
            zips::readAll(archive, context.workflow->runtime().environment().archiveBounds()));
        return [records, position = std::uint32_t{0}]() mutable -> std::any {
            if (position >= records->size()) return {};
            return (*records)[position++];
        };
    }
};

}  // namespace action

template <class Traits>
void registerZipActions(abstract_workflow::Parser<Traits>& parser) {
    parser.sequences.template registerClass<action::Zip<Traits>>("zip");
    parser.functors.template registerClass<action::ZipFile<Traits>>("zip_file");
    parser.functors.template registerClass<action::ZipToFile<Traits>>("zip_to_file");
    parser.functors.template registerClass<action::Unzip<Traits>>("unzip");
    parser.functors.template registerClass<action::EnumZipFiles<Traits>>("enum_zip_files");
}

}  // namespace nuvex::orvo::workflow
