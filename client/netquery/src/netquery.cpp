/*
 * Runs HTTP requests for a Qt object, blocking or asynchronously, and keeps the outcome for its
 * getters. The setters collect address, headers, credentials and body in Params; run then passes
 * them to the request and chooses the streams for both bodies. Params is shared with the
 * completion of an asynchronous transfer, so the streams outlive the object if it is destroyed
 * meanwhile. That completion stores the outcome under the lock and queues completeRun, which
 * updates the error object, emits the signals and calls the script's callback. A second run is
 * refused while one is in progress.
 */
#include "netquery.h"

#include "certkit/qml_secure_string.h"
#include "crypto/secure.h"
#include "netcall/request.h"
#include "utils/buffer_stream.h"
#include "utils/exception.h"
#include "utils/wipe.h"

#include <boost/asio/io_context.hpp>
#include <boost/exception/diagnostic_information.hpp>

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QQmlEngine>
#include <fstream>
#include <mutex>

namespace nuvex::orvo::client {

namespace {

void wipe(QByteArray& bytes) {
    // data() detaches a shared array first, so other arrays that share these bytes keep their
    // contents.
    if (!bytes.isEmpty()) wipeWithRandomBytes(bytes.data(), static_cast<std::size_t>(bytes.size()));
}

void wipe(std::string& bytes) {
    wipeWithRandomBytes(bytes.data(), bytes.size());
}

// Only string values are overwritten; values of other types are just dropped when the map is
// cleared.
void wipeValues(QVariantMap& map) {
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.value().type() == QVariant::String) {
            QString text = it.value().toString();
            it.value() = QVariant();  // the map's copy goes, so the text's buffer is its own
            secureClearQString(text);
        }
    }
    map.clear();
}

// Plain values, so that the completion can fill them on its own thread under the lock; apply
// copies them into the NetqueryError object later.
struct ErrorData {
    bool success = false;
    int code = 0;
    QString category;
    QString message;
    QString diagnosticMessage;

    static ErrorData ok() {
        ErrorData data;
        data.success = true;
        return data;
    }

    // Must be called from inside a catch block: the bare throw below raises the exception being
    // handled again, and would end the program if there were none.
    void fromCurrentException() {
        *this = ErrorData();
        try {
            throw;
        } catch (const std::system_error& e) {
            // An exception whose code is 0 counts as success, and the texts stay empty.
            if (e.code().value() == 0) {
                success = true;
                return;
            }
            code = e.code().value();
            category = QString::fromUtf8(e.code().category().name());
            message = QString::fromStdString(e.code().message());
        } catch (...) {
        }
        // Still inside the caller's handler, so this describes the same exception. For types other
        // than system_error it is the only field filled: code stays 0, and category and message
        // stay empty.
        diagnosticMessage = QString::fromStdString(boost::current_exception_diagnostic_information());
    }
    void apply(NetqueryError& error) const {
        error.success = success;
        error.code = code;
        error.category = category;
        error.message = message;
        error.diagnosticMessage = diagnosticMessage;
    }
};

[[noreturn]] void throwStreamError(const QString& path) {
    ORVO_THROW(Exception(std::make_error_code(std::io_errc::stream))
               << SpecificErrorMessage(path.toStdString()));
}

}  // namespace

void NetqueryError::setSuccess() {
    ErrorData::ok().apply(*this);
}

void NetqueryError::setFailure() {
    // A default ErrorData is a failure with code 0 and no texts. run sets this at the start, so a
    // request in progress does not read as successful.
    ErrorData{}.apply(*this);
}

void NetqueryError::setFromCurrentException() {
    ErrorData data;
    data.fromCurrentException();
    data.apply(*this);
}

