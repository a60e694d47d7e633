/*
 * Builds a certificate window from Qt widgets and wraps it for QML. CertDialog decodes the text
 * into a certificate and keeps it; open() passes it to showCertificateDialog, which builds the
 * trust chain first, since the status text drawn from it appears on two tabs. The chain then moves
 * into a model that the tree reads through an icon proxy. Widgets, models and the button's copy of
 * the certificate belong to the dialog and go when it closes.
 */
#include "certkit/cert_dialog.h"

#include "cert_info.h"
#include "cert_store.h"

#include "crypto/cert_validator.h"
#include "crypto/certificate.h"
#include "softcsp/store.h"
#include "utils/base64.h"
#include "utils/log.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/exception/diagnostic_information.hpp>

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QIcon>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

namespace nuvex::orvo::client {

namespace {

// Takes `time` as UTC and shows it in the computer's local zone: midnight UTC on 1 January 2024
// reads "01.01.2024 03:00:00" at UTC+3.
QString when(const boost::posix_time::ptime& time) {
    static const boost::posix_time::ptime kEpoch(boost::gregorian::date(1970, 1, 1));
    return QDateTime::fromSecsSinceEpoch((time - kEpoch).total_seconds(), Qt::UTC)
        .toLocalTime()
        .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// A name without this part gives an empty text, so its row shows the caption alone.
QString name(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

// Two digits for each byte with a space between: the bytes 10 and 255 give "0A FF".
QString hex(const std::vector<char>& bytes) {
    return QString::fromLatin1(QByteArray(bytes.data(), static_cast<int>(bytes.size())).toHex(' ').toUpper());
}

// The chain model names its icons relative to the QML files; the tree shows
// the same pictures from this plug-in's resources.
class ChainIcons : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        QVariant value = QIdentityProxyModel::data(index, role);
        if (role == Qt::DecorationRole && value.type() == QVariant::String) {
            // Keeps only the text after the last slash, so "a/b/ok.png" becomes
            // ":/certkit/resource/ok.png".
            return QIcon(QStringLiteral(":/certkit/resource/") + value.toString().section('/', -1));
        }
        // A tree view asks for standard roles only, so the model's own name role has to be served
        // as the display text.
        if (role == Qt::DisplayRole)
            return QIdentityProxyModel::data(index, crypto::CertificateChainModel::NameRole);
        return value;
    }
};

// `status` is a set of bits and several may be set, but one text is returned: the first test that
// matches wins. A chain that is both out of date and under an untrusted root reads as out of date.
// Zero says only that building the chain found no error; with revocationCheck off, no revocation
// flag was passed.
QString chainStatusText(std::uint32_t status) {
    if (status == 0) return QStringLiteral("Этот сертификат действителен.");
    if (status & softcsp::trust::kOfflineRevocation) {
        return QStringLiteral("Не удалось проверить, не отозван ли сертификат.");
    }
    if (status & softcsp::trust::kRevoked) return QStringLiteral("Этот сертификат отозван.");
    if (status & softcsp::trust::kNotTimeValid)
        return QStringLiteral("Срок действия сертификата истёк или не наступил.");
    if (status & (softcsp::trust::kUntrustedRoot | softcsp::trust::kPartialChain)) {
        return QStringLiteral("Нет доверия к корневому сертификату цепочки.");
    }
    return QStringLiteral("Сертификат не прошёл проверку цепочки.");
}

QWidget* generalTab(const crypto::CapiCert& cert, const QString& status) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    const crypto::NameInfo subject = cert.subjectNameInfo();
    const crypto::NameInfo issuer = cert.issuerNameInfo();
    const auto add = [layout](const QString& caption, const QString& value) {
        // The label holds rich text and the value can come from the certificate, so it is escaped;
        // a name with tags in it is shown literally instead of being formatted.
        auto* label = new QLabel(QStringLiteral("<b>%1</b> %2").arg(caption, value.toHtmlEscaped()));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setWordWrap(true);
        layout->addWidget(label);
    };
    add(QStringLiteral("Кому выдан:"), name(subject.commonName));
    add(QStringLiteral("Кем выдан:"), name(issuer.commonName));
    add(QStringLiteral("Действителен с"),
        when(cert.notBefore()) + QStringLiteral(" по ") + when(cert.notAfter()));
    add(QStringLiteral("Состояние:"), status);
    layout->addStretch();
    return page;
}

QWidget* fieldsTab(const crypto::CapiCert& cert) {
    const softcsp::CertInfo& info = cert.info();
    // The encoded version counts from zero, so 2 is shown as V3. The serial number is read from
    // its last byte to its first: stored 01 02 0A, it is shown as 0A 02 01.
    std::vector<std::pair<QString, QString>> rows = {
        {QStringLiteral("Версия"), QStringLiteral("V%1").arg(info.version + 1)},
        {QStringLiteral("Серийный номер"),
         hex(std::vector<char>(info.serialNumber.rbegin(), info.serialNumber.rend()))},
        {QStringLiteral("Алгоритм подписи"), QString::fromStdString(info.signatureAlgorithm)},
        {QStringLiteral("Издатель"),
         QString::fromStdString(softcsp::nameToOidString(info.issuer.data(), info.issuer.size()))},
        {QStringLiteral("Действителен с"), when(cert.notBefore())},
        {QStringLiteral("Действителен по"), when(cert.notAfter())},
        {QStringLiteral("Субъект"), QString::fromStdString(cert.subjectString())},
        {QStringLiteral("Открытый ключ"), QString::fromStdString(info.publicKeyAlgorithm)},
    };
    // Extensions are not decoded: each gives one row with its OID, a mark when it is critical, and
    // its raw bytes in hex.
    for (const auto& extension : info.extensions) {
        rows.emplace_back(QString::fromStdString(extension.oid) +
                              (extension.critical ? QStringLiteral(" (критическое)") : QString()),
                          hex(extension.value));
    }
    // The row count is fixed here, after the extensions were added, because setItem does not make
    // rows. The table owns the items it is given.
    auto* table = new QTableWidget(static_cast<int>(rows.size()), 2);
    table->setHorizontalHeaderLabels({QStringLiteral("Поле"), QStringLiteral("Значение")});
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        table->setItem(i, 0, new QTableWidgetItem(rows[i].first));
        table->setItem(i, 1, new QTableWidgetItem(rows[i].second));
    }
    // Measures the cells, so it has to follow the loop that fills them.
    table->resizeColumnToContents(0);
    return table;
}

}  // namespace

