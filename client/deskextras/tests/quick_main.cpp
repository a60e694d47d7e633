// Quick Test of the extension registry, on the shared start
// (quick_test_run.h): the scene gets "extensionsRoot", a folder of the run
// where the tests lay out extension folders.
#include "quick_test_run.h"

#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>

namespace {

class Hooks : public nuvex::orvo::testing::QuickTestHooks {
public:
    explicit Hooks(const QString& runFolder) : root_(QDir(runFolder).filePath(QStringLiteral("extensions"))) {
        QDir().mkpath(root_);
    }

    void qmlEngineAvailable(QQmlEngine& engine) override {
        engine.rootContext()->setContextProperty(QStringLiteral("extensionsRoot"), root_);
    }

private:
    QString root_;
};

}  // namespace

int main(int argc, char** argv) {
    nuvex::orvo::testing::QuickTestRun run;
    Hooks hooks(run.folder());
    return run.exec(argc, argv, "deskextras_qml",
                    nuvex::orvo::testing::sourcePath("client/deskextras/tests/qml").c_str(), &hooks);
}