struct Netquery::Params {
    // Guards what the completion writes from its own thread: the result code, the response, the
    // error data and the running flag. The setters of the request's data do not take it.
    std::recursive_mutex lock;
    std::shared_ptr<http::client::IRequest> request;
    QString baseUrl;
    QString pathQuery;
    QVariantMap requestHeaders;
    QVariantMap responseHeaders;
    QByteArray requestBody;
    QByteArray responseBody;
    QString username;
    QString password;
    int resultCode = 0;
    ErrorData errorData;
    // Reads straight from requestBody's buffer without a copy, so the two may only be replaced
    // together, as setRequestBody does.
    std::unique_ptr<ConstBufferRefStream> bodyStream;
    std::vector<char> receiveBuffer;
    // Writes into receiveBuffer. Being declared after it, the stream is destroyed before the
    // buffer it refers to.
    std::unique_ptr<BufferRefStream> receiveStream;
    bool secureClear = false;
    bool hasSecureHeaders = false;
    QString requestFilePath;
    std::unique_ptr<std::ifstream> requestFile;
    QString responseFilePath;
    std::unique_ptr<std::ofstream> responseFile;
    // Turned into an Authorization header only in run, so requestHeaders() does not show it.
    std::unique_ptr<crypto::BasicSecureString<char>> bearer;
    // The object, while it lives; cleared under the lock by its destructor.
    Netquery* owner = nullptr;
    // True from just before asyncPerform until its completion or a failed start; blocking requests
    // never set it.
    bool running = false;

    // Runs when the last holder lets go, which is either the object or the completion of a
    // transfer that outlived it.
    ~Params() {
        secureClearQString(username);
        secureClearQString(password);
    }

    // The outcome of a finished transfer; under the lock.
    void store(int code) {
        resultCode = code;
        if (responseFile) {
            // Turns exceptions off so that flush and close cannot throw here. It does not reset
            // the error state, so fail() below also sees a write that went wrong during the
            // transfer.
            responseFile->exceptions(std::ios::goodbit);
            responseFile->flush();
            responseFile->close();
            if (responseFile->fail()) {
                // A body that did not reach its file is a failure, whatever
                // the server said.
                try {
                    // Thrown and caught on the spot so that the error data is filled in the same
                    // way as for every other exception. It replaces the success or failure the
                    // caller had set before store.
                    throwStreamError(responseFilePath);
                } catch (...) {
                    errorData.fromCurrentException();
                }
            }
        } else {
            // Bytes still held by the stream must reach receiveBuffer before it is copied.
            if (receiveStream) receiveStream->flush();
            // Makes a copy of its own, so wiping receiveBuffer on the next line leaves
            // responseBody intact.
            responseBody = QByteArray(receiveBuffer.data(), static_cast<int>(receiveBuffer.size()));
            if (secureClear) wipeWithRandomBytes(receiveBuffer.data(), receiveBuffer.size());
            // The stream goes first because it refers to the buffer emptied on the next line.
            receiveStream.reset();
            // Swapping with an empty vector gives the memory back, where clear() would keep it
            // allocated.
            std::vector<char>().swap(receiveBuffer);
        }
        responseHeaders.clear();
        for (const auto& [name, value] : request->finalResponseHeaders()) {
            // insert replaces, so of a header name that comes more than once the last value stays.
            responseHeaders.insert(QString::fromStdString(name), QString::fromStdString(value));
        }
    }
};

Netquery::Netquery(std::shared_ptr<http::client::IRequest> request,
                   const std::shared_ptr<boost::asio::io_context>& context, QObject* parent)
    : QObject(parent), context_(context), params_(std::make_shared<Params>()) {
    params_->request = std::move(request);
    params_->owner = this;
    // A hook on every request: it is what lets an interrupt reach it.
    params_->request->setProgressCallback({});
    error_ = new NetqueryError(this);
    // The object is handed to scripts by error(). Without this the script engine could claim it
    // and delete it, though it belongs to its parent.
    QQmlEngine::setObjectOwnership(error_, QQmlEngine::CppOwnership);
}

Netquery::~Netquery() {
    // Copied out under the lock, so that the interrupt below can be called after the lock is
    // released.
    bool running = false;
    {
        std::lock_guard lock(params_->lock);
        // From here on the completion finds no owner and queues nothing to it. A call queued
        // earlier is dropped by Qt together with its receiver.
        params_->owner = nullptr;
        running = params_->running;
        Params& p = *params_;
        if (p.secureClear) {
            wipe(p.requestBody);
            wipeWithRandomBytes(p.receiveBuffer.data(), p.receiveBuffer.size());
            wipe(p.responseBody);
            wipeValues(p.responseHeaders);
        }
        // Credentials or headers added as secure are reason enough to wipe the request headers,
        // even with secureClear off.
        if (p.bearer || !p.username.isEmpty() || !p.password.isEmpty() || p.hasSecureHeaders) {
            wipeValues(p.requestHeaders);
        }
    }
    // The completion holds the state (its streams) until it has run.
    if (running) params_->request->interrupt(true);
}

