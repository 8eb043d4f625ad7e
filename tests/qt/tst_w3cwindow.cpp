// The W3C EPUB 3 reading-system tests that are judged in the window: a
// chapter with markup errors says so in the status bar, and a link out of the
// book asks before the system opens it. The books are read from the shared
// suite beside the repository.

#include <QCheckBox>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include "ExternalLinks.h"
#include "MainFrameTestSupport.h"

namespace {

// As the reader records it: the path without "..".
std::string suiteBook(const std::string& id) {
    const QString path = QString::fromStdString(std::string(ORINEL_SOURCE_DIR) + "/../shared/w3c-epub-tests/books/" + id + ".epub");
    return QFileInfo(path).canonicalFilePath().toStdString();
}

const char* const kMarkupErrors = "(this chapter has markup errors)";

} // namespace

class TestW3cWindow : public QObject {
    Q_OBJECT
private slots:
    void chapterWithMarkupErrorsSaysSo_data();
    void chapterWithMarkupErrorsSaysSo();
    void linksOutOfTheBookAskFirst_data();
    void linksOutOfTheBookAskFirst();
    void questionNamesWhereTheLinkGoes();
};

void TestW3cWindow::chapterWithMarkupErrorsSaysSo_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("errors");
    QTest::newRow("pub-xml-non-validating_unclosed") << "pub-xml-non-validating_unclosed" << true;
    QTest::newRow("pub-xml-names") << "pub-xml-names" << true;
    QTest::newRow("well-formed: pkg-title-order") << "pkg-title-order" << false;
}

void TestW3cWindow::chapterWithMarkupErrorsSaysSo() {
    QFETCH(QString, id);
    QFETCH(bool, errors);
    test::Session s;
    const std::string path = suiteBook(id.toStdString());
    QVERIFY(s.open(path));
    s.frame->loadURI(test::epubAddress("EPUB/content_001.xhtml"));
    QVERIFY(s.waitAddress(test::epubAddress("EPUB/content_001.xhtml")));
    tf::ReadingTracker* tracker = s.frame->getTracker();
    QTRY_VERIFY_WITH_TIMEOUT(tracker->progressLabel()->text().startsWith("Part 1 of 1"), 30000);
    // The page is shown all the same, through the HTML parser.
    QVERIFY(s.view()->has_document());
    QCOMPARE(tracker->progressLabel()->text().contains(kMarkupErrors), errors);
}

void TestW3cWindow::linksOutOfTheBookAskFirst_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("scheme");
    QTest::newRow("pub-external-links") << "pub-external-links" << "http";
    QTest::newRow("pub-external-links_consent") << "pub-external-links_consent" << "mailto";
}

void TestW3cWindow::linksOutOfTheBookAskFirst() {
    QFETCH(QString, id);
    QFETCH(QString, scheme);
    test::Session s;
    QVERIFY(s.open(suiteBook(id.toStdString())));
    s.frame->loadURI(test::epubAddress("EPUB/content_001.xhtml"));
    QVERIFY(s.waitAddress(test::epubAddress("EPUB/content_001.xhtml")));
    std::vector<QUrl> opened;
    tf::ExternalLinks* links = s.view()->externalLinks();
    links->setOpener([&opened](const QUrl& url) { opened.push_back(url); });

    // The page's own link out, followed as a click follows it.
    std::string href;
    {
        auto lock = s.view()->lockDocument();
        auto a = s.view()->document()->root()->select_one("a[href]");
        QVERIFY(a);
        href = a->get_attr("href", "");
    }
    QVERIFY2(QUrl(QString::fromStdString(href)).scheme().startsWith(scheme), href.c_str());
    auto follow = [&] {
        s.view()->on_anchor_click(href.c_str(), nullptr);
        s.view()->processTask("open.external");
    };
    follow();
    QTRY_VERIFY_WITH_TIMEOUT(links->pending() && links->pending()->isVisible(), 30000);
    QVERIFY(opened.empty());
    QVERIFY2(links->pending()->text().startsWith("Open this link in your browser? "),
             qPrintable(links->pending()->text()));
    // Cancel: nothing opens.
    links->pending()->button(QMessageBox::Cancel)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!links->pending(), 30000);
    QVERIFY(opened.empty());

    // Open, always for this book: it opens, and the next time it does not ask.
    follow();
    QTRY_VERIFY_WITH_TIMEOUT(links->pending() && links->pending()->isVisible(), 30000);
    links->pending()->checkBox()->setChecked(true);
    QPushButton* open = nullptr;
    for (QAbstractButton* b : links->pending()->buttons())
        if (b->text() == "Open")
            open = qobject_cast<QPushButton*>(b);
    QVERIFY(open);
    open->click();
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), size_t(1), 30000);
    QCOMPARE(opened[0], QUrl(QString::fromStdString(href)));
    follow();
    QCOMPARE(opened.size(), size_t(2));
    QVERIFY(!links->pending());

    // A link inside the book never asks.
    s.view()->on_anchor_click("nav.xhtml", nullptr);
    s.view()->processTask("open.external");
    s.view()->processTask("open.uri");
    QVERIFY(s.waitAddress(test::epubAddress("EPUB/nav.xhtml")));
    QVERIFY(!links->pending());
    QCOMPARE(opened.size(), size_t(2));
}

void TestW3cWindow::questionNamesWhereTheLinkGoes() {
    QCOMPARE(tf::ExternalLinks::question(QUrl("https://example.org/some/page.html")),
             QString::fromUtf8("Open this link in your browser? example.org \u2026"));
    QCOMPARE(tf::ExternalLinks::question(QUrl("http://example.org/")),
             QString("Open this link in your browser? example.org"));
    QCOMPARE(tf::ExternalLinks::question(QUrl("mailto:someone@example.org")),
             QString("Open this link in your browser? someone@example.org"));
    QVERIFY(!tf::ExternalLinks::leavesBook(QUrl("epub://EPUB/nav.xhtml")));
    QVERIFY(!tf::ExternalLinks::leavesBook(QUrl("file:///etc/passwd")));
}

QTEST_MAIN(TestW3cWindow)
#include "tst_w3cwindow.moc"
