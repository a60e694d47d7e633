// The certificate plug-in's native classes: secure strings, the token
// payload reader over PyJWT's tokens, certificate information and chains
// over the test PKI loaded by the provider's tool, and the store.
#include "certkit.h"

#include "cert_info.h"
#include "cert_store.h"

#include "certkit/cert_dialog.h"
#include "certkit/qml_secure_string.h"
#include "softcsp/chain.h"
#include "softcsp/testing/test_pki.h"
#include "testing/peer.h"
#include "testing/tree_paths.h"
#include "utils/base64.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <memory>

using namespace nuvex::orvo;
using namespace nuvex::orvo::client;
namespace pki = nuvex::orvo::softcsp::testing;

namespace {

// Each test hands in its own root, and the program path and --root go in front of the caller's
// words: {"store", "add", "MY", ...} runs as softcsp --root <folder> store add MY .... The
// arguments are taken by value because this insertion changes them. A failed run is only visible
// in the result, so callers compare exitCode with 0.
nuvex::orvo::testing::PeerResult tool(const pki::ScopedRoot& root, std::vector<std::string> args) {
    args.insert(args.begin(),
                {nuvex::orvo::testing::buildPath("bin/softcsp").string(), "--root", root.path().string()});
    return nuvex::orvo::testing::runPeer(args);
}

// `name` goes without its extension. The .cer file holds the binary form, so the result is the
// bare Base64 text that CertInfo and CertDialog take.
QString pkiBase64(const std::string& name) {
    return QString::fromStdString(toBase64(pki::pkiFile(name + ".cer")));
}

// A PyJWT token with these claims (JSON), HS256 with a throw-away key.
std::string pyjwtToken(const std::string& claims) {
    // The claims travel as a separate argument and are read from sys.argv[1], so the quotes inside
    // the JSON need no escaping in the Python source.
    const auto result = nuvex::orvo::testing::runPeer(
        {ORVO_PYTHON3, "-c",
         "import jwt, json, sys; print(jwt.encode(json.loads(sys.argv[1]), 'k' * 32, 'HS256'))", claims});
    // print() ends the token with a line break that must not become part of it. Output without a
    // line break is returned whole, as find() then gives npos.
    return result.out.substr(0, result.out.find('\n'));
}

// Both output streams come back as one text and the exit code is dropped: a refused certificate is
// an expected answer here, so callers look for words in the text.
std::string openssl(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    nuvex::orvo::testing::PeerOptions options;
    options.mergeStderr = true;
    return nuvex::orvo::testing::runPeer(argv, options).out;
}

QString iconOf(const QStandardItem* item) {
    return item->data(crypto::CertificateChainModel::IconRole).toString();
}

}  // namespace

// Qt Test runs the private slots in the order of declaration. The class has no fields, so nothing
// passes from one test to the next, and each test that calls tool() makes a ScopedRoot of its own
// before the objects it checks, which are therefore destroyed first.
class CertkitTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secureString();
    void secureStringFormat();
    void tokenPayload();
    void certToDer();
    void certInfoFields();
    void certInfoBadText();
    // Qt Test finds this table by its name, the test's name plus "_data". Renaming one without the
    // other leaves the QFETCH calls without their columns.
    void chainIconsBesideOpenssl_data();
    void chainIconsBesideOpenssl();
    void chainHandlesOutliveTheirCertInfo();
    void store();
    void dialog();
};

