// The core's method and field options as the local RPC bridge reads them from
// the generated descriptors, and where they are set across every schema.
#include "orvo/client/core/impl/idl/internal.pb.h"
#include "orvo/client/core/interface/idl/auth_service.pb.h"
#include "orvo/client/core/interface/idl/common.pb.h"
#include "orvo/client/core/interface/idl/crypto_service.pb.h"
#include "orvo/client/core/interface/idl/event_service.pb.h"
#include "orvo/client/core/interface/idl/settings_service.pb.h"
#include "orvo/pbconvert/idl/options.pb.h"
#include "orvo/services/common/interface/idl/common.pb.h"
#include "orvo/services/crypto/interface/idl/crypto.pb.h"
#include "orvo/services/data/interface/idl/data.pb.h"
#include "orvo/services/journal/interface/idl/journal.pb.h"
#include "orvo/services/monit/interface/idl/monit.pb.h"
#include "orvo/services/workflow/interface/idl/workflow.pb.h"

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

namespace nuvex::orvo {
namespace {

namespace core = client::core::proto;
using google::protobuf::Descriptor;
using google::protobuf::FileDescriptor;

// Compares the descriptor of SettingsService with a table, one row per method. Presence and value
// are checked apart because GetExtension gives the default for an option that is not set: the
// false of getGlobalSettings differs from a missing option only through HasExtension.
TEST(SchemaOptions, SettingsMethodsCarryTheirs) {
    struct Row {
        const char* method;
        bool hasAutorization;
        bool autorization;
        bool hasSecureClear;
        bool secureClear;
    };
    // The order must be that in which the schema declares the methods, since the loop pairs
    // rows[i] with method(i). For i = 2 that is getPersonalSettings: autorization is absent and
    // reads as its default false, secure_clear is present and true.
    const Row rows[] = {
        {"getGlobalSettings", true, false, false, false},
        {"setGlobalSettings", true, false, false, false},
        {"getPersonalSettings", false, false, true, true},
        {"setPersonalSettings", false, false, true, true},
    };
    const auto* service = core::SettingsService::descriptor();
    // An assertion, since it has to end the test before the loop: with a fifth method, rows[4]
    // would read past the array.
    ASSERT_EQ(service->method_count(), 4);
    for (int i = 0; i < service->method_count(); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.method);
        const auto* method = service->method(i);
        EXPECT_EQ(method->name(), row.method);
        const auto& options = method->options();
        EXPECT_EQ(options.HasExtension(core::autorization), row.hasAutorization);
        EXPECT_EQ(options.GetExtension(core::autorization), row.autorization);
        EXPECT_EQ(options.HasExtension(core::secure_clear), row.hasSecureClear);
        EXPECT_EQ(options.GetExtension(core::secure_clear), row.secureClear);
    }
    // The option for fields is an extension of its own, checked on one field that carries it and
    // one that does not. FindFieldByName gives null for an unknown name, so the test stops before
    // pin is used.
    const auto* pin = core::PrivateKeyInfo::descriptor()->FindFieldByName("container_pin");
    ASSERT_NE(pin, nullptr);
    EXPECT_TRUE(pin->options().HasExtension(core::secure_clear_field));
    EXPECT_TRUE(pin->options().GetExtension(core::secure_clear_field));
    const auto* cert = core::PrivateKeyInfo::descriptor()->FindFieldByName("cert");
    EXPECT_FALSE(cert->options().HasExtension(core::secure_clear_field));
}

using Marks = std::set<std::tuple<std::string, std::string, bool>>;

// Adds one entry per option set on a field of the message, then does the same for the messages
// declared inside it. As it asks for presence, an option written as false is entered too, with
// false as the third element.
void collect(const Descriptor* message, Marks& marks) {
    for (int i = 0; i < message->field_count(); ++i) {
        const auto* field = message->field(i);
        const auto& options = field->options();
        if (options.HasExtension(core::secure_clear_field))
            marks.emplace(field->full_name(), "secure_clear_field",
                          options.GetExtension(core::secure_clear_field));
        if (options.HasExtension(pbconvert::raw_json_string))
            marks.emplace(field->full_name(), "raw_json_string",
                          options.GetExtension(pbconvert::raw_json_string));
    }
    // A file descriptor lists top-level messages alone, so options inside nested ones are found
    // through this recursion.
    for (int i = 0; i < message->nested_type_count(); ++i) collect(message->nested_type(i), marks);
}

// Only the settings service marks anything; the remote schemas that the core
// also serves locally (workflow, monitoring) carry no option.
TEST(SchemaOptions, NothingElseIsMarked) {
    // One message or service from a schema is enough to reach its whole file. Imports are not
    // followed, so a new schema is covered once a descriptor from it stands here.
    const FileDescriptor* files[] = {
        core::Void::descriptor()->file(),
        core::AuthService::descriptor()->file(),
        core::SignCmsRequest::descriptor()->file(),
        core::Event::descriptor()->file(),
        core::GlobalSettings::descriptor()->file(),
        core::UnauthPkAccess::descriptor()->file(),
        service::common::proto::DocumentDataFilter::descriptor()->file(),
        service::data::proto::Void::descriptor()->file(),
        service::workflow::proto::Void::descriptor()->file(),
        service::journal::proto::Void::descriptor()->file(),
        service::crypto::proto::Void::descriptor()->file(),
        service::monit::proto::Void::descriptor()->file(),
    };
    Marks marks;
    for (const auto* file : files) {
        for (int i = 0; i < file->message_type_count(); ++i) collect(file->message_type(i), marks);
        for (int s = 0; s < file->service_count(); ++s) {
            const auto* service = file->service(s);
            for (int m = 0; m < service->method_count(); ++m) {
                const auto* method = service->method(m);
                const auto& options = method->options();
                // Asking for presence rather than for the value keeps the two autorization marks
                // that are set to false.
                if (options.HasExtension(core::autorization))
                    marks.emplace(method->full_name(), "autorization",
                                  options.GetExtension(core::autorization));
                if (options.HasExtension(core::secure_clear))
                    marks.emplace(method->full_name(), "secure_clear",
                                  options.GetExtension(core::secure_clear));
            }
        }
    }
    // The sets must be equal, so the test fails for a missing mark, a new one and a changed value
    // alike.
    const Marks expected = {
        {"nuvex.orvo.client.core.proto.SettingsService.getGlobalSettings", "autorization", false},
        {"nuvex.orvo.client.core.proto.SettingsService.setGlobalSettings", "autorization", false},
        {"nuvex.orvo.client.core.proto.SettingsService.getPersonalSettings", "secure_clear", true},
        {"nuvex.orvo.client.core.proto.SettingsService.setPersonalSettings", "secure_clear", true},
        {"nuvex.orvo.client.core.proto.PrivateKeyInfo.container_pin", "secure_clear_field", true},
    };
    EXPECT_EQ(marks, expected);
}

// An extension is identified by its number within the options message it extends, so the two for
// methods (52000, 52001) must differ, and so must the two for fields (53000, 51000). Option data
// written under one number is not found under another.
TEST(SchemaOptions, NumbersKeepClearOfEachOther) {
    EXPECT_EQ(core::autorization.number(), 52000);
    EXPECT_EQ(core::secure_clear.number(), 52001);
    EXPECT_EQ(core::secure_clear_field.number(), 53000);
    EXPECT_EQ(pbconvert::raw_json_string.number(), 51000);
}

}  // namespace
}  // namespace nuvex::orvo
