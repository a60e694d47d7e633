// The FTP actions: "ftp_upload", "ftp_download", "ftp_rm", "ftp_mkd" and
// "ftp_rmd" move files to and from FTP servers and manage their
// directories. Each builds one ftp::client::FtpRequest on the run-time's I/O
// context and suspends the calling workflow's coroutine until the server has
// answered; the event then goes on on the workflow's strand. Stopping the
// workflow interrupts the transfer, which then fails with operation_canceled.
//
// Failures: a workflow without a run-time, "abstract_workflow" 7, before any
// connection; arguments that could inject commands (CR, LF, NUL), schemes
// other than ftp and ftps, and negative time-outs, "workflow" 21; everything
// the transfer or the server refuses, "curl" with libcurl's code. The
// password never reaches the action's debug record, and URLs in log lines
// and errors lose their user and password.
#pragma once

#include "abstract_workflow/functor.h"
#include "abstract_workflow/parser.h"
#include "abstract_workflow/runtime.h"
#include "utils/log.h"
#include "workflow/environment.h"
#include "workflow/ftp_client.h"

#include <boost/fusion/container/vector.hpp>

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nuvex::orvo::workflow {

namespace ftp_detail {

using NotificationSignal = boost::signals2::signal<void(abstract_workflow::Notification,
                                                        std::optional<abstract_workflow::YieldContext>)>;

// Starts `request` and suspends the coroutine of `yield` until it has ended,
// resuming on the coroutine's strand; rethrows the request's error. A stop
// of the workflow (the Stopping notification, or `stopped` already true)
// interrupts it, whenever it comes.
void runFtpRequest(const abstract_workflow::YieldContext* yield, NotificationSignal& notification,
                   const std::function<bool()>& stopped,
                   const std::shared_ptr<ftp::client::FtpRequest>& request);

// Replaces the value of every "password" argument of `record`.
void withholdPassword(abstract_workflow::ActionDebugInfo& record);

}  // namespace ftp_detail

namespace action {

template <class... Args>
using FtpArgs = boost::fusion::vector<Args...>;

// What the five actions share: the request on the run-time, the wait, and
// the password kept out of the debug record.
template <class Traits, class Action, class Arguments, class R>
class FtpAction : public abstract_workflow::Functor<Traits, Action, Arguments, R> {
public:
    using Base = abstract_workflow::Functor<Traits, Action, Arguments, R>;
    using Context = abstract_workflow::ExecutionContext<Traits>;
    using Base::Base;

    std::any execute(Context& context) const override {
        struct Withhold {
            Context& context;
            std::size_t before;
            ~Withhold() {
                // The record of this action is the last one it added.
                if (context.actionRecords.size() > before &&
                    context.actionRecords.back()->name == Action::kName)
                    ftp_detail::withholdPassword(*context.actionRecords.back());
            }
        } withhold{context, context.actionRecords.size()};
        return Base::execute(context);
    }

protected:
    static std::shared_ptr<ftp::client::FtpRequest> makeRequest(Context& context, ftp::client::FtpKind kind,
                                                                int timeout) {
        auto& runtime = context.workflow->runtime();
        auto request = std::make_shared<ftp::client::FtpRequest>(runtime.ioContext());
        request->kind = kind;
        request->timeout = timeout;
        request->settings = runtime.environment().ftpSettings();
        return request;
    }

    static void run(Context& context, const std::shared_ptr<ftp::client::FtpRequest>& request) {
        auto workflow = context.workflow;
        ftp_detail::runFtpRequest(
            context.yield ? &*context.yield : nullptr, workflow->notification(),
            [workflow] { return workflow->stopped(); }, request);
    }

    // A command on the server: delete, remove or make.
    static void command(Context& context, ftp::client::FtpKind kind, std::string host, std::string username,
                        std::string password, std::string path, int timeout) {
        auto request = makeRequest(context, kind, timeout);
        request->host = std::move(host);
        request->username = std::move(username);
        request->password = std::move(password);
        request->path = std::move(path);
        run(context, request);
    }
};

template <class Traits>
class FtpUpload
    : public FtpAction<Traits, FtpUpload<Traits>,
                       FtpArgs<std::string, std::string, std::string, std::string, std::vector<char>, int>,
                       void> {
public:
    static constexpr const char* kName = "ftp_upload";
    FtpUpload()
        : FtpUpload::FtpAction({"full_url", "url", "username", "password", "content", "timeout_sec"}) {
        this->setDefaultArgument("timeout_sec", 30);
    }
    void operator()(abstract_workflow::ExecutionContext<Traits>& context, std::string fullUrl,
                    std::string url, std::string username, std::string password, std::vector<char> content,
                    int timeout) const {
        auto request = this->makeRequest(context, ftp::client::FtpKind::Upload, timeout);
        request->fullUrl = std::move(fullUrl);
        request->url = std::move(url);
        request->username = std::move(username);
        request->password = std::move(password);
        request->data = std::move(content);
        this->run(context, request);
    }
};

template <class Traits>
class FtpDownload
    : public FtpAction<Traits, FtpDownload<Traits>,
                       FtpArgs<std::string, std::string, std::string, std::string, int>, std::vector<char>> {
public:
    static constexpr const char* kName = "ftp_download";
    FtpDownload() : FtpDownload::FtpAction({"full_url", "url", "username", "password", "timeout_sec"}) {
        this->setDefaultArgument("timeout_sec", 60);
    }
    std::vector<char> operator()(abstract_workflow::ExecutionContext<Traits>& context, std::string fullUrl,
                                 std::string url, std::string username, std::string password,
                                 int timeout) const {
        const std::string logged = ftp::client::withoutCredentials(fullUrl);
        ORVO_LOG(debug) << "download ftp url " << logged;
        auto request = this->makeRequest(context, ftp::client::FtpKind::Download, timeout);
        request->fullUrl = std::move(fullUrl);
        request->url = std::move(url);
        request->username = std::move(username);
        request->password = std::move(password);
        this->run(context, request);
        ORVO_LOG(debug) << "successfully downloaded from " << logged;
        return std::move(request->data);
    }
};

template <class Traits>
class FtpRm : public FtpAction<Traits, FtpRm<Traits>,
                               FtpArgs<std::string, std::string, std::string, std::string, int>, void> {
public:
    static constexpr const char* kName = "ftp_rm";
    FtpRm() : FtpRm::FtpAction({"host", "username", "password", "path", "timeout_sec"}) {
        this->setDefaultArgument("timeout_sec", 30);
    }
    void operator()(abstract_workflow::ExecutionContext<Traits>& context, std::string host,
                    std::string username, std::string password, std::string path, int timeout) const {
        this->command(context, ftp::client::FtpKind::DeleteFile, std::move(host), std::move(username),
                      std::move(password), std::move(path), timeout);
    }
};

template <class Traits>
class FtpMkd : public FtpAction<Traits, FtpMkd<Traits>,
                                FtpArgs<std::string, std::string, std::string, std::string, int>, void> {
public:
    static constexpr const char* kName = "ftp_mkd";
    FtpMkd() : FtpMkd::FtpAction({"host", "username", "password", "path", "timeout_sec"}) {
        this->setDefaultArgument("timeout_sec", 30);
    }
    void operator()(abstract_workflow::ExecutionContext<Traits>& context, std::string host,
                    std::string username, std::string password, std::string path, int timeout) const {
        this->command(context, ftp::client::FtpKind::MakeDirectory, std::move(host), std::move(username),
                      std::move(password), std::move(path), timeout);
    }
};

template <class Traits>
class FtpRmd : public FtpAction<Traits, FtpRmd<Traits>,
                                FtpArgs<std::string, std::string, std::string, std::string, int>, void> {
public:
    static constexpr const char* kName = "ftp_rmd";
    FtpRmd() : FtpRmd::FtpAction({"host", "username", "password", "path", "timeout_sec"}) {
        this->setDefaultArgument("timeout_sec", 30);
    }
    void operator()(abstract_workflow::ExecutionContext<Traits>& context, std::string host,
                    std::string username, std::string password, std::string path, int timeout) const {
        this->command(context, ftp::client::FtpKind::RemoveDirectory, std::move(host), std::move(username),
                      std::move(password), std::move(path), timeout);
    }
};

}  // namespace action

template <class Traits>
void registerFtpActions(abstract_workflow::Parser<Traits>& parser) {
    auto& functors = parser.functors;
    functors.template registerClass<action::FtpUpload<Traits>>("ftp_upload");
    functors.template registerClass<action::FtpDownload<Traits>>("ftp_download");
    functors.template registerClass<action::FtpRm<Traits>>("ftp_rm");
    functors.template registerClass<action::FtpMkd<Traits>>("ftp_mkd");
    functors.template registerClass<action::FtpRmd<Traits>>("ftp_rmd");
}

}  // namespace nuvex::orvo::workflow
