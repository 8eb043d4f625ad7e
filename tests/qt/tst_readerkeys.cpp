// Where the reader's keys land and what each book starts with: the contents
// panel and the search box must not keep the keys or the text of the last
// book; the window's own keys (open, close, quit, copy, help, back and forward).

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <future>

#include "AboutDialog.h"
#include "BackForward.h"
#include "MainFrameTestSupport.h"
#include "PreferencesDialog.h"
#include "SearchBox.h"
#include "WindowCommands.h"
#include "WindowKeys.h"
#include "Settings.h"
#include "utility/URI.h"

using test::Session;
using test::waitFor;

namespace {

const char* const kAlice = "epub2-pg11-alice.epub";
const char* const kHolmes = "epub2-pg1661-sherlock-holmes.epub";

std::string book(const char* name) {
    return QFileInfo(QString::fromStdString(corpus_path(name))).absoluteFilePath().toStdString();
}

// The widget a key typed now goes to.
QWidget* focused(Session& s) {
    if (QWidget* widget = QApplication::focusWidget())
        return widget;
    return s.frame->focusWidget() ? s.frame->focusWidget() : s.frame.get();
}

// A key as the reader types it: to whatever has the focus.
void press(Session& s, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(focused(s), k, modifiers);
}

// Asks for the contents panel on the home page (which has none): it comes
// with the book `path`, which is opened.
bool openWithPanel(Session& s, const std::string& path) {
    if (!s.view()->isHomePageShown() || s.frame->getBarPosition() != 0)
        return false;
    s.frame->onTogglePanel();
    if (!s.frame->getContentsTree()->isHidden() || !s.open(path))
        return false;
    return waitFor([&] { return s.frame->getSplitBar()->sizes().value(0) > 0; }, 5000);
}

// Clicks line `line` of the contents panel with the mouse.
bool clickLine(Session& s, int line) {
    QTreeWidget* tree = s.frame->getContentsTree()->tree();
    QTreeWidgetItem* item = s.frame->getContentsTree()->itemOf(line);
    if (!item)
        return false;
    tree->scrollToItem(item);
    const QRect rect = tree->visualItemRect(item);
    if (!rect.isValid())
        return false;
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    return true;
}

std::string entryOf(const tf::String& address) {
    return tf::URI(address).member().str();
}

} // namespace

class ReaderKeysTest : public QObject {
    Q_OBJECT
private slots:
    void readingKeysGoToThePageBesideThePanel();
    void eachBookStartsWithAnEmptyFilterAndSearchBox();
    void windowKeysOpenCopyCloseAndShowTheKeys();
    void closingAsksOnlyWhileWorkRuns();
    void aboutBoxListsEveryKey();
    void backAndForwardRetraceTheJumps();
    void fullScreenShowsThePageAlone();
    void zoomShowsInTheStatusBarAwayFrom100();
    void statusNamesTheContentsLineAndCountsFilesAsParts();
    void theLastBookOpensAtStartUp();
};

