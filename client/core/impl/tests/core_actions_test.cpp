// The core's own workflow actions: the four that reach the platform, run in a
// workflow's event against the stand-in, and the quiet ones with nothing and
// with everything bound, their debug records and their binding failures.
#include "core/core_actions.h"

#include "core/event_list.h"
#include "core/workflow_runtime.h"
#include "netcall/curl_request_factory.h"
#include "orvo/client/core/impl/idl/internal.pb.h"
#include "testing/error_matchers.h"
#include "testing/platform_standin.h"
#include "testing/temp_dir.h"
#include "utils/errors/client_core.h"
#include "xml_document/document.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fstream>
#include <future>
#include <thread>

namespace nuvex::orvo::client::core::core_actions_test {
namespace {

using namespace std::chrono_literals;
using ::nuvex::orvo::testing::PlatformStandin;
using ::nuvex::orvo::testing::StandinReply;
using Traits = workflow::Traits;

// Both the settings test and the person profile test script replies under this folder. The
// settings test also joins it to a method name with a slash to recognise its own requests, so the
// value must carry no trailing slash.
const std::string kSettingsFolder = "/nuvex/orvo/service/settings";

std::string show(const std::any& value);

// Gives the document as compact JSON with a prefix, so a JSON result cannot be mistaken for a
// string result, which is shown in quotes. A null pointer has its own branch because the loop
// below dereferences the document.
std::string showJson(const declared::Json& document) {
    if (!document) return "json:null";
    // Nested single arrays are counted, not written: writing recurses.
    std::size_t depth = 0;
    // Descends only while an array has exactly one element. An empty array, a longer one or any
    // other kind of value ends the walk, so the innermost empty pair of brackets is not counted.
    for (const rapidjson::Value* value = document.get(); value->IsArray() && value->Size() == 1;
         value = &(*value)[0])
        ++depth;
    // Shallow documents still go through the writer in full: "[1]" has depth 1 and shows as
    // json:[1]. Only past a hundred levels does the count replace the text, which keeps the
    // recursive Accept below from exhausting the stack.
    if (depth > 100) return "json:" + std::to_string(depth) + " arrays deep";
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document->Accept(writer);
    return "json:" + std::string(buffer.GetString(), buffer.GetSize());
}

// The dash is unquoted, so an absent field differs from one holding an empty string, which would
// show as a pair of quotes.
std::string showOptional(const std::optional<std::string>& text) {
    return text ? "'" + *text + "'" : "-";
}

// Turns an action's result into one line that a table row can be compared with. It asks for one
// exact type after another through the pointer form of any_cast, which gives null on a mismatch
// instead of throwing. Pairs and enumerated items are shown by calling it again, so the notation
// nests.
std::string show(const std::any& value) {
    // An action with nothing to return shows this way, and so does each empty half of a pair. It
    // is kept apart from '' for an empty string and bytes'' for empty bytes.
    if (!value.has_value()) return "<empty>";
    if (const auto* text = std::any_cast<std::string>(&value)) return "'" + *text + "'";
    if (const auto* bytes = std::any_cast<declared::Bytes>(&value))
        return "bytes'" + std::string(bytes->begin(), bytes->end()) + "'";
    if (const auto* pair = std::any_cast<declared::Pair>(&value))
        return "pair(" + show(pair->first) + "," + show(pair->second) + ")";
    if (const auto* json = std::any_cast<declared::Json>(&value)) return showJson(*json);
    if (const auto* next = std::any_cast<declared::Enumerator>(&value)) {
        // An enumerator holding no callable is a result the tests expect, so it gets its own text.
        // Calling it would throw bad_function_call, as the test of the for action shows.
        if (!*next) return "enum:no callable";
        std::string text = "enum(";
        // An empty item ends the sequence. The bound of a hundred pulls keeps an enumerator that
        // never ends from hanging the test, and longer sequences are cut there without a mark.
        for (int i = 0; i < 100; ++i) {
            auto item = (*next)();
            if (!item.has_value()) break;
            // The opening "enum(" is five characters long, so a greater length means an item has
            // already been added and a comma is due. Ids b and a thus give enum('b','a').
            text += (text.size() > 5 ? "," : "") + show(item);
        }
        return text + ")";
    }
    if (const auto* settings = std::any_cast<declared::Settings>(&value)) {
        if (!*settings) return "settings:null";
        // The fields come in the order url, sender code, sender name, additional settings, and
        // expected texts rely on it: settings('u','c','n',-) has the first three set and no
        // additional settings.
        return "settings(" + showOptional((*settings)->url) + "," + showOptional((*settings)->sender_code) +
               "," + showOptional((*settings)->sender_name) + "," +
               showOptional((*settings)->additional_settings) + ")";
    }
    if (const auto* forms = std::any_cast<declared::PrintForms>(&value)) {
        if (!*forms) return "forms:null";
        // The first form is asked for even when the count is zero, so the text also pins what an
        // empty set answers for an index it does not have: forms(0,'',null).
        return "forms(" + std::to_string((*forms)->count()) + ",'" + (*forms)->notFoundPrintForm() + "'," +
               ((*forms)->form(0) ? "form" : "null") + ")";
    }
    if (const auto* slot = std::any_cast<workflow::ScheduleTimeSlot>(&value)) {
        // Nine optional fields are folded into one word. One of them being set is enough to turn
        // "absent" into "set", without telling which.
        const bool optionalsAbsent = !slot->bookingId && !slot->orderId && !slot->workflowId &&
                                     !slot->esiaId && !slot->epguStatusCode && !slot->epguStatusMessage &&
                                     !slot->customerInfo && !slot->epguStatus && !slot->bookingWorkflowId;
        // A slot left at its defaults shows an all-zero id, not-a-date-time, zero duration and the
        // FREE state, which is the text the time slot rows expect.
        return "slot(" + to_string(slot->scheduleTimeslotId) + "," + to_simple_string(slot->start) + "," +
               std::to_string(slot->duration) + "," + workflow::stateToString(slot->state) + ",'" +
               slot->address + "','" + slot->serviceFrguCode + "'," + (optionalsAbsent ? "absent" : "set") +
               ")";
    }
    // Only the number of elements is shown, which is enough for the collection rows to prove which
    // nested children were gathered and which were passed over.
    if (const auto* list = std::any_cast<std::vector<PdfParam>>(&value))
        return "pdf params:" + std::to_string(list->size());
    if (const auto* list = std::any_cast<std::vector<HtmlReplaceParams>>(&value))
        return "html params:" + std::to_string(list->size());
    if (std::any_cast<PdfParam>(&value)) return "PdfParam";
    if (std::any_cast<HtmlReplaceParam>(&value)) return "HtmlReplaceParam";
    // A type with no branch above is shown by its name instead of throwing, so a changed return
    // type reads clearly in a failed comparison.
    return "<" + abstract_workflow::typeName(value.type()) + ">";
}

// Gives a failure as text that starts with an exclamation mark, a sign the tables use to tell
// failures from values. The std::exception handler has to stay last: bad_any_cast and
// bad_function_call derive from it and would otherwise lose their own texts.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        std::string text =
            "!" + std::string(e.code().category().name()) + ":" + std::to_string(e.code().value());
        // The brackets appear whenever a detail is attached, even an empty one. So
        // "!abstract_workflow:11 []" is an error with an empty message, while
        // "!abstract_workflow:7" carries no detail at all.
        if (const auto* detail = specificErrorMessage(e)) text += " [" + *detail + "]";
        return text;
    } catch (const std::bad_any_cast&) {
        return "!bad_any_cast";
    } catch (const std::bad_function_call&) {
        return "!bad_function_call";
    } catch (const std::exception& e) {
        return std::string("!other ") + e.what();
    }
}

