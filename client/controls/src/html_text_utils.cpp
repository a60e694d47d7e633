/*
 * Finds named anchors in rich text and loads default style sheets, working on the QTextDocument
 * behind a Qt Quick item. It keeps no state of its own, so one object can serve several items. The
 * logging category defined here also carries the warnings of data_protection.cpp.
 */
#include "html_text_utils.h"

#include "controls_log.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>

namespace nuvex::orvo::client::controls {

Q_LOGGING_CATEGORY(lcControls, "orvo.controls")

namespace {

// A plain link is an anchor too but may have no name, so the names are checked besides the flag.
// The comparison is exact and case-sensitive.
bool carriesAnchor(const QTextCharFormat& format, const QString& name) {
    return format.isAnchor() && format.anchorNames().contains(name);
}

}  // namespace

HtmlTextUtils::HtmlTextUtils(QObject* parent) : QObject(parent) {}

int HtmlTextUtils::anchorPosition(QQuickTextDocument* document, const QString& anchor) const {
    // Word characters in the Unicode sense, so that Cyrillic anchor names
    // are found as well as Latin ones.
    static const QRegularExpression kAnchor(QStringLiteral("\\A#\\w+\\z"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    // The pattern must cover the whole text: "#" alone fails because at least one word character
    // is needed, and "#tar get" fails at the blank.
    if (anchor.isEmpty() || !kAnchor.match(anchor).hasMatch()) return -1;
    if (!document || !document->textDocument()) return -1;
    // Formats store the name without the hash: "#target" is looked up as "target".
    const QString name = anchor.mid(1);
    const QTextDocument* text = document->textDocument();
    for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
        // The block's own format comes before its fragments, so an anchor on the block gives the
        // block's start even when text inside it carries the same name.
        if (carriesAnchor(block.charFormat(), name)) return block.position();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Fragment positions count from the start of the document, not of the block, so both
            // returns use the same scale.
            if (fragment.isValid() && carriesAnchor(fragment.charFormat(), name)) return fragment.position();
        }
    }
    return -1;
}

void HtmlTextUtils::setStyleSheet(QQuickTextDocument* document, const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcControls).noquote() << "Cannot open file" << path;
        return;
    }
    const QString css = QString::fromUtf8(file.readAll());
    // Qt applies a default style sheet only to HTML set afterwards; content already in the
    // document keeps its look until its text is set again.
    if (document && document->textDocument()) document->textDocument()->setDefaultStyleSheet(css);
}

}  // namespace nuvex::orvo::client::controls
