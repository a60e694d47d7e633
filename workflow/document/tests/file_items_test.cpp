/*
 * Checks binary items whose content may be inline bytes, the identifier of a stored file, or a
 * local path given by the user. The fixture shares one MemoryStorage between the test and its
 * documents, so a test can change contents, force failures and count loads while a document is
 * alive. Saving with a list writes identifiers into the JSON and fills the list with the files
 * behind them; saving with null writes the bytes themselves. The tests follow items through set,
 * load, save, merge, copy and validation.
 */
#include "test_schemas.h"

#include "testing/error_matchers.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "utils/errors/workflow.h"
#include "utils/exception.h"

#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace nuvex::orvo::workflow {
namespace {

using nuvex::orvo::testing::ThrowsError;
using testing::faults;
using ::testing::HasSubstr;
using testing::MemoryStorage;
using testing::schemaFromXml;

const boost::uuids::uuid kStored = boost::uuids::string_generator()("0f8fad5b-d9cb-469f-a165-70867728950e");
// SHA-256 of the bytes 1, 2, 3.
const std::vector<char> kSha123 = [] {
    // The array is unsigned because values above 0x7f would be a narrowing error in a braced list
    // of signed char.
    const unsigned char digest[] = {0x03, 0x90, 0x58, 0xc6, 0xf2, 0xc0, 0xcb, 0x49, 0x2c, 0x53, 0x3b,
                                    0x0a, 0x4d, 0x14, 0xef, 0x77, 0xcc, 0x0f, 0x78, 0xab, 0xcc, 0xce,
                                    0xd5, 0x28, 0x7d, 0x84, 0xa1, 0xa2, 0x01, 0x1c, 0xfb, 0x81};
    return std::vector<char>(digest, digest + sizeof digest);
}();

class FileItems : public ::testing::Test {
protected:
    FileItems()
        : storage(std::make_shared<MemoryStorage>()),
          schema(schemaFromXml(R"(<f type="file_binary"/><g type="file_binary" min_occurs="0"/>)"
                               R"(<meta type="file" min_occurs="0"/>)")),
          data(schema, storage) {
        // The storage is filled after data was built on it, which works because both sides hold
        // the same object. Tests change it later in the same way.
        storage->files[kStored] = {'s', 't', 'o', 'r', 'e', 'd'};
    }

    // The default path is the required f; g and meta start out absent.
    document::IDocumentBinaryItem* file(const char* path = "f") {
        return data.itemByPath(nullptr, 0, path)->asSimpleItem()->asBinaryItem();
    }
    std::string save(std::vector<DocumentFileInfo>* files) { return data.saveJson(files); }

    // Keep this order: members are initialised as declared, and data needs both the storage and
    // the schema.
    std::shared_ptr<MemoryStorage> storage;
    std::shared_ptr<const DocumentDataSchema> schema;
    DocumentData data;
};

TEST_F(FileItems, InlineBytesBecomeStoredFiles) {
    file()->setValue(std::vector<char>{1, 2, 3});
    std::vector<DocumentFileInfo> files;
    // This save gives the bytes a random identifier and passes them to the caller in content,
    // along with size and digest.
    const std::string first = save(&files);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(first, R"({"f":"file:)" + boost::uuids::to_string(files[0].id) + R"("})");
    EXPECT_EQ(files[0].id.version(), boost::uuids::uuid::version_random_number_based);
    EXPECT_EQ(files[0].size, 3u);
    EXPECT_EQ(files[0].sha256, kSha123);
    EXPECT_EQ(std::get<std::vector<char>>(files[0].content), (std::vector<char>{1, 2, 3}));

    std::vector<DocumentFileInfo> again;
    // The unchanged item keeps its identifier, but content is now empty: the first save handed the
    // bytes over, and they are not offered twice.
    EXPECT_EQ(save(&again), first);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].id, files[0].id);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(again[0].content));
    // Without a list there is nowhere to report a file, so the bytes go inline as base64: 1, 2, 3
    // is AQID.
    EXPECT_EQ(save(nullptr), R"({"f":"AQID"})");

    // Equal bytes change nothing; empty bytes are the nil reference.
    DocumentData other(schema, storage);
    auto* item = other.itemByPath(nullptr, 0, "f")->asSimpleItem()->asBinaryItem();
    item->setValue(std::vector<char>{});
    std::vector<DocumentFileInfo> none;
    EXPECT_EQ(other.saveJson(&none), R"({"f":"file:00000000-0000-0000-0000-000000000000"})");
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(other.saveJson(nullptr), R"({"f":""})");
    DocumentData fresh(schema, storage);
    auto* freshItem = fresh.itemByPath(nullptr, 0, "f")->asSimpleItem()->asBinaryItem();
    freshItem->setValue(std::vector<char>{});
    // Setting empty bytes is a change from having no value at all, so the document counts as
    // modified.
    EXPECT_TRUE(fresh.root()->isModified());
    DocumentData same(schema, storage);
    same.loadJson(R"({"f":"AQID"})");
    auto* sameItem = same.itemByPath(nullptr, 0, "f");
    const bool before = sameItem->isModified();
    // The item already holds 1, 2, 3, so the flag must stay as it was, whatever the load made it.
    sameItem->asSimpleItem()->asBinaryItem()->setValue(std::vector<char>{1, 2, 3});
    EXPECT_EQ(sameItem->isModified(), before);
}