// Runs the action that a test loaded inside the event being processed, so
// that the action has the event's coroutine; shows what it gave.
class RunLoaded : public abstract_workflow::Functor<Traits, RunLoaded, boost::fusion::vector<>, std::string> {
public:
    // Has to equal the element name used in the probe definition, since the fixture registers the
    // functor with the parser under this name.
    static constexpr const char* kName = "test_run_loaded";
    // Static because the functor is created from the probe definition, which leaves the test no
    // instance to hand the action to. It is written before the event is posted and read while that
    // event is processed, and inEvent waits for the result before the next write.
    static inline abstract_workflow::ActionPtr<Traits> loaded;
    std::string operator()(declared::Context& context) const {
        // Covers a state being entered before inEvent has stored an action, where the pointer is
        // still null.
        if (!loaded) return "<nothing loaded>";
        try {
            // The result is turned into text here and not in the test, so that an enumerator is
            // drained while the event is still being processed and any request it makes has the
            // event's coroutine.
            return show(loaded->execute(context));
        } catch (...) {
            // The failure becomes an ordinary result, so the event itself completes and the
            // workflow can take the next one. Tests that run many rows on one workflow depend on
            // this.
            return describe(std::current_exception());
        }
    }
};

// Two states that lead to each other on the same event. The first "run" goes from a to b, the
// second from b to a, and each entry runs the loaded action, so one workflow serves any number of
// calls.
const char* const kProbe = R"(<wf><document_data/><states initial="a">
  <state id="a"><on_enter><test_run_loaded/></on_enter><transition event="run" target="b"/></state>
  <state id="b"><on_enter><test_run_loaded/></on_enter><transition event="run" target="a"/></state>
</states></wf>)";

