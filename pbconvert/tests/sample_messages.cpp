/*
 * Builds the named sample messages that the JSON tests send through conversion, and lists the
 * schema files from which the Python peer's modules are generated. Each call to sampleMessages
 * makes new messages, so a test may change its copies without affecting another. The values favour
 * what a converter can lose: fields set to their defaults, empty submessages and list items,
 * integers at the ends of their range, text that needs escaping, and raw bytes. A sample from a
 * schema that is not yet covered also needs its file in sampleSchemaFiles, or the Python side has
 * no module for it.
 */
#include "sample_messages.h"

#include "orvo/client/core/impl/idl/internal.pb.h"
#include "orvo/client/core/interface/idl/crypto_service.pb.h"
#include "orvo/client/core/interface/idl/event_service.pb.h"
#include "orvo/client/core/interface/idl/settings_service.pb.h"
#include "orvo/services/crypto/interface/idl/crypto.pb.h"
#include "orvo/services/data/interface/idl/data.pb.h"
#include "orvo/services/journal/interface/idl/journal.pb.h"
#include "orvo/services/monit/interface/idl/monit.pb.h"
#include "orvo/services/workflow/interface/idl/workflow.pb.h"

#include <google/protobuf/struct.pb.h>

#include <cstdint>
#include <limits>

