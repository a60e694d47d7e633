/*
 * Holds what a service method and its invoker share about one call: the connection's state on one
 * side, and on the other the failure that becomes the error reply. Both failure setters replace
 * the same record whole, so the last one set is what Invoker::Run reads to choose between an error
 * and the reply message. A controller may also have no connection, as in failureRecord, which uses
 * one just to turn an exception into a record; the connection methods therefore test for null.
 */
#include "core/proto_rpc_controller.h"

#include "http_server/request.h"
#include "utils/errors/client_core.h"
#include "utils/exception.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace nuvex::orvo::client::core {

bool ProtoRpcController::IsCanceled() const {
    return connection != nullptr && connection->peerGone();
}

// Without a connection the callback is dropped and never runs.
void ProtoRpcController::whenCanceled(std::function<void()> callback) {
    if (connection != nullptr) connection->whenPeerGone(std::move(callback));
}

// False means that the callback was not taken and will not run, so the caller must not wait for
// it.
bool ProtoRpcController::whenReplyWritten(std::function<void(bool written)> callback) {
    if (connection == nullptr) return false;
    connection->whenWritten(std::move(callback));
    return true;
}

void ProtoRpcController::SetFailed(const std::string& reason) {
    error_ = ErrorRecord{static_cast<std::int32_t>(Error::InternalError), errorCategory().name(), reason};
}

// The exception is rethrown to find its type, so `error` must not be null. std::system_error is
// caught before its base std::exception, or its code and category would be lost.
void ProtoRpcController::setFailed(const std::exception_ptr& error) {
    ErrorRecord record;
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& e) {
        const std::error_code& code = e.code();
        record.code = code.value();
        record.category = code.category().name();
        record.message = code.category().message(code.value());
        const auto* details = dynamic_cast<const boost::exception*>(&e);
        // The length of the category's own text: the steps below compare against it to see whether
        // a detail was added already. The first detail follows ": ", where Invoker::writeError
        // splits the message to fill the body.
        const std::size_t bare = record.message.size();
        if (details != nullptr && record.category == "workflow") {
            if (code.value() == 27) {
                if (const std::string* path = errorInfo<workflow::TagErrorDocumentDataPath>(*details)) {
                    record.message += ": " + *path;
                    if (const std::string* files =
                            errorInfo<workflow::TagErrorDocumentDataLocalFilePath>(*details)) {
                        record.message += "; invalidFiles: " + *files;
                    }
                }
            } else if (code.value() == 19) {
                // "invalid json value": which member of the document, or
                // where its text stops parsing.
                const std::string* path = errorInfo<workflow::TagErrorDocumentDataPath>(*details);
                const std::string* why = errorInfo<SpecificErrorMessage>(*details);
                // With path "a.b" and reason "bad number" this adds ": a.b; bad number"; without a
                // path, ": bad number".
                if (path != nullptr && !path->empty()) record.message += ": " + *path;
                if (why != nullptr)
                    record.message += (path != nullptr && !path->empty() ? "; " : ": ") + *why;
            } else if (code.value() == 21) {
                const std::string* name = errorInfo<workflow::TagErrorArgumentName>(*details);
                if (name != nullptr && !name->empty()) record.message += ": " + *name;
            } else if (code.value() == 13) {
                // A member of a document that its schema does not have.
                const std::string* member = errorInfo<workflow::TagErrorJsonField>(*details);
                if (member != nullptr)
                    record.message +=
                        ": member \"" + *member +
                        "\" is not in the document's schema: leave it out or name one of its members";
            }
        }
        // Every other error says what its thrower knew besides its code (the
        // field, value or rule at fault, a path, the server's words): the
        // message alone rarely says what to send instead. Secrets never go
        // into these texts.
        if (details != nullptr && record.message.size() == bare) {
            const std::string* why = errorInfo<TagErrorDetails>(*details);
            if (why == nullptr || why->empty()) why = errorInfo<SpecificErrorMessage>(*details);
            if (why != nullptr && !why->empty()) record.message += ": " + *why;
            // The argument is named just where the text lacks it: reason "too long" and name
            // "limit" add ": too long (argument limit)", the name alone ": argument limit".
            if (const std::string* name = errorInfo<workflow::TagErrorArgumentName>(*details);
                name != nullptr && !name->empty() && record.message.find(*name) == std::string::npos)
                record.message += (why != nullptr && !why->empty() ? " (argument " : ": argument ") + *name +
                                  (why != nullptr && !why->empty() ? ")" : "");
        }
        // A file-system error names its path, as the thrower did not add it.
        if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&e);
            fs != nullptr && record.message.size() == bare && !fs->path1().empty())
            record.message += ": " + fs->path1().string();
    } catch (const std::exception& e) {
        record.code = static_cast<std::int32_t>(Error::InternalError);
        record.category = errorCategory().name();
        record.message = e.what();
    } catch (...) {
        record.code = static_cast<std::int32_t>(Error::InternalError);
        record.category = errorCategory().name();
        record.message = "unknown exception";
    }
    // Stored once complete: if building the record throws, the earlier error stays.
    error_ = std::move(record);
}

}  // namespace nuvex::orvo::client::core