// Offers two ways to run an action given as XML. inEvent runs it within a workflow event on the io
// threads, with the run-time and request factory at hand; direct runs it on the test's own thread
// in a bare context. Both answer with the text of show or describe.
class CoreActionsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { standin_ = std::make_unique<PlatformStandin>(); }
    static void TearDownTestSuite() { standin_.reset(); }

    // The work guard is in place before the threads start. Without it, run() on a context with
    // nothing queued would return at once and leave no thread to process events.
    CoreActionsTest() : work_(io_.get_executor()) {
        // Drops the requests recorded by earlier tests, which matters where a test expects none at
        // all.
        standin_->reset();
        // The test thread blocks on a future while an event is processed, so the io context needs
        // threads of its own to make progress.
        for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
        factory_ = std::make_shared<http::client::CurlRequestFactory>(io_);
        factory_->setBaseUrl(standin_->baseUrl());
        // The event list is subscribed before the run-time is built on the broadcast, so it is
        // already listening when the first event goes out.
        broadcast_->subscribe(events_);
        runtime_ = std::make_unique<WorkflowRuntime>(broadcast_);
        // Must come before the probe is loaded, because the parser meets the functor's element
        // while reading that definition.
        runtime_->parser().functors.registerClass<RunLoaded>(RunLoaded::kName);
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before the next line reads it.
        std::ofstream(dir_ / "probe.xml") << kProbe;
        // An EXPECT, because the fatal ASSERT macros return from the function and cannot be used
        // in a constructor.
        EXPECT_TRUE(runtime_->loadWorkflow(dir_ / "probe.xml"));
        runtime_->start();
        runtime_->setRequestFactory(factory_);
        // Comes last: by now the definition is loaded, the run-time started and the request
        // factory set. The name is that of the file without its extension.
        workflow_ = runtime_->createWorkflow("probe");
    }

    // The order matters. The loaded action is static and would outlive the fixture, so it goes
    // first, then the workflow and the run-time while the io threads are still there to serve
    // them. The threads must be joined before the members are destroyed, since destroying a
    // joinable std::thread terminates the program.
    ~CoreActionsTest() override {
        RunLoaded::loaded.reset();
        workflow_.reset();
        runtime_.reset();
        work_.reset();
        // Makes run() return even if handlers are still queued, for instance after an event that
        // timed out, so the joins below do not wait for them.
        io_.stop();
        for (auto& t : threads_) t.join();
    }

    // Parses the text and has the run-time's own parser build the action from the root element. An
    // error in the definition, such as an undeclared argument, is thrown from here before anything
    // is executed.
    abstract_workflow::ActionPtr<Traits> load(const std::string& xml) {
        auto document = std::make_shared<xml::Document>(xml.data(), xml.size());
        return runtime_->parser().loadAction(*document->root());
    }

    // The action of `xml` run inside an event of the probe workflow.
    std::string inEvent(const std::string& xml) {
        // The action is in place before the event is posted. Loading happens outside the try
        // below, so a broken definition leaves this method as an exception and is not turned into
        // text; rows that expect a load error go through direct.
        RunLoaded::loaded = load(xml);
        auto future = workflow_->processEventAsync({{}, "run", {}});
        // Bounds the wait so that a stuck event fails one comparison with a readable text instead
        // of hanging the whole run.
        if (future.wait_for(20s) != std::future_status::ready) return "!timeout";
        try {
            // The event's result is the string that RunLoaded returned, with the action's own
            // failures already in it. The handler below therefore describes failures of the event
            // itself, or a result that is not a string.
            return std::any_cast<std::string>(future.get().result);
        } catch (...) {
            return describe(std::current_exception());
        }
    }

    // The action of `xml` run on this thread in a context of its own.
    std::string direct(const std::string& xml, declared::Context* given = nullptr) {
        // The context made here belongs to no run-time, which is why actions that need the
        // platform fail through this method. A test passes its own context when it wants to read
        // the debug records afterwards.
        declared::Context own;
        declared::Context& context = given ? *given : own;
        try {
            // Loading is inside the try, so errors in the definition and errors in the run are
            // described alike. The s3_upload row with a capitalised Password relies on this.
            return show(load(xml)->execute(context));
        } catch (...) {
            return describe(std::current_exception());
        }
    }

    // The last request the stand-in received on `path`, as JSON of its message
    // (for RPC) or its raw body.
    std::string lastRequest(const std::string& path, bool message) {
        std::string found = "<none>";
        for (const auto& request : standin_->requests())
            if (request.path == path)
                found = message ? request.messageJson.value_or("<no message>") : request.body;
        return found;
    }

    static inline std::unique_ptr<PlatformStandin> standin_;
    // Declared ahead of the guard, the threads and the factory that use it. Members are built in
    // this order and destroyed in reverse, so the context outlives them.
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
    std::shared_ptr<http::client::CurlRequestFactory> factory_;
    std::shared_ptr<EventBroadcast> broadcast_ = std::make_shared<EventBroadcast>();
    // Collects what the run-time broadcasts; the masking test pulls the debug information from it.
    std::shared_ptr<EventList> events_ = std::make_shared<EventList>();
    ::nuvex::orvo::testing::TempDir dir_;
    std::unique_ptr<WorkflowRuntime> runtime_;
    workflow::WorkflowPtr workflow_;
};

struct Row {
    std::string xml;
    std::string expected;
};

