/*
 * Gives workflows requests whose bearer token travels to the platform's origin only. Each new
 * request comes from the platform's factory; the wrapper takes its Authorization header out and
 * notes the origin it points to at that moment. Every way of sending passes through perform or
 * asyncPerform, which compare the current URL with that origin and add or remove the token. The
 * other calls go straight to the wrapped request.
 */
#include "core/workflow_request_factory.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <cctype>

namespace nuvex::orvo::client::core {

namespace aux {

std::string urlOrigin(const std::string& url) {
    CURLU* parsed = curl_url();
    if (!parsed) return {};
    std::string origin;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        origin = std::string(scheme) + "://" + host + ":" + port;
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char can hold.
        for (char& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The pointers start as null and curl_free accepts null, so parts the chain above did not
    // reach need no special case.
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parsed);
    return origin;
}

}  // namespace aux

namespace {

using http::client::IRequest;

bool hasAuthorization(IRequest::Headers& headers) {
    return headers.find("Authorization") != headers.end();
}

// A request of the person's factory whose bearer token is held back until
// the request is sent, and then added only for the platform.
class WorkflowRequest final : public IRequest {
public:
    explicit WorkflowRequest(std::shared_ptr<IRequest> inner) : inner_(std::move(inner)) {
        // Read before a workflow can touch the request, and not changed afterwards: later URLs are
        // measured against this one.
        platformOrigin_ = aux::urlOrigin(inner_->fullUrl());
        auto& headers = inner_->requestHeaders();
        auto it = headers.find("Authorization");
        if (it != headers.end()) {
            // Moved, not copied: the request's copy is the only one.
            token_ = std::move(it->second);
            // From here the wrapped request has no token, so one that stays away from the platform
            // is sent without it.
            headers.erase(it);
            haveToken_ = true;
        }
    }
    ~WorkflowRequest() override { OPENSSL_cleanse(token_.data(), token_.size()); }

    void setFullUrl(const std::string& url) override { inner_->setFullUrl(url); }
    void setBaseUrl(std::string baseUrl) override { inner_->setBaseUrl(std::move(baseUrl)); }
    void setPathQuery(std::string pathQuery) override { inner_->setPathQuery(std::move(pathQuery)); }
    void setSettings(const std::shared_ptr<http::client::ISettings>& settings) override {
        inner_->setSettings(settings);
    }
    void setRequestBody(std::istream& body, std::uint32_t size) override {
        inner_->setRequestBody(body, size);
    }
    void setRequestBody(std::istream& body) override { inner_->setRequestBody(body); }
    void setResponseBody(std::ostream& body) override { inner_->setResponseBody(body); }
    void setBasicAuth(const std::string& user, const std::string& password) override {
        inner_->setBasicAuth(user, password);
    }
    // A workflow may put an Authorization header of its own here; addToken then leaves it alone
    // and holds the person's token back.
    Headers& requestHeaders() override { return inner_->requestHeaders(); }
    const Headers& responseHeaders() const override { return inner_->responseHeaders(); }
    const Headers& finalResponseHeaders() const override { return inner_->finalResponseHeaders(); }
    void setProgressCallback(ProgressCallback callback) override {
        inner_->setProgressCallback(std::move(callback));
    }
    void setVerbose(bool verbose) override { inner_->setVerbose(verbose); }
    void setCookieFile(const std::filesystem::path& path) override { inner_->setCookieFile(path); }
    void setCookieJar(const std::filesystem::path& path) override { inner_->setCookieJar(path); }
    void setSecureClear(bool secureClear) override { inner_->setSecureClear(secureClear); }
    void setSecureClearRequestHeaders(bool secureClear) override {
        inner_->setSecureClearRequestHeaders(secureClear);
    }
    void setSecureClearResponseHeaders(bool secureClear) override {
        inner_->setSecureClearResponseHeaders(secureClear);
    }

    // The short forms go through perform and not to the wrapped request's own, which would send
    // without the token check.
    int post() override { return perform(Post); }
    int get() override { return perform(Get); }
    int head() override { return perform(Head); }
    int del() override { return perform(Delete); }
    int put() override { return perform(Put); }
    int perform(Method method) override {
        addToken();
        return inner_->perform(method);
    }
    void asyncPerform(Method method, Completion completion) override {
        addToken();
        inner_->asyncPerform(method, std::move(completion));
    }
    void interrupt(bool interrupt) override { inner_->interrupt(interrupt); }
    std::string fullUrl() const override { return inner_->fullUrl(); }

private:
    // Before every sending: the URL may have changed since the last one.
    void addToken() {
        if (!haveToken_) return;
        auto& headers = inner_->requestHeaders();
        // The empty test matters: two URLs that do not parse both give "", and would otherwise
        // count as the same origin.
        const bool platform =
            !platformOrigin_.empty() && aux::urlOrigin(inner_->fullUrl()) == platformOrigin_;
        // The token is still in the headers from an earlier sending. It stays for the platform and
        // is taken out when the URL now points elsewhere.
        if (added_) {
            if (platform) return;
            for (auto it = headers.begin(); it != headers.end(); ++it) {
                // The value is compared as well as the name, so a header the workflow has set in
                // place of the token is not removed.
                if (it->second == token_ && IRequest::HeadersIequals()(it->first, "Authorization")) {
                    // Overwritten before the erase, since freed memory keeps its contents.
                    OPENSSL_cleanse(it->second.data(), it->second.size());
                    headers.erase(it);
                    break;
                }
            }
            added_ = false;
            return;
        }
        if (!platform || hasAuthorization(headers)) return;
        // Switched on before the token's copy enters the headers. token_ itself is kept for later
        // sendings of the same request.
        inner_->setSecureClearRequestHeaders(true);
        headers.emplace("Authorization", token_);
        added_ = true;
    }

    std::shared_ptr<IRequest> inner_;
    std::string platformOrigin_;
    std::string token_;
    bool haveToken_ = false;
    bool added_ = false;  // the token is in the headers now
};

}  // namespace

std::shared_ptr<IRequest> WorkflowRequestFactory::create() const {
    return std::make_shared<WorkflowRequest>(platform_->create());
}

}  // namespace nuvex::orvo::client::core
