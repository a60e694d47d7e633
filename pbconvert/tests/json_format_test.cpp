// The JSON form of the samples against an independent implementation of the
// proto3 JSON mapping: Python's google.protobuf.json_format over modules that
// protoc generates from the same schema files.
#include "sample_messages.h"

#include "pbconvert/json.h"
#include "testing/peer.h"
#include "testing/temp_dir.h"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace nuvex::orvo {
namespace {

// A file that cannot be opened yields an empty string here rather than an error, so the caller has
// to check for emptiness, as the read-back loop does.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The temporary stream closes at the end of the statement, so the bytes are on disk before the
// Python process starts.
void writeAll(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

TEST(JsonFormat, AgreesWithPythonJsonFormat) {
    const char* source = std::getenv("ORVO_TEST_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "ORVO_TEST_SOURCE_DIR names the source tree";
    testing::TempDir dir;
    const auto gen = dir / "py";
    const auto cases = dir / "cases";
    std::filesystem::create_directories(gen);
    std::filesystem::create_directories(cases);

    // The form orvo=DIR maps the virtual directory orvo onto the source tree, which is how schema
    // names beginning with "orvo/" resolve.
    std::vector<std::string> protoc = {ORVO_PROTOC, "--proto_path=orvo=" + std::string(source),
                                       "--proto_path=" + std::string(ORVO_PROTOBUF_INCLUDE_DIR),
                                       "--python_out=" + gen.string()};
    for (const auto& file : testing::sampleSchemaFiles()) protoc.push_back(file);
    const auto generated = testing::runPeer(protoc, {.mergeStderr = true});
    ASSERT_EQ(generated.exitCode, 0) << generated.out;

    const auto samples = testing::sampleMessages();
    std::ostringstream listing;
    // The index ties the files of one sample together: sample 0 gives 0.bin, 0.cpp.json and the
    // listing line "0 nuvex.orvo.client.core.proto.GlobalSettings", and its Python text is read
    // back from 0.py.json.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto& m = *samples[i].message;
        listing << i << " " << m.GetDescriptor()->full_name() << "\n";
        writeAll(cases / (std::to_string(i) + ".bin"), m.SerializeAsString());
        writeAll(cases / (std::to_string(i) + ".cpp.json"), protobuf3ToJson(m));
    }
    writeAll(cases / "cases.txt", listing.str());

    const std::string script = std::string(source) + "/pbconvert/tests/json_format_check.py";
    const auto checked =
        testing::runPeer({ORVO_PYTHON3, script, gen.string(), cases.string()}, {.mergeStderr = true});
    // A mismatch here does not end the test, so the read-back below still runs and can show which
    // samples differ.
    EXPECT_EQ(checked.exitCode, 0) << checked.out;

    // What Python printed reads back into the same messages here.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(samples[i].name);
        const std::string text = readAll(cases / (std::to_string(i) + ".py.json"));
        ASSERT_FALSE(text.empty());
        // New() makes an empty message of the sample's own dynamic type, so the loop needs no
        // knowledge of the concrete classes.
        std::unique_ptr<google::protobuf::Message> back(samples[i].message->New());
        jsonToProtobuf3(text, *back);
        EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*samples[i].message, *back)) << text;
    }
}

}  // namespace
}  // namespace nuvex::orvo
