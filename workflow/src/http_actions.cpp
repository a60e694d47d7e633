#include "workflow/http_actions.h"

#include "strand_wait.h"

#include "abstract_workflow/error.h"
#include "netcall/http_error.h"
#include "netcall/request_factory.h"
#include "soap/headers.h"
#include "soap/mtom.h"
#include "soap/soap_request.h"
#include "transferloop/error.h"
#include "utils/buffer_stream.h"
#include "utils/errors/workflow.h"
#include "utils/exception.h"
#include "utils/log.h"
#include "workflow/http_server.h"
#include "xml_document/document.h"
#include "xml_document/error.h"

#include <boost/signals2/connection.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <streambuf>
#include <utility>
#include <vector>

namespace nuvex::orvo::workflow::net {

namespace {

// libcurl's codes for a scheme it may not use and for a body beyond the
// allowed size.
constexpr int kCurlUnsupportedProtocol = 1;
constexpr int kCurlFileSizeExceeded = 63;

[[noreturn]] void invalidArgument(const std::string& detail) {
    ORVO_THROW(Exception(make_error_code(Error::InvalidArgumentValue)) << SpecificErrorMessage(detail));
}

void requireRecord(const Record& record) {
    if (!record) invalidArgument("no request record");
}

bool hasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// A header text that would end its line early and start one of its own.
void requireOneLine(std::string_view text, const char* what) {
    if (hasLineBreak(text)) invalidArgument(std::string(what) + " holds a line break");
}

// The URL without the user and password of its authority, for logs and
// errors.
std::string withoutCredentials(const std::string& url) {
    const auto scheme = url.find("://");
    const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
    const auto at = url.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start) return url;
    return url.substr(0, start) + url.substr(at + 1);
}

// Workflow URLs come from data: only the web schemes, so that a URL cannot
// read local files or speak other protocols. A URL without "://" is left to
// the request, which refuses it.
void requireWebScheme(const std::string& url) {
    const auto end = url.find("://");
    if (end == std::string::npos) return;
    std::string scheme = url.substr(0, end);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "http" || scheme == "https") return;
    ORVO_THROW(curl::Exception(std::error_code(kCurlUnsupportedProtocol, curl::errorCategory()))
               << SpecificErrorMessage(withoutCredentials(url)));
}

// The response body sink: appends to a vector up to a bound and refuses
// more, which ends the transfer with a write error. What it holds counts
// into the run-time's bytes of transfers until release (the transfer
// failed) or hand-over (the body went to the record, whose buffer gives the
// count back when its last holder lets it go); past their bound it refuses
// too.
class CappedSink : public std::streambuf {
public:
    CappedSink(std::vector<char>& bytes, std::size_t limit, std::shared_ptr<std::atomic<std::size_t>> held,
               std::size_t heldLimit)
        : bytes_(bytes), limit_(limit), held_(std::move(held)), heldLimit_(heldLimit) {}
    ~CappedSink() override { release(); }
    CappedSink(const CappedSink&) = delete;
    CappedSink& operator=(const CappedSink&) = delete;

    // The size the answer announces (its "Content-Length"), asked before its
    // first bytes: the body is then read into one buffer of that size
    // rather than into ones that double, each copied into the next.
    void expectSize(std::function<std::optional<std::size_t>()> announced) {
        announced_ = std::move(announced);
    }

    bool exceeded() const { return exceeded_; }
    bool overHeld() const { return overHeld_; }
    std::size_t heldLimit() const { return heldLimit_; }
    void release() { held_->fetch_sub(std::exchange(taken_, 0)); }
    // The counted bytes, now the caller's to give back.
    std::size_t handOver() { return std::exchange(taken_, 0); }
    const std::shared_ptr<std::atomic<std::size_t>>& held() const { return held_; }

protected:
    std::streamsize xsputn(const char* data, std::streamsize count) override {
        const auto size = static_cast<std::size_t>(count);
        if (size > limit_ - std::min(limit_, bytes_.size())) {
            exceeded_ = true;
            return 0;
        }
        if (held_->fetch_add(size) + size > heldLimit_) {
            held_->fetch_sub(size);
            overHeld_ = true;
            // The transfer ends: what it held goes at once, so that the
            // others in progress are not refused for it meanwhile.
            std::vector<char>().swap(bytes_);
            release();
            return 0;
        }
        taken_ += size;
        if (bytes_.capacity() == 0 && announced_) {
            if (const auto announced = announced_())
                bytes_.reserve(std::min({*announced, limit_, heldLimit_}));
        }
        bytes_.insert(bytes_.end(), data, data + size);
        return count;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }

private:
    std::vector<char>& bytes_;
    std::size_t limit_;
    std::shared_ptr<std::atomic<std::size_t>> held_;
    std::size_t heldLimit_;
    std::size_t taken_ = 0;
    std::function<std::optional<std::size_t>()> announced_;
    bool exceeded_ = false;
    bool overHeld_ = false;
};

