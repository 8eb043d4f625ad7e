// The open book alone: a bare view, its tracker and settings, a library of its
// own; no window.

#include <QSignalSpy>
#include <QtTest>

#include <cstdlib>
#include <memory>

#include "BookFixtures.h"
#include "BookJumps.h"
#include "ContentsTree.h"
#include "HtmlWindow.h"
#include "OpenBook.h"
#include "ReadingTracker.h"
#include "Settings.h"
#include "src/DataHelper.h"
#include "utility/URI.h"

namespace {

// Gives each test a book with nothing else around it. The temp dir stands in for the XDG data and
// config homes, so the library and settings are written there. The view, tracker and settings are
// built before the book, because the book's constructor takes pointers to all three.
struct Rig {
    TempDir dir;
    std::unique_ptr<tf::HtmlWindow> view;
    std::unique_ptr<tf::ReadingTracker> tracker;
    std::unique_ptr<tf::Settings> settings;
    std::unique_ptr<tf::OpenBook> book;

    Rig() {
        // Both variables are set before Settings or the book is built, so any XDG path they look
        // up lands inside the temp dir. The 1 overwrites whatever the outer environment had.
        setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir.path + "/config").c_str(), 1);
        view = std::make_unique<tf::HtmlWindow>();
        // The view gets a fixed size and is shown before anything is loaded, so every run starts
        // from the same on-screen geometry.
        view->resize(500, 400);
        view->show();
        tracker = std::make_unique<tf::ReadingTracker>(view.get());
        settings = std::make_unique<tf::Settings>();
        book = std::make_unique<tf::OpenBook>(view.get(), tracker.get(), settings.get());
        // What the window wires: the first paint of a book, and the view's own loads.
        QObject::connect(view.get(), &tf::HtmlWindow::bookLoaded, book.get(), &tf::OpenBook::fileLoaded);
        // The lambda captures this, but book.get() is the connection's context object, so the
        // connection dies with the book, which ~Rig resets first.
        QObject::connect(view.get(), &tf::HtmlWindow::loadRequested, book.get(),
                         [this](const tf::String& address) { book->loadURI(address); });
    }
    // The book is stopped, then reset before the tracker it points to. Settings, view and dir go
    // afterwards in reverse declaration order, so the temp dir outlives everything that wrote into
    // it.
    ~Rig() {
        book->stop();
        book.reset();
        tracker.reset();
    }
    // Writes a two-chapter EPUB titled "Alone", each chapter 30 paragraphs, with a two-entry
    // contents list, and returns its path. An empty path is what the callers check for failure.
    std::string writeBook() {
        return fixture::writeEpub(dir, "alone.epub", "Alone",
                                  {{"c1.xhtml", fixture::paragraphs("one", 30)},
                                   {"c2.xhtml", fixture::paragraphs("two", 30)}},
                                  {{"First", "c1.xhtml", {}}, {"Second", "c2.xhtml", {}}});
    }
    // Polls for up to 30 s until the book is not busy and the view has no pending tasks. It
    // returns false on timeout so callers can QVERIFY it.
    bool idle() {
        return QTest::qWaitFor([this] { return !book->busy() && view->pendingTaskCount() == 0; }, 30000);
    }
};

} // namespace

class OpenBookTest : public QObject {
    Q_OBJECT
private slots:
    // QSignalSpy can only store tf::String arguments once the type is registered; jumpRequested
    // carries one.
    void initTestCase() { qRegisterMetaType<tf::String>(); }
    void activationOpensTheLibraryOnce();
    void openRecordsAndCloseForgets();
    void aFailedOpenLeavesTheHomePage();
    void jumpsGoToPrintedPages();
};

// The library exists only after the first activate(). A second activate() returns false and emits
// nothing more, so activated stays at one.
void OpenBookTest::activationOpensTheLibraryOnce() {
    Rig r;
    QSignalSpy activated(r.book.get(), &tf::OpenBook::activated);
    QSignalSpy home(r.book.get(), &tf::OpenBook::homePageShown);
    QVERIFY(!r.book->library());
    QVERIFY(r.book->activate());
    QVERIFY(r.book->library());
    QVERIFY(r.view->isHomePageShown());
    QCOMPARE(activated.count(), 1);
    QCOMPARE(home.count(), 1);
    QVERIFY(!r.book->activate());
    QCOMPARE(activated.count(), 1);
}