void CertkitTest::secureString() {
    QmlSecureString s;
    QVERIFY(s.property("empty").toBool());
    QCOMPARE(s.qStr(), QString());
    // Attached after the checks of the empty string, so the count at the end covers just the calls
    // made on `s` from here on.
    QSignalSpy changed(&s, &QmlSecureString::changed);
    QString text = QStringLiteral("пароль");
    s.reset(text);
    QCOMPARE(s.qStr(), QStringLiteral("пароль"));
    QVERIFY(text != QStringLiteral("пароль"));
    // reset() must overwrite the caller's text, not just let go of it, and the filler must have no
    // zero byte in either half of a UTF-16 unit: U+0041 would fail, its high byte being 0.
    for (QChar c : text) QVERIFY(c.unicode() != 0 && (c.unicode() & 0xFF) != 0 && (c.unicode() >> 8) != 0);
    const QString before = s.qStr();
    QString mine = QStringLiteral("токен");
    // The counterpart of reset(text): the caller's string has to stay readable afterwards.
    s.resetByCopy(mine);
    QCOMPARE(mine, QStringLiteral("токен"));
    QCOMPARE(s.str().toString(), QStringLiteral("токен"));
    QCOMPARE(before, QStringLiteral("пароль"));  // an earlier copy is not updated
    s.reset(&s);                                 // itself: unchanged, still signalled
    QCOMPARE(s.qStr(), QStringLiteral("токен"));
    QmlSecureString other;
    other.reset(&s);
    // Compared through the char base class, so the Cyrillic text is checked as a narrow byte
    // string and not as the UTF-16 that qStr() returns.
    QCOMPARE(static_cast<const crypto::BasicSecureString<char>&>(other).value(), std::string("токен"));
    std::string moved = "abc";
    other.reset(std::move(moved));
    // The language leaves the value of a moved-from std::string unspecified, so an empty one is a
    // promise of reset() itself.
    QVERIFY(moved.empty());
    other.reset("xyz", 2);
    QCOMPARE(other.qStr(), QStringLiteral("xy"));
    s.clear();
    QVERIFY(s.property("empty").toBool());
    // One signal for each call on `s`: reset(text), resetByCopy, reset to itself and clear make 4.
    // The calls on `other` signal on that object and are not counted.
    QCOMPARE(changed.count(), 4);
}

void CertkitTest::secureStringFormat() {
    QmlSecureString token;
    token.reset(QStringLiteral("t0k"));
    QmlSecureString message;
    // The secure string's content replaces %1 and 5 replaces %2. The 6 has no marker left and must
    // vanish without changing the text.
    message.reset(QStringLiteral("{\"token\":\"%1\",\"n\":%2}"),
                  QVariantList{QVariant::fromValue(&token), 5, 6});
    QCOMPARE(message.qStr(), QStringLiteral("{\"token\":\"t0k\",\"n\":5}"));
    // With no values the template stays as it is, its marker included.
    message.reset(QStringLiteral("plain %1"), QVariantList{});
    QCOMPARE(message.qStr(), QStringLiteral("plain %1"));
    QmlSecureString* none = nullptr;
    // The null pointer is passed over and does not use up a marker. Were it put in as empty text,
    // %1 would be gone before "b" came and the result would be "a", not "ab".
    message.reset(QStringLiteral("a%1"), QVariantList{QVariant::fromValue(none), "b"});
    QCOMPARE(message.qStr(), QStringLiteral("ab"));
}

void CertkitTest::tokenPayload() {
    const Certkit certkit;
    QmlSecureString token;
    token.reset(pyjwtToken(
        R"({"iss":"CA","pid":"p-1","gid":"g-2","rol":"USER","iat":1700000000,"exp":1700003600,"acc":true})"));
    // A token that cannot be read gives empty text, which parses to an empty object, so a failure
    // shows up in the comparisons below.
    const QJsonObject payload = QJsonDocument::fromJson(certkit.getTokenPeyload(&token).toUtf8()).object();
    QCOMPARE(payload.value("pid").toString(), QStringLiteral("p-1"));
    QCOMPARE(payload.value("gid").toString(), QStringLiteral("g-2"));
    QCOMPARE(payload.value("rol").toString(), QStringLiteral("USER"));

    // No "acc", a foreign issuer, two parts: empty text, never an exception.
    for (const std::string& bad :
         {pyjwtToken(R"({"iss":"CA","pid":"p","rol":"USER","iat":1,"exp":2})"),
          pyjwtToken(R"({"iss":"X","pid":"p","rol":"USER","iat":1,"exp":2,"acc":true})"),
          std::string("a.b")}) {
        token.reset(bad);
        // Has to be announced before the call that logs it. Qt Test also fails the test when an
        // announced message never comes, so each bad token must produce its own warning.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Certkit: "));
        QCOMPARE(certkit.getTokenPeyload(&token), QString());
    }
    QCOMPARE(certkit.getTokenPeyload(nullptr), QString());
    const QString uuid = certkit.generateUuid();
    // 32 hexadecimal digits and 4 hyphens make 36. The braces that QUuid writes by default would
    // make it 38.
    QCOMPARE(uuid.size(), 36);
    QVERIFY(!uuid.contains('{'));
    QVERIFY(uuid != certkit.generateUuid());
}