// The "Content-Length" of the final answer's head, when it is a number.
std::optional<std::size_t> announcedLength(const http::client::IRequest& request) {
    const auto& headers = request.finalResponseHeaders();
    const auto found = headers.find("Content-Length");
    if (found == headers.end()) return std::nullopt;
    std::size_t length = 0;
    const std::string& text = found->second;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return length;
}

// One running transfer, shared by the action's frame, the completion and the
// stop slot.
struct Transfer {
    Transfer(Record r, const Environment& environment)
        : record(std::move(r)),
          sink(received, environment.httpLimits().maxResponseBody, environment.transferBytes(),
               environment.httpLimits().maxTransferBytes),
          sinkStream(&sink) {}

    // The stop slot: interrupts a started transfer, or marks one about to
    // start so that it is interrupted as soon as it has.
    void stop() {
        std::lock_guard lock(mutex);
        stopRequested = true;
        if (started) request->interrupt(true);
    }

    // Stores the outcome in the record; runs on the factory's thread.
    void complete(int status, std::exception_ptr error) {
        stopSlot.disconnect();
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::system_error& e) {
                // A server error is an answer the workflow reads.
                if (e.code() == std::error_code(500, http::client::httpErrorCategory())) {
                    status = 500;
                    error = nullptr;
                }
            } catch (...) {
            }
        }
        if (error && (sink.exceeded() || sink.overHeld())) {
            try {
                std::string what = withoutCredentials(record->url);
                if (!sink.exceeded())
                    what = "the person's transfers in progress would hold more than " +
                           std::to_string(sink.heldLimit()) + " bytes at once: " + what;
                ORVO_THROW(curl::Exception(std::error_code(kCurlFileSizeExceeded, curl::errorCategory()))
                           << SpecificErrorMessage(what));
            } catch (const std::exception&) {
                error = std::current_exception();
            }
        }
        if (error) {
            std::vector<char>().swap(received);
            sink.release();
            record->error = error;
            return;
        }
        auto& response = record->response.emplace();
        response.code = status;
        for (const auto& [name, value] : request->responseHeaders()) response.headers.emplace(name, value);
        // One buffer for the record and every value made of it; its bytes
        // count against the run-time until the last of them goes.
        auto bytes = std::make_unique<std::vector<char>>(std::move(received));
        response.body = abstract_workflow::SharedBytes(std::shared_ptr<std::vector<char>>(
            bytes.release(), [held = sink.held(), count = sink.handOver()](std::vector<char>* buffer) {
                delete buffer;
                held->fetch_sub(count);
            }));
    }

    Record record;
    std::shared_ptr<http::client::IRequest> request;
    std::unique_ptr<ConstBufferRefStream> body;
    std::vector<char> received;
    CappedSink sink;
    std::ostream sinkStream;
    boost::signals2::connection stopSlot;
    std::mutex mutex;  // guards started and stopRequested
    bool started = false;
    bool stopRequested = false;
};

soap::Headers toSoapHeaders(const Headers& headers) {
    soap::Headers converted;
    for (const auto& [name, value] : headers) converted.emplace(name, value);
    return converted;
}

Headers fromSoapHeaders(const soap::Headers& headers) {
    Headers converted;
    for (const auto& [name, value] : headers) converted.emplace(name, value);
    return converted;
}

}  // namespace