void OpenBookTest::openRecordsAndCloseForgets() {
    Rig r;
    const std::string path = r.writeBook();
    QVERIFY(!path.empty());
    QSignalSpy opened(r.book.get(), &tf::OpenBook::opened);
    QSignalSpy asked(r.book.get(), &tf::OpenBook::bookAsked);
    // bookAsked is counted straight after open() returns, while opened arrives later.
    r.book->open(QString::fromStdString(path));
    QCOMPARE(asked.count(), 1);
    // If opened fires before wait() starts, wait() returns false, so the count is checked as a
    // fallback.
    QVERIFY(opened.wait(30000) || opened.count() == 1);
    QCOMPARE(r.book->contents().title, std::string("Alone"));
    QCOMPARE(r.book->contents().toc.size(), size_t(2));
    QCOMPARE(r.book->chapterCount(), 2);
    QCOMPARE(r.book->bookPath().str(), path);
    QCOMPARE(r.settings->lastBook(), QString::fromStdString(path));
    // Recorded in the library by the recorder.
    QVERIFY(r.idle());
    // recentBooks() yields pairs, and the path is matched against each pair's first member.
    bool recorded = false;
    for (const auto& entry : r.book->library()->recentBooks())
        recorded = recorded || entry.first == path;
    QVERIFY(recorded);

    // The second chapter, then closed: the place is saved and comes back with the book.
    std::string second;
    {
        // The reader lock is held only inside this block. Spine entry 1 is the second chapter,
        // named as the reader stores it.
        auto lock = r.view->lockReader();
        second = r.view->getReader()->spine().at(1).first;
    }
    r.book->loadURI(tf::URI::entryAddress("epub", second));
    QVERIFY(QTest::qWaitFor([&] { return tf::URI(r.view->current_address()).member().str() == second; }, 30000));
    QVERIFY(r.idle());
    QSignalSpy closing(r.book.get(), &tf::OpenBook::closing);
    QSignalSpy cleared(r.book.get(), &tf::OpenBook::cleared);
    // The first close() returns true. Once nothing is open, close() returns false.
    QVERIFY(r.book->close());
    QCOMPARE(closing.count(), 1);
    QCOMPARE(cleared.count(), 1);
    QVERIFY(r.view->isHomePageShown());
    QCOMPARE(r.book->chapterCount(), 0);
    QVERIFY(r.book->contents().toc.empty());
    QVERIFY(r.book->bookPath().empty());
    // Closed on purpose: not opened at the next start.
    QVERIFY(r.settings->lastBook().isEmpty());
    QVERIFY(!r.book->close());

    // Reopening the same path must land back on the second chapter, the place saved when the book
    // was closed.
    r.book->open(QString::fromStdString(path));
    QVERIFY(QTest::qWaitFor([&] { return tf::URI(r.view->current_address()).member().str() == second; }, 30000));
}

void OpenBookTest::aFailedOpenLeavesTheHomePage() {
    Rig r;
    const std::string bad = r.dir.path + "/broken.epub";
    {
        FILE* f = fopen(bad.c_str(), "wb");
        QVERIFY(f);
        // Any bytes that are not a zip archive will do to make the open fail.
        fputs("not a zip at all", f);
        fclose(f);
    }
    QSignalSpy failed(r.book.get(), &tf::OpenBook::openFailed);
    r.book->open(QString::fromStdString(bad));
    QVERIFY(failed.wait(30000) || failed.count() == 1);
    // The first argument is the message naming the file; the third is expected to be true.
    QVERIFY(failed.first().at(0).toString().startsWith("Could not open broken.epub"));
    QCOMPARE(failed.first().at(2).toBool(), true);
    QVERIFY(r.book->bookPath().empty());
    QVERIFY(r.view->isHomePageShown());
    QVERIFY(r.settings->lastBook().isEmpty());
}

void OpenBookTest::jumpsGoToPrintedPages() {
    // The jumps part beside a book the view opened itself.
    Rig r;
    const std::string path = r.writeBook();
    QVERIFY(r.view->load_uri(tf::String(path)));
    tf::ContentsTree tree;
    QWidget window;
    tf::BookJumps jumps(r.book.get(), &tree, r.view.get(), &window);
    QSignalSpy jump(&jumps, &tf::BookJumps::jumpRequested);
    QSignalSpy message(&jumps, &tf::BookJumps::message);

    // Before the tree has a page list, asking for a page gives exactly one message and no jump.
    jumps.askForPage();
    QCOMPARE(message.count(), 1);
    QCOMPARE(message.takeFirst().first().toString(), QString("This book has no page numbers to go to"));

    // A page list with the labels "ix", "1" and "5", each pointing at an anchor in one of the two
    // chapters.
    tf::type_navlist pages;
    pages.type = "page-list";
    for (const auto& [label, src] : std::vector<std::pair<std::string, std::string>>{
             {"ix", "OEBPS/c1.xhtml#ix"}, {"1", "OEBPS/c1.xhtml#p1"}, {"5", "OEBPS/c2.xhtml#p5"}}) {
        tf::type_navmap item;
        item.label = label;
        item.src = src;
        pages.items.push_back(item);
    }
    tree.setLists({pages});
    // As the cases expect: "5" matches its label exactly, and " IX " matches "ix" despite the
    // spaces and upper case. "3" has no label of its own and goes to page 1, the nearest lower
    // one. "0" and "6" fall outside 1..5 and "xiv" is not listed, so those three find nothing.
    const struct {
        const char* asked;
        const char* target; // "" : no such page
    } cases[] = {{"5", "OEBPS/c2.xhtml#p5"}, {" IX ", "OEBPS/c1.xhtml#ix"}, {"3", "OEBPS/c1.xhtml#p1"},
                 {"0", ""},  {"6", ""}, {"xiv", ""}};
    for (const auto& c : cases) {
        jump.clear();
        message.clear();
        const bool found = jumps.goToPage(c.asked);
        // An empty target string marks a case that must not be found, so found is compared with
        // whether target has a first character.
        QCOMPARE(found, c.target[0] != 0);
        if (found) {
            QCOMPARE(jump.count(), 1);
            QCOMPARE(jump.first().first().value<tf::String>().str(), "epub://" + std::string(c.target));
        } else {
            QCOMPARE(jump.count(), 0);
            QCOMPARE(message.count(), 1);
            QVERIFY(message.first().first().toString().startsWith("No page "));
        }
    }
}

QTEST_MAIN(OpenBookTest)
#include "tst_openbook.moc"
