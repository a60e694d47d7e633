// Markupkit against libxml2's tools: XPath texts beside xmllint and lxml,
// XSLT beside xsltproc, hostile documents and stylesheets aimed at a
// loopback listener, schema inspection of files and archives, and the
// stream reader beside lxml's iterparse.
#include "markupkit/markupkit.h"

#include "js_callback.h"

#include "markupkit/xml_stream_reader.h"
#include "markupkit/xsd_schema.h"
#include "testing/tree_paths.h"

#include <QFile>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>

using namespace nuvex::orvo::client::markupkit;
using nuvex::orvo::testing::JsCallback;

namespace {

const QString kData =
    QString::fromStdString(nuvex::orvo::testing::sourcePath("client/markupkit/tests/data").string());

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns standard output only. The exit code and the error stream are dropped and a program that
// did not start gives an empty string, so tests that need real output must check for it.
QString run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start(program, args);
    p.waitForStarted();
    p.write(input);
    // Sends end of input, without which a program reading its standard input would wait until the
    // time limit.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// One line per result item, as lxml gives a node set's DOM values.
QStringList lxml(const QString& file, const QString& xpath) {
    // JSON keeps texts with line breaks as single items, and json.dumps escapes non-ASCII letters,
    // so the output does not depend on the locale. Elements fall through to the last return and
    // give an empty text; a lone string or boolean is wrapped into a list of one.
    const QString out =
        run(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys, json\nfrom lxml import etree\n"
                            "r = etree.parse(sys.argv[1]).xpath(sys.argv[2], namespaces={'p': 'urn:p'})\n"
                            "def v(n):\n"
                            "  if isinstance(n, bool): return 'true' if n else 'false'\n"
                            "  if isinstance(n, str): return str(n)\n"
                            "  if isinstance(n, etree._Comment): return n.text\n"
                            "  if isinstance(n, etree._ProcessingInstruction): return n.text\n"
                            "  return ''\n"
                            "print(json.dumps([v(n) for n in (r if isinstance(r, list) else [r])]))"),
             file, xpath});
    QStringList list;
    // Output that is not JSON, such as none at all after a Python error, parses to an empty list.
    for (const QVariant& v : QJsonDocument::fromJson(out.toUtf8()).array().toVariantList())
        list << v.toString();
    return list;
}

// Builds an archive from pairs of entry name and source file. With -c, argv[0] is "-c" and argv[1]
// the archive, so the pairs start at index 2: the name at i, the file at i + 1. The two may
// differ, which lets one fixture be packed under several names.
QString zipOf(const QString& dir, const QString& name, const QList<QPair<QString, QString>>& entries) {
    QStringList args{
        QStringLiteral("-c"),
        QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n"
                       "for i in range(2, len(sys.argv), 2): z.write(sys.argv[i + 1], sys.argv[i])\n"
                       "z.close()"),
        dir + "/" + name};
    for (const auto& [entry, file] : entries) args << entry << file;
    run(QStringLiteral("/usr/bin/python3"), args);
    return dir + "/" + name;
}

}  // namespace

class MarkupkitTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // Qt Test calls this slot before the others, so the libraries are started and the
        // temporary folder is known to exist by the time any test needs them.
        startXmlLibraries();
        QVERIFY(tmp_.isValid());
    }

    // Each row is evaluated twice in xpathTexts, by Markupkit and by lxml, so no expected texts
    // are written here. Only lxml is given a map for the prefix p; xpathRequest gets just the
    // document and the expression.
    void xpathTexts_data() {
        QTest::addColumn<QString>("xpath");
        QTest::newRow("elements give empty texts") << "//item";
        QTest::newRow("attributes in document order") << "//@id";
        QTest::newRow("prefixed attribute") << "//item/@p:id";
        // A union is a node set, so its texts must come in document order, not in the order of the
        // two paths.
        QTest::newRow("texts") << "//item[@id='1']/text() | //sub/text()";
        QTest::newRow("comment") << "//comment()";
        QTest::newRow("processing instruction") << "//processing-instruction()";
        QTest::newRow("string") << "string(/doc/@kind)";
        // A boolean result is expected as the text "true" or "false"; a bare number is a different
        // case, covered in xpathFailures.
        QTest::newRow("boolean") << "count(//item) = 2";
        QTest::newRow("nothing") << "//none";
    }

    void xpathTexts() {
        QFETCH(QString, xpath);
        const QString file = kData + "/sample.xml";
        QCOMPARE(Markupkit().xpathRequest(read(file), xpath), lxml(file, xpath));
    }

    void xpathStringsBesideXmllint() {
        const QString file = kData + "/sample.xml";
        // These expressions all yield a string, which xmllint prints as it is, so the answer must
        // be a list with exactly one item.
        for (const QString& expr : {QStringLiteral("string(/doc/@kind)"), QStringLiteral("string(//item[1])"),
                                    QStringLiteral("concat(//item[1], '|', //item[2])")}) {
            const QString shell = run("xmllint", {"--xpath", expr, file}).chopped(1);  // its newline
            QCOMPARE(Markupkit().xpathRequest(read(file), expr), QStringList{shell});
        }
    }

    // Bad input must show itself as an empty result, not as an exception: a numeric result, a
    // malformed expression, and input that is not XML, the last for each of the three kinds of
    // request.
    void xpathFailures() {
        Markupkit m;
        const QByteArray xml = read(kData + "/sample.xml");
        // The count alone is a number and gives nothing, whereas comparing it, as "count(//item) =
        // 2" does in xpathTexts, gives a boolean text.
        QVERIFY(m.xpathRequest(xml, "count(//item)").isEmpty());
        QVERIFY(m.xpathRequest(xml, "//[").isEmpty());
        QVERIFY(m.xpathRequest("not xml", "/").isEmpty());
        QVERIFY(m.xpathElementRequest("not xml", "/*").isEmpty());
        QVERIFY(m.xsltTransform("not xml", "<xsl:stylesheet/>", "UTF-8").isEmpty());
    }

    void elementAsDocument() {
        Markupkit m;
        const QByteArray xml = read(kData + "/sample.xml");
        const QByteArray element = m.xpathElementRequest(xml, "//p:item");
        QVERIFY2(element.startsWith("<?xml"), element.constData());
        QVERIFY(element.contains(QStringLiteral("третий<sub>вложенный</sub>").toUtf8()));
        // Parsing the result again shows that the extracted element stands as a document of its
        // own, with its prefix still bound.
        QCOMPARE(m.xpathRequest(element, "string(/*/@id)"), QStringList{"3"});
        // The index counts from zero, so 1 picks the second item, the one with id 2.
        QCOMPARE(m.xpathRequest(m.xpathElementRequest(xml, "//item", 1), "string(/item/@id)"),
                 QStringList{"2"});
        // Just one element matches p:item, so index 1 lies past the end; a negative index must
        // give nothing either.
        QVERIFY(m.xpathElementRequest(xml, "//p:item", 1).isEmpty());
        QVERIFY(m.xpathElementRequest(xml, "//p:item", -1).isEmpty());
        QVERIFY(m.xpathElementRequest(xml, "//item[1]/text()").isEmpty());  // a text cannot be a document
    }

    void xsltBesideXsltproc() {
        const QString xslt = kData + "/list.xsl";
        const QString file = kData + "/sample.xml";
        QProcess xsltproc;
        xsltproc.start("xsltproc", {xslt, file});
        QVERIFY(xsltproc.waitForFinished());
        const QByteArray expected = xsltproc.readAllStandardOutput();
        // Without this, a missing xsltproc would leave an empty text to compare with.
        QVERIFY(!expected.isEmpty());
        Markupkit m;
        // The last argument names the codec that turns the transform's bytes into text; xsltproc's
        // raw bytes are decoded with the same one on the next line.
        const QString got = m.xsltTransform(read(file), read(xslt), "windows-1251");
        QCOMPARE(got, QTextCodec::codecForName("windows-1251")->toUnicode(expected));
        // Checks real Cyrillic content, so that two equally garbled texts could not pass for a
        // match.
        QVERIFY(got.contains(QStringLiteral("1=первый;")));
        // The same bytes read with a codec Qt does not know: nothing.
        QTest::ignoreMessage(QtWarningMsg, "Неизвестная кодировка: no-such-codec");
        QVERIFY(m.xsltTransform(read(file), read(xslt), "no-such-codec").isEmpty());
        // A stylesheet that does not compile, and one that writes nothing.
        QVERIFY(m.xsltTransform(read(file), "<xsl:stylesheet/>", "UTF-8").isEmpty());
        QVERIFY(m.xsltTransform(read(file), read(kData + "/nothing.xsl"), "UTF-8").isEmpty());
    }

    // Documents and stylesheets that try to reach a host must reach nothing.
    void hostileInputReachesNothing() {
        // The system picks a free port when listening starts, so the address can only be built
        // after that. A connection to this socket would show that some input was fetched.
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        const QByteArray url = "http://127.0.0.1:" + QByteArray::number(listener.serverPort()) + "/x";
        // An external entity: resolving &e; would need a request to the listener.
        const QByteArray xxe =
            "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e SYSTEM \"" + url + "\">]><a>&e;</a>";
        // Each entity repeats the one before it ten times. a has 10 characters, b 100, c 1,000 and
        // so on up to h with 100,000,000, so a document of a few hundred bytes would grow to about
        // 100 MB of text.
        const QByteArray laughs =
            "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
            "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
            "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
            "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h "
            "\"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]><a>&h;</a>";
        const QByteArray copy = read(kData + "/copy.xsl");
        const QByteArray head =
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">";
        // The brackets are literal output. If a refused document() were merely treated as empty,
        // the result would be "[]", so the empty result demanded below means that the whole
        // transform fails.
        const QByteArray fetch =
            head +
            "<xsl:output method=\"text\"/><xsl:template match=\"/\">[<xsl:value-of select=\"document('" +
            url + "')\"/>]</xsl:template></xsl:stylesheet>";
        // An include is loaded while the stylesheet is compiled, document() only while it runs;
        // the two cover both moments.
        const QByteArray include = head + "<xsl:include href=\"" + url + "\"/></xsl:stylesheet>";
        Markupkit m;
        QVERIFY(m.xpathRequest(xxe, "string(/a)").isEmpty());
        // The expression gives a boolean, so a document that parsed would answer "true" or "false"
        // in any case. An empty list therefore means that the parse itself was refused.
        QVERIFY(m.xpathRequest(laughs, "string-length(/a) > 0").isEmpty());
        QVERIFY(m.xsltTransform(xxe, copy, "UTF-8").isEmpty());
        QVERIFY(m.xsltTransform(laughs, copy, "UTF-8").isEmpty());
        QVERIFY(m.xsltTransform("<a/>", fetch, "UTF-8").isEmpty());
        QVERIFY(m.xsltTransform("<a/>", include, "UTF-8").isEmpty());
        // Runs the event loop for a moment, so that a connection already on its way is noticed by
        // the listener before the check; the wait after it covers a late one.
        QTest::qWait(50);
        QVERIFY(!listener.hasPendingConnections());
        QVERIFY(!listener.waitForNewConnection(50));
    }

    // The fixtures are schemas libxml2 compiles.
    void fixturesCompile() {
        for (const char* name :
             {"service.xsd", "other.xsd", "smev-basic.xsd", "smev-directive.xsd", "no-namespace.xsd"}) {
            QProcess xmllint;
            // The "-" makes xmllint read the document from standard input, and --noout suppresses
            // its copy of it.
            xmllint.start("xmllint", {"--noout", "--schema", kData + "/" + name, "-"});
            // Any small document will do, since the schema is compiled before it is validated. It
            // is not expected to be valid, which is why the exit code is ignored and only the
            // messages about the schema or the parser count.
            xmllint.write("<unknown/>");
            xmllint.closeWriteChannel();
            QVERIFY(xmllint.waitForFinished());
            const QString err = QString::fromUtf8(xmllint.readAllStandardError());
            QVERIFY2(!err.contains("failed to compile") && !err.contains("parser error"), qPrintable(err));
        }
    }

    void schemaFiles_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QVariantMap>("expected");
        // Builds the full map of five keys. schemaFiles compares whole maps, so a missing or
        // additional key fails a row as surely as a wrong value.
        const auto result = [](QString ns, QString version, bool directive, bool valid, QString error) {
            return QVariantMap{{"targetNamespace", ns},
                               {"smev3Version", version},
                               {"isDirective", directive},
                               {"isValid", valid},
                               {"parsingError", error}};
        };
        const QString d = kData;
        // Reads the expected namespace from the fixture with xmllint, which keeps the rows
        // independent of the parser under test and of the fixtures' exact text.
        const auto targetNamespace = [](const QString& file) {
            return run("xmllint", {"--xpath", "string(/*/@targetNamespace)", file}).trimmed();
        };
        const QString service = targetNamespace(d + "/service.xsd"),
                      other = targetNamespace(d + "/other.xsd");
        // If xmllint gave nothing, the rows would expect empty namespaces from valid schemas;
        // stopping here names the real cause.
        QVERIFY(!service.isEmpty() && !other.isEmpty());
        const QString noNs = "Invalid xsd schema: No targetNamespace found";
        QTest::newRow("xsd") << d + "/service.xsd" << result(service, "", false, true, "");
        // The shared namespaces are looked up only for archives. On its own, such a schema counts
        // as an ordinary one and its version stays empty.
        QTest::newRow("xsd of SMEV namespace")
            << d + "/smev-basic.xsd" << result(targetNamespace(d + "/smev-basic.xsd"), "", false, true, "");
        QTest::newRow("xsd without namespace")
            << d + "/no-namespace.xsd" << result("", "", false, false, noNs);
        // This source file, copied under an .xsd name, serves as content that is not XML. The
        // expected message is that of a missing namespace, because parseXsd drops the parser's
        // error.
        QFile::copy(d + "/../markupkit_test.cpp", tmp_.filePath("text.xsd"));
        QTest::newRow("not xml") << tmp_.filePath("text.xsd") << result("", "", false, false, noNs);
        // The content is a good schema, so only the capitals in the extension can make it fail.
        // The extension comes out empty, and the message ends right after the colon and space.
        QFile::copy(d + "/service.xsd", tmp_.filePath("upper.XSD"));
        QTest::newRow("capital extension")
            << tmp_.filePath("upper.XSD")
            << result("", "", false, false, "Invalid xsd schema: invalid file extension: ");
        // One root among shared schemas. The basic schema is packed three times to show that the
        // same version may repeat, and readme.xsd that the namespace counts, not the name. The
        // directive entry alone turns the fourth value to true.
        QTest::newRow("archive with SMEV schemas") << zipOf(tmp_.path(), "full.zip",
                                                            {{"service.xsd", d + "/service.xsd"},
                                                             {"basic.xsd", d + "/smev-basic.xsd"},
                                                             {"basic2.xsd", d + "/smev-basic.xsd"},
                                                             {"directive.xsd", d + "/smev-directive.xsd"},
                                                             {"readme.xsd", d + "/smev-basic.xsd"}})
                                                   << result(service, "1.3", true, true, "");
        // The namespace of the first root stays in the result although the second one makes the
        // archive invalid.
        QTest::newRow("two roots") << zipOf(tmp_.path(), "two.zip",
                                            {{"a.xsd", d + "/service.xsd"}, {"b.xsd", d + "/other.xsd"}})
                                   << result(service, "", false, false,
                                             "Invalid archive: there are many root xsd-files");
        // The backslash marks a.xsd as lying in a folder, so it is skipped. b.xsd still sets
        // version 1.3, but no root is left.
        QTest::newRow("root in a sub-folder")
            << zipOf(tmp_.path(), "sub.zip",
                     {{"sub\\a.xsd", d + "/service.xsd"}, {"b.xsd", d + "/smev-basic.xsd"}})
            << result("", "1.3", false, false, noNs);
        QTest::newRow("entry without namespace")
            << zipOf(tmp_.path(), "plain.zip", {{"plain.xsd", d + "/no-namespace.xsd"}})
            << result("", "", false, false, "Invalid xsd content in plain.xsd: no targetNamespace");
        // The expected map is only a filler: the message ends in system text that cannot be fixed
        // here, so schemaFiles checks this row by itself.
        QTest::newRow("missing file") << tmp_.filePath("missing.xsd") << QVariantMap{};
    }

    void schemaFiles() {
        QFETCH(QString, file);
        QFETCH(QVariantMap, expected);
        const QVariantMap got = inspectSchemaFile(file);
        if (file.endsWith("missing.xsd")) {
            // A file that cannot be read gives these two keys only, in the sorted order of a map.
            QCOMPARE(got.keys(), (QStringList{"isValid", "parsingError"}));
            QVERIFY(
                got.value("parsingError").toString().startsWith(QStringLiteral("Ошибка при чтении файла: ")));
            return;
        }
        QCOMPARE(got, expected);
    }

    void schemaArchiveFailures() {
        QFile junk(tmp_.filePath("junk.zip"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("no archive at all");
        junk.close();
        QJSEngine engine;
        JsCallback done(engine), notXml(engine);
        // The engine is the parent and deletes the object when it goes out of scope.
        auto* m = new Markupkit(&engine);
        m->parseXsdSchema(junk.fileName(), done.function());
        // A file that is no archive at all is reported under "error", with a category, and not as
        // a parsingError. value(0) gives an empty variant if the callback came without arguments,
        // so the comparison fails instead of crashing.
        QCOMPARE(done.wait().value(0).toMap().value("error").toMap().value("category").toString(),
                 QStringLiteral("zip"));
        // This archive opens, but its entry is not XML, so the failure comes back as an ordinary
        // result with isValid false. The .txt name does not spare it: entries are not chosen by
        // extension.
        const QString text = zipOf(tmp_.path(), "text.zip", {{"a.txt", kData + "/../markupkit_test.cpp"}});
        m->parseXsdSchema(text, notXml.function());
        const QVariantMap got = notXml.wait().value(0).toMap();
        QCOMPARE(got.value("isValid").toBool(), false);
        QVERIFY(!got.value("parsingError").toString().isEmpty());
    }

    void streamReaderBesideIterparse() {
        const QString file = kData + "/sample.xml";
        // Start events come in document order, one for each element, and only local names are
        // compared, so prefixes play no part.
        const QStringList expected =
            run("/usr/bin/python3", {"-c",
                                     "import sys\nfrom lxml import etree\n"
                                     "for ev, el in etree.iterparse(sys.argv[1], events=('start',)): "
                                     "print(etree.QName(el).localname)",
                                     file})
                .trimmed()
                .split(u'\n');
        XmlStreamReader reader;
        reader.setFileName(file);
        QStringList names;
        while (reader.readNextElement()) names << reader.elementName();
        QCOMPARE(names, expected);

        XmlStreamReader halves;
        const QByteArray xml = read(file);
        // The document is handed over in two pieces, cut at byte 70. The second call must continue
        // the parse of the first, not begin a new one.
        halves.setData(xml.left(70));
        halves.setData(xml.mid(70));
        QVERIFY(halves.readNextElement());
        QVERIFY(halves.readNextElement());
        QCOMPARE(halves.elementAttributes(), (QVariantMap{{"id", "один"}}));
        QCOMPARE(halves.readElementText(), QStringLiteral("первый"));
        QVERIFY(halves.readNextElement());
        QVERIFY(halves.readNextElement());
        QCOMPARE(halves.elementName(), QStringLiteral("item"));
        // An expected message has to be announced before the call that logs it, and the test fails
        // if it never comes. The third item has a sub element after its text: the text before it
        // is still returned, but the error ends the reading, so the next readNextElement is false.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Ошибка разбора xml: "));
        QCOMPARE(halves.readElementText(), QStringLiteral("третий"));
        QVERIFY(!halves.readNextElement());

        halves.clear();
        // clear() ends the reading but leaves data() as it was, which is the last piece set and
        // not the joined document.
        QCOMPARE(halves.data(), xml.mid(70));
        QVERIFY(!halves.readNextElement());

        XmlStreamReader missing;
        // The error is logged by setFileName already; reading afterwards just reports that there
        // is no element.
        QTest::ignoreMessage(QtCriticalMsg,
                             qPrintable("Ошибка при открытии файла: " + tmp_.filePath("none.xml")));
        missing.setFileName(tmp_.filePath("none.xml"));
        QVERIFY(!missing.readNextElement());
    }

private:
    // Holds the copied fixtures and the archives built for the rows; the folder is removed with
    // the test object.
    QTemporaryDir tmp_;
};

// Runs with a core application only: the processes, the socket and the script callbacks need an
// event loop, but no display.
QTEST_GUILESS_MAIN(MarkupkitTest)
#include "markupkit_test.moc"