void CertkitTest::certToDer() {
    const Certkit certkit;
    const std::vector<char> der = pki::pkiFile("user256.cer");
    const std::vector<char> pem = pki::pkiFile("user256.pem");
    // The length is passed explicitly because DER is binary and may hold zero bytes, at which a
    // plain C string would end.
    const QByteArray derBytes(der.data(), static_cast<int>(der.size()));
    QCOMPARE(certkit.certToDer(QByteArray(pem.data(), static_cast<int>(pem.size()))), derBytes);
    // Input that is already DER comes back byte for byte, so a caller need not know which of the
    // two forms it holds.
    QCOMPARE(certkit.certToDer(derBytes), derBytes);
}

void CertkitTest::certInfoFields() {
    pki::ScopedRoot root;
    // The key container and the entry in MY must exist before tryUpdate(), as the container name
    // expected further down comes from them.
    QCOMPARE(tool(root, {"import", "c-user256", "--cert", pki::pkiPath("user256.pem"), "--key",
                         pki::pkiPath("user256.key"), "--no-pin"})
                 .exitCode,
             0);
    QCOMPARE(tool(root, {"store", "add", "MY", pki::pkiPath("user256.pem")}).exitCode, 0);
    CertInfo info;
    QVERIFY(info.tryUpdate(pkiBase64("user256")));
    QVERIFY(info.valid());
    // Beside the openssl command's reading.
    const QString serial =
        QString::fromStdString(openssl({"x509", "-in", pki::pkiPath("user256.pem"), "-noout", "-serial"}))
            .trimmed()
            .section('=', 1);
    // As CryptoAPI keeps it: the encoding's leading zero byte stays.
    QCOMPARE(info.property("serial").toString(), "00" + serial);
    QCOMPARE(info.property("commonName").toString(), QStringLiteral("Иванов Иван Иванович"));
    QCOMPARE(info.property("subjectFio").toString(), QStringLiteral("Иванов Иван Иванович"));
    QCOMPARE(info.property("companyName").toString(), QStringLiteral("ООО \"Ромашка\""));
    QCOMPARE(info.subject()->property("snils").toString(), QStringLiteral("12345678901"));
    QCOMPARE(info.subject()->property("inn").toString(), QStringLiteral("123456789012"));
    QCOMPARE(info.subject()->property("post").toString(), QStringLiteral("Директор"));
    QCOMPARE(info.issuer()->property("name").toString(), QStringLiteral("Тестовый подчинённый УЦ"));
    QVERIFY(!info.subject()->property("identifier").toString().isEmpty());
    // This certificate has no key usage period of its own, so the key's dates fall back to those
    // of the certificate.
    QCOMPARE(info.property("pkNotBefore"), info.property("notBefore"));
    QCOMPARE(info.privateKeyInfo()->containerName(), QStringLiteral("c-user256"));
    // The text itself is not kept.
    QCOMPARE(info.base64Cert(), QString());

    // A key usage period of its own.
    QVERIFY(info.tryUpdate(pkiBase64("keyperiod")));
    QVERIFY(info.property("pkNotAfter") != info.property("notAfter"));
    // No key was imported for this certificate, so the same object must drop "c-user256" from the
    // update before.
    QCOMPARE(info.privateKeyInfo()->containerName(), QString());
}

