/*
 * Overwrites the secret texts inside a protobuf message, using reflection so that it works for
 * messages of different types. It walks the fields that are set, goes down into nested messages,
 * and wipes the strings whose field options carry the secure_clear_field mark. The fields stay set
 * and keep their length; only their characters change.
 */
#include "core/secure_clear_fields.h"

#include "crypto/secure.h"
#include "orvo/client/core/interface/idl/common.pb.h"

#include <google/protobuf/reflection.h>

#include <vector>

namespace nuvex::orvo::client::core {

namespace gp = google::protobuf;

namespace {

bool marked(const gp::FieldDescriptor* field) {
    // The option counts on string fields only; a bytes field is passed over.
    return field->type() == gp::FieldDescriptor::TYPE_STRING &&
           field->options().GetExtension(proto::secure_clear_field);
}

void wipeString(std::string& text, const crypto::ProviderPtr& provider) {
    crypto::secureWipe(text.size(), text.data(), provider);
}

}  // namespace

void secureClearFields(gp::Message& message, const crypto::ProviderPtr& provider) {
    const gp::Reflection* reflection = message.GetReflection();
    std::vector<const gp::FieldDescriptor*> fields;
    // ListFields reports only fields that are present, so MutableMessage below does not create
    // empty submessages.
    reflection->ListFields(message, &fields);
    for (const gp::FieldDescriptor* field : fields) {
        if (field->cpp_type() == gp::FieldDescriptor::CPPTYPE_MESSAGE) {
            if (field->is_repeated()) {
                for (int i = 0; i < reflection->FieldSize(message, field); ++i) {
                    secureClearFields(*reflection->MutableRepeatedMessage(&message, field, i), provider);
                }
            } else {
                secureClearFields(*reflection->MutableMessage(&message, field), provider);
            }
        } else if (marked(field)) {
            if (field->is_repeated()) {
                // Assigning a text of the same length overwrites the
                // element's buffer in place.
                auto values = reflection->GetMutableRepeatedFieldRef<std::string>(&message, field);
                for (int i = 0; i < values.size(); ++i) {
                    // For an element of 8 characters this makes 8 zero bytes, wipes them, and
                    // copies the result over the element, so the secret itself is not copied here.
                    std::string noise(values.Get(i).size(), '\0');
                    wipeString(noise, provider);
                    values.Set(i, noise);
                }
            } else {
                std::string scratch;
                const std::string& value = reflection->GetStringReference(message, field, &scratch);
                // The reference is the message's own string: overwrite in place.
                if (&value != &scratch) wipeString(const_cast<std::string&>(value), provider);
            }
        }
    }
}

}  // namespace nuvex::orvo::client::core
