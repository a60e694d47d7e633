// async_details::Worker<T>: runs one piece of work on Qt's global thread pool
// and hands its result, or the error object of the exception it threw, to a
// JavaScript callback on the thread that started it.
//
// The error object is {"error": {"code", "category", "message", "errorInfo"}}
// for a system error ("errorInfo" only when the exception carries a detail
// text), {"error": {"message"}} for any other exception. The worker deletes
// itself once the callback has run; it is a child of the JavaScript engine,
// so the callback is never called into an engine that is gone.
#pragma once

#include <QFutureWatcher>
#include <QJSEngine>
#include <QJSValue>
#include <QObject>
#include <QVariantMap>
#include <QtConcurrent>
#include <exception>
#include <functional>
#include <memory>

namespace nuvex::orvo::client::async_details {

QVariantMap errorObject(const std::exception_ptr& error);

// Calls `done` with `value` when it is callable.
void callBack(QJSValue done, const QJSValue& value);

template <class T>
class Worker : public QObject {
public:
    using Work = std::function<T()>;

    static void start(QObject* context, Work work, QJSValue done) {
        auto* worker = new Worker(qjsEngine(context), std::move(done));
        auto state = worker->state_;
        QObject::connect(&worker->watcher_, &QFutureWatcherBase::finished, worker,
                         [worker] { worker->finish(); });
        worker->watcher_.setFuture(QtConcurrent::run([state, work = std::move(work)] {
            try {
                state->result = work();
            } catch (...) {
                state->error = std::current_exception();
            }
        }));
    }

private:
    struct State {
        T result{};
        std::exception_ptr error;
    };

    Worker(QJSEngine* engine, QJSValue done) : QObject(engine), done_(std::move(done)) {}

    void finish() {
        auto* engine = qobject_cast<QJSEngine*>(parent());
        if (engine) {
            if (state_->error) {
                callBack(done_, engine->toScriptValue(errorObject(state_->error)));
            } else {
                callBack(done_, engine->toScriptValue(state_->result));
            }
        }
        deleteLater();
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
    QJSValue done_;
    QFutureWatcher<void> watcher_;
};

}  // namespace nuvex::orvo::client::async_details