// The search starts with `object` itself, and a null `object` gives null.
QWindow* nearestWindow(QObject* object) {
    for (QObject* o = object; o; o = o->parent()) {
        if (auto* window = qobject_cast<QWindow*>(o)) return window;
    }
    return nullptr;
}

QWidget* showCertificateDialog(const crypto::CertPtr& certificate, QWindow* parent,
                               const CertDialogOptions& options) {
    if (!certificate) return nullptr;
    // A QML program may run on a plain QGuiApplication, which cannot host widgets; the cast also
    // fails when there is no application object at all.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        ORVO_LOG(error) << "the certificate dialog needs a QApplication";
        return nullptr;
    }
    // An unchecked downcast: callers must pass a certificate that really is a CapiCert, such as
    // one from createCapiCert.
    const auto& cert = static_cast<const crypto::CapiCert&>(*certificate);
    std::optional<Exception> error;
    // Runs on the calling thread before any window exists, so the dialog appears only once the
    // chain is done. Without a chain it still opens, with a failure text as the status and an
    // empty tree.
    auto chain = crypto::getCertificateChain(
        certificate, nullptr, options.revocationCheck ? softcsp::kRevocationCheckChain : 0, error);

    auto* dialog = new QDialog;
    // Closing frees the dialog, so a caller must not use the returned pointer after that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Сертификат"));
    dialog->resize(520, 480);
    auto* layout = new QVBoxLayout(dialog);
    auto* tabs = new QTabWidget;
    layout->addWidget(tabs);

    QString status = chain ? chainStatusText(chain->errorStatus)
                           : QStringLiteral("Не удалось построить цепочку сертификатов.");
    tabs->addTab(generalTab(cert, status), QStringLiteral("Общие"));
    tabs->addTab(fieldsTab(cert), QStringLiteral("Состав"));

    auto* chainPage = new QWidget;
    auto* chainLayout = new QVBoxLayout(chainPage);
    auto* tree = new QTreeView;
    tree->setHeaderHidden(true);
    // A view does not own its model, so this model and the proxy below take the dialog as their
    // parent.
    auto* model = new crypto::CertificateChainModel(dialog);
    if (chain) {
        // The model gets the elements in reverse order, the chain's last one first.
        std::reverse(chain->elements.begin(), chain->elements.end());
        QVariantList handles;
        for (auto& element : chain->elements) {
            // Moves each element out of the chain, which must not be read for them afterwards. The
            // shared pointer lets the variant be copied without copying the element.
            handles.append(QVariant::fromValue(
                ChainElementHandle{std::make_shared<const softcsp::ChainElement>(std::move(element))}));
        }
        model->setChain(handles);
    }
    auto* icons = new ChainIcons(dialog);
    icons->setSourceModel(model);
    tree->setModel(icons);
    // Expands only the rows that exist now, so it comes after setChain and setModel.
    tree->expandAll();
    chainLayout->addWidget(tree);
    chainLayout->addWidget(new QLabel(status));
    tabs->addTab(chainPage, QStringLiteral("Путь сертификации"));

    auto* buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    if (options.addToStore) {
        // Other people's certificates only: a trust decision (a root, an
        // authority) is never made from a viewer.
        auto* add = buttons->addButton(QStringLiteral("Добавить в хранилище"), QDialogButtonBox::ActionRole);
        // With the dialog as context, the connection ends when the dialog does. The lambda holds
        // its own reference to the certificate, so it stays valid even if CertDialog is given
        // another one meanwhile.
        QObject::connect(add, &QPushButton::clicked, dialog, [dialog, certificate] {
            // An exception must not leave a slot into Qt's event loop, so a failure ends here: the
            // cause goes to the log and the user gets a general text.
            try {
                softcsp::addStoreItem("AddressBook", softcsp::StoreItem::Certificate, certificate->der());
                QMessageBox::information(
                    dialog, QStringLiteral("Сертификат"),
                    QStringLiteral("Сертификат добавлен в хранилище «Другие пользователи»."));
            } catch (const std::exception& e) {
                ORVO_LOG(error) << "cannot add the certificate to the store: " << e.what();
                QMessageBox::warning(dialog, QStringLiteral("Сертификат"),
                                     QStringLiteral("Не удалось добавить сертификат в хранилище."));
            }
        });
    }
    layout->addWidget(buttons);

    dialog->setModal(false);
    if (parent) {
        // Asking for the id creates the native window; before that windowHandle() would be null.
        // The transient parent is set ahead of show() so that the window first appears already
        // tied to it.
        dialog->winId();
        dialog->windowHandle()->setTransientParent(parent);
    }
    dialog->show();
    return dialog;
}

