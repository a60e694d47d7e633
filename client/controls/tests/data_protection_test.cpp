// The user's data protection of remembered secrets.
#include "data_protection.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using nuvex::orvo::client::controls::DataProtection;

// Runs the protection on real key files in a temporary folder that goes away with the test object.
// Cases that seal use a key file name of their own, so no case depends on a key left by another.
class DataProtectionTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    QString key(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

private Q_SLOTS:
    void roundTripDiffersAtEachSeal() {
        DataProtection protection;
        // The folder "a" does not exist yet, so the first seal also has to create it.
        protection.setKeyFile(key("a/user.key"));
        // Cyrillic letters and quotes show that the text survives the way through UTF-8 and back.
        const QString secret = QString::fromUtf8("Пароль 1; \"x\"");
        const QString first = protection.protect(secret);
        const QString second = protection.protect(secret);
        QVERIFY(protection.isProtected(first));
        QVERIFY(first != second);
        QVERIFY(!first.contains(secret));
        // Opening the first value after a second seal shows that the later call reused the key
        // instead of making a new one.
        QCOMPARE(protection.unprotect(first), secret);
        QCOMPARE(protection.unprotect(second), secret);
        // The mask leaves just the group and other read bits, and the comparison expects neither
        // to be set.
        QCOMPARE(QFile(key("a/user.key")).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
    }

    void anotherUsersKeyOpensNothing() {
        DataProtection mine;
        mine.setKeyFile(key("mine.key"));
        DataProtection theirs;
        theirs.setKeyFile(key("theirs.key"));
        const QString sealed = mine.protect("secret");
        // The expected warning has to be announced before the call that logs it, and the test
        // fails if it never comes. A pattern is used because the rest of the line is the
        // exception's own text.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot unprotect a value:"));
        QCOMPARE(theirs.unprotect(sealed), QString());
    }

    void clearValuesOfEarlierVersionsReadAsTheyAre() {
        DataProtection protection;
        protection.setKeyFile(key("clear.key"));
        QVERIFY(!protection.isProtected("old-secret"));
        // No key is made at this path beforehand: a clear value must read without one.
        QCOMPARE(protection.unprotect("old-secret"), QString("old-secret"));
        QCOMPARE(protection.unprotect(""), QString());
    }

    void changedValueOpensNothing() {
        DataProtection protection;
        protection.setKeyFile(key("changed.key"));
        QString sealed = protection.protect("secret");
        // A character in the middle: the last ones may only carry padding bits.
        const int at = sealed.size() / 2;
        // The swap changes the character whatever it was: "A" becomes "B" and anything else
        // becomes "A". Writing "A" alone would leave the value intact whenever "A" already stood
        // there.
        sealed[at] = sealed[at] == 'A' ? 'B' : 'A';
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot unprotect a value:"));
        QCOMPARE(protection.unprotect(sealed), QString());
    }

    void defaultKeyIsPerUser() {
        // Only the path is read here; nothing is sealed, so the real key of the user running the
        // tests is not touched.
        QVERIFY(DataProtection().keyFile().endsWith("/Tarvik/orvo/user_protect.key"));
        QVERIFY(DataProtection().keyFile().startsWith(
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)));
    }
};

QTEST_GUILESS_MAIN(DataProtectionTest)

#include "data_protection_test.moc"
