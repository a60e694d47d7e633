// DataProtection (QML type of the same name): the current user's protection
// of remembered secrets, such as the sign-in passwords of the user-name
// list. Values are sealed with a key of this user (made on first use in
// `keyFile`, readable by the owner only); a sealed value carries a prefix,
// so a value without it is a clear one written by an earlier version and
// reads as it is. Sealing the same text twice gives two different values:
// compare unprotected contents, never sealed ones.
#pragma once

#include <QObject>
#include <QString>

namespace nuvex::orvo::client::controls {

class DataProtection : public QObject {
    Q_OBJECT
    // Default: "Tarvik/orvo/user_protect.key" in the user's data folder.
    Q_PROPERTY(QString keyFile READ keyFile WRITE setKeyFile NOTIFY keyFileChanged)

public:
    explicit DataProtection(QObject* parent = nullptr);

    static QString defaultKeyFile();
    QString keyFile() const { return m_keyFile; }
    void setKeyFile(const QString& keyFile);

    // The sealed text; empty when the key cannot be made or read (logged).
    Q_INVOKABLE QString protect(const QString& plain) const;
    // The clear text of a sealed or an old clear value; empty when a sealed
    // value does not open (another user's key, a changed value; logged).
    Q_INVOKABLE QString unprotect(const QString& stored) const;
    Q_INVOKABLE bool isProtected(const QString& stored) const;

Q_SIGNALS:
    void keyFileChanged();

private:
    QString m_keyFile;
};

}  // namespace nuvex::orvo::client::controls