Headers parseHeaderList(const std::vector<std::any>& list) {
    Headers headers;
    for (const auto& element : list) {
        const auto* text = std::any_cast<std::string>(&element);
        if (!text) continue;
        const auto colon = text->find(':');
        if (colon == std::string::npos) continue;
        requireOneLine(*text, "a header");
        headers.emplace(text->substr(0, colon), text->substr(colon + 1));
    }
    return headers;
}

Record netquery(const std::string& url, const std::vector<std::any>& headers, std::vector<char> body) {
    auto record = std::make_shared<http::client::NetqueryResponse>();
    record->url = url;
    record->requestHeaders = parseHeaderList(headers);
    record->requestBody = std::move(body);
    return record;
}

void performTransfer(const WorkflowLink& workflow, const Record& record,
                     http::client::IRequest::Method method) {
    requireRecord(record);
    Environment& environment = workflow.environment();
    // A retry must report its own outcome, not the failure before it.
    record->error = nullptr;
    auto transfer = std::make_shared<Transfer>(record, environment);
    const auto factory = environment.requestFactory();
    detail::waitOnStrand(workflow.yield, [&](const detail::Resume& resume) {
        try {
            if (!factory)
                ORVO_THROW(Exception(make_error_code(Error::UnknownError))
                           << SpecificErrorMessage("the run-time has no HTTP client"));
            auto request = factory->create();
            requireWebScheme(record->url);
            request->setFullUrl(record->url);
            auto& headers = request->requestHeaders();
            for (const auto& [name, value] : record->requestHeaders) headers.emplace(name, value);
            // libcurl's "Expect: 100-continue" would stall bodies to peers
            // that never answer it.
            headers.emplace("Expect", "");
            transfer->body = std::make_unique<ConstBufferRefStream>(record->requestBody);
            request->setRequestBody(*transfer->body);
            request->setResponseBody(transfer->sinkStream);
            transfer->sink.expectSize([raw = request.get()] { return announcedLength(*raw); });
            transfer->request = request;
            transfer->stopSlot = workflow.notification->connect(
                [transfer](abstract_workflow::Notification notification,
                           const std::optional<abstract_workflow::YieldContext>&) {
                    if (notification == abstract_workflow::Notification::Stopping) transfer->stop();
                });
            std::unique_lock lock(transfer->mutex);
            request->asyncPerform(method, [transfer, resume](int status, const std::exception_ptr& error) {
                transfer->complete(status, error);
                resume();
            });
            transfer->started = true;
            // A stop that began before the slot could see a transfer.
            const bool stop = transfer->stopRequested || workflow.stopped();
            lock.unlock();
            if (stop) request->interrupt(true);
        } catch (const std::exception&) {
            transfer->stopSlot.disconnect();
            record->error = std::current_exception();
            resume();
        }
    });
    if (record->error) std::rethrow_exception(record->error);
}

Record httpPost(const WorkflowLink& workflow, const Record& record) {
    requireRecord(record);
    const std::string url = withoutCredentials(record->url);
    ORVO_LOG(debug) << "http post " << url;
    performTransfer(workflow, record, http::client::IRequest::Post);
    ORVO_LOG(debug) << "http post " << url << " code " << record->response->code;
    return record;
}

Record httpGet(const WorkflowLink& workflow, const Record& record) {
    performTransfer(workflow, record, http::client::IRequest::Get);
    return record;
}

Record httpPostRequest(const WorkflowLink& workflow, const std::string& url, const std::string& contentType,
                       const std::string& soapAction, std::vector<char> body) {
    requireOneLine(contentType, "content_type");
    requireOneLine(soapAction, "soap_action");
    auto record = std::make_shared<http::client::NetqueryResponse>();
    record->url = url;
    if (!contentType.empty()) record->requestHeaders.emplace("Content-Type", contentType);
    if (!soapAction.empty()) record->requestHeaders.emplace("SOAPAction", "\"" + soapAction + "\"");
    record->requestBody = std::move(body);
    performTransfer(workflow, record, http::client::IRequest::Post);
    return record;
}

std::vector<char> netqueryBody(const Record& record) {
    requireRecord(record);
    return record->requestBody;
}

abstract_workflow::SharedBytes httpResponseBody(const Record& record) {
    requireRecord(record);
    if (!record->response) return {};
    return record->response->body;
}

// ------------------------------------------------------------------- SOAP

