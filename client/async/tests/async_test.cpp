// The task worker against a real JavaScript engine: what each kind of
// outcome hands to the callback, the order of completion, and an engine that
// goes away while its task runs.
#include "async/async_call.h"
#include "utils/exception.h"

#include <QJSEngine>
#include <QSemaphore>
#include <QTest>
#include <atomic>
#include <stdexcept>

using namespace nuvex::orvo;
using namespace nuvex::orvo::client::async_details;

namespace {

// A JavaScript callback that records the JSON of its arguments in `out`.
QJSValue recorder(QJSEngine& engine) {
    // Each call puts a fresh array in the global `out`. The returned function looks `out` up when
    // it runs, so callbacks made by earlier calls also write to the newest array. Make all
    // recorders of a test before its first delivery, or earlier records are lost.
    engine.evaluate(QStringLiteral("var out = [];"));
    return engine.evaluate(
        QStringLiteral("(function() { out.push(JSON.stringify(Array.prototype.slice.call(arguments))); })"));
}

// The JavaScript array converts to a variant list and then to strings, one for each callback call,
// in the order of the calls.
QStringList recorded(QJSEngine& engine) {
    return engine.globalObject().property(QStringLiteral("out")).toVariant().toStringList();
}

}  // namespace

// Deliveries are queued to the test's own thread, so no callback runs until a QTRY macro or qWait
// spins the event loop.
class AsyncTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // `kind` selects the task in outcomes(). The outer brackets of each expected text are the
    // argument list, so they also prove that exactly one argument came. Keys stand in alphabetical
    // order because QVariantMap sorts them.
    void outcomes_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("map value") << 0 << R"([{"a":1}])";
        QTest::newRow("Exception with detail")
            << 1
            << R"([{"error":{"category":"generic","code":2,"errorInfo":"С:/путь","message":"No such file or directory"}}])";
        QTest::newRow("Exception without detail")
            << 2 << R"([{"error":{"category":"generic","code":13,"message":"Permission denied"}}])";
        // std::system_error builds its what() from the given prefix, a colon and the code's
        // message, so the prefix shows up in "message".
        QTest::newRow("system_error")
            << 3 << R"([{"error":{"category":"generic","code":22,"message":"ввод: Invalid argument"}}])";
        QTest::newRow("runtime_error") << 4 << R"([{"error":{"message":"плохо"}}])";
        QTest::newRow("not a std::exception") << 5 << R"([{"error":{"message":"Неизвестная ошибка"}}])";
        // Kind 6 has no case in the switch, so the task stays an empty std::function and
        // Worker::run itself throws std::bad_function_call.
        QTest::newRow("empty task") << 6 << R"([{"error":{"message":"bad_function_call"}}])";
    }

    void outcomes() {
        QFETCH(int, kind);
        QFETCH(QString, expected);
        QJSEngine engine;
        std::function<QVariantMap()> task;
        switch (kind) {
            case 0:
                task = [] { return QVariantMap{{"a", 1}}; };
                break;
            case 1:
                task = []() -> QVariantMap {
                    ORVO_THROW(Exception(std::make_error_code(std::errc::no_such_file_or_directory))
                               << SpecificErrorMessage("С:/путь"));
                };
                break;
            case 2:
                task = []() -> QVariantMap {
                    ORVO_THROW(Exception(std::make_error_code(std::errc::permission_denied)));
                };
                break;
            case 3:
                task = []() -> QVariantMap {
                    throw std::system_error(std::make_error_code(std::errc::invalid_argument), "ввод");
                };
                break;
            case 4:
                task = []() -> QVariantMap { throw std::runtime_error("плохо"); };
                break;
            case 5:
                task = []() -> QVariantMap { throw 42; };
                break;
            default:
                break;
        }
        // The returned handle is a temporary, so the task is queued at this semicolon.
        runAsync<QVariantMap>(recorder(engine), task);
        QTRY_COMPARE(recorded(engine).size(), 1);
        QString got = recorded(engine).front();
        // The what() text of this exception differs between standard libraries; dropping the
        // prefix lets one expected text fit both forms.
        if (kind == 6)
            got.replace(QStringLiteral("std::bad_function_call"), QStringLiteral("bad_function_call"));
        QCOMPARE(got, expected);
    }

    void voidTaskCallsWithoutArguments() {
        QJSEngine engine;
        std::atomic<bool> ran = false;
        runAsync<void>(recorder(engine), [&ran] { ran = true; });
        QTRY_COMPARE(recorded(engine), QStringList{QStringLiteral("[]")});
        // The flag is set before the job finishes, so once the callback has been seen it must be
        // true.
        QVERIFY(ran);
    }

    void valuesConvertByTheEngine() {
        QJSEngine engine;
        runAsync<QByteArray>(recorder(engine), [] { return QByteArray("ab"); });
        runAsync<bool>(recorder(engine), [] { return true; });
        runAsync<QVariantList>(recorder(engine), [] { return QVariantList{QStringLiteral("x")}; });
        // The three tasks may finish in any order, so the checks below look for each record
        // anywhere in the list.
        QTRY_COMPARE(recorded(engine).size(), 3);
        QVERIFY(recorded(engine).contains(QStringLiteral("[true]")));
        QVERIFY(recorded(engine).contains(QStringLiteral("[[\"x\"]]")));
        // An ArrayBuffer has no JSON form of its own: "{}".
        QVERIFY(recorded(engine).contains(QStringLiteral("[{}]")));
    }

    void notCallableRunsAndDrops() {
        QJSEngine engine;
        std::atomic<int> ran = 0;
        // The task runs although its callback is a number; only the delivery is dropped. The
        // counter is the sole evidence, as there is no recorder.
        runAsync<bool>(QJSValue(42), [&ran] { return ++ran > 0; });
        runAsync<bool>(engine.evaluate(QStringLiteral("null")), [&ran] { return ++ran > 0; });
        QTRY_COMPARE(ran.load(), 2);
        QTest::qWait(20);  // the deliveries run and call nothing
    }

    void completionFollowsFinishingOrder() {
        QJSEngine engine;
        QSemaphore latch;
        // This task holds one pool thread until the latch opens, so the pool needs a second thread
        // for the other task.
        runAsync<QString>(recorder(engine), [&latch] {
            latch.acquire();
            return QStringLiteral("first");
        });
        runAsync<QString>(recorder(engine), [] { return QStringLiteral("second"); });
        // The first call's task waits until the second call has delivered.
        QTRY_COMPARE(recorded(engine), QStringList{R"(["second"])"});
        latch.release();
        QTRY_COMPARE(recorded(engine), (QStringList{R"(["second"])", R"(["first"])"}));
    }

    void engineGoneMidTaskCallsNothing() {
        QSemaphore started, latch;
        std::atomic<bool> finished = false;
        {
            QJSEngine engine;
            auto done = recorder(engine);
            runAsync<QVariantMap>(done, [&] {
                started.release();
                latch.acquire();
                finished = true;
                return QVariantMap{{"late", true}};
            });
            // Waits until the task is really running, so that the engine dies in the middle of it
            // and not before it starts.
            started.acquire();
        }
        latch.release();
        // `finished` turns true before the task returns, so the delivery may still be on its way
        // here.
        QTRY_VERIFY(finished);
        QTest::qWait(20);  // the delivery finds no engine
        // The task refers to locals of this test, so no job may outlive it.
        QThreadPool::globalInstance()->waitForDone();
    }
};

QTEST_GUILESS_MAIN(AsyncTest)
#include "async_test.moc"
