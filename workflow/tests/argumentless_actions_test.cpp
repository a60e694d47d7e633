/*
 * Checks workflow actions that need few or no arguments: the last error, clocks, UUIDs, private
 * keys, the certificate test and the collection of document items. The fixture loads and starts a
 * run-time with one workflow type, creates a workflow of it and puts that workflow into the
 * context. Most tests then build an action object themselves and execute it through call(), which
 * also checks the result's type. Two tests go through the parser instead, to cover the names and
 * the error handling that definitions rely on. Keys are imported only when a test first opens one.
 */
#include "workflow/argumentless_actions.h"

#include "test_runtime.h"

#include "crypto/certificate.h"
#include "crypto/private_key.h"
#include "crypto/provider.h"
#include "softcsp/containers.h"
#include "softcsp/testing/test_pki.h"
#include "testing/error_matchers.h"
#include "testing/temp_dir.h"
#include "utils/errors/workflow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <set>
#include <thread>

namespace nuvex::orvo::workflow::test {
namespace {

using ::nuvex::orvo::testing::ThrowsError;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// items(): three (null) item handles, as a document-data query returns them.
class Items : public abstract_workflow::Functor<Traits, Items, Args_<>, std::vector<ItemHandle>> {
public:
    static constexpr const char* kName = "items";
    std::vector<ItemHandle> operator()(Context&) const { return {ItemHandle(), ItemHandle(), ItemHandle()}; }
};

// The cast is by value, so a result of another type throws std::bad_any_cast and fails the test.
// Naming T is therefore a check of its own.
template <class T>
T call(const abstract_workflow::IAction<Traits>& action, Context& context) {
    return std::any_cast<T>(action.execute(context));
}

// A run-time with one loaded type "t" and the GOST key of the test PKI.
class ArgumentlessTest : public ::testing::Test {
protected:
    // The directory must exist before the file is written, and the type must be loaded before a
    // workflow of it can be created. The type takes its name, t, from the file.
    void SetUp() override {
        std::filesystem::create_directories(dir_ / "workflows");
        std::ofstream(dir_ / "workflows/t.xml")
            << R"(<wf><document_data/><states initial="s"><state id="s"><on_enter/></state></states></wf>)";
        // A fatal failure here keeps the test body from running with a null workflow.
        ASSERT_TRUE(runtime_.loadWorkflow(dir_ / "workflows/t.xml"));
        runtime_.start();
        workflow_ = runtime_.createWorkflow("t");
        context_.workflow = workflow_;
    }

    // Opens the key anew on each call but imports its container only on the first. The flag is set
    // after the import, so an import that throws is not taken as done.
    crypto::PrivateKeyPtr openKey() {
        if (!imported_) importKey();
        imported_ = true;
        auto provider = crypto::CapiProvider::create();
        auto cert = crypto::createCapiCert(softcsp::testing::pkiFile("user256.cer"));
        // The container name must be the one importKey() uses, and so must the PIN on the next
        // line, or the key is not found or not opened.
        cert->setPrivateKeyInfo("container-user256", "Tarvik Cryptographic Service Provider", 2, 1);
        return provider->getPrivateKey(cert, "1234", 4);
    }

    void importKey() {
        softcsp::ContainerImport request;
        request.name = "container-user256";
        request.certificate = softcsp::testing::pkiFile("user256.pem");
        request.privateKey = softcsp::testing::pkiFile("user256.key");
        request.pin = "1234";
        softcsp::importContainer(request);
    }