void buildSoapMessage(const std::shared_ptr<xml::Document>& envelope, Headers& headers,
                      std::vector<char>& body) {
    // The MTOM step rewrites the document it is given; the workflow's
    // envelope keeps its Base64 contents, so that a retry sends them again.
    const std::vector<char> printed = envelope->toBytes(xml::kEncodingUtf8, false);
    // Shared: elements of the XML layer hold their document.
    const auto copy = std::make_shared<xml::Document>(printed.data(), printed.size());
    soap::Headers message = toSoapHeaders(headers);
    soap::prepareSoapBody(message, *copy, body);
    headers = fromSoapHeaders(message);
}

std::shared_ptr<xml::Document> readSoapEnvelope(const Headers& headers, const std::vector<char>& body) {
    try {
        return soap::getSoapEnvelope(toSoapHeaders(headers), body);
    } catch (...) {
        ORVO_THROW(Exception(make_error_code(Error::InvalidSoap)));
    }
}

Record soapRequest(const std::string& url, const std::string& action,
                   const std::shared_ptr<xml::Document>& envelope) {
    if (!envelope) invalidArgument("no envelope");
    requireOneLine(action, "action");
    auto record = std::make_shared<http::client::NetqueryResponse>();
    record->url = url;
    buildSoapMessage(envelope, record->requestHeaders, record->requestBody);
    if (!action.empty()) record->requestHeaders.emplace("SOAPAction", "\"" + action + "\"");
    return record;
}

Record soapResponse(const Record& record, int code, const std::shared_ptr<xml::Document>& envelope) {
    requireRecord(record);
    if (!envelope) invalidArgument("no envelope");
    if (!record->response) record->response.emplace();
    record->response->code = code;
    std::vector<char> body;
    buildSoapMessage(envelope, record->response->headers, body);
    record->response->body = abstract_workflow::SharedBytes(std::move(body));
    return record;
}

std::shared_ptr<xml::Document> soapRequestEnvelope(const WorkflowLink& workflow, const Record& record) {
    requireRecord(record);
    workflow.environment();  // a workflow without a run-time: error 7
    return readSoapEnvelope(record->requestHeaders, record->requestBody);
}

std::shared_ptr<xml::Document> soapResponseEnvelope(const WorkflowLink& workflow, const Record& record) {
    workflow.environment();
    requireRecord(record);
    if (!record->response) invalidArgument("the record has no response");
    return readSoapEnvelope(record->response->headers, record->response->body.bytes());
}

// -------------------------------------------------------------- listeners

action::HttpServerRequestsQueuePtr httpServer(const WorkflowLink& workflow, int port, const std::string& url,
                                              const std::string& method) {
    return action::HttpServerRequestsQueue::create(workflow, port, url, method);
}

Record httpGetRequest(const WorkflowLink& workflow, const action::HttpServerRequestsQueuePtr& server) {
    if (!server) invalidArgument("no listener");
    Record received;
    detail::waitOnStrand(workflow.yield, [&](const detail::Resume& resume) {
        server->waitRequest(
            [&received, resume](action::HttpServerRequestsQueue::CallbackData data) {
                received = std::move(data.request);
                resume();
            },
            workflow.stopped);
    });
    return received;
}

Record httpResponse(const Record& record, int code, const std::vector<std::any>& headers,
                    std::vector<char> body) {
    requireRecord(record);
    auto parsed = parseHeaderList(headers);
    if (!record->response) record->response.emplace();
    record->response->code = code;
    record->response->headers = std::move(parsed);
    record->response->body = abstract_workflow::SharedBytes(std::move(body));
    return record;
}

void httpSendResponse(const Record& record) {
    requireRecord(record);
    if (!record->handler) invalidArgument("the record was not received by a listener");
    if (!record->response) invalidArgument("the record has no response");
    const auto& response = *record->response;
    if (response.code < 100 || response.code > 599) invalidArgument("the status is outside 100 to 599");
    if (record->sent) invalidArgument("the response was sent already");
    auto& answer = record->handler->response();
    answer.status = static_cast<unsigned>(response.code);
    answer.headers = response.headers;
    answer.body = response.body.bytes();
    record->sent = true;
    record->handler->send();
}

}  // namespace nuvex::orvo::workflow::net
