// The shared start of the Quick Test programs of the QML plug-ins: the
// person's folders (home, application data, XDG folders) in a folder of the
// run, software rendering for the offscreen platform, the Russian locale,
// the plug-ins' import folder and that of the shared checks
// ("Tarvik.Nuvex.Orvo.Testing" in qml/: layout checks of shown windows),
// and every QML warning of every engine counted
// (any one fails the run). A module adds what its tests need through hooks:
//
//   int main(int argc, char** argv) {
//       nuvex::orvo::testing::QuickTestRun run;
//       MyHooks hooks(run.folder());
//       const auto tests = nuvex::orvo::testing::sourcePath("mymodule/tests/qml");
//       return run.exec(argc, argv, "mymodule_qml", tests.c_str(), &hooks);
//   }
#pragma once

#include "testing/tree_paths.h"

#include <QString>
#include <QTemporaryDir>

class QQmlEngine;

namespace nuvex::orvo::testing {

// What a module adds to the shared set-up; each call runs after the shared
// part of the same step.
class QuickTestHooks {
public:
    virtual ~QuickTestHooks() = default;
    // Once, when the application object exists: peers, application-wide state.
    virtual void applicationAvailable() {}
    // For every engine (one per test file): import paths, context properties.
    virtual void qmlEngineAvailable(QQmlEngine& engine) { (void)engine; }
    // Once, after the last test.
    virtual void cleanupTestCase() {}
};

// Points the person's folders (home, application data, the XDG folders) at
// sub-folders of `folder`, made here; for test programs without the Quick
// Test runner (QTest programs, the gallery).
void keepPersonFoldersIn(const QString& folder);

class QuickTestRun {
public:
    // Moves the person's folders into a folder of the run and picks the
    // software renderer (unless QT_QUICK_BACKEND says otherwise); before
    // anything reads them.
    QuickTestRun();
    QuickTestRun(const QuickTestRun&) = delete;
    QuickTestRun& operator=(const QuickTestRun&) = delete;

    // The folder of the run that holds the person's folders; hooks may put
    // their own folders (logs, extension folders) below it.
    QString folder() const { return home_.path(); }

    // Runs the tst_*.qml files of `testDir` (or the -input given on the
    // command line) as the program `name`; the tests' result, and 1 when
    // they passed but a QML warning came.
    int exec(int argc, char** argv, const char* name, const char* testDir, QuickTestHooks* hooks = nullptr);

private:
    QTemporaryDir home_;
};

}  // namespace nuvex::orvo::testing
