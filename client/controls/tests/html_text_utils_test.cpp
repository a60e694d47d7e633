// HtmlTextUtils over the documents of real Qt Quick text items.
#include "html_text_utils.h"

#include "testing/tree_paths.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>
#include <memory>

using nuvex::orvo::client::controls::HtmlTextUtils;

// Cases that need a document build a fresh TextEdit through makeEdit and then work on document_,
// the text document of that item.
class HtmlTextUtilsTest : public QObject {
    Q_OBJECT

private:
    // Declared before the item so that it is destroyed after it: the item must not outlive its
    // engine.
    QQmlEngine engine_;
    std::unique_ptr<QQuickItem> edit_;
    // Borrowed from the current item; the next makeEdit replaces both.
    QQuickTextDocument* document_ = nullptr;

    void makeEdit(const QString& html) {
        QQmlComponent component(&engine_);
        component.setData("import QtQuick 2.15\nTextEdit { textFormat: TextEdit.RichText }", QUrl());
        // A component that fails to load gives a null item, and the check below then prints the
        // QML errors.
        edit_.reset(qobject_cast<QQuickItem*>(component.create()));
        QVERIFY2(edit_, qPrintable(component.errorString()));
        edit_->setProperty("text", html);
        document_ = edit_->property("textDocument").value<QQuickTextDocument*>();
        QVERIFY(document_);
    }

private Q_SLOTS:
    // The rows fail at two different stages. Those down to "inner blank" do not match the anchor
    // pattern; "other case" and "absent" do match it and give -1 only after the whole document was
    // searched.
    void rejectsAnchorTextsWithoutWalking_data() {
        QTest::addColumn<QString>("anchor");
        QTest::newRow("empty") << "";
        QTest::newRow("no hash") << "target";
        QTest::newRow("hash alone") << "#";
        QTest::newRow("hyphen") << "#-target";
        QTest::newRow("inner blank") << "#tar get";
        QTest::newRow("other case") << "#Target";
        QTest::newRow("absent") << "#missing";
    }
    void rejectsAnchorTextsWithoutWalking() {
        QFETCH(QString, anchor);
        makeEdit("<p>one</p><p>two <a name=\"target\">here</a></p>");
        HtmlTextUtils utils;
        QCOMPARE(utils.anchorPosition(document_, anchor), -1);
    }

    void findsFragmentAnchors() {
        makeEdit(
            QString::fromUtf8("<p>one</p><p>two <a name=\"target\">here</a> <a name=\"якорь\">там</a></p>"));
        HtmlTextUtils utils;
        const QString plain = document_->textDocument()->toPlainText();
        // A paragraph break counts as one character both in the plain text and in document
        // positions, so an index in one is a position in the other: "one", the break and "two "
        // put "here" at 8.
        QCOMPARE(utils.anchorPosition(document_, "#target"), plain.indexOf("here"));
        QCOMPARE(utils.anchorPosition(document_, QString::fromUtf8("#якорь")),
                 plain.indexOf(QString::fromUtf8("там")));
    }

    // The second block starts at position 6, after "first" and the break, and the text added at
    // its end starts at 12. Both carry the name "mark", so the result shows which one is
    // preferred.
    void blockAnchorWinsOverLaterFragment() {
        makeEdit("<p>first</p><p>second</p>");
        QTextDocument* doc = document_->textDocument();
        QTextCursor cursor(doc->findBlockByNumber(1));
        QTextCharFormat block;
        block.setAnchor(true);
        block.setAnchorNames({"mark"});
        // This sets the format of the block itself; the characters already in it keep theirs.
        cursor.setBlockCharFormat(block);
        cursor.movePosition(QTextCursor::EndOfBlock);
        cursor.insertText(" tail", block);
        HtmlTextUtils utils;
        QCOMPARE(utils.anchorPosition(document_, "#mark"), doc->findBlockByNumber(1).position());
    }

    void nullDocumentGivesMinusOne() {
        HtmlTextUtils utils;
        // The anchor text is well formed, so it is the document check that answers here.
        QCOMPARE(utils.anchorPosition(nullptr, "#mark"), -1);
    }

    void setsTheDefaultStyleSheet() {
        makeEdit("");
        HtmlTextUtils utils;
        const QString path = QString::fromStdString(
            nuvex::orvo::testing::sourcePath("client/controls/qml/default_style.css").string());
        utils.setStyleSheet(document_, path);
        QFile css(path);
        QVERIFY(css.open(QIODevice::ReadOnly));
        QCOMPARE(document_->textDocument()->defaultStyleSheet(), QString::fromUtf8(css.readAll()));
        // Guards the comparison above, which two empty texts would pass as well.
        QVERIFY(document_->textDocument()->defaultStyleSheet().contains("#E0EDE8"));
    }

    void unreadablePathKeepsTheOldSheet() {
        makeEdit("");
        // A sheet set beforehand makes an unwanted change visible.
        document_->textDocument()->setDefaultStyleSheet("p { color: red; }");
        HtmlTextUtils utils;
        // A plain string must match the message in full, so the path has to be logged without
        // quotes.
        QTest::ignoreMessage(QtWarningMsg, "Cannot open file /nonexistent/style.css");
        utils.setStyleSheet(document_, "/nonexistent/style.css");
        QCOMPARE(document_->textDocument()->defaultStyleSheet(), QString("p { color: red; }"));
    }
};

// Quick items need a GUI application, unlike the key tests, which run without one.
QTEST_MAIN(HtmlTextUtilsTest)

#include "html_text_utils_test.moc"