// Runs each action in a fresh bare context, mostly once with no arguments and again with many of
// them bound. The results stay the same empty values either way, so a row fails if an argument
// stops binding or an action starts returning something else.
TEST_F(CoreActionsTest, QuietActionsBindTheirArgumentsAndReturnEmptyValues) {
    const std::string id = "0b8f6c3e-1d2a-4f5b-8c7d-9e0f1a2b3c4d";
    // Date arguments are given as nested elements because they need a typed value. The rows that
    // pass the same date as a plain attribute string expect a binding failure,
    // abstract_workflow:1.
    const std::string date = "<to_date date='2024-05-06' format='%Y-%m-%d'/>";
    const std::string time = "<to_date_time str_date_time='2024-05-06 07:08:09' format='%Y-%m-%d %H:%M:%S'/>";
    // A collection with one pair, whose second half is the integer 1 and not text, thanks to the
    // i{} notation.
    const std::string list = "<simple_collection><make_pair first='a' second='i{1}'/></simple_collection>";
    // The default slot. The rows expect it both without an id and with a valid one, so the id that
    // was asked for does not show up in the result.
    const std::string slot = "slot(00000000-0000-0000-0000-000000000000,not-a-date-time,0,FREE,'','',absent)";
    const std::vector<Row> rows = {
        // Workflows and settings.
        {"<organization_profile/>", "json:null"},
        {"<set_workflow_parent/>", "<empty>"},
        {"<set_workflow_parent workflow='' parent_workflow=''/>", "<empty>"},
        {"<set_workflow_exported/>", "<empty>"},
        {"<set_workflow_exported exported='b{true}'><workflow_ids><uuid_collection><generate_random_uuid/>"
         "</uuid_collection></workflow_ids></set_workflow_exported>",
         "<empty>"},
        {"<add_workflow_response response='r'/>", "<empty>"},
        {"<set_expires_at/>", "<empty>"},
        {"<set_expires_at><expires_at>" + date + "</expires_at></set_expires_at>", "<empty>"},
        {"<set_expires_at expires_at='2024-05-06'/>", "!abstract_workflow:1"},
        {"<reload_expires_at/>", "<empty>"},
        // Licence register.
        {"<clear_license_updates/>", "<empty>"},
        {"<clear_license_updates ogrn='1027700132195' update_date='2024-05-06'/>", "<empty>"},
        {"<set_license_updates ogrn='1' inn='2' update_date='3' updates='4'/>", "<empty>"},
        {"<license_info_by_inn/>", "json:null"},
        {"<license_info_by_inn inn='7707083893'/>", "json:null"},
        {"<license_info_by_ogrn ogrn='1027700132195'/>", "json:null"},
        {"<set_license_field/>", "<empty>"},
        {"<set_license_field license_ids='' license_id='" + id + "'><values>" + list +
             "</values></set_license_field>",
         "<empty>"},
        {"<set_license_field_by_number_date_ogrn/>", "<empty>"},
        {"<set_license_field_by_number_date_ogrn number='1' ogrn='2'><date>" + date + "</date><values>" +
             list + "</values></set_license_field_by_number_date_ogrn>",
         "<empty>"},
        {"<set_license_field_by_number_date_ogrn date='2024-05-06'/>", "!abstract_workflow:1"},
        {"<enum_licenses/>", "enum:no callable"},
        {"<enum_licenses esia_dispatch='b{true}' erul_dispatch_change='b{false}' "
         "erul_dispatch_additional='b{true}'"
         " fns_dispatch='b{false}' page_num='i{2}' page_size='i{50}'/>",
         "enum:no callable"},
        {"<get_license_copy_act_print_form/>", "forms(0,'',null)"},
        {"<get_extract_from_license_register license_type='a' workflow_type='b' company_full_name='c'"
         " person_fio='d' license_number='e' inn='f' ogrn='g'><request_date_time>" +
             time + "</request_date_time></get_extract_from_license_register>",
         "forms(0,'',null)"},
        {"<get_extract_from_license_register request_date_time='2024-05-06 07:08:09'/>",
         "!abstract_workflow:1"},
        // Reference books, time slots and EPGU history.
        {"<find_reference_book_item/>", "json:null"},
        {"<find_reference_book_item ref='r' role='o' value='v'/>", "json:null"},
        {"<ref_items_enumerator/>", "enum:no callable"},
        {"<ref_items_enumerator ref_name='n' filter='' page_num='i{1}' page_size='i{2}'><select_attributes>" +
             list + "</select_attributes><order_by>" + list + "</order_by></ref_items_enumerator>",
         "enum:no callable"},
        {"<book_schedule_time_slot slot_id='s' preliminary='b{true}' book_id='b'/>", "pair(<empty>,<empty>)"},
        {"<book_schedule_time_slot slot_id='s' preliminary='b{true}' book_id='b' customer_info='c' "
         "order_id='o'"
         " booking_workflow=''/>",
         "pair(<empty>,<empty>)"},
        {"<schedule_time_slot_by_id/>", slot},
        {"<schedule_time_slot_by_id slot_id='" + id + "'/>", slot},
        {"<schedule_time_slot_by_id><slot_id><generate_random_uuid/></slot_id></schedule_time_slot_by_id>",
         "!abstract_workflow:1 [value.type=boost::uuids::uuid]"},
        {"<find_schedule_time_slot book_id='b' esia_id='e'/>", "pair(<empty>,<empty>)"},
        {"<find_schedule_time_slot_by_order_id order_id='o'/>", "pair(<empty>,<empty>)"},
        {"<free_schedule_time_slot slot_id='" + id + "'/>", "<empty>"},
        {"<free_schedule_time_slot slot_id='not a uuid'/>", "!other invalid uuid string"},
        {"<finish_schedule_time_slot slot_id='" + id + "' status='s' statusMessage='m'/>", "<empty>"},
        {"<attach_workflow_to_booking_slot/>", "pair(<empty>,<empty>)"},
        {"<attach_workflow_to_booking_slot workflow='' slot_id='" + id + "'/>", "pair(<empty>,<empty>)"},
        {"<schedule_time_slot_enumerator/>", "enum:no callable"},
        {"<schedule_time_slot_enumerator state='FREE' workflow_id='" + id +
             "' filter='' limit='i{5}'><service_id>" + list + "</service_id><area_id>" + list +
             "</area_id><from_date>" + date + "</from_date><to_date>" + date +
             "</to_date></schedule_time_slot_enumerator>",
         "enum:no callable"},
        {"<schedule_time_slot_enumerator from_date='2024-05-06'/>", "!abstract_workflow:1"},
        {"<epgu_history_item_enumerator/>", "enum:no callable"},
        {"<epgu_history_item_enumerator><params>" + list + "</params></epgu_history_item_enumerator>",
         "enum:no callable"},
        {"<set_epgu_history_item_processed/>", "<empty>"},
        {"<set_epgu_history_item_processed history_item_id='" + id + "' epgu_workflow_id='" + id +
             "' person_group_id='i{7}'/>",
         "<empty>"},
        {"<set_epgu_history_item_processed person_group_id='group'/>", "<empty>"},
        {"<set_epgu_history_item_processed><person_group_id><generate_random_uuid/></person_group_id>"
         "</set_epgu_history_item_processed>",
         "<empty>"},
        // Files and S3.
        {"<file_uploader/>", "''"},
        {"<file_uploader content='c'/>", "''"},
        {"<file_uploader><content><throw_error_with_file msg='inner'/></content></file_uploader>",
         "!abstract_workflow:11 [inner]"},
        {"<set_file file_id='f'/>", "<empty>"},
        {"<download_file file_id='f'/>", "bytes''"},
        {"<upload_file/>", "''"},
        {"<upload_file file_id='f' content='abc'/>", "''"},
        {"<set_file_status/>", "<empty>"},
        {"<set_file_status file_id='f' status='s' error='' error_message='m' clear_last_error='b{false}'/>",
         "<empty>"},
        {"<set_file_signature file_id='f' hash='h' pkcs7='p'/>", "<empty>"},
        {"<set_file_signature file_id='i{1}'/>", "!abstract_workflow:1 [value.type=long]"},
        {"<files_enumerator/>", "enum:no callable"},
        {"<files_enumerator status='s'><params>" + list + "</params></files_enumerator>", "enum:no callable"},
        {"<s3_download/>", "bytes''"},
        {"<s3_download url='u' username='n' password='p' bucket='b' key='k'/>", "bytes''"},
        {"<s3_upload url='u' username='n' password='p' bucket='b' key='k' content='c'/>", "<empty>"},
        // An argument the action does not declare fails the definition's load.
        {"<s3_upload Password='p'/>", "!abstract_workflow:2 [Password]"},
        // Status and corrections.
        {"<throw_error_with_file/>", "!abstract_workflow:11 []"},
        {"<throw_error_with_file content='c' msg='Файл не принят'/>",
         "!abstract_workflow:11 [Файл не принят]"},
        {"<throw_error_with_file msg='outer'><content><throw_error_with_file msg='inner'/></content>"
         "</throw_error_with_file>",
         "!abstract_workflow:11 [inner]"},
        {"<save_status_details status='s'/>", "<empty>"},
        {"<save_status_details workflow='' status='s' status_details='d' sender='x' external_id='e'/>",
         "<empty>"},
        {"<get_next_state/>", "''"},
        {"<get_next_state default_state='next' workflow='' xml=''/>", "''"},
        {"<correction_received/>", "<empty>"},
        {"<start_wait_for_correction workflow=''/>", "<empty>"},
        // HTML and PDF.
        {"<html_replace_param before='a' after='b'/>", "HtmlReplaceParam"},
        {"<pdf_global_param key='k' value='v'/>", "PdfParam"},
        {"<pdf_object_param/>", "PdfParam"},
        {"<prepare_html/>", "bytes''"},
        {"<prepare_html html_bytes='h' replace_params='' numbering_pattern='n'/>", "bytes''"},
        {"<prepare_html replace_params='x'/>", "!abstract_workflow:1"},
        {"<html_to_pdf html_bytes='not a pdf'/>", "bytes''"},
        {"<html_to_pdf pdf_params='x'/>", "!abstract_workflow:1"},
        {"<pdf_param_collection/>", "pdf params:0"},
        {"<pdf_param_collection><pdf_object_param/><pdf_global_param/><pdf_object_param/></"
         "pdf_param_collection>",
         "pdf params:3"},
        {"<pdf_param_collection><simple_collection><pdf_global_param/><get_next_state/><simple_collection>"
         "<pdf_object_param/><pdf_object_param/></simple_collection></simple_collection><set_file/>"
         "</pdf_param_collection>",
         "pdf params:3"},
        {"<pdf_param_collection><pdf_global_param/><throw_error_with_file msg='m'/></pdf_param_collection>",
         "!abstract_workflow:11 [m]"},
        {"<html_replace_collection/>", "html params:0"},
        {"<html_replace_collection><html_replace_param/><set_file/></html_replace_collection>",
         "html params:0"},
    };
    // A failed comparison does not stop the loop, and direct turns exceptions into text, so one
    // run reports every wrong row together with its XML.
    for (const auto& row : rows) EXPECT_EQ(direct(row.xml), row.expected) << row.xml;
}

