// Where reading goes when a book does not behave: chapters that cannot be
// read, the end of a chapter too long to lay out at once, the first place of
// a book opened after another, and files that fail to open.

#include <QMessageBox>
#include <QScrollBar>
#include <QtTest>

#include <memory>
#include <string>

#include "BookFixtures.h"
#include "MainFrameTestSupport.h"
#include "ViewTestTools.h"
#include "utility/URI.h"

using test::Session;
using test::waitFor;

namespace {

std::string book(const char* name) {
    return QFileInfo(QString::fromStdString(corpus_path(name))).absoluteFilePath().toStdString();
}

void key(QWidget* target, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(target, k, modifiers);
}

// The text of the whole page shown.
std::string pageText(tf::HtmlWindow* view) {
    const QSize size = view->documentSize();
    return view->paintedText(QRect(QPoint(0, 0), size.expandedTo(QSize(1, 1))));
}

bool showsUnreadable(tf::HtmlWindow* view) {
    return pageText(view).find("This chapter could not be read: the file is damaged.") != std::string::npos;
}

// The reading-order entry of `path` that its reader cannot deliver; -1 when all can be read.
int unreadableEntry(const std::string& path, const tf::pair_list_t& spine) {
    std::unique_ptr<tf::BaseReader> reader(tf::BaseReader::create("epub"));
    if (!reader || !reader->open(path) || !reader->parse())
        return -1;
    for (size_t i = 0; i < spine.size(); ++i) {
        std::string out;
        reader->get_entry(spine[i].first, out);
        if (out.empty())
            return static_cast<int>(i);
    }
    return -1;
}

// The contents line that leads to `address`'s entry, or -1.
int contentsLineOf(const test::BookFacts& facts, const tf::String& address) {
    for (size_t i = 0; i < facts.toc.size(); ++i)
        if (tf::URI(test::epubAddress(facts.toc[i].first)).member() == tf::URI(address).member())
            return static_cast<int>(i);
    return -1;
}

// A chapter whose last part is mostly markup and little height: where its
// end lies is overestimated until the pieces there are laid out.
std::string writeTopHeavyBook(const TempDir& dir, int& tail) {
    std::string body;
    for (int i = 0; i < 1200; ++i)
        body += "<p>Head" + std::to_string(i) +
                " words enough to fill a line or two of the page while the reader moves along it.</p>\n";
    const std::string padding(1500, 'x');
    tail = 320;
    for (int i = 0; i < tail; ++i)
        body += "<p title=\"" + padding + "\">Tail" + std::to_string(i) + "</p>\n";
    return fixture::writeEpub(dir, "topheavy.epub", "Top heavy",
                              {{"one.xhtml", "<p>The opening chapter.</p>"},
                               {"long.xhtml", body},
                               {"three.xhtml", "<p>The closing chapter.</p>"}},
                              {{"One", "one.xhtml", {}}, {"Long", "long.xhtml", {}}, {"Three", "three.xhtml", {}}});
}

bool runOnScreen(tf::HtmlWindow* view, const std::string& word) {
    const int run = viewtest::runIndex(*view, word);
    if (run < 0)
        return false;
    const QRect box = viewtest::runBox(*view, run);
    return box.top() >= view->scrollPosition() && box.bottom() <= view->scrollPosition() + view->pageSize();
}

} // namespace

class BookFlowTest : public QObject {
    Q_OBJECT
private slots:
    void anUnreadableChapterIsAPageLikeAnyOther_data();
    void anUnreadableChapterIsAPageLikeAnyOther();
    void endInALongChapterShowsItsOwnEnd();
    void endInTheCorpusLongestChapter();
    void aNewBookOpensAtItsTop_data();
    void aNewBookOpensAtItsTop();
    void aFailedOpenLeavesTheBookBeingRead();
};