    ::nuvex::orvo::testing::TempDir dir_;
    // Members are destroyed in reverse order, so the context, the workflow and the run-time with
    // the keys set in its environment are gone before this root is.
    softcsp::testing::ScopedRoot root_;
    TestRuntime runtime_;
    FlowPtr workflow_;
    Context context_;
    bool imported_ = false;
};

TEST_F(ArgumentlessTest, LastError) {
    action::LastError<Traits> lastError;
    action::LastErrorMessage<Traits> message;
    // With no error the action still returns an exception pointer, a null one. An empty value
    // would make the cast throw.
    EXPECT_FALSE(call<std::exception_ptr>(lastError, context_));
    EXPECT_EQ(call<std::string>(message, context_), "");

    try {
        ORVO_THROW(Exception(abstract_workflow::Error::InvalidArgument)
                   << SpecificErrorMessage("the detail"));
    } catch (...) {
        // Stands in for the error a definition's catch branch would see. The throw macro records
        // where it was thrown, which the message is expected to contain.
        context_.error = std::current_exception();
    }
    // Equal pointers mean the very same exception object, not a copy of it.
    EXPECT_EQ(call<std::exception_ptr>(lastError, context_), context_.error);
    const auto text = call<std::string>(message, context_);
    EXPECT_THAT(text, HasSubstr("Throw in function"));
    EXPECT_THAT(text, HasSubstr("std::exception::what: invalid argument"));
    EXPECT_THAT(text, HasSubstr("the detail"));
    // The ending comes from the context's workflow: its id, its type and the state it is in.
    EXPECT_THAT(text, EndsWith("\n(workflow_id: " + boost::uuids::to_string(workflow_->id()) +
                               ", type: t, stateId: s)"));

    context_.error = std::make_exception_ptr(42);  // not a standard exception: it goes on
    EXPECT_THROW(message.execute(context_), int);
}

// As definitions use it: the catch branch of try_catch reads the caught error.
TEST_F(ArgumentlessTest, LastErrorMessageInsideCatch) {
    auto xml = std::string(R"(<wf><states initial="s"><state id="s"><on_enter><try_catch>)"
                           R"(<try><throw message="no answer"/></try><catch><last_error_message/></catch>)"
                           R"(</try_catch></on_enter></state></states></wf>)");
    auto document = std::make_shared<xml::Document>(xml.data(), xml.size());
    // The parser is given the states element, not the root around it.
    auto chart = runtime_.parser().parse(document->root()->childrenByTagName("states").at(0));
    // The error in context_ is unset here, so the words "no answer" can only come from the error
    // that try_catch caught.
    const auto text = call<std::string>(*chart->initial->on_enter, context_);
    EXPECT_THAT(text, HasSubstr("no answer"));
    EXPECT_THAT(text, EndsWith("(workflow_id: " + boost::uuids::to_string(workflow_->id()) +
                               ", type: t, stateId: s)"));
}

TEST_F(ArgumentlessTest, Clocks) {
    action::TimestampInNanosec<Traits> nanos;
    action::TimestampInMillisec<Traits> millis;
    // The millisecond reading is taken between two nanosecond readings, so it must lie between
    // them once all are in one unit.
    auto first = call<std::int64_t>(nanos, context_);
    auto ms = call<std::int64_t>(millis, context_);
    auto second = call<std::int64_t>(nanos, context_);
    EXPECT_LE(first, second);
    // Integer division rounds down: 5999999 ns counts as 5 ms. The comparison thus holds only if
    // both actions read the same clock and the milliseconds are cut off, not rounded up.
    EXPECT_LE(first / 1000000, ms);
    EXPECT_LE(ms, second / 1000000);

    // Five hours east of UTC, no daylight saving.
    const char* old = std::getenv("TZ");
    // The value is copied because setenv may invalidate the pointer from getenv. Later the pointer
    // is only tested for null, to tell an unset variable from an empty one.
    const std::string saved = old ? old : "";
    setenv("TZ", "Asia/Yekaterinburg", 1);
    // Makes the C library read the changed TZ before local time is asked for.
    tzset();
    action::CurrentUtcTime<Traits> utc;
    action::CurrentLocalTime<Traits> local;
    action::CurrentLocalDate<Traits> today;
    boost::posix_time::ptime u, l;
    // If a second passes between the two readings, the difference could come out as 5:00:01. The
    // UTC time is therefore read again, and the pair is repeated until both UTC readings agree.
    do {
        u = call<boost::posix_time::ptime>(utc, context_);
        l = call<boost::posix_time::ptime>(local, context_);
    } while (call<boost::posix_time::ptime>(utc, context_) != u);  // both read in one second
    EXPECT_EQ(u.time_of_day().fractional_seconds(), 0);
    EXPECT_EQ(l.time_of_day().fractional_seconds(), 0);
    EXPECT_EQ(l - u, boost::posix_time::hours(5));
    const auto date = call<boost::gregorian::date>(today, context_);
    // The date is read after the loop, so midnight may have passed since l was taken. The next day
    // is accepted for that reason.
    EXPECT_TRUE(date == l.date() || date == l.date() + boost::gregorian::days(1));
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Version and variant bits, uniqueness, and one action object shared by
// threads, as workflows of one type share it.
TEST_F(ArgumentlessTest, Uuids) {
    action::GenerateRandomUuid<Traits> random;
    action::GenerateTimeBasedUuid<Traits> timeBased;
    struct Case {
        const abstract_workflow::IAction<Traits>* action;
        int version;
    } cases[] = {{&random, 4}, {&timeBased, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // Each thread fills a set of its own, so no lock is needed. The vector keeps its size
        // while the threads hold references into it.
        std::vector<std::set<boost::uuids::uuid>> seen(4);
        std::vector<std::thread> threads;
        for (auto& set : seen)
            threads.emplace_back([&c, &set] {
                // The context is empty and private to the thread. Only the action object is
                // shared.
                Context context;
                for (int i = 0; i < 500; ++i) set.insert(call<boost::uuids::uuid>(*c.action, context));
            });
        for (auto& thread : threads) thread.join();
        std::set<boost::uuids::uuid> all;
        for (const auto& set : seen) all.insert(set.begin(), set.end());
        // Four threads with 500 ids each make 2000. A repeat within one thread or between two
        // would lower the count.
        EXPECT_EQ(all.size(), 2000u);
        for (const auto& id : all) {
            // The upper half of byte 6 holds the version: 0x4A shifted by four gives 4.
            ASSERT_EQ(id.data[6] >> 4, c.version);
            // The two top bits of byte 8 must be 10, so 0xA7 passes, since 0xA7 & 0xC0 is 0x80.
            ASSERT_EQ(id.data[8] & 0xC0, 0x80);
        }
    }
}

TEST_F(ArgumentlessTest, KeyTestsAndProviders) {
    action::HasSmevPrivateKey<Traits> hasSmev;
    action::HasPersonPrivateKey<Traits> hasPerson;
    action::HasXsdUnitPersonPrivateKey<Traits> hasXsd;
    action::HasCurrentPersonPrivateKey<Traits> hasCurrent;
    action::SmevPrivateKey<Traits> smev;
    action::PersonPrivateKey<Traits> person;
    // The four types differ, so each is cast to the common base to form one list.
    for (const abstract_workflow::IAction<Traits>* test :
         {static_cast<const abstract_workflow::IAction<Traits>*>(&hasSmev),
          static_cast<const abstract_workflow::IAction<Traits>*>(&hasPerson),
          static_cast<const abstract_workflow::IAction<Traits>*>(&hasXsd),
          static_cast<const abstract_workflow::IAction<Traits>*>(&hasCurrent)})
        EXPECT_FALSE(call<bool>(*test, context_));

    // Without keys the providers are still made; calling them fails.
    crypto::PrivateKeyFactory smevKeys, personKeys;
    {
        Context event;  // an event that ends before the providers are called
        event.workflow = workflow_;
        smevKeys = call<crypto::PrivateKeyFactory>(smev, event);
        personKeys = call<crypto::PrivateKeyFactory>(person, event);
    }
    EXPECT_THAT([&] { smevKeys(); },
                ThrowsError(workflow::errorCategory(), workflow::Error::NoSmevPrivateKey));
    EXPECT_THAT([&] { personKeys(); },
                ThrowsError(workflow::errorCategory(), workflow::Error::NoPersonPrivateKey));

    // Both slots are filled with separately opened keys from the one imported container.
    runtime_.environment().setSmevPrivateKey(openKey());
    runtime_.environment().setCurrentPersonPrivateKey(openKey());
    EXPECT_TRUE(call<bool>(hasSmev, context_));
    EXPECT_TRUE(call<bool>(hasPerson, context_));
    // Neither of the two keys just set counts as the XSD unit's key.
    EXPECT_FALSE(call<bool>(hasXsd, context_));
    // The argument names another workflow, which changes nothing.
    auto other = std::make_shared<Flow>(workflow_->chart(), boost::uuids::uuid{});
    hasCurrent.setArgument("workflow", abstract_workflow::bindLiteral<Traits>(std::any(other)));
    EXPECT_TRUE(call<bool>(hasCurrent, context_));

    // The providers read the slots now, and each call is a copy of its own.
    auto a = smevKeys();
    auto b = smevKeys();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    // Giving up one key must leave the other usable, which the next line checks.
    a.reset();
    EXPECT_NE(b->certificate(), nullptr);
    EXPECT_TRUE(personKeys());

    // A workflow bound to no run-time: error 7 from the tests and providers.
    Context unbound;
    unbound.workflow = other;
    EXPECT_THAT([&] { hasSmev.execute(unbound); }, ThrowsError(abstract_workflow::errorCategory(),
                                                               abstract_workflow::Error::WorkflowNotStarted));
    // The provider is made even for an unbound workflow and fails only when called, while the key
    // test above fails at once.
    auto orphanKeys = call<crypto::PrivateKeyFactory>(smev, unbound);
    EXPECT_THAT([&] { orphanKeys(); }, ThrowsError(abstract_workflow::errorCategory(),
                                                   abstract_workflow::Error::WorkflowNotStarted));
}

TEST_F(ArgumentlessTest, CertificatesAndDocumentItems) {
    action::IsCertificate<Traits> isCertificate;
    // Without its argument the action answers false and does not fail.
    EXPECT_FALSE(call<bool>(isCertificate, context_));
    isCertificate.setArgument(
        "certificate", abstract_workflow::bindLiteral<Traits>(
                           std::any(crypto::createCapiCert(softcsp::testing::pkiFile("user256.cer")))));
    EXPECT_TRUE(call<bool>(isCertificate, context_));
    // A text is refused with an error. It does not simply count as "no certificate".
    isCertificate.setArgument("certificate",
                              abstract_workflow::bindLiteral<Traits>(std::any(std::string("x"))));
    EXPECT_THAT(
        [&] { isCertificate.execute(context_); },
        ThrowsError(abstract_workflow::errorCategory(), abstract_workflow::Error::InvalidArgumentType));

    action::DocumentDataItemCollection<Traits> items;
    // This one child returns a list of three handles. The count of 3 below shows that the list is
    // taken apart; kept whole it would count as 1.
    items.add(std::make_shared<Items>());
    auto text = std::make_shared<abstract_workflow::action::Concat<Traits>>();
    items.add(text);  // a text is no item: skipped
    auto collected = call<std::vector<std::any>>(items, context_);
    ASSERT_EQ(collected.size(), 3u);
    // Null handles are kept as items, not dropped.
    for (const auto& item : collected) EXPECT_TRUE(std::any_cast<ItemHandle>(item).isNull());
}

TEST_F(ArgumentlessTest, DefinitionsUseTheNames) {
    const auto& parser = runtime_.parser();
    for (const char* name :
         {"last_error", "last_error_message", "timestamp_in_nanosec", "timestamp_in_millisec",
          "current_utc_time", "current_local_time", "current_local_date", "generate_random_uuid",
          "generate_time_based_uuid", "has_smev_private_key", "has_person_private_key",
          "has_xsd_unit_person_private_key", "has_current_person_private_key", "smev_private_key",
          "person_private_key", "is_certificate"})
        EXPECT_TRUE(parser.functors.contains(name)) << name;
    // The collection takes child actions through add(), not named arguments, and is looked up
    // among the sequences, not the functors.
    EXPECT_TRUE(parser.sequences.contains("document_data_item_collection"));
    // The argument-less ones declare no argument.
    auto xml = std::string(R"(<wf><states initial="s"><state id="s"><on_enter><last_error x="1"/>)"
                           R"(</on_enter></state></states></wf>)");
    auto document = std::make_shared<xml::Document>(xml.data(), xml.size());
    // The unknown argument is refused while the definition is parsed, before anything is executed.
    EXPECT_THAT(
        [&] { parser.parse(document->root()->childrenByTagName("states").at(0)); },
        ThrowsError(abstract_workflow::errorCategory(), abstract_workflow::Error::InvalidArgumentName));
}

}  // namespace
}  // namespace nuvex::orvo::workflow::test