void ReaderKeysTest::readingKeysGoToThePageBesideThePanel() {
    Session s;
    const std::string path = book(kHolmes);
    const test::BookFacts facts = test::readBook("epub", path);
    QVERIFY(facts.toc.size() > 6);
    QVERIFY(openWithPanel(s, path));
    QLineEdit* filter = s.frame->getContentsTree()->filterBox();

    // The first Space after opening the book reads on; it types nothing into the filter.
    press(s, Qt::Key_Space);
    QVERIFY(s.waitSettled());
    QCOMPARE(filter->text(), QString());
    QCOMPARE(focused(s), static_cast<QWidget*>(s.view()));

    // A clicked line opens its chapter and leaves the keys with the page:
    // End goes to that chapter's last screen, Home back to its top.
    const int line = 3;
    const std::string target = entryOf(test::epubAddress(facts.toc[line].first));
    QVERIFY(clickLine(s, line));
    QVERIFY(waitFor([&] { return s.settled() && entryOf(s.view()->current_address()) == target; }));
    QCOMPARE(focused(s), static_cast<QWidget*>(s.view()));
    press(s, Qt::Key_End);
    QVERIFY(s.waitSettled());
    QCOMPARE(entryOf(s.view()->current_address()), target);
    QCOMPARE(s.view()->scrollPosition(), s.view()->pageEndPosition());
    press(s, Qt::Key_Home);
    QVERIFY(s.waitSettled());
    QCOMPARE(entryOf(s.view()->current_address()), target);
    QCOMPARE(s.view()->scrollPosition(), 0);

    // A reader who clicks into the filter types there ...
    QTest::mouseClick(filter, Qt::LeftButton, Qt::NoModifier, filter->rect().center());
    QCOMPARE(focused(s), static_cast<QWidget*>(filter));
    const QString word = s.frame->getContentsTree()->label(5).split(' ', Qt::SkipEmptyParts).value(0);
    QVERIFY(!word.isEmpty());
    QTest::keyClicks(filter, word);
    QCOMPARE(filter->text(), word);
    // ... and a line clicked then gives the keys back to the page.
    const std::string other = entryOf(test::epubAddress(facts.toc[5].first));
    QVERIFY(clickLine(s, 5));
    QVERIFY(waitFor([&] { return s.settled() && entryOf(s.view()->current_address()) == other; }));
    QCOMPARE(focused(s), static_cast<QWidget*>(s.view()));
    press(s, Qt::Key_Space);
    QCOMPARE(filter->text(), word);
}

void ReaderKeysTest::eachBookStartsWithAnEmptyFilterAndSearchBox() {
    Session s;
    QVERIFY(openWithPanel(s, book(kHolmes)));
    tf::ContentsTree* panel = s.frame->getContentsTree();
    panel->setFilter("no line has this");
    s.frame->onSearch();
    QVERIFY(s.frame->getSearchBox()->isVisible());
    QTest::keyClicks(s.frame->getSearchBox(), "Holmes");
    QTest::keyClick(s.frame->getSearchBox(), Qt::Key_Return);

    const std::string second = book(kAlice);
    const test::BookFacts facts = test::readBook("epub", second);
    QVERIFY(!facts.toc.empty());
    QVERIFY(s.open(second));
    QCOMPARE(panel->filterBox()->text(), QString());
    QCOMPARE(panel->count(), static_cast<int>(facts.toc.size()));
    for (int i = 0; i < panel->count(); ++i)
        QVERIFY2(!panel->itemOf(i)->isHidden(), qPrintable(panel->label(i)));
    QCOMPARE(s.frame->getSearchBox()->text(), QString());
    QCOMPARE(s.frame->getSearchBox()->searchPos, 0);
}

