// The library view offscreen: books found as the reader types, sorted and
// filtered, opened, edited, shelved and removed; folders imported off the
// window thread; and the view reached from the main window.

#include <QAction>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMimeData>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include <cstdlib>

#include "LibraryModel.h"
#include "LibraryView.h"
#include "MainFrameTestSupport.h"
#include "corpus.h"
#include "src/DataHelper.h"
#include "src/Library.h"
#include "src/LibraryImport.h"

using tf::Library;
using tf::LibraryModel;
using tf::LibraryView;

namespace {

QString corpus(const char* name) {
    return QString::fromStdString(corpus_path(name));
}

// Types `text` key by key; letters QTest has no key for go as the text of a key event.
void type(QWidget* widget, const QString& text) {
    // ASCII characters go through keyClicks. Any other QChar is sent as a press and a release with
    // key code 0, carrying the character as the event text, which the line edit inserts.
    for (const QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClicks(widget, QString(c));
        } else {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(widget, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(widget, &release);
        }
    }
}

// Reads the title column row by row in model order. Comparisons against it therefore check both
// which books are shown and their order.
QStringList titles(const LibraryModel* model) {
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r)
        out << model->index(r, LibraryModel::COL_TITLE).data().toString();
    return out;
}

} // namespace

// init builds a fresh data folder, library and view for every test, and cleanup tears them down.
// No test depends on what an earlier one did. m_home holds both the data (through XDG_DATA_HOME)
// and the settings file.
class TestLibraryView : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QTemporaryDir m_books;
    // The view is given a raw pointer to this library. cleanup therefore resets m_view before
    // m_library.
    std::unique_ptr<tf::DataHelper> m_library;
    std::unique_ptr<LibraryView> m_view;

    QString settingsFile() const { return m_home.filePath("settings.conf"); }
    // Returns the id of the first row whose title contains "Moby", or -1 when there is none. The
    // entry can then be found again by id after its file moves.
    long long mobyId() const {
        for (int r = 0; r < m_view->model()->rowCount(); ++r)
            if (m_view->model()->bookAt(r)->title.find("Moby") != std::string::npos)
                return m_view->model()->bookAt(r)->id;
        return -1;
    }

