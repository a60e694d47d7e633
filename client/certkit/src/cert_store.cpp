/*
 * Lists a system store in the background and presents a certificate's chain as a tree. Setting a
 * new name empties the list, raises loading and starts a pool task; when its watcher finishes,
 * listed() wraps each result in a CertInfo and lowers loading. The watcher is replaced with every
 * new name, so name_ and the results in listed() belong together. The chain model takes the
 * handles that CertInfo produces and nests each node under the one before it.
 */
#include "cert_store.h"

#include "crypto/name_info.h"
#include "crypto/system_store.h"
#include "softcsp/certificate.h"

#include <QQmlEngine>
#include <QtConcurrent>
#include <utility>

namespace nuvex::orvo::client {

CertStore::CertStore(QObject* parent) : QObject(parent) {}

CertStore::~CertStore() {
    // A listing may still be running. It holds only its own copy of the store name, so it can
    // finish after this object is gone, with its result going nowhere.
    if (watcher_) watcher_->disconnect(this);
}

// Only changes the flag that QML sees; a listing is started by setName().
void CertStore::setLoading(bool value) {
    if (loading_ == value) return;
    loading_ = value;
    Q_EMIT loadingChanged();
}

void CertStore::setName(const QString& value) {
    // Setting the same name again does not list the store a second time.
    if (name_ == value) return;
    name_ = value;
    Q_EMIT nameChanged();
    certs_.clear();
    Q_EMIT certsChanged();
    loading_ = true;
    Q_EMIT loadingChanged();
    if (watcher_) watcher_->disconnect(this);
    // A watcher per listing, so that one still running for an earlier name
    // reports to nobody.
    watcher_ = std::make_unique<QFutureWatcher<std::vector<crypto::CertPtr>>>();
    // Connected before the future is set, so that a listing which ends at once is still reported.
    connect(watcher_.get(), &QFutureWatcherBase::finished, this, &CertStore::listed);
    // The task captures this copy because name_ may change on the owner's thread while the task
    // runs.
    const std::string store = value.toStdString();
    watcher_->setFuture(QtConcurrent::run([store] { return crypto::listSystemStoreCertificates(store); }));
}

void CertStore::listed() {
    for (const auto& certificate : watcher_->result()) {
        auto info = std::make_shared<CertInfo>(certificate, name_, nullptr);
        // The objects have no parent and belong to the shared pointers; without this the QML
        // engine could claim one and delete it a second time.
        QQmlEngine::setObjectOwnership(info.get(), QQmlEngine::CppOwnership);
        certs_.push_back(std::move(info));
    }
    // Lowered after the loop, so a handler of loadingChanged already finds the full list.
    loading_ = false;
    Q_EMIT loadingChanged();
    Q_EMIT certsChanged();
}

// Reads certs_ in place rather than a snapshot. Only count and at are supplied, so QML cannot
// modify the list, and an index out of range gives null.
QQmlListProperty<CertInfo> CertStore::certs() {
    using List = std::vector<std::shared_ptr<CertInfo>>;
    return QQmlListProperty<CertInfo>(
        this, &certs_,
        [](QQmlListProperty<CertInfo>* list) -> int {
            return static_cast<int>(static_cast<List*>(list->data)->size());
        },
        [](QQmlListProperty<CertInfo>* list, int index) -> CertInfo* {
            auto* certs = static_cast<List*>(list->data);
            return index >= 0 && index < static_cast<int>(certs->size()) ? (*certs)[index].get() : nullptr;
        });
}

}  // namespace nuvex::orvo::client

namespace nuvex::orvo::crypto {

QVariant CertificateChainNode::data(int role) const {
    if (!handle_.element) return {};
    if (role == CertificateChainModel::IconRole) {
        const std::uint32_t status = handle_.element->errorStatus;
        if (status == 0) return QStringLiteral("../../../certkit/resource/cert.png");
        // Tested before the general case: a status with this bit gets the "unchecked" icon, any
        // other non-zero status the "invalid" one.
        if (status & softcsp::trust::kOfflineRevocation) {
            return QStringLiteral("../../../certkit/resource/unchecked_cert.png");
        }
        return QStringLiteral("../../../certkit/resource/invalid_cert.png");
    }
    if (role == CertificateChainModel::NameRole) {
        // A subject that cannot be parsed, or has no common name, gives an empty label rather than
        // an exception thrown into the view.
        try {
            const auto& subject = handle_.element->certificate->info().subject;
            const auto name = getNameInfo(subject.data(), subject.size());
            if (name.commonName) return QString::fromStdString(*name.commonName);
        } catch (const std::exception&) {
        }
        return QString();
    }
    return {};
}

void CertificateChainModel::setChain(QVariantList chain) {
    clear();
    QStandardItem* parent = invisibleRootItem();
    for (const QVariant& entry : chain) {
        if (!entry.canConvert<client::ChainElementHandle>()) continue;
        auto* node = new CertificateChainNode(entry.value<client::ChainElementHandle>());
        parent->appendRow(node);
        // The next handle goes below this node: root, middle, leaf become three nested levels. A
        // skipped entry does not break the nesting, as parent stays at the last node added.
        parent = node;
    }
    chain_ = std::move(chain);
    Q_EMIT chainChanged();
}

QHash<int, QByteArray> CertificateChainModel::roleNames() const {
    return {{NameRole, "name"}};
}

}  // namespace nuvex::orvo::crypto