void BookFlowTest::anUnreadableChapterIsAPageLikeAnyOther_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("fails to inflate") << "broken-made-bad-crc-pg11.epub";
    QTest::newRow("missing from the archive") << "broken-made-missing-spine-doc-pg1661.epub";
}

void BookFlowTest::anUnreadableChapterIsAPageLikeAnyOther() {
    QFETCH(QString, name);
    const std::string path = book(name.toStdString().c_str());
    const test::BookFacts facts = test::readBook("epub", path);
    const int bad = unreadableEntry(path, facts.spine);
    QVERIFY2(bad > 0, qPrintable(QString::number(bad)));
    const tf::String before = test::epubAddress(facts.spine[bad - 1].first);
    const tf::String unreadable = test::epubAddress(facts.spine[bad].first);
    // The damaged chapter may be the book's last.
    const bool last = bad + 1 == static_cast<int>(facts.spine.size());
    const tf::String after = last ? unreadable : test::epubAddress(facts.spine[bad + 1].first);

    Session s;
    QVERIFY(s.open(path));
    tf::HtmlWindow* view = s.view();
    s.frame->loadURI(before);
    QVERIFY(s.waitAddress(before));

    // Reading flows on into it from the end of the chapter before, and out of it into the next.
    key(view, Qt::Key_End);
    QVERIFY(waitFor([&] { return s.settled() && view->followingAddress() == unreadable; }));
    for (int i = 0; i < 6 && view->current_address() == before; ++i) {
        key(view, Qt::Key_PageDown);
        QVERIFY(s.waitSettled());
    }
    QCOMPARE(view->current_address(), unreadable);
    QVERIFY2(showsUnreadable(view), pageText(view).c_str());
    const int line = contentsLineOf(facts, unreadable);
    if (line >= 0)
        QTRY_COMPARE(s.frame->getContentsTree()->readingChapter(), line);
    for (int i = 0; i < 6 && view->current_address() == unreadable; ++i) {
        key(view, Qt::Key_PageDown);
        QVERIFY(s.waitSettled());
    }
    QCOMPARE(view->current_address(), after);
    QVERIFY(!last || showsUnreadable(view));

    // Chapter steps go into it and past it both ways.
    if (!last) {
        key(view, Qt::Key_Left, Qt::ControlModifier);
        QVERIFY(s.waitAddress(unreadable));
        QVERIFY(showsUnreadable(view));
    }
    key(view, Qt::Key_Left, Qt::ControlModifier);
    QVERIFY(s.waitAddress(before));
    QVERIFY(!showsUnreadable(view));
    key(view, Qt::Key_Right, Qt::ControlModifier);
    QVERIFY(s.waitAddress(unreadable));
    QVERIFY(showsUnreadable(view));
    key(view, Qt::Key_Right, Qt::ControlModifier);
    QVERIFY(s.waitAddress(after));
    if (!last) {
        QVERIFY(!showsUnreadable(view));
        // From the chapter before it, two steps on reach the one after it.
        s.frame->loadURI(before);
        QVERIFY(s.waitAddress(before));
        key(view, Qt::Key_Right, Qt::ControlModifier);
        key(view, Qt::Key_Right, Qt::ControlModifier);
        QVERIFY(s.waitAddress(after));
    }

    // Its contents line opens it (the line may name a place inside it), and
    // a place saved in it is where the book opens again.
    const auto showsEntry = [&] {
        return s.settled() && tf::URI(view->current_address()).member() == tf::URI(unreadable).member();
    };
    if (line >= 0) {
        s.frame->getContentsTree()->setCurrentLine(line);
        QVERIFY(waitFor(showsEntry));
        QVERIFY(showsUnreadable(view));
        QTRY_COMPARE(s.frame->getContentsTree()->readingChapter(), line);
    } else {
        s.frame->loadURI(unreadable);
        QVERIFY(waitFor(showsEntry));
    }
    s.frame->action(tf::MainFrame::CMD_FILE_CLOSE)->trigger();
    QVERIFY(view->isHomePageShown());
    tf::String saved;
    int position = 0, zoom = 0;
    QVERIFY(s.frame->getLibrary()->fetchReadState(tf::String(path), saved, position, zoom));
    QCOMPARE(tf::URI(saved).member(), tf::URI(unreadable).member());
    QVERIFY(s.open(path));
    QVERIFY(waitFor(showsEntry));
    QVERIFY(showsUnreadable(view));
}