// Guards against a set of forms being shared between calls, where a change made through one result
// would show up in another.
TEST_F(CoreActionsTest, EachPrintFormActionGivesANewEmptySet) {
    for (const char* name : {"get_license_copy_act_print_form", "get_extract_from_license_register"}) {
        // Loaded once and executed twice, so the comparison below is between two runs of the same
        // action object.
        auto action = load(std::string("<") + name + "/>");
        declared::Context context;
        auto first = std::any_cast<declared::PrintForms>(action->execute(context));
        auto second = std::any_cast<declared::PrintForms>(action->execute(context));
        ASSERT_TRUE(first && second);
        EXPECT_NE(first, second) << name;
        // The sets differ but the text is the same object in both: the accessor returns a
        // reference, and the addresses are compared, not the contents.
        EXPECT_EQ(&first->notFoundPrintForm(), &second->notFoundPrintForm());
    }
}

// The for action gets its items by calling the enumerator, and an empty std::function throws when
// called. The loop therefore fails before its body runs, instead of passing as a loop over
// nothing.
TEST_F(CoreActionsTest, ForOverAnEnumeratorWithoutCallableFails) {
    for (const char* name : {"enum_licenses", "ref_items_enumerator", "schedule_time_slot_enumerator",
                             "epgu_history_item_enumerator", "files_enumerator"}) {
        EXPECT_EQ(direct(std::string("<for each='x'><in><") + name + "/></in><do><noop/></do></for>"),
                  "!bad_function_call")
            << name;
    }
}

