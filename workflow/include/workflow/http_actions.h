// The network actions of the workflow language: HTTP requests to other
// systems through the run-time's request factory, SOAP messages with MTOM
// attachments built into and read out of exchange records, and the
// workflow's own HTTP listeners.
//
// Every value they pass is an exchange record (netquery_response.h) or a
// listener queue (http_server_requests_queue.h). Actions that wait ("http_post",
// "http_get", "http_post_request", "http_get_request") suspend the event's
// coroutine and go on on the workflow's strand; a stop of the workflow
// interrupts the transfer or wakes the wait. Workflow transfers go only to
// http and https URLs, redirects included, and carry no credentials to
// another host that a redirect names.
//
// The action classes are thin: each calls one function of namespace
// workflow::net, which holds the rule. None keeps state between calls.
#pragma once

#include "abstract_workflow/functor.h"
#include "abstract_workflow/parser.h"
#include "abstract_workflow/shared_bytes.h"
#include "netcall/request.h"
#include "workflow/http_server_requests_queue.h"
#include "workflow/netquery_response.h"
#include "workflow/workflow_link.h"

#include <boost/fusion/container/vector.hpp>

#include <any>
#include <memory>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

namespace nuvex::orvo::xml {
class Document;
}

namespace nuvex::orvo::workflow {

namespace net {

using Record = http::client::NetqueryResponsePtr;
using Headers = http::client::NetqueryResponse::Headers;

// Texts of the form name ":" value, split at the first colon, in list order;
// other elements are skipped. A name or value with CR or LF: workflow error
// 21, since it would add header lines of its own.
Headers parseHeaderList(const std::vector<std::any>& list);

Record netquery(const std::string& url, const std::vector<std::any>& headers, std::vector<char> body);
// Sends the record's request and stores the response or the failure in it;
// a failure is thrown as well. Clears an earlier failure of the record first.
void performTransfer(const WorkflowLink& workflow, const Record& record,
                     http::client::IRequest::Method method);
Record httpPost(const WorkflowLink& workflow, const Record& record);
Record httpGet(const WorkflowLink& workflow, const Record& record);
Record httpPostRequest(const WorkflowLink& workflow, const std::string& url, const std::string& contentType,
                       const std::string& soapAction, std::vector<char> body);
std::vector<char> netqueryBody(const Record& record);
// The record's answer, shared with the record (see SharedBytes).
abstract_workflow::SharedBytes httpResponseBody(const Record& record);

// The envelope as a SOAP message: a copy of it, its attachments moved into
// MTOM parts, written into `headers` and `body`. The envelope itself is left
// as it was.
void buildSoapMessage(const std::shared_ptr<xml::Document>& envelope, Headers& headers,
                      std::vector<char>& body);
// The envelope of a plain or multipart message; any failure: workflow error
// 24.
std::shared_ptr<xml::Document> readSoapEnvelope(const Headers& headers, const std::vector<char>& body);
Record soapRequest(const std::string& url, const std::string& action,
                   const std::shared_ptr<xml::Document>& envelope);
Record soapResponse(const Record& record, int code, const std::shared_ptr<xml::Document>& envelope);
std::shared_ptr<xml::Document> soapRequestEnvelope(const WorkflowLink& workflow, const Record& record);
std::shared_ptr<xml::Document> soapResponseEnvelope(const WorkflowLink& workflow, const Record& record);

action::HttpServerRequestsQueuePtr httpServer(const WorkflowLink& workflow, int port, const std::string& url,
                                              const std::string& method);
// The next received request; an empty record when the workflow stops while
// it waits.
Record httpGetRequest(const WorkflowLink& workflow, const action::HttpServerRequestsQueuePtr& server);
Record httpResponse(const Record& record, int code, const std::vector<std::any>& headers,
                    std::vector<char> body);
// Sends the prepared response of a received request, once; a status outside
// 100 to 599: workflow error 21.
void httpSendResponse(const Record& record);

}  // namespace net

namespace action {

namespace net {
template <class Traits, class Self, class R, class... Args>
using Functor = abstract_workflow::Functor<Traits, Self, boost::fusion::vector<Args...>, R>;
template <class Traits>
using Context = abstract_workflow::ExecutionContext<Traits>;
using Record = http::client::NetqueryResponsePtr;
using Bytes = std::vector<char>;
using SharedBytes = abstract_workflow::SharedBytes;
using ValueList = std::vector<std::any>;
using DocumentPtr = std::shared_ptr<xml::Document>;
}  // namespace net

template <class Traits>
class Netquery
    : public net::Functor<Traits, Netquery<Traits>, net::Record, std::string, net::ValueList, net::Bytes> {
public:
    static constexpr const char* kName = "netquery";
    Netquery() : Netquery::Functor({"url", "headers", "body"}) {
        this->setDefaultArgument("headers", net::ValueList());
        this->setDefaultArgument("body", net::Bytes());
    }
    net::Record operator()(net::Context<Traits>&, const std::string& url, const net::ValueList& headers,
                           net::Bytes body) const {
        return workflow::net::netquery(url, headers, std::move(body));
    }
};

template <class Traits>
class NetqueryBody : public net::Functor<Traits, NetqueryBody<Traits>, net::Bytes, net::Record> {
public:
    static constexpr const char* kName = "netquery_body";
    NetqueryBody() : NetqueryBody::Functor({"request"}) {}
    net::Bytes operator()(net::Context<Traits>&, const net::Record& request) const {
        return workflow::net::netqueryBody(request);
    }
};

template <class Traits>
class HttpPost : public net::Functor<Traits, HttpPost<Traits>, net::Record, net::Record> {
public:
    static constexpr const char* kName = "http_post";
    HttpPost() : HttpPost::Functor({"request"}) {}
    net::Record operator()(net::Context<Traits>& context, const net::Record& request) const {
        return workflow::net::httpPost(linkOf(context), request);
    }
};

template <class Traits>
class HttpGet : public net::Functor<Traits, HttpGet<Traits>, net::Record, net::Record> {
public:
    static constexpr const char* kName = "http_get";
    HttpGet() : HttpGet::Functor({"request"}) {}
    net::Record operator()(net::Context<Traits>& context, const net::Record& request) const {
        return workflow::net::httpGet(linkOf(context), request);
    }
};

template <class Traits>
class HttpPostRequest : public net::Functor<Traits, HttpPostRequest<Traits>, net::Record, std::string,
                                            std::string, std::string, net::Bytes> {
public:
    static constexpr const char* kName = "http_post_request";
    HttpPostRequest() : HttpPostRequest::Functor({"url", "content_type", "soap_action", "body"}) {}
    net::Record operator()(net::Context<Traits>& context, const std::string& url,
                           const std::string& contentType, const std::string& soapAction,
                           net::Bytes body) const {
        return workflow::net::httpPostRequest(linkOf(context), url, contentType, soapAction, std::move(body));
    }
};

template <class Traits>
class HttpResponseBody
    : public net::Functor<Traits, HttpResponseBody<Traits>, net::SharedBytes, net::Record> {
public:
    static constexpr const char* kName = "http_response_body";
    HttpResponseBody() : HttpResponseBody::Functor({"response"}) {}
    // A byte buffer to the definition, held once with the record.
    std::type_index resultType() const override { return typeid(net::Bytes); }
    net::SharedBytes operator()(net::Context<Traits>&, const net::Record& response) const {
        return workflow::net::httpResponseBody(response);
    }
};

template <class Traits>
class SoapRequest : public net::Functor<Traits, SoapRequest<Traits>, net::Record, std::string, std::string,
                                        net::DocumentPtr> {
public:
    static constexpr const char* kName = "soap_request";
    SoapRequest() : SoapRequest::Functor({"url", "action", "envelope"}) {}
    net::Record operator()(net::Context<Traits>&, const std::string& url, const std::string& action,
                           const net::DocumentPtr& envelope) const {
        return workflow::net::soapRequest(url, action, envelope);
    }
};

template <class Traits>
class SoapResponse
    : public net::Functor<Traits, SoapResponse<Traits>, net::Record, net::Record, int, net::DocumentPtr> {
public:
    static constexpr const char* kName = "soap_response";
    SoapResponse() : SoapResponse::Functor({"request", "code", "envelope"}) {}
    net::Record operator()(net::Context<Traits>&, const net::Record& request, int code,
                           const net::DocumentPtr& envelope) const {
        return workflow::net::soapResponse(request, code, envelope);
    }
};

template <class Traits>
class SoapRequestEnvelope
    : public net::Functor<Traits, SoapRequestEnvelope<Traits>, net::DocumentPtr, net::Record> {
public:
    static constexpr const char* kName = "soap_request_envelope";
    SoapRequestEnvelope() : SoapRequestEnvelope::Functor({"request"}) {}
    net::DocumentPtr operator()(net::Context<Traits>& context, const net::Record& request) const {
        return workflow::net::soapRequestEnvelope(linkOf(context), request);
    }
};

template <class Traits>
class SoapResponseEnvelope
    : public net::Functor<Traits, SoapResponseEnvelope<Traits>, net::DocumentPtr, net::Record> {
public:
    static constexpr const char* kName = "soap_response_envelope";
    SoapResponseEnvelope() : SoapResponseEnvelope::Functor({"response"}) {}
    net::DocumentPtr operator()(net::Context<Traits>& context, const net::Record& response) const {
        return workflow::net::soapResponseEnvelope(linkOf(context), response);
    }
};

template <class Traits>
class HttpServer : public net::Functor<Traits, HttpServer<Traits>, HttpServerRequestsQueuePtr, int,
                                       std::string, std::string> {
public:
    static constexpr const char* kName = "http_server";
    HttpServer() : HttpServer::Functor({"port", "url", "method"}) {}
    HttpServerRequestsQueuePtr operator()(net::Context<Traits>& context, int port, const std::string& url,
                                          const std::string& method) const {
        return workflow::net::httpServer(linkOf(context), port, url, method);
    }
};

template <class Traits>
class HttpGetRequest
    : public net::Functor<Traits, HttpGetRequest<Traits>, net::Record, HttpServerRequestsQueuePtr> {
public:
    static constexpr const char* kName = "http_get_request";
    HttpGetRequest() : HttpGetRequest::Functor({"server"}) {}
    net::Record operator()(net::Context<Traits>& context, const HttpServerRequestsQueuePtr& server) const {
        return workflow::net::httpGetRequest(linkOf(context), server);
    }
};

template <class Traits>
class HttpResponse : public net::Functor<Traits, HttpResponse<Traits>, net::Record, net::Record, int,
                                         net::ValueList, net::Bytes> {
public:
    static constexpr const char* kName = "http_response";
    HttpResponse() : HttpResponse::Functor({"request", "code", "headers", "body"}) {}
    net::Record operator()(net::Context<Traits>&, const net::Record& request, int code,
                           const net::ValueList& headers, net::Bytes body) const {
        return workflow::net::httpResponse(request, code, headers, std::move(body));
    }
};

template <class Traits>
class HttpSendResponse : public net::Functor<Traits, HttpSendResponse<Traits>, void, net::Record> {
public:
    static constexpr const char* kName = "http_send_response";
    HttpSendResponse() : HttpSendResponse::Functor({"request"}) {}
    void operator()(net::Context<Traits>&, const net::Record& request) const {
        workflow::net::httpSendResponse(request);
    }
};

}  // namespace action

// Registers the actions above in `parser`'s functor registry under their
// workflow names.
template <class Traits>
void registerHttpActions(abstract_workflow::Parser<Traits>& parser) {
    auto& functors = parser.functors;
    functors.template registerClass<action::HttpPostRequest<Traits>>("http_post_request");
    functors.template registerClass<action::HttpPost<Traits>>("http_post");
    functors.template registerClass<action::HttpGet<Traits>>("http_get");
    functors.template registerClass<action::Netquery<Traits>>("netquery");
    functors.template registerClass<action::HttpResponse<Traits>>("http_response");
    functors.template registerClass<action::SoapRequest<Traits>>("soap_request");
    functors.template registerClass<action::SoapResponse<Traits>>("soap_response");
    functors.template registerClass<action::SoapResponseEnvelope<Traits>>("soap_response_envelope");
    functors.template registerClass<action::SoapRequestEnvelope<Traits>>("soap_request_envelope");
    functors.template registerClass<action::HttpResponseBody<Traits>>("http_response_body");
    functors.template registerClass<action::NetqueryBody<Traits>>("netquery_body");
    functors.template registerClass<action::HttpServer<Traits>>("http_server");
    functors.template registerClass<action::HttpGetRequest<Traits>>("http_get_request");
    functors.template registerClass<action::HttpSendResponse<Traits>>("http_send_response");
}

}  // namespace nuvex::orvo::workflow