CertDialog::CertDialog(QObject* parent) : QObject(parent) {}

CertDialog::~CertDialog() = default;

// Accepts Base64 of either DER bytes or a whole PEM text.
void CertDialog::setBase64Cert(const QString& value) {
    try {
        const std::vector<char> bytes = fromBase64(value.toStdString());
        const QByteArray der = QByteArray(bytes.data(), static_cast<int>(bytes.size()));
        // For a PEM text these find the first block. With "-----BEGIN CERTIFICATE-----" at 0, its
        // line break is at 27; if "MIIB" and a line break follow, the END line starts at 33, and
        // mid(28, 5) takes the body with its line break. When a marker is missing, the condition
        // fails and the bytes are taken as DER.
        const int begin = der.indexOf("-----BEGIN ");
        const int bodyStart = der.indexOf('\n', begin);
        const int end = der.indexOf("-----END ", begin);
        certificate_ = begin >= 0 && bodyStart > begin && end > bodyStart
                           ? crypto::createCapiCert(
                                 fromBase64(der.mid(bodyStart + 1, end - bodyStart - 1).toStdString()))
                           : crypto::createCapiCert(bytes);
    } catch (const std::exception&) {
        ORVO_LOG(error) << "Ошибка при парсинге данных сертификата: "
                        << boost::current_exception_diagnostic_information();
        return;
    }
    // Reached only after the certificate was created, so the text and the certificate change
    // together. Setting the same text again still emits the signal.
    base64Cert_ = value;
    Q_EMIT changed();
}

// The two options are read at this moment, so changing them later affects only the next dialog.
// The window is found through this object's QObject parents; if none is a window, the dialog
// stands alone.
void CertDialog::open() {
    showCertificateDialog(certificate_, nearestWindow(this),
                          CertDialogOptions{enableRevocationCheckCain_, enableAddToStore_});
}

}  // namespace nuvex::orvo::client