TEST_F(CoreActionsTest, DebugRecordsListTheArgumentsInOrderAndMaskSecrets) {
    declared::Context context;
    // Turns on the recording of actions in this context. The three runs below share it, so their
    // records pile up in call order.
    context.debug = true;
    // The returned texts are ignored. For the third action this also matters because direct
    // catches its exception, leaving the record marked with the error to be read.
    direct("<s3_upload url='u' username='n' password='hunter2' bucket='b' key='k' content='c'/>", &context);
    direct("<prepare_html html_bytes='h'/>", &context);
    direct("<throw_error_with_file content='c' msg='m'/>", &context);
    std::vector<std::string> records;
    for (const auto& record : context.actionRecords) {
        std::string text = record->name + "(";
        for (const auto& argument : record->arguments) text += argument->name + "=" + argument->value + ";";
        // An exclamation mark after the bracket marks a record that ended in an error, as the
        // throwing action's does.
        records.push_back(text + (record->error ? ")!" : ")"));
    }
    // The s3_upload content and the HTML are recorded in Base64, so c reads Yw== and h reads aA==,
    // while the throwing action records its content as plain text. An unset replace_params reads
    // as a question mark and an unset numbering pattern as nothing. Only the password is masked.
    EXPECT_THAT(records, ::testing::ElementsAre(
                             "s3_upload(url=u;username=n;password=********;bucket=b;key=k;content=Yw==;)",
                             "prepare_html(html_bytes=aA==;replace_params=?;numbering_pattern=;)",
                             "throw_error_with_file(content=c;msg=m;)!"));

    // Every secret of every action is masked on its way out of the run-time.
    abstract_workflow::DebugInfo info;
    // Built by hand under an action name of its own, so the masking checked here depends on the
    // argument names and not on a particular action.
    auto record = std::make_shared<abstract_workflow::ActionDebugInfo>();
    record->name = "ftp_upload";
    // Three names should be masked, in mixed case and with prefixes. The other three mark the
    // limits: an empty token stays empty, "pinned" is kept although it begins with "pin", and an
    // ordinary name is untouched.
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"password", "p1"},
                                                          {"private_key_PIN", "1234"},
                                                          {"access_token", "t"},
                                                          {"token", ""},
                                                          {"pinned", "keep"},
                                                          {"username", "u"}}) {
        auto argument = std::make_shared<abstract_workflow::ArgumentDebugInfo>();
        argument->name = name;
        argument->value = value;
        record->arguments.push_back(argument);
    }
    info.actions.push_back(record);
    workflow_->debugInfo()(info);
    // The callback may run on another thread, so the promise carries the events back and get()
    // waits for them.
    std::promise<Events> pulled;
    events_->pull([&](Events events, bool) { pulled.set_value(std::move(events)); });
    auto events = pulled.get_future().get();
    // Fatal, because back() on an empty list is undefined.
    ASSERT_FALSE(events.empty());
    std::vector<std::string> shown;
    for (const auto& argument : events.back()->workflow_debug_info().actions(0).arguments())
        shown.push_back(argument.name() + "=" + argument.value());
    // The mask has the same eight characters for values of one, two and four characters, so it
    // does not give away their length.
    EXPECT_THAT(shown,
                ::testing::ElementsAre("password=********", "private_key_PIN=********",
                                       "access_token=********", "token=", "pinned=keep", "username=u"));
}

TEST_F(CoreActionsTest, ActionsThatReachThePlatformNeedARuntime) {
    for (const char* xml :
         {"<link_workflows/>", "<workflow_enumerator/>", "<get_service_settings/>", "<person_profile/>"})
        EXPECT_EQ(direct(xml), "!abstract_workflow:7") << xml;
    // Shows that the missing run-time is noticed before anything is sent, not after a failed call.
    EXPECT_TRUE(standin_->requests().empty());
}

