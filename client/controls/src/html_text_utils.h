// HtmlTextUtils (QML type of the same name): small operations on the text
// document behind a Qt Quick text item, for rich texts shown by the styled
// text areas: finding where a named anchor starts and giving the document a
// default style sheet read from a file or a resource.
#pragma once

#include <QObject>
#include <QQuickTextDocument>
#include <QString>

namespace nuvex::orvo::client::controls {

class HtmlTextUtils : public QObject {
    Q_OBJECT

public:
    explicit HtmlTextUtils(QObject* parent = nullptr);

    // The position of the first block, or else fragment, whose character
    // format is an anchor of that name ("#" and word characters); -1 when
    // the text is no such anchor or the document has none.
    Q_INVOKABLE int anchorPosition(QQuickTextDocument* document, const QString& anchor) const;
    // Reads `path` whole as UTF-8 and makes it the document's default style
    // sheet; an unreadable path logs a warning and changes nothing.
    Q_INVOKABLE void setStyleSheet(QQuickTextDocument* document, const QString& path) const;
};

}  // namespace nuvex::orvo::client::controls