void CertkitTest::certInfoBadText() {
    CertInfo info;
    QVERIFY(info.tryUpdate(pkiBase64("user256")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("CertInfo: Неверные данные сертификата: "));
    QVERIFY(!info.tryUpdate(QStringLiteral("***")));
    // A refused tryUpdate() leaves the previous certificate in place, whereas setBase64Cert() with
    // bad text, just below, clears the object.
    QVERIFY(info.valid());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("CertInfo: Неверные данные сертификата: "));
    info.setBase64Cert(QStringLiteral("aGVsbG8="));
    QVERIFY(!info.valid());
    // Every field of the old certificate goes.
    QCOMPARE(info.property("commonName").toString(), QString());
    QCOMPARE(info.property("pkNotAfter").toDateTime(), QDateTime());
    QVERIFY(info.property("certificateChain").toList().isEmpty());
    QCOMPARE(info.subject()->property("identifier").toString(), QString());
    // PEM armour inside the Base64 is read too.
    const std::vector<char> pem = pki::pkiFile("user512.pem");
    // The object cleared a moment ago accepts a new certificate, so a failure does not stick to
    // it.
    QVERIFY(info.tryUpdate(QString::fromStdString(toBase64(pem))));
    QCOMPARE(info.property("commonName").toString(), QStringLiteral("Пользователь 512"));
}

// Each row names a certificate, its issuer, the issuer's CRL, the icon expected on the leaf and a
// part of what openssl must print. An empty caCrl means that neither the store nor openssl is
// given that list.
void CertkitTest::chainIconsBesideOpenssl_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("ca");
    QTest::addColumn<QString>("caCrl");
    QTest::addColumn<QString>("leafIcon");
    QTest::addColumn<QString>("opensslSays");
    QTest::newRow("valid") << "user256"
                           << "ca"
                           << "ca.crl"
                           << "cert.png"
                           << ": OK";
    QTest::newRow("revoked") << "revoked"
                             << "ca"
                             << "ca.crl"
                             << "invalid_cert.png"
                             << "revoked";
    QTest::newRow("expired") << "expired"
                             << "ca"
                             << "ca.crl"
                             << "invalid_cert.png"
                             << "expired";
    // Without the issuer's CRL the revocation state is unknown, which has an icon of its own,
    // apart from the one for revoked and expired.
    QTest::newRow("no crl") << "nocrluser"
                            << "nocrlca"
                            << ""
                            << "unchecked_cert.png"
                            << "unable to get certificate CRL";
}

