// The runner of the QML suites that have no program of their own: what
// Qt's qmltestrunner is (its options, -import and -input among them), built
// here, so that a sanitizer build runs those suites instrumented too.
#include <QtQuickTest/quicktest.h>

int main(int argc, char** argv) {
    return quick_test_main(argc, argv, "qml_test_runner", nullptr);
}
