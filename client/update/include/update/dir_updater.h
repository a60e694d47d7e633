// DirUpdater (QML type DirUpdater): keeps the client's data folders in step
// with the server's copy.
//
// getRsyncSignature packs the folders into an image kept as the basis and
// answers its signature; applyPatch applies the server's delta to that basis
// into complete side folders "<folder>_new"; checkUpdate (at the next start,
// under the update lock) swaps them in; checkUnsuccessUpdate restores what
// an interrupted swap left and removes the side folders. Each runs on Qt's
// pool and answers a QML callback on the object's thread.
//
// A task works on a copy of the settings and on state it shares with the
// object (the basis, running, hasWorkflowCommonPackage), so the object may
// go while a task runs. One operation at a time per object.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

namespace nuvex::orvo::client {

class DirUpdater : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString baseDirectory READ baseDirectory WRITE setBaseDirectory)
    Q_PROPERTY(QStringList dataDirectory READ dataDirectory WRITE setDataDirectory)
    Q_PROPERTY(bool running READ running)
    Q_PROPERTY(bool compress READ compress WRITE setCompress NOTIFY compressChanged)
    Q_PROPERTY(QStringList ignoreExtensions READ ignoreExtensions WRITE setIgnoreExtensions NOTIFY
                   ignoreExtensionsChanged)
    Q_PROPERTY(bool hasWorkflowCommonPackage READ hasWorkflowCommonPackage WRITE setHasWorkflowCommonPackage)

public:
    explicit DirUpdater(QObject* parent = nullptr);
    ~DirUpdater() override;

    QString baseDirectory() const { return baseDirectory_; }
    void setBaseDirectory(const QString& value) { baseDirectory_ = value; }
    QStringList dataDirectory() const { return dataDirectory_; }
    void setDataDirectory(const QStringList& value) { dataDirectory_ = value; }
    bool running() const;
    bool compress() const { return compress_; }
    void setCompress(bool value);
    QStringList ignoreExtensions() const { return ignoreExtensions_; }
    void setIgnoreExtensions(const QStringList& value);
    bool hasWorkflowCommonPackage() const;
    void setHasWorkflowCommonPackage(bool value);

    Q_INVOKABLE void checkUnsuccessUpdate(QJSValue done);
    Q_INVOKABLE void getRsyncSignature(QJSValue done);
    Q_INVOKABLE void applyPatch(const QString& patch, QJSValue done);
    Q_INVOKABLE void checkUpdate(QJSValue done);

    // Starts the program file this process was started from, detached, with
    // no arguments, while that file is still the running one (same device
    // and inode); false when it was replaced or cannot be started.
    Q_INVOKABLE bool restartProgram() const;

    // The first of the base folder and the live data folders that this
    // process may not write, "" when it may write them all: the update
    // renames and writes there, and is skipped where it cannot.
    Q_INVOKABLE QString notWritable() const;

Q_SIGNALS:
    void compressChanged();
    void ignoreExtensionsChanged();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    QString baseDirectory_;
    QStringList dataDirectory_;
    bool compress_ = true;
    QStringList ignoreExtensions_;
};

}  // namespace nuvex::orvo::client