QString Netquery::baseUrl() const {
    return params_->baseUrl;
}
void Netquery::setBaseUrl(const QString& value) {
    params_->baseUrl = value;
}
QString Netquery::pathQuery() const {
    return params_->pathQuery;
}
void Netquery::setPathQuery(const QString& value) {
    params_->pathQuery = value;
}
QString Netquery::username() const {
    return params_->username;
}
void Netquery::setUsername(QString value) {
    // Copies the characters into a new buffer. A plain assignment would share one with value, and
    // clearing value on the next line could reach the stored name too.
    params_->username = QString(value.constData(), value.size());
    secureClearQString(value);
}
QString Netquery::password() const {
    return params_->password;
}
void Netquery::setPassword(QString value) {
    params_->password = QString(value.constData(), value.size());
    secureClearQString(value);
}
QString Netquery::requestFilePath() const {
    return params_->requestFilePath;
}
void Netquery::setRequestFilePath(const QString& value) {
    params_->requestFilePath = value;
}
QString Netquery::responseFilePath() const {
    return params_->responseFilePath;
}
void Netquery::setResponseFilePath(const QString& value) {
    params_->responseFilePath = value;
}
QVariantMap Netquery::requestHeaders() const {
    return params_->requestHeaders;
}
void Netquery::setRequestHeaders(const QVariantMap& value) {
    params_->requestHeaders = value;
}

QVariantMap Netquery::responseHeaders() const {
    std::lock_guard lock(params_->lock);
    return params_->responseHeaders;
}

QByteArray Netquery::requestBody() const {
    return params_->requestBody;
}

// Keeps its own copy of the bytes and puts a new stream over it; the old stream must not be used
// once requestBody has changed.
void Netquery::setRequestBody(QByteArray value) {
    Params& p = *params_;
    if (p.secureClear) wipe(p.requestBody);
    p.requestBody = QByteArray(value.constData(), value.size());
    p.bodyStream = std::make_unique<ConstBufferRefStream>(p.requestBody.constData(),
                                                          static_cast<std::size_t>(p.requestBody.size()));
    if (p.secureClear) wipe(value);
    // run prefers a file to the stored body, so a path set earlier would otherwise win over the
    // body given here.
    p.requestFilePath.clear();
}

QByteArray Netquery::responseBody() const {
    std::lock_guard lock(params_->lock);
    // Stays empty when the response went to a file, since store fills it only on the other branch.
    return params_->responseBody;
}

bool Netquery::secureClear() const {
    return params_->secureClear;
}
void Netquery::setSecureClear(bool value) {
    // The flag is read anew at each step, so it must be set before setRequestBody for that call to
    // wipe the bytes it was given.
    params_->secureClear = value;
}

int Netquery::resultCode() const {
    std::lock_guard lock(params_->lock);
    return params_->resultCode;
}

NetqueryError* Netquery::error() const {
    return error_;
}

void Netquery::setBearerAuthToken(QmlSecureString* bearerToken) {
    // Null leaves an earlier token in place; it does not remove it.
    if (!bearerToken) return;
    params_->bearer = std::make_unique<crypto::BasicSecureString<char>>(*bearerToken);
}

void Netquery::addRequestHeader(const QString& header, const QString& value) {
    params_->requestHeaders.insert(header, value);
    Q_EMIT requestHeadersChanged();
}

void Netquery::addSecureRequestHeader(const QString& header, QmlSecureString* value) {
    if (!value) return;
    params_->requestHeaders.insert(header, value->qStr());
    // Makes the destructor wipe the request headers. No change signal is sent here, unlike in
    // addRequestHeader.
    params_->hasSecureHeaders = true;
}

