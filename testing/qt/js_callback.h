// A JavaScript callback for tests of asynchronous QML methods: it records
// the arguments of each call, and wait() returns them once a call came.
#pragma once

#include <QDeadlineTimer>
#include <QJSEngine>
#include <QTest>
#include <QVariantList>

namespace nuvex::orvo::testing {

class JsCallback {
public:
    explicit JsCallback(QJSEngine& engine) : engine_(engine) {
        calls_ = engine.newArray();
        QJSValue maker =
            engine.evaluate(QStringLiteral("(function(calls) { return function() { "
                                           "calls.push(Array.prototype.slice.call(arguments)); } })"));
        function_ = maker.call({calls_});
    }

    QJSValue function() const { return function_; }
    int count() const { return calls_.property(QStringLiteral("length")).toInt(); }

    // The arguments of the first call, waiting up to `ms` for it.
    QVariantList wait(int ms = 20000) {
        QDeadlineTimer deadline(ms);
        while (count() == 0 && !deadline.hasExpired()) QTest::qWait(2);
        return count() > 0 ? calls_.property(0).toVariant().toList()
                           : QVariantList{QStringLiteral("no call")};
    }

private:
    QJSEngine& engine_;
    QJSValue calls_;
    QJSValue function_;
};

}  // namespace nuvex::orvo::testing
