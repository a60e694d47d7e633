#include "core/proto_rpc_controller.h"

#include "http_server/request.h"
#include "utils/errors/client_core.h"
#include "utils/exception.h"

#include <cstring>
#include <system_error>

namespace nuvex::orvo::client::core {

bool ProtoRpcController::IsCanceled() const {
    return connection != nullptr && connection->peerGone();
}

void ProtoRpcController::whenCanceled(std::function<void()> callback) {
    if (connection != nullptr) connection->whenPeerGone(std::move(callback));
}

void ProtoRpcController::SetFailed(const std::string& reason) {
    error_ = ErrorRecord{static_cast<std::int32_t>(Error::InternalError), errorCategory().name(), reason};
}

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
                if (path != nullptr && !path->empty()) record.message += ": " + *path;
                if (why != nullptr)
                    record.message += (path != nullptr && !path->empty() ? "; " : ": ") + *why;
            } else if (code.value() == 21) {
                const std::string* name = errorInfo<workflow::TagErrorArgumentName>(*details);
                if (name != nullptr && !name->empty()) record.message += ": " + *name;
            }
        } else if (details != nullptr && code == make_error_code(Error::Unauthorized)) {
            // "unauthorized" alone leaves a caller guessing whether the
            // token, the password or the session is at fault.
            if (const std::string* why = errorInfo<TagErrorDetails>(*details)) record.message += ": " + *why;
        } else if (details != nullptr && (code == make_error_code(Error::BadRequest) ||
                                          code == make_error_code(Error::NoPrivateKey) ||
                                          code == make_error_code(Error::InvalidArgument))) {
            // Neither says by itself what the request lacks.
            const std::string* why = errorInfo<TagErrorDetails>(*details);
            if (why == nullptr) why = errorInfo<SpecificErrorMessage>(*details);
            if (why != nullptr) record.message += ": " + *why;
        }
    } catch (const std::exception& e) {
        record.code = static_cast<std::int32_t>(Error::InternalError);
        record.category = errorCategory().name();
        record.message = e.what();
    } catch (...) {
        record.code = static_cast<std::int32_t>(Error::InternalError);
        record.category = errorCategory().name();
        record.message = "unknown exception";
    }
    error_ = std::move(record);
}

}  // namespace nuvex::orvo::client::core