void Netquery::getSecureResponseBody(QmlSecureString* ss) {
    if (!ss) return;
    std::lock_guard lock(params_->lock);
    ss->reset(params_->responseBody.constData(), static_cast<unsigned>(params_->responseBody.size()));
}

bool Netquery::getOrvoToken(QmlSecureString* ss) {
    if (!ss) return false;
    std::lock_guard lock(params_->lock);
    // The map's keys are compared with case, so the name has to be stored in exactly this
    // spelling. ss is left untouched when the header is absent.
    const auto it = params_->responseHeaders.constFind(QStringLiteral("X-ORVO-Token"));
    if (it == params_->responseHeaders.constEnd()) return false;
    ss->reset(it.value().toString());
    return true;
}

void Netquery::get(QJSValue done) {
    run(http::client::IRequest::Get, std::move(done), true);
}
void Netquery::post(QJSValue done) {
    run(http::client::IRequest::Post, std::move(done), true);
}
void Netquery::getSync() {
    // The empty script value is not callable, so blocking requests never call back; their outcome
    // is read from the getters after the return.
    run(http::client::IRequest::Get, QJSValue(), false);
}
void Netquery::postSync() {
    run(http::client::IRequest::Post, QJSValue(), false);
}

void Netquery::interrupt() {
    // Changes no state here: running falls only when the completion has run, so a new request may
    // still be refused right after this call.
    params_->request->interrupt(true);
}