// Checks how each argument lands in the request message, compared as the JSON form of that
// message. That form writes 64-bit integers as strings, so a limit of 50 reads "50".
TEST_F(CoreActionsTest, WorkflowEnumeratorSendsItsArgumentsAsRequestFields) {
    // Written in capitals while the expected request has it in lower case: the id is parsed and
    // printed again, not passed through as text.
    const std::string id = "0B8F6C3E-1D2A-4F5B-8C7D-9E0F1A2B3C4D";
    // Builds a collection of plain strings. Replacing # with # leaves the text as it is, so the
    // replace action serves merely as an element that yields a given string.
    auto texts = [](std::initializer_list<const char*> items) {
        std::string xml = "<string_collection>";
        for (const char* item : items)
            xml += std::string("<string_replace_all value='") + item + "' before='#' after='#'/>";
        return xml + "</string_collection>";
    };
    // Builds a typed time from text, with an optional fraction. The rows show that the fraction is
    // cut and not rounded: one second and nine tenths after the epoch is sent as 1. A time before
    // the epoch is refused.
    auto at = [](const char* when) {
        return "<to_date_time str_date_time='" + std::string(when) + "' format='%Y-%m-%d %H:%M:%S%F'/>";
    };
    const std::vector<Row> rows = {
        {"<workflow_enumerator/>", "{}"},
        {"<workflow_enumerator id='" + id +
             "' external_id='e' type='t' state='s' removed='b{true}' exported='b{false}'/>",
         R"({"id":"0b8f6c3e-1d2a-4f5b-8c7d-9e0f1a2b3c4d","external_id":"e","type":"t","state":"s","removed":true,)"
         R"("exported":false})"},
        // A singular proto3 bool: false travels as nothing at all.
        {"<workflow_enumerator removed='b{false}'/>", "{}"},
        {"<workflow_enumerator><states>" + texts({"new", "done"}) + "</states><exclude_types>" +
             texts({"x"}) + "</exclude_types><types>" + texts({"t"}) + "</types></workflow_enumerator>",
         R"({"types":["t"],"exclude_types":["x"],"states":["new","done"]})"},
        {"<workflow_enumerator><document_data_filter><simple_collection><make_pair first='a' "
         "second='b{true}'/>"
         "<make_pair first='b' second='i{-5}'/><make_pair first='c' second='text'/></simple_collection>"
         "</document_data_filter></workflow_enumerator>",
         R"({"document_data_filter":[{"path":"a","boolean_value":true},{"path":"b","integer_value":"-5"},)"
         R"({"path":"c","string_value":"text"}]})"},
        {"<workflow_enumerator><params><simple_collection><make_pair first='limit' second='i{50}'/>"
         "<make_pair first='offset' second='i{100}'/></simple_collection></params></workflow_enumerator>",
         R"({"params":{"limit":"50","offset":"100"}})"},
        {"<workflow_enumerator><exported_at_min>" + at("1970-01-01 00:00:01.9") +
             "</exported_at_min><exported_at_max>" + at("2024-05-06 07:08:09") +
             "</exported_at_max></workflow_enumerator>",
         R"({"exported_at_min":"1","exported_at_max":"1714979289"})"},
        // Failures before anything is sent.
        {"<workflow_enumerator><params><simple_collection><make_pair first='page' "
         "second='i{1}'/></simple_collection>"
         "</params></workflow_enumerator>",
         "!abstract_workflow:10 [page]"},
        {"<workflow_enumerator><params><simple_collection><make_pair first='limit' "
         "second='50'/></simple_collection>"
         "</params></workflow_enumerator>",
         "!abstract_workflow:10 [limit]"},
        {"<workflow_enumerator><params><simple_collection><string_replace_all value='limit' before='#' "
         "after='#'/>"
         "</simple_collection></params></workflow_enumerator>",
         "!bad_any_cast"},
        {"<workflow_enumerator><document_data_filter><simple_collection><make_pair first='a' "
         "second='${nothing}'/>"
         "</simple_collection></document_data_filter></workflow_enumerator>",
         "!abstract_workflow:3 [nothing]"},
        {"<workflow_enumerator><document_data_filter><simple_collection><make_pair "
         "first='a'><second><uuid_collection/>"
         "</second></make_pair></simple_collection></document_data_filter></workflow_enumerator>",
         "!bad_any_cast"},
        {"<workflow_enumerator><types><simple_collection><make_pair/></simple_collection></types></"
         "workflow_enumerator>",
         "!bad_any_cast"},
        {"<workflow_enumerator><exported_at_max>" + at("1969-12-31 23:59:59") +
             "</exported_at_max></workflow_enumerator>",
         "!abstract_workflow:10 [exported_at_max]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.xml);
        // Clears the requests of the row before. Without this, a failing row would find an older
        // request and could not prove that it sent nothing.
        standin_->reset();
        const auto outcome = inEvent(row.xml);
        // The first character of the expected text decides what is checked: a failure must match
        // and leave no request, while any other row must succeed and have sent exactly this
        // message.
        if (row.expected.front() == '!') {
            EXPECT_EQ(outcome, row.expected);
            EXPECT_EQ(lastRequest(std::string(::nuvex::orvo::testing::kDataServicePath), true), "<none>");
        } else {
            // No ids have been scripted for these rows, so the enumerator ends at once; what
            // matters is the request.
            EXPECT_EQ(outcome, "enum()");
            EXPECT_EQ(lastRequest(std::string(::nuvex::orvo::testing::kDataServicePath), true), row.expected);
        }
    }
}

TEST_F(CoreActionsTest, WorkflowEnumeratorYieldsTheRepliedIds) {
    standin_->setReply(::nuvex::orvo::testing::kDataServicePath, "getWorkflowIds",
                       StandinReply::message(R"({"workflow_ids": ["b", "a", "c"]})"));
    // The ids come out in the order of the reply, not sorted.
    EXPECT_EQ(inEvent("<workflow_enumerator/>"), "enum('b','a','c')");
    standin_->setReply(::nuvex::orvo::testing::kDataServicePath, "getWorkflowIds",
                       StandinReply::error(3, "service.data", "no such thing"));
    // The error's domain and code from the reply come through as category and value. The reply's
    // message text is not attached as a detail, hence no brackets.
    EXPECT_EQ(inEvent("<workflow_enumerator/>"), "!service.data:3");
}

TEST_F(CoreActionsTest, GetServiceSettingsPicksTheEntriesOfItsType) {
    // A hundred thousand arrays, one inside another, the innermost empty. As a whole reply it is
    // not an object and gives no settings; as additional settings it has to come back unchanged.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string deepObject = R"({"service_settings":[{"additional_settings":)" + deep + "}]}";
    // The first field is the reply body. Entries of the asked type are merged, so one may bring
    // the url and another the sender name. An entry with no type, or with a type that is not a
    // string, counts as well, while other types and items that are not objects are passed over.
    // Texts are trimmed, and a blank or non-string one is absent. Additional settings given as a
    // string are ignored.
    const std::vector<Row> rows = {
        {"", "settings(-,-,-,-)"},
        {"not JSON", "settings(-,-,-,-)"},
        {"[]", "settings(-,-,-,-)"},
        {R"({"service_settings":{}})", "settings(-,-,-,-)"},
        {deep, "settings(-,-,-,-)"},
        {R"({"service_settings":[{"type":"T","url":"u","sender_code":"c"},{"type":"T","sender_name":"n"}]})",
         "settings('u','c','n',-)"},
        {R"({"service_settings":[{"type":"T","url":" \t "}]})", "settings(-,-,-,-)"},
        {R"({"service_settings":[{"type":"T","url":"  http://x/  "}]})", "settings('http://x/',-,-,-)"},
        {R"({"service_settings":[{"type":"T","additional_settings":"{\"a\":1}"}]})", "settings(-,-,-,-)"},
        {R"({"service_settings":[{"type":"T","additional_settings":{"a": [1, 2.5, "x", null, true, {"b":-3}]}}]})",
         R"(settings(-,-,-,'{"a":[1,2.5,"x",null,true,{"b":-3}]}'))"},
        // Beyond a double: the reader takes it in as an infinity, which no
        // JSON text can hold.
        {R"({"service_settings":[{"type":"T","url":"u","additional_settings":{"a":1,"e":2e308}}]})",
         "settings('u',-,-,-)"},
        // Zero significands with any exponent, underflow, the ends of the
        // 64-bit integers and what lies beyond them.
        {R"({"service_settings":[{"type":"T","additional_settings":{"z":0e307,"y":0.0e-400,"u":1e-400,)"
         R"("n":-0,"m":-0.0,"big":18446744073709551615,"over":18446744073709551616,)"
         R"("min":-9223372036854775808,"low":-9223372036854775809,"r":0.1}}]})",
         R"(settings(-,-,-,'{"z":0.0,"y":0.0,"u":0.0,"n":0,"m":-0.0,"big":18446744073709551615,)"
         R"("over":18446744073709553000.0,"min":-9223372036854775808,"low":-9223372036854776000.0,"r":0.1}'))"},
        {R"({"service_settings":[{"url":"any"},{"type":"other","url":"no","sender_code":"no"},5,"x",)"
         R"({"type":7,"sender_code":"c"}]})",
         "settings('any','c',-,-)"},
        {R"({"service_settings":[{"type":"T","url":1,"sender_code":true,"sender_name":null}]})",
         "settings(-,-,-,-)"},
    };
    for (const auto& row : rows) {
        // Cut to a hundred characters because one of the replies is two hundred thousand brackets
        // long.
        SCOPED_TRACE(row.xml.substr(0, 100));
        standin_->setReply(kSettingsFolder, "getServiceSettings", StandinReply::text(row.xml));
        EXPECT_EQ(inEvent("<get_service_settings type='T'/>"), row.expected);
    }
    // A hundred thousand levels are copied out without recursion.
    standin_->setReply(kSettingsFolder, "getServiceSettings", StandinReply::text(deepObject));
    // Compares the whole text bracket for bracket. The settings hold it as a string, so showJson
    // and its depth limit play no part here.
    EXPECT_EQ(inEvent("<get_service_settings type='T'/>"), "settings(-,-,-,'" + deep + "')");

    auto failing = StandinReply::text("down");
    // An HTTP failure is an error, unlike a reply that cannot be parsed, which merely gives empty
    // settings.
    failing.status = 503;
    standin_->setReply(kSettingsFolder, "getServiceSettings", failing);
    // Only the category and the status are pinned; the text that follows them is left open.
    EXPECT_THAT(inEvent("<get_service_settings type='T'/>"), ::testing::StartsWith("!http:503 "));
    for (const auto& request : standin_->requests())
        if (request.path == kSettingsFolder + "/getServiceSettings") {
            EXPECT_EQ(request.httpMethod, "GET");
        }
}

