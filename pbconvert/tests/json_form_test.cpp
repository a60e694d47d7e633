// The JSON form that the interface, the settings files and the platform read:
// fields without presence always printed, fields with presence only when set,
// enumerators by name, 64-bit integers as strings, bytes as Base64, names as
// the schemas write them.
#include "json_compare.h"

#include "orvo/client/core/impl/idl/internal.pb.h"
#include "orvo/client/core/interface/idl/event_service.pb.h"
#include "orvo/client/core/interface/idl/settings_service.pb.h"
#include "orvo/services/crypto/interface/idl/crypto.pb.h"
#include "orvo/services/data/interface/idl/data.pb.h"
#include "orvo/services/journal/interface/idl/journal.pb.h"
#include "orvo/services/monit/interface/idl/monit.pb.h"
#include "orvo/services/workflow/interface/idl/workflow.pb.h"
#include "pbconvert/json.h"

#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace nuvex::orvo {
namespace {

namespace core = client::core::proto;
namespace data = service::data::proto;
namespace wf = service::workflow::proto;
namespace journal = service::journal::proto;
namespace crypto = service::crypto::proto;
namespace monit = service::monit::proto;
using google::protobuf::Message;

// One row of the table below: a label, a way to build a message, and the JSON that message must
// print as. Building is put behind a function returning the base class Message, so messages of
// unrelated generated types fit in one array.
struct FormCase {
    const char* name;
    std::function<std::unique_ptr<Message>()> make;
    // Compared as parsed JSON, so member order and spacing here are free. The order of array
    // elements still counts, and so does each member's presence: a field missing on one side fails
    // the case.
    const char* json;
};

// Turns a message type and an optional filler into the factory a row needs. M has to be spelled
// out at each use, because the generic lambdas passed as fill give nothing to deduce it from; it
// also fixes what their auto& m becomes. Nothing is built until the returned function is called.
template <class M>
std::function<std::unique_ptr<Message>()> with(std::function<void(M&)> fill = nullptr) {
    // Captured by copy: the returned function outlives this call, so a reference to the parameter
    // would dangle.
    return [fill] {
        auto m = std::make_unique<M>();
        // Without a filler the std::function is empty, and calling it would throw
        // std::bad_function_call. The message then stays at its defaults.
        if (fill) fill(*m);
        return m;
    };
}

// Several rows come in pairs to pin field presence: core::Error left alone gives {}, while the
// same type with its code set to 0 gives {"code":0}. A change to the print options or to a field's
// optional label in a schema shows up here as a failed row.
TEST(JsonForm, OfTheSchemas) {
    const FormCase cases[] = {
        {"key info with defaults", with<core::PrivateKeyInfo>(),
         R"({"cert":"","save_container_pin":false,"cert_download_error":false})"},
        {"key info with certificate", with<core::PrivateKeyInfo>([](auto& m) {
             // The bytes 30 82 01 regroup into the 6-bit values 12, 8, 8, 1, which are M, I, I, B
             // in Base64; three bytes need no padding. The literal is passed as a C string, so a
             // zero byte in it would cut the value short.
             m.set_cert("\x30\x82\x01");
             // Setting false explicitly is what brings save_pk_pin into the output; the row above
             // leaves it unset and expects it absent.
             m.set_save_pk_pin(false);
         }),
         R"({"cert":"MIIB","save_container_pin":false,"cert_download_error":false,"save_pk_pin":false})"},
        {"core error unset", with<core::Error>(), "{}"},
        {"core error with code 0", with<core::Error>([](auto& m) { m.set_code(0); }), R"({"code":0})"},
        {"workflow error with code 0", with<wf::Error>([](auto& m) { m.set_code(0); }), R"({"code":0})"},
        {"event of value 0", with<core::Event>(), R"({"type":"APP_SESSION_DESTROYED"})"},
        {"log line without text", with<core::WorkflowLogger>(), R"({"workflow_id":"","severity":"DEBUG"})"},
        {"empty pull", with<core::PullResponse>(), R"({"events":[]})"},
        {"global settings", with<core::GlobalSettings>([](auto& m) {
             // The mutable_ calls create both nested messages, so both are printed. use_proxy
             // comes out as false though nothing sets it.
             m.mutable_server_http_settings()->mutable_proxy()->set_port(8080);
         }),
         R"({"server_http_settings":{"use_proxy":false,"proxy":{"port":8080}}})"},
        {"session switches written afresh",
         with<core::UserSessionSettings>([](auto& m) { m.set_tracesql(false); }), R"({"traceSql":false})"},
        {"epgu entry without extras", with<core::SaveEpguStatusHistoryRequest>(),
         R"({"message":"","workflow_id":"","order_id":"0","event_type":"","status":""})"},
        {"key access counters", with<core::UnauthPkAccess>([](auto& m) { m.add_items(); }),
         R"({"items":[{"container_name":"","attempts_count":0,"last_attempt_utc":"","machine_uid":0,"person_id":""}]})"},
        {"workflow flags false", with<data::Workflow>(),
         R"({"id":"","type":"","state":"","finished":false,"removed":false,"archived":false})"},
        {"count unset", with<data::GetWorkflowsCountResponse>(), "{}"},
        {"count 0", with<data::GetWorkflowsCountResponse>([](auto& m) { m.set_count(0); }), R"({"count":0})"},
        {"filter owner by id", with<data::WorkflowViewFilter>([](auto& m) {
             // The order matters: setting owner_id afterwards clears owner, so only owner_id is
             // expected.
             m.set_owner(data::WorkflowViewFilter::ME);
             m.set_owner_id("p");
         }),
         R"({"workflows_id":[],"workflow_types":[],"workflow_states":[],"internal_flow_states":[],)"
         R"("owner_id":"p","document_data":[],"extended_document_data":[],"not_expires_states":[],)"
         R"("not_correction_expires_states":[]})"},
        {"64-bit paging", with<data::GetWorkflowIdsRequest::Params>([](auto& m) { m.set_limit(5000000000); }),
         R"({"limit":"5000000000"})"},
        {"links with their typo", with<data::GetWorkflowLinksResponse>([](auto& m) { m.add_links(); }),
         R"({"links":[{}]})"},
        {"persist without parent", with<wf::PersistWorkflowDataRequest>([](auto& m) {
             m.set_id("w");
             (*m.mutable_document_data()->mutable_fields())["a"].set_number_value(1);
         }),
         R"({"id":"w","document_data":{"a":1},"history_messages":[]})"},
        {"names kept letter for letter", with<wf::DownloadFileFromSmevRequest>([](auto& m) {
             m.set_username("u");
             m.set_password("p");
             m.set_filename("f");
         }),
         R"({"UserName":"u","Password":"p","FileName":"f"})"},
        {"unused upload reply", with<wf::S3UploadFileResponse>([](auto& m) { m.set_fileid("x"); }),
         R"({"fileId":"x"})"},
        {"intermediate with its typo", with<wf::ResendWorkflowResponseRequest>(),
         R"({"intermidiate":false})"},
        {"journal enumerators of value 0", with<journal::WriteToJournalRequest>([](auto& m) {
             m.set_severity(journal::INFO);
             m.set_category(journal::AUTHORIZATION);
             m.set_source(journal::SOAPGATE);
         }),
         R"({"severity":"INFO","category":"AUTHORIZATION","source":"SOAPGATE"})"},
        {"platform signing order", with<crypto::SignCmsRequest>([](auto& m) {
             m.set_detached(false);
             m.set_include_certificate(false);
         }),
         R"({"cms_format":"CADES_BES","detached":false,"include_certificate":false})"},
        {"update for ADMIN", with<monit::GetUpdateFileRequest>([](auto& m) {
             m.set_update_type(monit::GetUpdateFileRequest::ADMIN);
         }),
         R"({"update_type":"ADMIN"})"},
        {"internal history entry",
         with<monit::GetInternalWorkflowHistoryResponse::InternalHistoryItem>(
             [](auto& m) { m.mutable_actor(); }),
         R"({"time":"0","actor":{"id":""},"internal_state":"","files":[]})"},
    };
    // Each row builds its own message, which lives until the comparison ends. EXPECT_TRUE lets the
    // remaining rows run after a failure, and the trace names the failing row, since all of them
    // report the same source line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(testing::sameJson(protobuf3ToJson(*c.make()), c.json));
    }
}

}  // namespace
}  // namespace nuvex::orvo