// Carries out all four kinds of request. Failures, from an unreadable body file to an exception of
// the blocking perform, end in the catch at the bottom and are reported through error_, so they do
// not reach the caller as exceptions.
void Netquery::run(int method, QJSValue done, bool async) {
    Params& p = *params_;
    {
        std::lock_guard lock(p.lock);
        // A refused call emits nothing and does not call done; the running request keeps its own
        // callback.
        if (p.running) {
            qWarning("Netquery: the request is still running");
            return;
        }
        p.resultCode = 0;
        p.responseHeaders.clear();
        p.responseBody.clear();
        p.errorData = ErrorData();
    }
    error_->setFailure();
    done_ = std::move(done);
    if (async) Q_EMIT started();
    const auto verb = static_cast<http::client::IRequest::Method>(method);
    try {
        http::client::IRequest& request = *p.request;
        if (!p.baseUrl.isEmpty()) request.setBaseUrl(p.baseUrl.toStdString());
        if (!p.pathQuery.isEmpty()) request.setPathQuery(p.pathQuery.toStdString());
        auto& headers = request.requestHeaders();
        for (auto it = p.requestHeaders.cbegin(); it != p.requestHeaders.cend(); ++it) {
            headers.emplace(it.key().toStdString(), it.value().toString().toStdString());
        }
        if (p.bearer) {
            std::string value = "Bearer " + p.bearer->value();
            headers.emplace("Authorization", value);
            // The local copy of the token is overwritten as soon as the header has been added; the
            // user name and password below are handled alike.
            wipe(value);
        }
        // Without a user name the password is ignored and no basic authentication is set.
        if (!p.username.isEmpty()) {
            std::string user = p.username.toStdString();
            std::string password = p.password.toStdString();
            request.setBasicAuth(user, password);
            wipe(user);
            wipe(password);
        }
        if (p.secureClear) {
            request.setSecureClear(true);
            request.setSecureClearResponseHeaders(true);
        }
        if (!p.requestFilePath.isEmpty()) {
            p.requestFile =
                std::make_unique<std::ifstream>(p.requestFilePath.toStdString(), std::ios::binary);
            // Refused here: a file that cannot be read must not go out as an
            // empty body.
            if (!p.requestFile->is_open()) throwStreamError(p.requestFilePath);
            request.setRequestBody(*p.requestFile);
        } else if (p.bodyStream) {
            // A stream read to its end by an earlier run may be in a failed state, where seekg
            // does nothing. Clearing first and then rewinding lets the same body be sent again.
            p.bodyStream->clear();
            p.bodyStream->seekg(0);
            request.setRequestBody(*p.bodyStream);
        }
        if (!p.responseFilePath.isEmpty()) {
            const QString folder = QFileInfo(p.responseFilePath).absolutePath();
            // Creates missing parent folders, since opening a file does not; a folder that exists
            // already is no error.
            if (!QDir().mkpath(folder)) throwStreamError(p.responseFilePath);
            p.responseFile = std::make_unique<std::ofstream>();
            // Switched on for the opening only, so that a failure there is raised at once and
            // turned into an error that carries the path.
            p.responseFile->exceptions(std::ios::failbit | std::ios::badbit);
            try {
                p.responseFile->open(p.responseFilePath.toStdString(), std::ios::binary | std::ios::trunc);
            } catch (const std::ios_base::failure&) {
                throwStreamError(p.responseFilePath);
            }
            // The transfer writes from inside libcurl, where an exception
            // must not pass: a failed write marks the stream, and the
            // completion reports it.
            p.responseFile->exceptions(std::ios::goodbit);
            request.setResponseBody(*p.responseFile);
        } else {
            // store decides by responseFile where the body went. A stream left from an earlier run
            // would make it skip the memory buffer.
            p.responseFile.reset();
            p.receiveBuffer.clear();
            p.receiveStream = std::make_unique<BufferRefStream>(p.receiveBuffer);
            request.setResponseBody(*p.receiveStream);
        }
        if (!async) {
            // Called without holding the lock. If it throws, the lines below are skipped and the
            // catch stores the failure.
            const int code = request.perform(verb);
            std::lock_guard lock(p.lock);
            // Has to come before store, which may replace it with a failed write to the response
            // file.
            p.errorData = ErrorData::ok();
            p.store(code);
            p.errorData.apply(*error_);
            return;
        }
        {
            std::lock_guard lock(p.lock);
            // Set before the transfer starts, because the completion may run before asyncPerform
            // returns and would otherwise be overwritten by a late true.
            p.running = true;
        }
        // The lambda holds the shared state and not this, so it stays valid when the object is
        // destroyed during the transfer.
        request.asyncPerform(verb, [state = params_](int code, const std::exception_ptr& failure) {
            std::lock_guard lock(state->lock);
            state->running = false;
            state->errorData = ErrorData::ok();
            if (failure) {
                try {
                    // Makes the stored exception the current one, which fromCurrentException
                    // relies on.
                    std::rethrow_exception(failure);
                } catch (...) {
                    state->errorData.fromCurrentException();
                }
            }
            state->store(code);
            if (state->owner) {
                Netquery* owner = state->owner;
                // The completion may run on another thread, so the rest is queued to the owner's
                // own. As the owner is also the receiver, Qt discards the call if it is destroyed
                // first.
                QMetaObject::invokeMethod(
                    owner, [owner] { owner->completeRun(); }, Qt::QueuedConnection);
            }
        });
    } catch (...) {
        {
            std::lock_guard lock(p.lock);
            // Needed when asyncPerform itself throws: running is already true by then, and later
            // requests would be refused for good.
            p.running = false;
            p.errorData.fromCurrentException();
        }
        p.errorData.apply(*error_);
        if (async) {
            // The signals are sent before run returns, only the callback is queued. resultCode was
            // reset to 0 at the start, so that is what the callback receives.
            Q_EMIT resultCodeChanged();
            Q_EMIT finished();
            QMetaObject::invokeMethod(
                this, [this] { invokeDone(); }, Qt::QueuedConnection);
        }
    }
}

void Netquery::completeRun() {
    {
        std::lock_guard lock(params_->lock);
        // The error object is updated in its own thread and before the signals, so their handlers
        // already see the final state.
        params_->errorData.apply(*error_);
    }
    const QPointer<Netquery> self(this);
    Q_EMIT resultCodeChanged();
    Q_EMIT finished();
    // A handler of finished may have destroyed the object.
    if (self) invokeDone();
}

void Netquery::invokeDone() {
    // done_ is emptied before the call, so a callback that starts the next request can store its
    // own without having it erased afterwards.
    QJSValue done = done_;
    done_ = QJSValue();
    if (done.isCallable()) done.call({QJSValue(resultCode())});
}

}  // namespace nuvex::orvo::client