// An empty or unparsable reply becomes an empty object, never a null document. Whatever does parse
// is kept as it is, so an array stays an array in spite of the usual object.
TEST_F(CoreActionsTest, PersonProfileIsAnObjectUnlessTheReplyParses) {
    const std::vector<Row> rows = {
        {"", "json:{}"},
        {"{oops", "json:{}"},
        {R"({"fio": "Иванов И. И.", "roles": [1, 2]})", R"(json:{"fio":"Иванов И. И.","roles":[1,2]})"},
        {"[1]", "json:[1]"},
    };
    for (const auto& row : rows) {
        standin_->setReply(kSettingsFolder, "getPersonProfile", StandinReply::text(row.xml));
        EXPECT_EQ(inEvent("<person_profile/>"), row.expected) << row.xml;
    }
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    standin_->setReply(kSettingsFolder, "getPersonProfile", StandinReply::text(deep));
    // One less than the number of brackets: 99999 arrays hold a single array each, and the
    // innermost is empty, which ends the count in showJson.
    EXPECT_EQ(inEvent("<person_profile/>"), "json:99999 arrays deep");
}

// Covers the posted body, the error given when the service refuses, and a failure that happens
// before the request.
TEST_F(CoreActionsTest, LinkWorkflowsPostsTheLinkAsJson) {
    const std::string left = "0b8f6c3e-1d2a-4f5b-8c7d-9e0f1a2b3c4d";
    const std::string right = "1c9a7d4f-2e3b-4a6c-9d8e-0f1a2b3c4d5e";
    // The link holds double quotes, a closing backslash and Cyrillic letters, which would break a
    // JSON body put together without escaping.
    EXPECT_EQ(inEvent("<link_workflows left_workflow_id='" + left + "' right_workflow_id='" + right +
                      "' link='он сказал \"да\"\\'/>"),
              "<empty>");
    rapidjson::Document sent;
    // The body is parsed instead of compared as text, so the way characters are escaped does not
    // matter. Parse copies the strings into the document, so the temporary returned by lastRequest
    // may go at the end of the statement.
    sent.Parse(lastRequest("/nuvex/orvo/service/workflow/linkWorkflows", false).c_str());
    // Fatal, because the members of a document that failed to parse cannot be read.
    ASSERT_FALSE(sent.HasParseError());
    std::vector<std::string> members;
    for (const auto& member : sent.GetObject())
        members.push_back(std::string(member.name.GetString()) + "=" + member.value.GetString());
    // RapidJSON keeps members in the order they were written, so this pins their order as well as
    // their values.
    EXPECT_THAT(members, ::testing::ElementsAre("left_workflow_id=" + left, "right_workflow_id=" + right,
                                                "link=он сказал \"да\"\\"));

    standin_->setReply("/nuvex/orvo/service/workflow", "linkWorkflows",
                       StandinReply::error(3, "service.workflow"));
    // The service's own category and code do not come through here, unlike with the workflow
    // enumerator. The action reports client_core 26 with the id of the workflow it ran in, and the
    // ids left out of the XML do not stop it from reaching the service.
    EXPECT_EQ(inEvent("<link_workflows/>"),
              "!client_core:26 [" + boost::uuids::to_string(workflow_->id()) + "]");
    // A failure before the POST is the action's own.
    EXPECT_EQ(inEvent("<link_workflows left_workflow_id='x'/>"), "!other invalid uuid string");
}

}  // namespace
}  // namespace nuvex::orvo::client::core::core_actions_test
