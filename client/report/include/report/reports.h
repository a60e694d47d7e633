// The report types of "Tarvik.Nuvex.Orvo.Report": a QML file sets a few
// properties and calls showPreview() or saveToPdf(url). All run on the
// engine's thread and block it until done.
#pragma once

#include "report/kit_report.h"

#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace nuvex::orvo::client {

// Base of the report types that differ only in their input: the two slots and the two properties
// live here, and a subclass supplies buildReport(), which turns its current properties into a
// KitReport. It is pure virtual, so this class cannot be created by itself.
class AbstractReport : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool savingToPdf READ savingToPdf WRITE setSavingToPdf NOTIFY savingToPdfChanged)
    Q_PROPERTY(bool saveToPdfButtonVisible READ saveToPdfButtonVisible WRITE setSaveToPdfButtonVisible NOTIFY
                   saveToPdfButtonVisibleChanged)

public:
    explicit AbstractReport(QObject* parent = nullptr);

    bool savingToPdf() const { return savingToPdf_; }
    // Also the WRITE accessor of the property, so QML can set the flag as well as read it.
    void setSavingToPdf(bool value);
    bool saveToPdfButtonVisible() const { return saveToPdfButtonVisible_; }
    void setSaveToPdfButtonVisible(bool value);

public Q_SLOTS:
    void showPreview();
    // Writes the local file of `url`, ".pdf" appended unless it ends so; the
    // folder chain is created. The file exists afterwards only on success.
    void saveToPdf(QUrl url);

Q_SIGNALS:
    void savingToPdfChanged();
    void saveToPdfButtonVisibleChanged();

protected:
    // A fresh report of the current properties, or none.
    virtual KitReportPtr buildReport() = 0;

private:
    bool savingToPdf_ = false;
    // Starts as true, the same default that AsyncReport::showPreview takes when its map has no
    // "saveToPdfButtonVisible".
    bool saveToPdfButtonVisible_ = true;
};

// HTML printed without a definition file of the caller's: there is a paper orientation to choose,
// but no ncrPath as in CustomHtmlReport.
class HtmlReport : public AbstractReport {
    Q_OBJECT
    Q_PROPERTY(QString html READ html WRITE setHtml NOTIFY htmlChanged)
    Q_PROPERTY(QString stylesheet READ stylesheet WRITE setStylesheet NOTIFY stylesheetChanged)
    Q_PROPERTY(QJsonArray certsInfo READ certsInfo WRITE setCertsInfo NOTIFY certsInfoChanged)
    Q_PROPERTY(bool pageNoVisible READ pageNoVisible WRITE setPageNoVisible NOTIFY pageNoVisibleChanged)
    Q_PROPERTY(PaperOrientation paperOrientation READ paperOrientation WRITE setPaperOrientation NOTIFY
                   paperOrientationChanged)

public:
    // AsyncReport does not use these values; its map names the orientation by a word, "landscape"
    // or another.
    enum PaperOrientation { Portrait = 0, Landscape = 1 };
    // Puts the enumerators into the meta-object, which the property of this type needs to be
    // readable and writable by name.
    Q_ENUM(PaperOrientation)

    explicit HtmlReport(QObject* parent = nullptr);

    QString html() const { return html_; }
    void setHtml(const QString& value);
    QString stylesheet() const { return stylesheet_; }
    void setStylesheet(const QString& value);
    // Returned by value: changing the copy leaves the report as it was, so a new list has to go
    // through setCertsInfo().
    QJsonArray certsInfo() const { return certsInfo_; }
    void setCertsInfo(const QJsonArray& value);
    bool pageNoVisible() const { return pageNoVisible_; }
    void setPageNoVisible(bool value);
    PaperOrientation paperOrientation() const { return paperOrientation_; }
    void setPaperOrientation(PaperOrientation value);

    // Public here but protected in the base: C++ code that holds an HtmlReport may build the
    // report without showing it. It is neither a slot nor invokable, so QML cannot call it.
    KitReportPtr buildReport() override;

Q_SIGNALS:
    void htmlChanged();
    void stylesheetChanged();
    void certsInfoChanged();
    void pageNoVisibleChanged();
    void paperOrientationChanged();

private:
    QString html_;
    QString stylesheet_;
    QJsonArray certsInfo_;
    // Off unless set, as in AsyncReport, where a missing "pageNoVisible" also reads as false.
    bool pageNoVisible_ = false;
    PaperOrientation paperOrientation_ = Portrait;
};