// Gives the same certificates and CRLs to the provider's stores and to openssl, first makes sure
// that openssl judges the case as the row says, and then checks that the model shows the matching
// icon.
void CertkitTest::chainIconsBesideOpenssl() {
    QFETCH(QString, user);
    QFETCH(QString, ca);
    QFETCH(QString, caCrl);
    QFETCH(QString, leafIcon);
    QFETCH(QString, opensslSays);
    pki::ScopedRoot root;
    QCOMPARE(
        tool(root, {"store", "add", "ROOT", pki::pkiPath("root.pem"), pki::pkiPath("root.crl")}).exitCode, 0);
    std::vector<std::string> ca_args{"store", "add", "CA", pki::pkiPath(ca.toStdString() + ".pem")};
    if (!caCrl.isEmpty()) ca_args.push_back(pki::pkiPath(caCrl.toStdString()));
    QCOMPARE(tool(root, ca_args).exitCode, 0);

    // -crl_check_all asks for a CRL at every level and not just for the leaf, hence root.crl for
    // the intermediate. The intermediate is passed as -untrusted: it helps to build the chain, but
    // trust comes from the root alone.
    std::vector<std::string> verify{"verify",     "-engine",
                                    "gost",       "-crl_check_all",
                                    "-CAfile",    pki::pkiPath("root.pem"),
                                    "-untrusted", pki::pkiPath(ca.toStdString() + ".pem"),
                                    "-CRLfile",   pki::pkiPath("root.crl")};
    if (!caCrl.isEmpty()) verify.insert(verify.end(), {"-CRLfile", pki::pkiPath(caCrl.toStdString())});
    // The certificate to verify is an operand and has to follow all the options.
    verify.push_back(pki::pkiPath(user.toStdString() + ".pem"));
    const QString said = QString::fromStdString(openssl(verify));
    QVERIFY2(said.contains(opensslSays), qPrintable(said));

    CertInfo info;
    QVERIFY(info.tryUpdate(pkiBase64(user.toStdString())));
    crypto::CertificateChainModel model;
    model.setChain(info.property("certificateChain").toList());
    // Root at the top, the certificate itself the deepest node.
    QStandardItem* node = model.item(0);
    QVERIFY(node);
    QCOMPARE(node->data(crypto::CertificateChainModel::NameRole).toString(),
             QStringLiteral("Тестовый корневой УЦ"));
    // The root keeps the plain icon in every row: a revoked, expired or unchecked leaf does not
    // mark the top of its chain.
    QCOMPARE(iconOf(node), QStringLiteral("../../../certkit/resource/cert.png"));
    QCOMPARE(node->rowCount(), 1);
    node = node->child(0);
    QCOMPARE(node->rowCount(), 1);
    node = node->child(0);
    QCOMPARE(node->rowCount(), 0);
    QCOMPARE(iconOf(node), "../../../certkit/resource/" + leafIcon);
    // 257 is the first value past Qt::UserRole (256). The whole table is compared, so a further
    // named role would fail here too.
    QCOMPARE(model.roleNames(), (QHash<int, QByteArray>{{257, "name"}}));
    // The icons named are the plug-in's own resources.
    QVERIFY(QFile::exists(":/certkit/resource/" + leafIcon));
}

// The inner block destroys the CertInfo before the model is read, so the model must keep alive by
// itself whatever its rows refer to.
void CertkitTest::chainHandlesOutliveTheirCertInfo() {
    pki::ScopedRoot root;
    QCOMPARE(tool(root, {"store", "add", "ROOT", pki::pkiPath("root.pem")}).exitCode, 0);
    crypto::CertificateChainModel model;
    {
        auto info = std::make_unique<CertInfo>();
        QVERIFY(info->tryUpdate(pkiBase64("root")));
        QVariantList chain = info->property("certificateChain").toList();
        QCOMPARE(chain.size(), 1);       // self-signed: one element
        chain.prepend(QVariant(12345));  // what QML might write: skipped
        chain.append(QStringLiteral("x"));
        // Three entries go in, a number, the chain element and a string, and one row must come
        // out.
        model.setChain(chain);
        QVERIFY(info->tryUpdate(pkiBase64("user256")));  // frees nothing the model shows
    }
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.item(0)->rowCount(), 0);
    QCOMPARE(model.item(0)->data(crypto::CertificateChainModel::NameRole).toString(),
             QStringLiteral("Тестовый корневой УЦ"));
}

void CertkitTest::store() {
    pki::ScopedRoot root;
    QCOMPARE(tool(root, {"import", "c-user256", "--cert", pki::pkiPath("user256.pem"), "--key",
                         pki::pkiPath("user256.key"), "--no-pin"})
                 .exitCode,
             0);
    // Two certificates of which only user256 has an imported key, so the list below holds 2
    // entries and one of them names a container.
    QCOMPARE(tool(root, {"store", "add", "MY", pki::pkiPath("user256.pem"), pki::pkiPath("stranger.pem")})
                 .exitCode,
             0);
    QCOMPARE(tool(root, {"store", "add", "AddressBook", pki::pkiPath("user512.pem")}).exitCode, 0);
    CertStore store;
    // certs() returns the list property by value and its count function wants a pointer to it, so
    // the property needs a local variable to live in.
    auto count = [&store] {
        auto list = store.certs();
        return list.count(&list);
    };
    store.setName("AddressBook");
    // Renamed again without waiting, and the last name must win. AddressBook holds 1 certificate
    // and MY holds 2, so a count of 1 or 3 would show that the first load had replaced or joined
    // the second.
    store.setName("MY");
    QTRY_VERIFY(!store.loading());
    // Leaves time for a late result of the AddressBook load to arrive, which the count would then
    // reveal.
    QTest::qWait(50);
    QCOMPARE(count(), 2);
    auto list = store.certs();
    QStringList containers;
    for (int i = 0; i < 2; ++i) containers << list.at(&list, i)->privateKeyInfo()->containerName();
    // The containers are gathered first and searched, as the order of the certificates in the list
    // is not part of the check.
    QVERIFY(containers.contains("c-user256"));
    // Certificates listed by the store keep their Base64 text, unlike a CertInfo filled through
    // tryUpdate().
    QVERIFY(!list.at(&list, 0)->base64Cert().isEmpty());
    store.setName("Nothing");
    QTRY_VERIFY(!store.loading());
    // A store that nothing was added to loads as empty, and the entries of MY must be gone.
    QCOMPARE(count(), 0);
}