TEST_F(FileItems, StoredFilesAreFetchedOnlyWhenAskedFor) {
    data.loadJson(R"({"f":"file:)" + boost::uuids::to_string(kStored) + R"("})");
    EXPECT_TRUE(faults(data).empty());  // valid without the storage
    EXPECT_EQ(storage->loads, 0);
    EXPECT_EQ(file()->value(), (std::vector<char>{'s', 't', 'o', 'r', 'e', 'd'}));
    EXPECT_EQ(file()->value()->size(), 6u);
    EXPECT_EQ(storage->loads, 1);  // kept after the first fetch

    std::vector<DocumentFileInfo> files;
    save(&files);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].id, kStored);

    // Not cached: the load does not mark the item, so a merge skips it.
    storage->cached = false;
    DocumentData source(schema, storage);
    source.loadJson(R"({"f":"file:)" + boost::uuids::to_string(kStored) + R"("})");
    EXPECT_FALSE(source.itemByPath(nullptr, 0, "f")->isModified());
    DocumentData target(schema, storage);
    target.merge(source);
    EXPECT_EQ(target.itemByPath(nullptr, 0, "f")->asSimpleItem()->asBinaryItem()->value(), std::nullopt);
    storage->cached = true;
    // The same text now finds the file cached and marks the item, so this merge takes the
    // identifier that the first one passed over.
    source.loadJson(R"({"f":"file:)" + boost::uuids::to_string(kStored) + R"("})");
    target.merge(source);
    std::vector<DocumentFileInfo> merged;
    target.saveJson(&merged);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].id, kStored);

    EXPECT_THROW(data.loadJson(R"({"f":"file:not-a-uuid"})"), std::runtime_error);
}

TEST_F(FileItems, StorageFailuresBecomeWorkflowErrors) {
    file()->setValue(kStored);
    // Switched on before the first read, because a value already fetched would be kept and the
    // storage not asked again.
    storage->failLoads = true;
    nuvex::orvo::testing::LogCapture log;
    try {
        file()->value();
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), make_error_code(Error::DownloadFileError));
        EXPECT_EQ(*specificErrorMessage(e),
                  "storage is offline, fileId: " + boost::uuids::to_string(kStored));
    }
    EXPECT_THAT(log.text(), HasSubstr("download file error: storage is offline, fileId: "));
}

TEST_F(FileItems, ReloadCopyGivesEveryFileACopyOfItsOwn) {
    DocumentData source(schema, storage);
    source.itemByPath(nullptr, 0, "f")->asSimpleItem()->asBinaryItem()->setValue(kStored);
    // The copy fetches the file of the source and stores it under a new identifier, so the two
    // documents no longer share a file.
    data.copyWithReloadFiles(source);
    std::vector<DocumentFileInfo> files;
    save(&files);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].id, kStored);
    EXPECT_EQ(storage->files.at(files[0].id), storage->files.at(kStored));

    // Missing or empty content: 29 with the message naming the identifier,
    // and the target is left as it was.
    storage->files[kStored].clear();
    try {
        data.copyWithReloadFiles(source);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), make_error_code(Error::DownloadFileError));
        EXPECT_EQ(*specificErrorMessage(e), "Ошибка при загрузке файла с id '" +
                                                boost::uuids::to_string(kStored) +
                                                "': файл не найден либо содержит пустое содержимое");
    }
    std::vector<DocumentFileInfo> unchanged;
    save(&unchanged);
    ASSERT_EQ(unchanged.size(), 1u);
    EXPECT_EQ(unchanged[0].id, files[0].id);

    // The content is restored first, so that the copy gets past the download and fails at the
    // upload.
    storage->files[kStored] = {1};
    storage->failSaves = true;
    nuvex::orvo::testing::LogCapture log;
    EXPECT_THAT([&] { data.copyWithReloadFiles(source); },
                ThrowsError(errorCategory(), Error::UploadFileError));
    EXPECT_THAT(log.text(), HasSubstr("upload file error: storage is full"));
}