void BookFlowTest::endInALongChapterShowsItsOwnEnd() {
    TempDir dir;
    int tail = 0;
    const std::string path = writeTopHeavyBook(dir, tail);
    Session s;
    QVERIFY(s.open(path));
    tf::HtmlWindow* view = s.view();
    const tf::String longOne = test::epubAddress("OEBPS/long.xhtml");
    s.frame->loadURI(longOne);
    QVERIFY(s.waitAddress(longOne));
    tf::Renderer::WindowSpan span;
    QVERIFY2(view->window_span(span) && span.below, "a window of pieces, not the whole chapter");
    const std::string last = "Tail" + std::to_string(tail - 1);

    // End, from the key and from the tool bar: the chapter's own last screen,
    // not the next chapter and not empty room where its end was thought to be.
    for (int round = 0; round < 2; ++round) {
        if (round == 0)
            key(view, Qt::Key_End);
        else
            s.frame->action(tf::MainFrame::CMD_GO_END)->trigger();
        QVERIFY2(waitFor([&] { return s.settled() && runOnScreen(view, last); }, 20000),
                 qPrintable(view->current_address().utf8().c_str()));
        QCOMPARE(view->current_address(), longOne);
        QCOMPARE(view->scrollPosition(), view->pageEndPosition());
        QVERIFY(view->window_span(span) && !span.below);
        // Back to the top for the second round.
        key(view, Qt::Key_Home);
        QVERIFY(waitFor([&] { return s.settled() && runOnScreen(view, "Head0"); }, 20000));
        QCOMPARE(view->current_address(), longOne);
    }
}

// The corpus chapter of 2 MB of MathML, whose end is first estimated far
// below where it lies.
void BookFlowTest::endInTheCorpusLongestChapter() {
    Session s;
    QVERIFY(s.open(book("epub3-idpf-linear-algebra-mathml.epub")));
    tf::HtmlWindow* view = s.view();
    const tf::String chapter = test::epubAddress("EPUB/xhtml/fcla-xml-2.30li58.xhtml");
    s.frame->loadURI(chapter);
    QVERIFY(waitFor([&] { return s.settled() && view->current_address() == chapter; }, 60000));
    tf::Renderer::WindowSpan span;
    QVERIFY(view->window_span(span) && span.below);

    key(view, Qt::Key_End);
    QVERIFY2(waitFor([&] {
        return s.settled() && view->window_span(span) && !span.below &&
               view->scrollPosition() == view->pageEndPosition();
    }, 60000), qPrintable(view->current_address().utf8().c_str()));
    QCOMPARE(view->current_address(), chapter);
    const QRect screen(0, view->scrollPosition(), view->documentSize().width(), view->pageSize());
    QVERIFY2(!view->paintedText(screen).empty(), "the chapter's last screen holds its text");
}

void BookFlowTest::aNewBookOpensAtItsTop_data() {
    QTest::addColumn<bool>("fromEpub");
    QTest::newRow("after a single page") << false;
    QTest::newRow("after an EPUB chapter") << true;
}