private slots:
    void init() {
        QVERIFY(m_home.isValid() && m_books.isValid());
        // Must be set before DataHelper is created, so the library database is made under m_home.
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
        // Emptied and refilled each time, so a file deleted by one test is back for the next.
        QDir(m_books.path()).removeRecursively();
        QDir().mkpath(m_books.path());
        for (const char* name : {"epub2-pg11-alice.epub", "epub2-pg1661-sherlock-holmes.epub", "fb2-fb2cng-_Test.fb2",
                                 "epub3-idpf-regime-anticancer-arabic.epub"})
            QVERIFY(QFile::copy(corpus(name), m_books.filePath(name)));
        m_library = std::make_unique<tf::DataHelper>();
        tf::LibraryImport import(*m_library);
        // All four books are imported before the view exists. The view may fill its model later,
        // hence QTRY_COMPARE on the row count.
        QCOMPARE(import.addFolder(QFile::encodeName(m_books.path()).toStdString()).added, 4);
        m_view = std::make_unique<LibraryView>(m_library.get(), settingsFile());
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QTRY_COMPARE(m_view->model()->rowCount(), 4);
    }

    void cleanup() {
        m_view.reset();
        m_library.reset();
        // Wiping m_home also removes settings.conf, so watched folders saved by one test do not
        // carry over.
        QDir(m_home.path()).removeRecursively();
        QDir().mkpath(m_home.path());
    }

    // Each keystroke narrows the list; every word counts, case and accents do not.
    void typingFindsTheBooks_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("a word of a title") << "sherl" << QStringList{"The Adventures of Sherlock Holmes"};
        QTest::newRow("an author") << "CARROLL" << QStringList{"Alice's Adventures in Wonderland"};
        QTest::newRow("accents folded") << "regime" << QStringList{"Le Vrai Régime anti-cancer"};
        QTest::newRow("Cyrillic, every word") << "иванов тестов" << QStringList{"Тестовая книга"};
        QTest::newRow("a series") << "тесты" << QStringList{"Тестовая книга"};
        QTest::newRow("a file name") << "pg1661" << QStringList{"The Adventures of Sherlock Holmes"};
        // Every word must match the same book. "alice" and "holmes" each match a different book,
        // so nothing is found.
        QTest::newRow("words from two books") << "alice holmes" << QStringList{};
    }

    void typingFindsTheBooks() {
        QFETCH(QString, typed);
        QFETCH(QStringList, found);
        type(m_view->searchBox(), typed);
        // Reading back exactly what was typed shows that the key events for non-ASCII characters
        // were inserted.
        QCOMPARE(m_view->searchBox()->text(), typed);
        QCOMPARE(titles(m_view->model()), found);
        // Clearing the box lifts the search, and all four books return.
        m_view->searchBox()->clear();
        QCOMPARE(m_view->model()->rowCount(), 4);
    }

    void openingABookAsksForItsFile() {
        // openRequested carries the path of the book's file, compared below against the copy in
        // m_books.
        QSignalSpy opened(m_view.get(), &LibraryView::openRequested);
        QTest::keyClicks(m_view->searchBox(), "alice");
        QCOMPARE(m_view->model()->rowCount(), 1);
        QTableView* table = m_view->table();
        table->setFocus();
        table->setCurrentIndex(m_view->model()->index(0, 0));
        QTest::keyClick(table, Qt::Key_Return);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), m_books.filePath("epub2-pg11-alice.epub"));
        // From the grid of covers too.
        m_view->showGrid(true);
        QVERIFY(m_view->grid()->isVisible());
        m_view->grid()->setFocus();
        m_view->grid()->setCurrentIndex(m_view->model()->index(0, 0));
        QTest::keyClick(m_view->grid(), Qt::Key_Return);
        QCOMPARE(opened.count(), 2);
    }

    void sortAndFilters() {
        m_view->setSort(Library::SORT_TITLE);
        QCOMPARE(titles(m_view->model()),
                 (QStringList{"Alice's Adventures in Wonderland", "Le Vrai Régime anti-cancer",
                              "The Adventures of Sherlock Holmes", "Тестовая книга"}));
        m_view->setSort(Library::SORT_AUTHOR); // Carroll, Doyle, Khayat, Иванов
        QCOMPARE(titles(m_view->model()).first(), QString("Alice's Adventures in Wonderland"));
        QCOMPARE(titles(m_view->model()).at(1), QString("The Adventures of Sherlock Holmes"));
        // Nothing has been read in a fresh library, so no book is finished and all four are
        // unread.
        m_view->setFilter(Library::FILTER_FINISHED);
        QCOMPARE(m_view->model()->rowCount(), 0);
        m_view->setFilter(Library::FILTER_UNREAD);
        QCOMPARE(m_view->model()->rowCount(), 4);
        m_view->setFilter(Library::FILTER_ALL);
        // A facet is chosen by its label, "Kind: value". Each choice replaces the one before:
        // after "Author: Arthur Conan Doyle", choosing "Format: fb2" still finds the fb2 book.
        QVERIFY(m_view->chooseFacet("Author: Arthur Conan Doyle"));
        QCOMPARE(titles(m_view->model()), QStringList{"The Adventures of Sherlock Holmes"});
        QVERIFY(m_view->chooseFacet("Format: fb2"));
        QCOMPARE(titles(m_view->model()), QStringList{"Тестовая книга"});
        QVERIFY(m_view->chooseFacet("Language: ar"));
        QCOMPARE(titles(m_view->model()), QStringList{"Le Vrai Régime anti-cancer"});
        QVERIFY(m_view->chooseFacet("Series: Тесты"));
        QCOMPARE(titles(m_view->model()), QStringList{"Тестовая книга"});
    }

    void shelvesEditAndRemove() {
        m_view->setSort(Library::SORT_TITLE);
        // Sorted by title, row 0 is Alice and row 2 is Sherlock Holmes, the two expected on
        // Favourites.
        m_view->shelveRow(0, "Favourites", true);
        m_view->shelveRow(2, "Favourites", true);
        QVERIFY(m_view->chooseFacet("Collection: Favourites"));
        QCOMPARE(titles(m_view->model()),
                 (QStringList{"Alice's Adventures in Wonderland", "The Adventures of Sherlock Holmes"}));
        // This label clears the facet, so the edit below starts from all four books.
        QVERIFY(m_view->chooseFacet("Any author, series, …"));

        // Replaces the edit dialog with a function that changes the Book in place. Returning true
        // saves the change.
        m_view->setEditor([](Library::Book& book) {
            book.title = "Alice Edited";
            book.authors = "Charles Dodgson";
            book.series = "Wonderland";
            book.seriesIndex = 1;
            return true;
        });
        m_view->editRow(0);
        QTest::keyClicks(m_view->searchBox(), "dodgson");
        QCOMPARE(titles(m_view->model()), QStringList{"Alice Edited"});
        // The series column joins the series name and index: "Wonderland" and 1 give "Wonderland
        // #1".
        QCOMPARE(m_view->model()->index(0, LibraryModel::COL_SERIES).data().toString(), QString("Wonderland #1"));
        m_view->searchBox()->clear();

        bool asked = false;
        // Replaces the question asked before a removal. Returning true lets the entry go; `asked`
        // proves the question was reached.
        m_view->setRemoveConfirm([&](const Library::Book& book, bool& keep) {
            asked = true;
            keep = false;
            return book.title == "Alice Edited";
        });
        m_view->removeRow(0);
        QVERIFY(asked);
        QCOMPARE(m_view->model()->rowCount(), 3);
        QVERIFY(!titles(m_view->model()).contains("Alice Edited"));
        QVERIFY(QFile::exists(m_books.filePath("epub2-pg11-alice.epub"))); // the file stays
        // Refused: nothing removed.
        m_view->setRemoveConfirm([](const Library::Book&, bool&) { return false; });
        m_view->removeRow(0);
        QCOMPARE(m_view->model()->rowCount(), 3);
    }

    // Books dragged from the list onto a collection are put on it; a click on
    // the collection shows its books.
    void dragOntoACollection() {
        QListWidget* shelves = m_view->shelves();
        // The shelves list stays hidden while there are no collections and appears with the first
        // one.
        QVERIFY(!shelves->isVisible()); // no collection yet
        m_view->setSort(Library::SORT_TITLE);
        m_view->shelveRow(0, "Favourites", true);
        QVERIFY(shelves->isVisible());
        QCOMPARE(shelves->count(), 1);
        QVERIFY(m_view->model()->flags(m_view->model()->index(1, 0)) & Qt::ItemIsDragEnabled);
        QVERIFY(m_view->table()->dragEnabled());
        // Two rows picked, one of them by two cells.
        const QModelIndexList picked{m_view->model()->index(1, 0), m_view->model()->index(1, 2),
                                     m_view->model()->index(3, 0)};
        std::unique_ptr<QMimeData> data(m_view->model()->mimeData(picked));
        QVERIFY(data);
        QCOMPARE(LibraryModel::booksOf(data.get()).size(), size_t(2));

        // Each drop as a drag of its own brings it: entering, then dropping.
        const auto dropOn = [shelves](const QPoint& at, const QMimeData* carried) {
            QDragEnterEvent enter(at, Qt::CopyAction, carried, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(shelves->viewport(), &enter);
            QDropEvent drop(at, Qt::CopyAction, carried, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(shelves->viewport(), &drop);
            return drop.isAccepted();
        };
        const QPoint onShelf = shelves->visualItemRect(shelves->item(0)).center();
        // Not onto the empty space below the collections, nor what carries no books.
        QVERIFY(!dropOn(QPoint(onShelf.x(), shelves->viewport()->height() - 2), data.get()));
        QMimeData words;
        words.setText("1\n2");
        // Plain text carries no books, so it is refused even on a collection. Favourites still
        // holds only Alice.
        QVERIFY(!dropOn(onShelf, &words));
        QVERIFY(m_view->chooseFacet("Collection: Favourites"));
        QCOMPARE(m_view->model()->rowCount(), 1);
        QVERIFY(m_view->chooseFacet("Any author, series, …"));
        // Rows 1 and 3 (the Régime and Тестовая книга) go onto Favourites. Clicking it then lists
        // three books in title order.
        QVERIFY(dropOn(onShelf, data.get()));

        QTest::mouseClick(shelves->viewport(), Qt::LeftButton, Qt::NoModifier, onShelf);
        QCOMPARE(titles(m_view->model()), (QStringList{"Alice's Adventures in Wonderland", "Le Vrai Régime anti-cancer",
                                                        "Тестовая книга"}));
    }

    void goneFileShowsMissingAndDoesNotOpen() {
        QVERIFY(QFile::remove(m_books.filePath("epub2-pg1661-sherlock-holmes.epub")));
        // After a reload the entry is kept, its title marked "(missing)". openRow on it emits
        // nothing.
        m_view->reload();
        QCOMPARE(m_view->model()->rowCount(), 4);
        QTest::keyClicks(m_view->searchBox(), "sherlock");
        QCOMPARE(titles(m_view->model()), QStringList{"The Adventures of Sherlock Holmes (missing)"});
        QSignalSpy opened(m_view.get(), &LibraryView::openRequested);
        m_view->openRow(0);
        QCOMPARE(opened.count(), 0);
    }

    // An import runs off the window thread; the damaged books are listed.
    void addFolderInTheBackground() {
        QTemporaryDir more;
        for (const char* name : {"epub3-idpf-moby-dick.epub", "broken-made-truncated-pg1661.epub",
                                 "epub2-pg11-alice.epub"})
            QVERIFY(QFile::copy(corpus(name), more.filePath(name)));
        QSignalSpy done(m_view.get(), &LibraryView::importFinished);
        // The import runs off the window thread. importFinished gives the added count, the known
        // count, and one "path<TAB>reason" string per refused file. Alice counts as known by its
        // content even though its path is new.
        QVERIFY(m_view->importFolders({more.path()}));
        QVERIFY(done.wait(60000));
        QCOMPARE(done.at(0).at(0).toInt(), 1); // Moby-Dick
        QCOMPARE(done.at(0).at(1).toInt(), 1); // Alice, known by its content
        const QStringList refused = done.at(0).at(2).toStringList();
        QCOMPARE(refused.size(), 1);
        QVERIFY(refused[0].startsWith(more.filePath("broken-made-truncated-pg1661.epub") + "\t"));
        QVERIFY(refused[0].section('\t', 1).size() > 0);
        // The model refreshes after the signal, so the fifth row is waited for.
        QTRY_COMPARE(m_view->model()->rowCount(), 5);
    }

    // A watched folder's new book comes in while the reader runs, in a folder
    // below it too; a book moved within it keeps its entry.
    void watchedFolderBringsNewBooks() {
        QTemporaryDir watched;
        QVERIFY(QDir(watched.path()).mkpath("shelf/deeper"));
        QSignalSpy done(m_view.get(), &LibraryView::importFinished);
        // Setting a watched folder makes a file copied into it arrive through an import that emits
        // importFinished.
        m_view->setWatchedFolders({watched.path()});
        QCOMPARE(m_view->watchedFolders(), QStringList{watched.path()});
        QVERIFY(QFile::copy(corpus("epub3-idpf-moby-dick.epub"), watched.filePath("moby.epub")));
        QVERIFY(done.wait(60000));
        QTRY_COMPARE(m_view->model()->rowCount(), 5);

        QVERIFY(QFile::copy(corpus("epub3-idpf-wasteland-otf-obf.epub"), watched.filePath("shelf/deeper/waste.epub")));
        // A book two folders below the watched one is found too. This needs the longer timeout.
        QTRY_COMPARE_WITH_TIMEOUT(m_view->model()->rowCount(), 6, 60000);

        // Renamed within the watched folder, Moby-Dick keeps its id. The row found through
        // rowOf(mobyId()) gets the new path, rather than a second entry appearing and the old one
        // showing as missing.
        QVERIFY(QFile::rename(watched.filePath("moby.epub"), watched.filePath("shelf/moby-dick.epub")));
        QTRY_VERIFY_WITH_TIMEOUT(m_view->model()->index(m_view->model()->rowOf(mobyId()), 0)
                                         .data(LibraryModel::PathRole)
                                         .toString() == watched.filePath("shelf/moby-dick.epub"),
                                 60000);
        QCOMPARE(m_view->model()->rowCount(), 6);
        QVERIFY(!titles(m_view->model()).join('\n').contains("(missing)"));
        // Kept in the settings for the next start.
        LibraryView again(m_library.get(), settingsFile());
        QCOMPARE(again.watchedFolders(), QStringList{watched.path()});
        // Watching stops before `watched` is deleted at the end of the scope.
        m_view->setWatchedFolders({});
    }

    // The main window: the home page's "All books" and the tool bar show the
    // view; a book opened there opens in the window.
    void reachedFromTheMainWindow() {
        // The fixture's view and library are released, so the only view and library left are the
        // main window's.
        m_view.reset();
        m_library.reset();
        test::Session s;
        LibraryView* view = s.frame->findChild<LibraryView*>();
        QVERIFY(view);
        QVERIFY(s.homePage().find("cmd://library") != std::string::npos);
        // Both the home page link and the task show the view. Since the link loads no page, the
        // home page stays shown.
        s.view()->on_anchor_click("cmd://library", nullptr);
        s.view()->processTask("open.library");
        QTRY_VERIFY(view->isVisible());
        QVERIFY(s.view()->isHomePageShown()); // no page is loaded for the link
        tf::LibraryImport import(*s.frame->getLibrary());
        QCOMPARE(import.addFolder(QFile::encodeName(m_books.path()).toStdString()).added, 4);
        view->reload();
        QTest::keyClicks(view->searchBox(), "wonderland");
        QCOMPARE(view->model()->rowCount(), 1);
        view->openRow(0);
        QVERIFY(s.waitLoaded(QFile::encodeName(m_books.filePath("epub2-pg11-alice.epub")).toStdString()));
        view->hide();
        // The second tool bar action is Library. The view was hidden first so that triggering it
        // shows the view again.
        QAction* button = s.frame->getToolSet()->actions().value(1);
        QVERIFY(button);
        QCOMPARE(button->text(), QString("Library"));
        button->trigger();
        QTRY_VERIFY(view->isVisible());
    }
};

QTEST_MAIN(TestLibraryView)
#include "tst_libraryview.moc"