TEST_F(FileItems, LocalPathsComeFromTheUserOnly) {
    nuvex::orvo::testing::TempDir dir;
    { std::ofstream(dir / "файл.bin", std::ios::binary) << "\x01\x02\x03"; }
    // The stream was closed at the end of the block above, so its bytes are flushed before
    // anything reads them through the link.
    std::filesystem::create_symlink(dir / "файл.bin", dir / "link");
    const std::string local = (dir / "файл.bin").string();

    // From the platform or a peer: refused before anything changes.
    file()->setValue(std::vector<char>{9});
    try {
        data.loadJson(R"({"f":"localPath:)" + local + R"("})");
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), make_error_code(Error::InvalidJsonValue));
        EXPECT_EQ(*errorInfo<TagErrorDocumentDataPath>(e), "f");
    }
    EXPECT_EQ(file()->value(), (std::vector<char>{9}));

    // From the user: read lazily, reported with its name, size and digest.
    data.loadJson(R"({"f":"localPath:)" + (dir / "link").string() + R"("})", JsonOrigin::User);
    std::vector<DocumentFileInfo> files;
    save(&files);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, "файл.bin");  // the link resolved to its file
    EXPECT_EQ(files[0].size, 3u);
    EXPECT_EQ(files[0].sha256, kSha123);
    // A local file is reported by its path, unlike inline content, which is reported as bytes.
    EXPECT_EQ(std::get<std::filesystem::path>(files[0].content), dir / "файл.bin");
    EXPECT_EQ(file()->value(), (std::vector<char>{1, 2, 3}));

    // Unusable paths load without content and validation names them.
    struct Row {
        std::string path;
        std::errc error;
    };
    // A relative path and a device both give invalid_argument, whereas a missing file and a
    // directory have errors of their own.
    const Row rows[] = {
        {(dir / "missing").string(), std::errc::no_such_file_or_directory},
        {dir.path().string(), std::errc::is_a_directory},
        {"relative/file", std::errc::invalid_argument},
        {"/dev/null", std::errc::invalid_argument},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        DocumentData fresh(schema, storage);
        fresh.loadJson(R"({"f":"localPath:)" + row.path + R"("})", JsonOrigin::User);
        // The load succeeds but does not mark the item; the reason is kept until validation asks
        // for it.
        EXPECT_FALSE(fresh.itemByPath(nullptr, 0, "f")->isModified());
        const auto list = faults(fresh);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].code, 12);
        ASSERT_TRUE(list[0].local.has_value());
        EXPECT_EQ(list[0].local->path, row.path);
        EXPECT_EQ(list[0].local->error, std::make_error_code(row.error));
    }

    // Two unusable files: both paths and both local files in the error.
    DocumentData two(schema, storage);
    two.loadJson(R"({"f":"localPath:)" + (dir / "missing").string() + R"(","g":"localPath:/нет/файла"})",
                 JsonOrigin::User);
    try {
        validateDocumentData(two);
        ADD_FAILURE();
    } catch (const Exception& e) {
        // Paths and files are joined in the same order, so the first path belongs to the first
        // file.
        EXPECT_EQ(*errorInfo<TagErrorDocumentDataPath>(e), "f, g");
        EXPECT_EQ(*errorInfo<TagErrorDocumentDataLocalFilePath>(e),
                  (dir / "missing").string() + ", /нет/файла");
    }
}

TEST_F(FileItems, FileCompoundReportsItsStoredFile) {
    // Size, digest and name are reported as the JSON gives them: the digest here is the bytes 1,
    // 2, 3 and is not computed from the stored content.
    data.loadJson(R"({"f":"AQID","meta":{"id":")" + boost::uuids::to_string(kStored) +
                  R"(","size":6,"sha256":"AQID","name":"a.txt"}})");
    std::vector<DocumentFileInfo> files;
    save(&files);
    ASSERT_EQ(files.size(), 2u);
    // Entry 0 belongs to the inline bytes of f, so the compound comes second. Its content is empty
    // because it refers to a file by identifier and carries no bytes.
    EXPECT_EQ(files[1].id, kStored);
    EXPECT_EQ(files[1].size, 6u);
    EXPECT_EQ(files[1].name, "a.txt");
    EXPECT_EQ(files[1].sha256, (std::vector<char>{1, 2, 3}));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(files[1].content));
}

TEST_F(FileItems, CopyAndMergeTakeTheSource) {
    DocumentData source(schema, storage);
    source.itemByPath(nullptr, 0, "f")->asSimpleItem()->asBinaryItem()->setValue(std::vector<char>{7});
    file()->setValue(kStored);
    // The target item held an identifier and takes the bytes of the source in its place, so the
    // save below makes a new identifier.
    data.merge(source);
    EXPECT_EQ(file()->value(), (std::vector<char>{7}));
    std::vector<DocumentFileInfo> files;
    save(&files);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].id, kStored);  // new content never keeps the old identifier

    // This schema agrees with the fixture's just in f, which is binary in both. Here g has another
    // type and meta is absent, but neither document holds an item for them.
    const auto plain = schemaFromXml(R"(<f type="binary"/><g type="string" min_occurs="0"/>)");
    DocumentData bytes(plain, storage);
    bytes.itemByPath(nullptr, 0, "f")->asSimpleItem()->asBinaryItem()->setValue(std::vector<char>{5});
    data.copyFrom(bytes);
    // Copying works from a plain binary leaf to a file item; the merge below goes the other way.
    EXPECT_EQ(file()->value(), (std::vector<char>{5}));
    DocumentData plainTarget(plain, storage);
    plainTarget.merge(data);  // a plain binary leaf takes a file item's content
    EXPECT_EQ(plainTarget.itemByPath(nullptr, 0, "f")->asSimpleItem()->asBinaryItem()->value(),
              (std::vector<char>{5}));
}

}  // namespace
}  // namespace nuvex::orvo::workflow