// Joins the inputs of the other two types: HTML with its stylesheet as in HtmlReport, and a
// definition URL with a free parameter map as in CustomReport.
class CustomHtmlReport : public AbstractReport {
    Q_OBJECT
    Q_PROPERTY(QUrl ncrPath READ ncrPath WRITE setNcrPath NOTIFY ncrPathChanged)
    Q_PROPERTY(QString html READ html WRITE setHtml NOTIFY htmlChanged)
    Q_PROPERTY(QString stylesheet READ stylesheet WRITE setStylesheet NOTIFY stylesheetChanged)
    Q_PROPERTY(QVariantMap params READ params WRITE setParams NOTIFY paramsChanged)

public:
    explicit CustomHtmlReport(QObject* parent = nullptr);

    // A QUrl here, while AsyncReport reads its "ncrPath" entry as a string.
    QUrl ncrPath() const { return ncrPath_; }
    void setNcrPath(const QUrl& value);
    QString html() const { return html_; }
    void setHtml(const QString& value);
    QString stylesheet() const { return stylesheet_; }
    void setStylesheet(const QString& value);
    QVariantMap params() const { return params_; }
    void setParams(const QVariantMap& value);

    KitReportPtr buildReport() override;

Q_SIGNALS:
    // Carries a value, unlike htmlChanged(). QML handlers can refer to the argument by the name
    // declared here, so renaming it can break them.
    void ncrPathChanged(QUrl ncrPath);
    void htmlChanged();
    void stylesheetChanged();
    // The argument is called data, not params, and that is the name a QML handler sees.
    void paramsChanged(QVariantMap data);

private:
    QUrl ncrPath_;
    QString html_;
    QString stylesheet_;
    QVariantMap params_;
};

// A report without HTML: one map of values and the URL of the definition that prints them.
class CustomReport : public AbstractReport {
    Q_OBJECT
    Q_PROPERTY(QVariantMap data READ data WRITE setData NOTIFY dataChanged)
    Q_PROPERTY(QUrl ncrPath READ ncrPath WRITE setNcrPath NOTIFY ncrPathChanged)

public:
    explicit CustomReport(QObject* parent = nullptr);

    QVariantMap data() const { return data_; }
    void setData(const QVariantMap& value);
    QUrl ncrPath() const { return ncrPath_; }
    void setNcrPath(const QUrl& value);

    KitReportPtr buildReport() override;

Q_SIGNALS:
    void dataChanged(QVariantMap data);
    void ncrPathChanged(QUrl ncrPath);

private:
    QVariantMap data_;
    QUrl ncrPath_;
};

// A report over one JSON text that the definition reads as the parameter
// "internalData".
class JsonReport : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString json READ json WRITE setJson NOTIFY jsonChanged)
    Q_PROPERTY(QUrl templatePath READ templatePath WRITE setTemplatePath NOTIFY templatePathChanged)

public:
    explicit JsonReport(QObject* parent = nullptr);

    QString json() const { return json_; }
    void setJson(const QString& value);
    QUrl templatePath() const { return templatePath_; }
    void setTemplatePath(const QUrl& value);

public Q_SLOTS:
    // JsonReport does not derive from AbstractReport, so it declares both slots itself and has
    // neither the savingToPdf flag nor the button property.
    void showPreview();
    // `path` is used as given.
    void saveToPdf(QString path);

Q_SIGNALS:
    void jsonChanged();
    void templatePathChanged();
    // This pair takes the place of the savingToPdf property. Neither signal has an argument, so a
    // listener learns neither the path nor the outcome from it.
    void saveToPdfStarted();
    void saveToPdfFinished();

private:
    // The counterpart of buildReport(), but private and const: it works from json_ and
    // templatePath_ and cannot change them.
    KitReportPtr makeReport() const;

    // Kept as text, so a QML object has to be turned into a string, for example with
    // JSON.stringify, before it is assigned.
    QString json_;
    QUrl templatePath_;
};

}  // namespace nuvex::orvo::client
