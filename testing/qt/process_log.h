// The text of every file below a log folder, read afresh at each call, for
// Quick Tests that check what a process logged (that no password or token
// reached it, say). Lives on the test's thread; reads only.
#pragma once

#include <QObject>
#include <QString>

namespace nuvex::orvo::testing {

class ProcessLog : public QObject {
    Q_OBJECT
public:
    explicit ProcessLog(QString folder) : folder_(std::move(folder)) {}
    Q_INVOKABLE QString text() const;

private:
    QString folder_;
};

}  // namespace nuvex::orvo::testing
