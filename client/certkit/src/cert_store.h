// CertStore lists the certificates of a named system store on a pool
// thread and shows them as CertInfo objects; CertificateChainModel shows a
// certificate's chain as a tree, root at the top, with one icon per trust
// state.
#pragma once

#include "cert_info.h"

#include <QFutureWatcher>
#include <QHash>
#include <QObject>
#include <QQmlListProperty>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QVariantList>
#include <memory>
#include <vector>

namespace nuvex::orvo::client {

class CertStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading WRITE setLoading NOTIFY loadingChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QQmlListProperty<nuvex::orvo::client::CertInfo> certs READ certs NOTIFY certsChanged)

public:
    explicit CertStore(QObject* parent = nullptr);
    ~CertStore() override;

    bool loading() const { return loading_; }
    void setLoading(bool value);
    QString name() const { return name_; }
    void setName(const QString& value);
    QQmlListProperty<CertInfo> certs();

Q_SIGNALS:
    void loadingChanged();
    void nameChanged();
    void certsChanged();

private:
    void listed();

    QString name_;
    bool loading_ = false;
    std::vector<std::shared_ptr<CertInfo>> certs_;
    std::unique_ptr<QFutureWatcher<std::vector<crypto::CertPtr>>> watcher_;
};

}  // namespace nuvex::orvo::client

namespace nuvex::orvo::crypto {

class CertificateChainNode : public QStandardItem {
public:
    explicit CertificateChainNode(client::ChainElementHandle handle) : handle_(std::move(handle)) {}
    QVariant data(int role) const override;

private:
    client::ChainElementHandle handle_;
};

class CertificateChainModel : public QStandardItemModel {
    Q_OBJECT
    Q_PROPERTY(QVariantList chain READ chain WRITE setChain NOTIFY chainChanged)

public:
    enum Roles { NameRole = Qt::UserRole + 1, IconRole = Qt::DecorationRole };
    Q_ENUM(Roles)

    using QStandardItemModel::QStandardItemModel;

    // The list last set, as it was given.
    QVariantList chain() const { return chain_; }

public Q_SLOTS:
    // Entries that are no chain handles are skipped.
    void setChain(QVariantList chain);
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void chainChanged();

private:
    QVariantList chain_;
};

}  // namespace nuvex::orvo::crypto