namespace {

QStringList labelsOf(QWidget* widget) {
    QStringList texts;
    for (QLabel* label : widget->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

// The marked text of the view (a search match).
QString markedText(tf::HtmlWindow* view) {
    tf::String marked;
    view->selected_text(marked);
    return QString::fromStdWString(marked);
}

} // namespace

void ReaderKeysTest::windowKeysOpenCopyCloseAndShowTheKeys() {
    Session s;
    const std::string alice = book(kAlice);
    int asked = 0;
    s.frame->setFileChooser([&] {
        ++asked;
        return QStringList{QString::fromStdString(alice)};
    });
    // Ctrl+O opens, from the home page.
    press(s, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(asked, 1);
    QVERIFY(s.waitLoaded(alice));
    QTest::keyClick(s.view(), Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(s.view(), Qt::Key_Right, Qt::ControlModifier);
    QVERIFY(s.waitSettled());

    // Ctrl+C copies what is marked on the page.
    s.frame->onSearch();
    QTest::keyClicks(s.frame->getSearchBox(), "Alice");
    QTest::keyClick(s.frame->getSearchBox(), Qt::Key_Return);
    const QString marked = markedText(s.view());
    QVERIFY(marked.contains("Alice", Qt::CaseInsensitive));
    QGuiApplication::clipboard()->setText("not copied");
    QTest::keyClick(s.view(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), marked);

    // F1: the keys, in a dialog of the window that leaves the loads running.
    QTest::keyClick(s.view(), Qt::Key_F1);
    QDialog* keys = nullptr;
    QVERIFY(waitFor([&] {
        keys = s.frame->findChild<QDialog*>("keysDialog");
        return keys && keys->isVisible();
    }));
    const QStringList texts = labelsOf(keys);
    for (int i = 0; i < tf::AboutDialog::kKeyCount; ++i)
        QVERIFY2(texts.contains(tf::AboutDialog::kKeys[i].keys), tf::AboutDialog::kKeys[i].keys);
    keys->close();

    // Ctrl+W closes the book, its place kept.
    QTest::keyClick(s.view(), Qt::Key_W, Qt::ControlModifier);
    QVERIFY(s.view()->isHomePageShown());
    QVERIFY(!s.view()->isBookOpen());
    tf::String saved;
    int position = 0, zoom = 0;
    QVERIFY(s.frame->getLibrary()->fetchReadState(tf::String(alice), saved, position, zoom));

    // Ctrl+Q quits: the window closes, without a question while nothing runs.
    QVERIFY(s.open(alice));
    QTest::keyClick(s.view(), Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!s.frame->isVisible());
    QVERIFY(s.questions.empty());
}

void ReaderKeysTest::closingAsksOnlyWhileWorkRuns() {
    Session s;
    QVERIFY(s.open(book(kAlice)));
    // A job that runs until the test lets it go: the window is at work.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    QVERIFY(s.frame->getWorker().post([released] { released.wait(); }));
    QVERIFY(s.frame->busy());
    s.answer = false;
    QVERIFY(!s.frame->close());
    QVERIFY(s.frame->isVisible());
    QCOMPARE(s.questions.size(), size_t(1));
    QCOMPARE(s.questions[0], QString("Warning|The application is working.\nDo you really want to close it?"));

    release.set_value();
    QVERIFY(waitFor([&] { return !s.frame->busy(); }));
    QVERIFY(s.frame->close());
    QCOMPARE(s.questions.size(), size_t(1));
}

void ReaderKeysTest::aboutBoxListsEveryKey() {
    tf::AboutDialog dialog;
    const QStringList texts = labelsOf(&dialog);
    QVERIFY(texts.contains("Version: v0.8.9"));
    // The keys a reader expects, and those the window has beyond the first six.
    for (const char* key : {"Up/Down", "Left/Right", "Ctrl+Up/Down", "Ctrl+Left/Right", "F11", "Ctrl+T", "Ctrl+O",
                            "Ctrl+W", "Ctrl+Q", "Ctrl+C", "F1", "Alt+Left, Backspace", "Alt+Right", "Ctrl+F",
                            "Ctrl+Shift+F", "F3/Shift+F3", "Home/End", "Space, PageDown", "Shift+Space, PageUp",
                            "Ctrl+0", "Escape"})
        QVERIFY2(texts.contains(key), key);

    // Each line's key does something in the window.
    Session s;
    QVERIFY(s.open(book(kAlice)));
    s.frame->setFileChooser([] { return QStringList(); });
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } handled[] = {{Qt::Key_F1, Qt::NoModifier},       {Qt::Key_Left, Qt::AltModifier},
                   {Qt::Key_Right, Qt::AltModifier},   {Qt::Key_Backspace, Qt::NoModifier},
                   {Qt::Key_O, Qt::ControlModifier},   {Qt::Key_C, Qt::ControlModifier},
                   {Qt::Key_F3, Qt::ShiftModifier},    {Qt::Key_Home, Qt::NoModifier},
                   {Qt::Key_0, Qt::ControlModifier}};
    for (const auto& h : handled) {
        QKeyEvent event(QEvent::KeyPress, h.key, h.modifiers);
        event.ignore();
        s.frame->processKey(event);
        QVERIFY2(event.isAccepted(), qPrintable(QKeySequence(h.key | h.modifiers).toString()));
    }
    for (QDialog* dialog : s.frame->findChildren<QDialog*>())
        dialog->close();

    // Every command a key names has something to run: printable keys and the
    // special ones (arrows, F keys, Escape, ...) with every modifier.
    std::vector<int> keys;
    for (int key = Qt::Key_Space; key <= Qt::Key_AsciiTilde; ++key)
        keys.push_back(key);
    for (int key = Qt::Key_Escape; key <= Qt::Key_F35; ++key)
        keys.push_back(key);
    int named = 0;
    for (int key : keys) {
        for (int mods = 0; mods < 8; ++mods) {
            const Qt::KeyboardModifiers modifiers =
                Qt::KeyboardModifiers::fromInt(((mods & 1) ? Qt::ControlModifier : Qt::NoModifier) |
                                               ((mods & 2) ? Qt::ShiftModifier : Qt::NoModifier) |
                                               ((mods & 4) ? Qt::AltModifier : Qt::NoModifier));
            const QKeyEvent event(QEvent::KeyPress, key, modifiers);
            for (auto stage : {tf::WindowKeys::BeforeReading, tf::WindowKeys::AfterReading}) {
                const int command = tf::WindowKeys::command(event, stage);
                if (command <= 0)
                    continue;
                ++named;
                QVERIFY2(s.frame->getCommands()->has(command),
                         qPrintable(QKeySequence(key | modifiers).toString() + " names command " +
                                    QString::number(command)));
            }
        }
    }
    QVERIFY(named > 20);
}

void ReaderKeysTest::backAndForwardRetraceTheJumps() {
    Session s;
    const std::string path = book(kHolmes);
    const test::BookFacts facts = test::readBook("epub", path);
    QVERIFY(facts.toc.size() > 8);
    QVERIFY(s.open(path));
    tf::HtmlWindow* view = s.view();
    // Back with nowhere to go does nothing.
    const tf::String cover = view->current_address();
    QTest::keyClick(view, Qt::Key_Backspace);
    QVERIFY(s.waitSettled());
    QCOMPARE(view->current_address(), cover);

    // Reading somewhere down a chapter ...
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(view, Qt::Key_Right, Qt::ControlModifier);
    QVERIFY(s.waitSettled());
    const std::string start = entryOf(view->current_address());
    QVERIFY(view->pageEndPosition() > 2 * view->pageSize());
    QTest::keyClick(view, Qt::Key_PageDown);
    QVERIFY(s.waitSettled());
    const int startY = view->scrollPosition();
    QVERIFY(startY > 0);
    auto backAt = [&](const std::string& entry, int y) {
        return waitFor([&] {
            return s.settled() && entryOf(view->current_address()) == entry &&
                   std::abs(view->scrollPosition() - y) < view->pageSize() / 4;
        });
    };

    // Two contents lines in two other files.
    std::vector<size_t> others;
    for (size_t i = 0; i < facts.toc.size() && others.size() < 2; ++i) {
        const std::string entry = entryOf(test::epubAddress(facts.toc[i].first));
        if (entry != start && (others.empty() || entry != entryOf(test::epubAddress(facts.toc[others[0]].first))))
            others.push_back(i);
    }
    QCOMPARE(others.size(), size_t(2));

    // ... a contents line jumps away,
    const std::string line = entryOf(test::epubAddress(facts.toc[others[1]].first));
    s.frame->getContentsTree()->setCurrentLine(static_cast<int>(others[1]));
    QVERIFY(waitFor([&] { return s.settled() && entryOf(view->current_address()) == line; }));
    const int lineY = view->scrollPosition();
    // then a link (a note's "Go to note" takes the same road) to another chapter.
    const std::string linked = entryOf(test::epubAddress(facts.toc[others[0]].first));
    view->queueTask("open.uri", test::epubAddress(facts.toc[others[0]].first));
    view->processTask("open.uri");
    QVERIFY(waitFor([&] { return s.settled() && entryOf(view->current_address()) == linked; }));
    const int linkedY = view->scrollPosition();
    QCOMPARE(s.frame->getBackForward()->history().backCount(), size_t(2));

    // Alt+Left back to the line, Backspace back to where reading was.
    QTest::keyClick(view, Qt::Key_Left, Qt::AltModifier);
    QVERIFY(backAt(line, lineY));
    QTest::keyClick(view, Qt::Key_Backspace);
    QVERIFY2(backAt(start, startY), qPrintable(QString::number(view->scrollPosition())));
    // Alt+Right forward again, then the mouse's own buttons.
    QTest::keyClick(view, Qt::Key_Right, Qt::AltModifier);
    QVERIFY(backAt(line, lineY));
    QTest::mouseClick(view->viewport(), Qt::ForwardButton);
    QVERIFY(backAt(linked, linkedY));
    QTest::mouseClick(view->viewport(), Qt::BackButton);
    QVERIFY(backAt(line, lineY));

    // Another book starts without a history.
    QVERIFY(s.open(book(kAlice)));
    QVERIFY(!s.frame->getBackForward()->history().canGoBack());
    QVERIFY(!s.frame->getBackForward()->history().canGoForward());
}

void ReaderKeysTest::fullScreenShowsThePageAlone() {
    Session s;
    QVERIFY(openWithPanel(s, book(kAlice)));
    QToolBar* tools = s.frame->getToolSet();
    QStatusBar* status = s.frame->statusBar();
    for (Qt::Key leave : {Qt::Key_F11, Qt::Key_Escape}) {
        QTest::keyClick(s.view(), Qt::Key_F11);
        QVERIFY(s.frame->isFullScr());
        QVERIFY(!tools->isVisible());
        QVERIFY(!status->isVisible());
        QVERIFY(waitFor([&] { return s.frame->getSplitBar()->sizes().value(0) == 0; }, 5000));
        // The search box still comes out when asked for, and goes with its bar.
        // Escape from the page or from inside the box.
        for (QWidget* escapeIn : {static_cast<QWidget*>(s.view()), static_cast<QWidget*>(s.frame->getSearchBox())}) {
            QTest::keyClick(s.view(), Qt::Key_F, Qt::ControlModifier);
            QVERIFY(s.frame->getSearchBox()->isVisible());
            QTest::keyClick(escapeIn, Qt::Key_Escape);
            QVERIFY(!s.frame->getSearchBox()->isVisible());
            QVERIFY(!status->isVisible());
            QVERIFY(s.frame->isFullScr());
        }

        QTest::keyClick(s.view(), leave);
        QVERIFY(!s.frame->isFullScr());
        QVERIFY(tools->isVisible());
        QVERIFY(status->isVisible());
        QVERIFY(waitFor([&] { return s.frame->getSplitBar()->sizes().value(0) > 0; }, 5000));
    }
}

void ReaderKeysTest::zoomShowsInTheStatusBarAwayFrom100() {
    Session s;
    const std::string path = book(kAlice);
    QVERIFY(s.open(path));
    QTest::keyClick(s.view(), Qt::Key_Right, Qt::ControlModifier);
    QVERIFY(s.waitSettled());
    QLabel* zoom = s.frame->findChild<QLabel*>("zoomLabel");
    QVERIFY(zoom);
    QVERIFY(!zoom->isVisible());
    QTest::keyClick(s.view(), Qt::Key_Up, Qt::ControlModifier);
    QVERIFY(s.waitSettled());
    QVERIFY(zoom->isVisible());
    QCOMPARE(zoom->text(), QString("Zoom 110 %"));
    QTest::keyClick(s.view(), Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(s.view(), Qt::Key_Down, Qt::ControlModifier);
    QVERIFY(s.waitSettled());
    QCOMPARE(zoom->text(), QString("Zoom 90 %"));
    QTest::keyClick(s.view(), Qt::Key_0, Qt::ControlModifier);
    QVERIFY(s.waitSettled());
    QVERIFY(!zoom->isVisible());

    // A zoom restored with the book shows too; the home page has none.
    QTest::keyClick(s.view(), Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(s.view(), Qt::Key_Up, Qt::ControlModifier);
    QVERIFY(s.waitSettled());
    s.frame->onFileClose();
    QVERIFY(!zoom->isVisible());
    QVERIFY(s.open(path));
    QVERIFY2(waitFor([&] { return s.settled() && zoom->isVisible(); }),
             qPrintable(QString("font %1").arg(s.view()->get_default_font_size())));
    QCOMPARE(zoom->text(), QString("Zoom 120 %"));
}

void ReaderKeysTest::statusNamesTheContentsLineAndCountsFilesAsParts() {
    Session s;
    const std::string path = book(kHolmes);
    const test::BookFacts facts = test::readBook("epub", path);
    QVERIFY(s.open(path));
    tf::ReadingTracker* tracker = s.frame->getTracker();
    tf::ContentsTree* panel = s.frame->getContentsTree();
    for (int line : {4, 7}) {
        panel->setCurrentLine(line);
        const std::string entry = entryOf(test::epubAddress(facts.toc[static_cast<size_t>(line)].first));
        // The line read is the one marked in the panel; the part is the file's place in the reading order.
        QString expected;
        QVERIFY2(waitFor([&] {
                     if (!s.settled() || entryOf(s.view()->current_address()) != entry)
                         return false;
                     const int marked = panel->readingSection() >= 0 ? panel->readingSection()
                                                                     : panel->readingChapter();
                     expected = QString::fromUtf8("%1 \u2014 part %2 of %3")
                                    .arg(panel->label(marked).simplified())
                                    .arg(tracker->currentEntry() + 1)
                                    .arg(facts.spine.size());
                     return marked >= 0 && tracker->progressText().startsWith(expected);
                 }),
                 qPrintable(tracker->progressText() + " / " + expected));
        QVERIFY(!panel->label(line).isEmpty());
    }
}

void ReaderKeysTest::theLastBookOpensAtStartUp() {
    Session s;
    const std::string path = book(kAlice);
    // Nothing read yet: nothing to open.
    QVERIFY(!s.frame->openLastBook());
    QVERIFY(s.open(path));
    QTest::keyClick(s.view(), Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(s.view(), Qt::Key_Right, Qt::ControlModifier);
    QVERIFY(s.waitSettled());
    s.view()->setScrollPosition(250);
    QVERIFY(s.waitSettled());
    const tf::String chapter = s.view()->current_address();
    // The place is the text at the top of the view (its line may start a little above 250).
    const long offset = s.frame->getTracker()->anchorNow().offset;
    QVERIFY(offset > 0);

    auto restart = [&] {
        QVERIFY(s.frame->close());
        s.frame.reset();
        s.frame = std::make_unique<tf::MainFrame>();
        s.frame->setQuestionHandler([](const QString&, const QString&) { return true; });
        s.frame->show();
        QVERIFY(waitFor([&] { return s.frame->isActivated() && s.view()->isHomePageShown(); }));
    };
    restart();
    QVERIFY(s.frame->openLastBook());
    QVERIFY2(waitFor([&] {
                 return s.settled() && s.view()->current_address() == chapter &&
                        s.frame->getTracker()->anchorNow().offset == offset;
             }),
             qPrintable(QString("%1 at %2").arg(QString::fromStdWString(s.view()->current_address())).arg(
                 s.view()->scrollPosition())));

    // Turned off in Preferences, the start shows the home page.
    bool unticked = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<tf::PreferencesDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        unticked = dialog->lastBookBox()->isChecked();
        dialog->lastBookBox()->setChecked(false);
        dialog->accept();
    });
    s.frame->onPreferences();
    QVERIFY(unticked);
    QVERIFY(!s.frame->getSettings()->openLastBook());
    restart();
    QVERIFY(!s.frame->openLastBook());
    QVERIFY(s.view()->isHomePageShown());
    s.frame->getSettings()->setOpenLastBook(true);
    QVERIFY(s.frame->openLastBook());
    QVERIFY(s.waitLoaded(path));

    // A book closed on purpose is not opened again at the next start.
    s.frame->onFileClose();
    restart();
    QVERIFY(!s.frame->openLastBook());
    QVERIFY(s.view()->isHomePageShown());

    // One that can no longer be opened is tried once, not at every start.
    const std::string broken = s.dir.write("spoilt.epub", "not a zip archive");
    s.frame->getSettings()->setLastBook(QString::fromStdString(broken));
    QVERIFY(s.frame->openLastBook());
    QVERIFY(waitFor([&] { return !s.frame->busy() && s.frame->getSettings()->lastBook().isEmpty(); }));
    QVERIFY(!s.frame->openLastBook());
    for (QWidget* box : s.frame->findChildren<QWidget*>("openFailedBox"))
        box->close();
}

QTEST_MAIN(ReaderKeysTest)
#include "tst_readerkeys.moc"