void CertkitTest::dialog() {
    pki::ScopedRoot root;
    QCOMPARE(
        tool(root, {"store", "add", "ROOT", pki::pkiPath("root.pem"), pki::pkiPath("root.crl")}).exitCode, 0);
    QCOMPARE(tool(root, {"store", "add", "CA", pki::pkiPath("ca.pem"), pki::pkiPath("ca.crl")}).exitCode, 0);

    // The QML type: nothing before a certificate, a bad text only logged.
    CertDialog qml;
    // The number of windows is compared with this starting value, so other top-level widgets of
    // the process do not matter.
    const int before = QApplication::topLevelWidgets().size();
    qml.open();
    QCOMPARE(QApplication::topLevelWidgets().size(), before);
    QSignalSpy changed(&qml, &CertDialog::changed);
    qml.setBase64Cert(QStringLiteral("***"));
    QCOMPARE(changed.count(), 0);
    qml.setBase64Cert(pkiBase64("user256"));
    QCOMPARE(changed.count(), 1);
    qml.setProperty("enableAddToStore", true);
    qml.open();
    QTRY_COMPARE(QApplication::topLevelWidgets().size(), before + 1);
    QDialog* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<QDialog*>(w)) shown = d;
    }
    // The null check comes first, so a missing dialog ends the test here and not in a crash.
    QVERIFY(shown && shown->isVisible() && !shown->isModal());
    auto* tabs = shown->findChild<QTabWidget*>();
    QCOMPARE(tabs->count(), 3);
    auto* tree = shown->findChild<QTreeView*>();
    const QModelIndex rootIndex = tree->model()->index(0, 0);
    QCOMPARE(rootIndex.data().toString(), QStringLiteral("Тестовый корневой УЦ"));
    // Row 0 of row 0 of the root: root, intermediate, leaf. This depth needs both the ROOT and the
    // CA store filled above.
    const QModelIndex leaf = tree->model()->index(0, 0, tree->model()->index(0, 0, rootIndex));
    QCOMPARE(leaf.data().toString(), QStringLiteral("Иванов Иван Иванович"));
    QVERIFY(!leaf.data(Qt::DecorationRole).value<QIcon>().isNull());
    // A picture for a person to look at.
    for (int i = 0; i < tabs->count(); ++i) {
        // Each tab is made current before the picture is taken, as grab() draws the dialog as it
        // stands. With three tabs the files end in 0, 1 and 2.
        tabs->setCurrentIndex(i);
        shown->grab().save(
            QString::fromStdString(nuvex::orvo::testing::buildPath("screenshots/cert_dialog_").string() +
                                   std::to_string(i) + ".png"));
    }
    shown->close();
    // Closing must also destroy the dialog, perhaps only once the event loop runs, hence the
    // retry. `shown` may dangle from here on.
    QTRY_COMPARE(QApplication::topLevelWidgets().size(), before);
}

int main(int argc, char** argv) {
    // A full QApplication, created before the tests run, because the dialog test builds widgets.
    QApplication app(argc, argv);
    CertkitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "certkit_test.moc"