namespace nuvex::orvo::testing {

namespace {

namespace core = client::core::proto;
namespace data = service::data::proto;
namespace wf = service::workflow::proto;
namespace journal = service::journal::proto;
namespace crypto = service::crypto::proto;
namespace monit = service::monit::proto;
using google::protobuf::Struct;
using google::protobuf::Value;

// {"name":"Иван","count":3,"ok":true,"none":null,"list":[1,"two",null,{"deep":[]}],"nested":{}}
void fillDocument(Struct& s) {
    // Indexing the map creates the Value, and the setter that follows selects its kind. Without a
    // setter the member would exist with no kind at all.
    auto& f = *s.mutable_fields();
    f["name"].set_string_value("Иван");
    f["count"].set_number_value(3);
    f["ok"].set_bool_value(true);
    // JSON null is a kind of its own and has to be set like the others.
    f["none"].set_null_value(google::protobuf::NULL_VALUE);
    auto* list = f["list"].mutable_list_value();
    list->add_values()->set_number_value(1);
    list->add_values()->set_string_value("two");
    list->add_values()->set_null_value(google::protobuf::NULL_VALUE);
    (*list->add_values()->mutable_struct_value()->mutable_fields())["deep"].mutable_list_value();
    // Asking for the submessage selects the object kind even though nothing is put into it, which
    // gives {} in the text.
    f["nested"].mutable_struct_value();
}

template <class M>
std::shared_ptr<M> make() {
    return std::make_shared<M>();
}

}  // namespace

std::vector<SampleMessage> sampleMessages() {
    std::vector<SampleMessage> out;

    auto global = make<core::GlobalSettings>();
    global->set_server_url("https://платформа.example:8443/base");
    // Pointers from the mutable_ and add_ calls belong to the parent message, so they stay usable
    // as long as the sample does and must not be deleted.
    auto* http = global->mutable_server_http_settings();
    // Zero and the false below are set explicitly. For a field that tracks presence, a set default
    // and an unset field are different messages, and the comparison after the round trip tells
    // them apart.
    http->set_connect_timeout_sec(0);
    http->set_keep_alive(false);
    // The actual text is orvo "client"\2, so both the quotes and the backslash need escaping in
    // JSON.
    http->set_user_agent("orvo \"client\"\\2");
    http->set_use_proxy(true);
    http->mutable_proxy()->set_address("127.0.0.1");
    http->mutable_proxy()->set_port(3128);
    http->mutable_proxy()->set_username("u");
    // A line break, a tab and the control character 0x01. JSON allows none of them raw inside a
    // string.
    http->mutable_proxy()->set_password("p\n\t\x01");
    out.push_back({"global settings", global});

    auto personal = make<core::PersonalSettings>();
    auto* key = personal->mutable_person_private_key();
    // The length is needed because the third byte is zero: built from the literal alone, the
    // string would stop after two bytes. 0xff and 0xfe are not valid UTF-8 either, so the content
    // suits a bytes field but not a string field.
    key->set_cert(std::string("\x30\x82\x00\xff\xfe", 5));
    key->set_container_pin("12345678");
    key->set_save_container_pin(true);
    // The text holds four backslashes, two at the start and one on each side of REGISTRY, and each
    // is doubled in JSON.
    key->set_container_name("\\\\.\\REGISTRY\\ключ");
    key->set_prov_type(80);
    key->set_key_spec(1);
    // Set to false, which differs from leaving it out: the expected texts in the JSON tests do not
    // show this member when it is unset.
    key->set_save_pk_pin(false);
    key->set_has_pk(true);
    personal->mutable_pki_info()->set_cert("");
    out.push_back({"personal settings", personal});

    auto sign = make<core::SignCmsRequest>();
    sign->set_local_file_path("/tmp/документ.xml");
    sign->set_attached(true);
    out.push_back({"core signing order", sign});

    auto create = make<wf::CreateWorkflowRequest>();
    create->set_workflow_type("fns_report");
    auto* first = create->add_events();
    first->set_id("start");
    fillDocument(*first->mutable_document_data());
    // Read through a double, this would come back as -9007199254740992. The JSON mapping avoids
    // that by writing 64-bit integers as strings.
    first->set_integer_value(-9007199254740993);  // beyond a double's exact range
    auto* second = create->add_events();
    second->set_id("next");
    (*second->mutable_json_value()->mutable_fields())["a"].set_number_value(0.1);
    second->set_string_value("");
    second->set_uuid_value("0f8e2a3c-1b4d-4e5f-8a9b-0c1d2e3f4a5b");
    out.push_back({"workflow creation", create});

    auto views = make<data::GetWorkflowViewsRequest>();
    auto* filter = views->mutable_filter();
    filter->add_workflows_id("0f8e2a3c-1b4d-4e5f-8a9b-0c1d2e3f4a5b");
    // An empty string in a repeated field is still an element, so the list must come back with two
    // entries.
    filter->add_workflows_id("");
    // 18446744073709551615 has no exact double, and it does not fit a signed 64-bit integer.
    filter->set_created_at_max(std::numeric_limits<std::uint64_t>::max());
    filter->set_created_period(data::WorkflowViewFilter::CURRENT_WEEK);
    filter->set_owner(data::WorkflowViewFilter::OTHERS);
    auto* range = filter->add_document_data();
    range->set_path("a.b");
    range->set_clause(service::common::proto::DocumentDataFilter::IN_RANGE);
    // -9223372036854775808 has no positive counterpart in int64, so code that negates first and
    // adds the sign later would overflow.
    range->mutable_integer_range()->set_begin(std::numeric_limits<std::int64_t>::min());
    range->mutable_integer_range()->set_end(1);
    filter->add_document_data()->set_string_value("");
    // One chain adds an extended filter and the first entry of its disjunction, and the pointer
    // refers to that inner entry.
    auto* any = filter->add_extended_document_data()->add_disjunction();
    any->set_path("p");
    any->set_clause(service::common::proto::DocumentDataFilter::LIKE);
    any->set_string_value("%a%");
    any->mutable_date_time_range()->set_begin("2024-01-01T00:00:00");
    // A second extended filter with nothing in it. It has to survive as an empty object, or the
    // list would shrink by one.
    filter->add_extended_document_data();
    filter->set_near_expires_at_now(1.5);
    filter->set_not_expires(false);
    views->set_order_field(data::GetWorkflowViewsRequest::CREATED_AT);
    views->set_order(data::GetWorkflowViewsRequest::DESC);
    // 4294967295 is the largest 32-bit unsigned value and would turn into -1 if it were read as a
    // signed 32-bit number.
    views->set_limit(4294967295u);
    views->set_offset(0);
    out.push_back({"workflow views request", views});

    auto reply = make<data::GetWorkflowViewsResponse>();
    auto* view = reply->add_views();
    view->mutable_workflow()->set_id("w1");
    view->mutable_workflow()->set_parent_id("");
    view->mutable_workflow()->set_finished(true);
    fillDocument(*view->mutable_document()->mutable_data());
    view->mutable_document()->set_created_at(1700000000000);
    view->mutable_document()->set_expires_at("2024-05-31");
    // The second view has no workflow or document, so a reader must not expect them in every
    // entry.
    reply->add_views();
    out.push_back({"workflow views reply", reply});

    auto links = make<data::GetWorkflowLinksResponse>();
    links->add_links()->set_link("child");
    links->add_links()->set_created_at(0);
    out.push_back({"workflow links", links});

    auto ids = make<data::GetWorkflowIdsRequest>();
    ids->set_removed(true);
    auto* byValue = ids->add_document_data_filter();
    byValue->set_path("sum");
    // Negative zero compares equal to zero but has its sign bit set, so the text must carry the
    // minus sign for the same bits to come back.
    byValue->set_float_value(-0.0);
    // 5000000000 is more than 32 bits can hold, so a narrower type on the way would change it.
    ids->mutable_params()->set_limit(5000000000);
    ids->set_exported_at_max(0);
    out.push_back({"workflow ids request", ids});

    auto record = make<journal::WriteToJournalRequest>();
    record->set_person_id("p1");
    record->mutable_person_info()->set_last_name("Иванов");
    record->set_timestamp(1700000000123);
    record->set_severity(journal::ERROR);
    record->set_category(journal::CRYPTO);
    record->set_code(3);
    record->set_source(journal::LOCALSERVICE);
    record->set_description("Подпись \"вложений\"\r\n</script>");
    out.push_back({"journal record", record});

    auto read = make<journal::ReadJournalRequest>();
    // Repeated enumerators keep their order, and the two categories are added in a fixed sequence
    // that must come back unchanged.
    read->mutable_filter()->add_category(journal::WORKFLOW);
    read->mutable_filter()->add_category(journal::CRYPTO);
    read->mutable_filter()->add_severity(journal::INFO);
    read->mutable_filter()->add_source(journal::SOAPGATE);
    read->mutable_filter()->add_source(journal::PKI);
    read->mutable_filter()->set_timestamp_min(0);
    read->mutable_page()->set_limit(50);
    read->mutable_order()->set_field(journal::ReadJournalRequest::NAME);
    read->mutable_order()->set_direction(journal::ReadJournalRequest::DESC);
    read->set_need_total_amount(true);
    out.push_back({"journal query", read});

    auto verify = make<crypto::VerifyCertificateResponse>();
    verify->set_valid(true);
    verify->mutable_openssl_certificate_status()->set_code(std::numeric_limits<std::uint64_t>::max());
    verify->mutable_openssl_certificate_status()->set_message("unable to get local issuer certificate");
    verify->mutable_common_certificate_status()->set_cert_trust_is_revoked(false);
    out.push_back({"certificate check", verify});

    auto expiry = make<crypto::GetCertificateExpiryStatusResponse>();
    auto* status = expiry->add_status();
    status->set_cert(service::common::proto::GOV_ORG);
    status->set_remaining(-5);
    status->set_before_begining(0);
    status->set_expired(false);
    out.push_back({"certificate expiry", expiry});

    auto cms = make<crypto::SignCmsRequest>();
    cms->set_cms_format(crypto::SignCmsRequest::CMS);
    cms->set_detached(false);
    cms->set_include_certificate(true);
    // The length keeps the three bytes 0, 1 and 2. Without it the leading zero would end the
    // literal at once and leave the string empty.
    cms->set_data(std::string("\0\1\2", 3));
    out.push_back({"platform signing order", cms});

    auto schemas = make<monit::GetXmlSchemaResponse>();
    auto* schema = schemas->add_xml_schema();
    schema->set_id("s1");
    schema->set_removed(true);
    fillDocument(*schema->mutable_additional_settings());
    out.push_back({"xml schema catalogue", schemas});

    auto history = make<monit::GetWorkflowHistoryResponse>();
    auto* item = history->add_history();
    // The returned pointer is not needed; the call itself makes the actor present but empty, which
    // is not the same as absent.
    item->mutable_actor();
    item->mutable_soap_request()->set_url("https://smev.example/ws?wsdl");
    item->mutable_soap_request()->set_response_code(-1);
    item->mutable_epgu_status()->set_order_id(1);
    out.push_back({"workflow history", history});

    auto update = make<monit::GetUpdateFileRequest>();
    update->set_update_type(monit::GetUpdateFileRequest::ADMIN);
    // The last byte is the character 6, written as \x36 because a hexadecimal escape takes in all
    // the hex digits that follow it: "\x016" would be a single escape.
    update->set_update_file_signature(std::string("rs\x01\x36", 4));
    out.push_back({"update request", update});

    // The events fill different submessages according to their type: debug information with nested
    // actions, a log line, and a server token.
    auto pull = make<core::PullResponse>();
    auto* debug = pull->add_events();
    debug->set_type(core::Event::WORKFLOW_DEBUG);
    auto* info = debug->mutable_workflow_debug_info();
    info->set_workflow_type("t");
    auto* action = info->add_actions();
    action->set_name("get_var");
    auto* argument = action->add_arguments();
    argument->set_name("name");
    argument->set_value("v");
    action->mutable_error()->set_code(0);
    action->mutable_error()->set_category("workflow");
    auto* line = pull->add_events();
    line->set_type(core::Event::WORKFLOW_LOGGER);
    line->mutable_workflow_logger()->set_severity(core::WorkflowLogger::ERR);
    line->mutable_workflow_logger()->set_message("строка журнала");
    auto* token = pull->add_events();
    token->set_type(core::Event::SERVER_TOKEN_CHANGED);
    token->set_server_token("eyJ0.eyJ1.c2ln");
    // The last event has no field set and checks that an empty item keeps its place at the end of
    // the list.
    pull->add_events();
    out.push_back({"event pull", pull});

    auto validation = make<wf::ValidateDocumentDataResponse>();
    auto* problem = validation->add_validation_errors();
    problem->set_path("a[0].b");
    problem->mutable_error()->set_code(5);
    problem->mutable_error()->set_category("service.workflow");
    // This entry has an error that is present but empty, and no path.
    validation->add_validation_errors()->mutable_error();
    out.push_back({"validation reply", validation});

    auto answer = make<wf::SendWorkflowResponseRequest>();
    answer->mutable_rejection()->set_code("1");
    answer->add_attachments()->set_record_id(-1);
    answer->set_intermidiate(true);
    out.push_back({"workflow answer", answer});

    auto download = make<wf::DownloadFileFromSmevRequest>();
    download->set_username("user");
    download->set_password("secret");
    download->set_filename("f.zip");
    out.push_back({"smev download", download});

    auto access = make<core::UnauthPkAccess>();
    auto* entry = access->add_items();
    entry->set_container_name("c");
    entry->set_attempts_count(10);
    entry->set_last_attempt_utc("2024-01-02T03:04:05");
    out.push_back({"key access counters", access});

    auto epgu = make<core::SaveEpguStatusHistoryRequest>();
    // 9223372036854775807, the largest int64. One more is the value that the strict reading tests
    // expect to be refused.
    epgu->set_order_id(std::numeric_limits<std::int64_t>::max());
    fillDocument(*epgu->mutable_extra());
    out.push_back({"epgu status entry", epgu});

    auto session = make<core::UserSessionSettings>();
    // The one field set here is false, so a converter that dropped set defaults would leave
    // nothing of this message.
    session->set_tracesql(false);
    out.push_back({"session switches", session});

    // No field is set, so the binary form is empty while the JSON text is still at least {}.
    out.push_back({"document with defaults", make<data::Document>()});
    return out;
}

std::vector<std::string> sampleSchemaFiles() {
    // protoc writes modules for the files named to it and not for their imports, so the shared
    // common schemas are listed beside those that use them. The names start with orvo/ to match
    // the virtual directory that the Python comparison passes to protoc.
    return {
        "orvo/client/core/impl/idl/internal.proto",
        "orvo/client/core/interface/idl/common.proto",
        "orvo/client/core/interface/idl/crypto_service.proto",
        "orvo/client/core/interface/idl/event_service.proto",
        "orvo/client/core/interface/idl/settings_service.proto",
        "orvo/services/common/interface/idl/common.proto",
        "orvo/services/crypto/interface/idl/crypto.proto",
        "orvo/services/data/interface/idl/data.proto",
        "orvo/services/journal/interface/idl/journal.proto",
        "orvo/services/monit/interface/idl/monit.proto",
        "orvo/services/workflow/interface/idl/workflow.proto",
    };
}

}  // namespace nuvex::orvo::testing