void BookFlowTest::aNewBookOpensAtItsTop() {
    QFETCH(bool, fromEpub);
    TempDir dir;
    const std::string first = dir.path + "/first.html";
    const std::string second = dir.path + "/second.html";
    viewtest::writeFile(first, "<html><body>" + fixture::paragraphs("First", 300) + "</body></html>");
    viewtest::writeFile(second, "<html><body>" + fixture::paragraphs("Second", 300) + "</body></html>");
    Session s;
    tf::HtmlWindow* view = s.view();
    if (fromEpub) {
        const std::string epub = fixture::writeEpub(dir, "a.epub", "A", {{"c.xhtml", fixture::paragraphs("A", 300)}},
                                                    {{"C", "c.xhtml", {}}});
        QVERIFY(s.open(epub));
        s.frame->loadURI(test::epubAddress("OEBPS/c.xhtml"));
        QVERIFY(s.waitAddress(test::epubAddress("OEBPS/c.xhtml")));
    } else {
        s.frame->openBook(QString::fromStdString(first));
        QVERIFY(waitFor([&] { return s.settled() && s.openFile() == first && !view->isHomePageShown(); }));
    }
    QVERIFY(view->maxScrollPosition() > 2000);
    view->setScrollPosition(1500);
    QVERIFY(s.waitSettled());
    QCOMPARE(view->scrollPosition(), 1500);

    s.frame->openBook(QString::fromStdString(second));
    QVERIFY(waitFor([&] {
        return s.settled() && s.openFile() == second && pageText(view).find("Second paragraph 0") != std::string::npos;
    }));
    QCOMPARE(view->scrollPosition(), 0);
}

void BookFlowTest::aFailedOpenLeavesTheBookBeingRead() {
    TempDir dir;
    const std::string path = book("epub2-pg11-alice.epub");
    const test::BookFacts facts = test::readBook("epub", path);
    QVERIFY(facts.spine.size() > 2);
    const std::string missing = dir.path + "/no such book.epub";
    const std::string noZip = dir.write("plain.epub", "This is not an archive at all.");
    const std::string notFb2 = dir.write("page.fb2", "<html><body><p>a web page</p></body></html>");

    Session s;
    QVERIFY(s.open(path));
    tf::HtmlWindow* view = s.view();
    const tf::String chapter = test::epubAddress(facts.spine[2].first);
    s.frame->loadURI(chapter);
    QVERIFY(s.waitAddress(chapter));
    view->setScrollPosition(300);
    QVERIFY(s.waitSettled());
    const int y = view->scrollPosition();
    const int lines = s.frame->getContentsTree()->count();
    QVERIFY(lines > 0);
    const QString title = s.frame->windowTitle();

    // Three files that fail, one after the other without waiting: one box says so.
    for (const std::string& bad : {missing, noZip, notFb2})
        s.frame->openBook(QString::fromStdString(bad));
    QVERIFY(waitFor([&] {
        QMessageBox* box = s.frame->findChild<QMessageBox*>("openFailedBox");
        return s.settled() && box && box->isVisible() && box->text().contains("page.fb2");
    }));
    QCOMPARE(s.frame->findChildren<QMessageBox*>("openFailedBox").size(), qsizetype(1));

    // The book being read is as it was: its page, its place, its contents, its title.
    QVERIFY(view->isBookOpen());
    QCOMPARE(s.openFile(), path);
    QVERIFY(!view->isHomePageShown());
    QCOMPARE(view->current_address(), chapter);
    QCOMPARE(view->scrollPosition(), y);
    QCOMPARE(s.frame->getContentsTree()->count(), lines);
    QCOMPARE(s.frame->windowTitle(), title);
    // And reading goes on in it.
    key(view, Qt::Key_Right, Qt::ControlModifier);
    QVERIFY(s.waitAddress(test::epubAddress(facts.spine[3].first)));

    QVERIFY(s.frame->statusText().startsWith("Could not open page.fb2"));
    s.frame->findChild<QMessageBox*>("openFailedBox")->close();
    QVERIFY(waitFor([&] { return !s.frame->findChild<QMessageBox*>("openFailedBox"); }));
    // The status bar names the book again.
    QCOMPARE(s.frame->statusText(), QString::fromStdString(facts.title));
}

QTEST_MAIN(BookFlowTest)
#include "tst_bookflow.moc"
