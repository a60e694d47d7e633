// Long operations of the QML plug-ins: run a task on Qt's global thread pool
// and hand its value, or the error object of what it threw, to a QML
// callback on the thread that started it.
//
//   void Unzipper::unzipAsync(QByteArray bytes, QString dst, QJSValue done) {
//       async_details::runAsync<QVariantMap>(done, [bytes] { return readAll(bytes); });
//   }
//
// The task owns copies of everything it needs. The handle that runAsync
// returns queues the task when it dies, at the end of the statement. The
// error object is {"error": {"code", "category", "message", "errorInfo"}}:
// "code" and "category" for an exception that carries an error code,
// "errorInfo" for an Exception with a detail text, "message" always.
//
// The worker has no parent and deletes itself after delivery; the pool job
// holds only the task's shared state, never the worker. A standard handler
// watches the callback's engine and calls nothing when that engine is gone
// by delivery. Callbacks run on the worker's thread (the engine's), in the
// order in which tasks finish.
#pragma once

#include <QFutureWatcher>
#include <QJSEngine>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QVariantMap>
#include <QtConcurrent>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace nuvex::orvo::client::async_details {

// The error object of a stored exception.
QVariantMap makeErrorObject(const std::exception_ptr& error);

// Calls `callback` with `arguments` when it is callable; its return value
// and any script exception it raises are dropped.
void callIfCallable(QJSValue callback, const QJSValueList& arguments);

template <class T>
struct ResultHandler {
    using type = std::function<void(T&&)>;
};
template <>
struct ResultHandler<void> {
    using type = std::function<void()>;
};

template <class T>
class Worker : public QObject {
public:
    using Task = std::function<T()>;

    explicit Worker(Task work) : state_(std::make_shared<State>()) {
        state_->task = std::move(work);
        QObject::connect(
            &watcher, &QFutureWatcherBase::finished, this, [this] { complete(); }, Qt::QueuedConnection);
    }

    // Queues the job. The job holds the shared state, not the worker, so it
    // stays sound whatever happens to the worker meanwhile.
    void start() {
        watcher.setFuture(
            QtConcurrent::run(QThreadPool::globalInstance(), [state = state_] { run(*state); }));
    }

    QFutureWatcher<void> watcher;
    typename ResultHandler<T>::type onResult;
    std::function<void(const std::exception_ptr&)> onError;

private:
    struct State {
        Task task;
        std::exception_ptr error;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    };

    static void run(State& state) {
        try {
            if (!state.task) throw std::bad_function_call();
            if constexpr (std::is_void_v<T>) {
                state.task();
            } else {
                state.result.emplace(state.task());
            }
        } catch (...) {
            state.error = std::current_exception();
        }
        // The task's captures go with the job, on the pool thread.
        state.task = nullptr;
    }

    void complete() {
        if (state_->error) {
            if (onError) onError(state_->error);
        } else if (onResult) {
            if constexpr (std::is_void_v<T>) {
                onResult();
            } else {
                onResult(std::move(*state_->result));
            }
        }
        deleteLater();
    }

    std::shared_ptr<State> state_;
};

// Starts its worker when it dies.
template <class T>
class AsyncCall {
public:
    explicit AsyncCall(Worker<T>* worker) : worker_(worker) {}
    AsyncCall(AsyncCall&& other) noexcept : worker_(std::exchange(other.worker_, nullptr)) {}
    AsyncCall(const AsyncCall&) = delete;
    AsyncCall& operator=(const AsyncCall&) = delete;
    AsyncCall& operator=(AsyncCall&&) = delete;
    ~AsyncCall() {
        if (worker_) worker_->start();
    }
    Worker<T>* worker() const { return worker_; }

private:
    Worker<T>* worker_;
};

// The standard handlers: the value converted by the callback's engine, or
// the error object, passed as the callback's one argument.
template <class T>
void installStandardHandlers(Worker<T>& worker, const QJSValue& callback) {
    // The one way to a value's engine in Qt 5.15, deprecated for Qt 6.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    QPointer<QJSEngine> engine = callback.engine();
#pragma GCC diagnostic pop
    if constexpr (std::is_void_v<T>) {
        worker.onResult = [engine, callback]() {
            if (engine) callIfCallable(callback, {});
        };
    } else {
        worker.onResult = [engine, callback](T&& value) {
            if (engine && callback.isCallable()) callIfCallable(callback, {engine->toScriptValue(value)});
        };
    }
    worker.onError = [engine, callback](const std::exception_ptr& error) {
        if (engine && callback.isCallable())
            callIfCallable(callback, {engine->toScriptValue(makeErrorObject(error))});
    };
}

template <class T>
AsyncCall<T> runAsync(const QJSValue& callback, std::function<T()> task) {
    auto* worker = new Worker<T>(std::move(task));
    installStandardHandlers(*worker, callback);
    return AsyncCall<T>(worker);
}

}  // namespace nuvex::orvo::client::async_details
