/*
 * Builds and runs the reader's main window: a splitter holding the contents tree and the HTML page
 * view, the tool bar from WindowCommands, and a status area. The constructor creates the helper
 * objects in dependency order (tracker and settings before OpenBook, which the library control,
 * reading flow and style control then use) and wires their signals. Book loads go through
 * OpenBook. Its opened, closing, cleared and failure signals drive the panel, the window title,
 * the status text and the per-book reset of search, marks and history. Keys pass through
 * processKey in a fixed order of command stages, and the window's geometry and panel are saved on
 * close and on destruction.
 */
#include "MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <iostream>

#include "AboutDialog.h"
#include "BackForward.h"
#include "BookJumps.h"
#include "ContentsSplit.h"
#include "ContentsTree.h"
#include "HtmlWindow.h"
#include "LibraryControl.h"
#include "NotePopup.h"
#include "OpenFailureBox.h"
#include "ReadingFlow.h"
#include "ReadingStyleControl.h"
#include "ReadingTracker.h"
#include "RecentBooksMenu.h"
#include "SearchBox.h"
#include "StatusArea.h"
#include "SearchControl.h"
#include "Settings.h"
#include "WindowCommands.h"
#include "WindowKeys.h"
#include "MarksController.h"
#include "src/DataHelper.h"
#include "utility/log.h"

// The resources live in a static library: pull them in explicitly.
static void initOrinelResources() {
    // The ":/icons/…" paths used by createActions() resolve only after this has run.
    Q_INIT_RESOURCE(orinel);
}

namespace tf {

const char* const MainFrame::kTitle = "Orinel Reader";
const char* const MainFrame::kReady = "Orinel Reader - Ready";
// Appended to the status text after the title of a book that the loader flagged as damaged.
const char* const MainFrame::kDamaged = " (damaged file: shown as far as readable)";
const char* const MainFrame::kOpenFilter =
    "Ebook files (*.epub *.fb2 *.fb2.zip *.html *.htm *.xhtml *.svg);;All (*)";

// ---- construction -----------------------------------------------------------

MainFrame::MainFrame(QWidget* parent) : QMainWindow(parent) {
    // Must run before createActions(), which loads the icon resources.
    initOrinelResources();
    setObjectName("mainFrame");
    setWindowTitle(kTitle);
    setAcceptDrops(true);

    commands = new WindowCommands(this);
    // The tool bar; later actions such as Library and Bookmark are inserted into it relative to
    // existing commands.
    toolSet = commands->bar();

    statusArea = new StatusArea(statusBar(), this);
    searchBox = statusArea->searchBox();

    splitBar = new QSplitter(Qt::Horizontal, this);
    splitBar->setObjectName("splitBar");
    splitBar->setChildrenCollapsible(true);
    contentsTree = new ContentsTree(splitBar);
    view = new HtmlWindow(splitBar);
    view->setObjectName("view");
    view->set_frame(this);
    view->setContentProvider([this](const URI* address) { return getContent(address); });
    splitBar->addWidget(contentsTree);
    splitBar->addWidget(view);
    splitBar->setStretchFactor(0, 0);
    splitBar->setStretchFactor(1, 1);
    setCentralWidget(splitBar);
    // The splitter controller; restoreSettings() and full screen rely on it existing before they
    // run.
    split = new ContentsSplit(splitBar);

    createActions();
    // The Open button's drop-down: the library's last books.
    auto* recent = new RecentBooksMenu(
        [this]() -> std::vector<std::pair<std::string, std::string>> {
            // Reads `book`, which is assigned further down; the menu's provider must not be called
            // before that assignment.
            if (!book->library())
                return {};
            return book->library()->recentBooks(RecentBooksMenu::kCount);
        },
        this);
    connect(recent, &RecentBooksMenu::bookChosen, this, &MainFrame::openBook);
    // Only a tool button gets the drop-down; the MenuButtonPopup mode keeps a plain click as Open.
    if (auto* open = qobject_cast<QToolButton*>(toolSet->widgetForAction(action(CMD_FILE_OPEN)))) {
        open->setMenu(recent);
        open->setPopupMode(QToolButton::MenuButtonPopup);
    }

    tracker = new ReadingTracker(view, this);
    // Settings and the tracker are created before OpenBook, which takes both.
    settings = std::make_unique<Settings>();
    book = new OpenBook(view, tracker, settings.get(), this);
    // The library view: the tool bar's Library (after Open) and the home page's "All books".
    auto* libraryControl = new LibraryControl(book, view, settings.get(), this);
    toolSet->insertAction(action(CMD_FILE_CLOSE), libraryControl->action());
    connect(libraryControl, &LibraryControl::openRequested, this, [this](const QString& path) {
        openBook(path);
        raise();
        activateWindow();
    });
    flow = new ReadingFlow(view, book, this);
    styleControl = new ReadingStyleControl(this, view, book, statusArea, commands, settings.get());
    // After each load the view gets the next chapter built below the page.
    book->setAfterLoad([this] { flow->buildFollowing(); });
    connect(book, &OpenBook::loadsDropped, flow, &ReadingFlow::forgetWindowJob);
    connect(book, &OpenBook::activated, this, [this] { onSetStatus(String(kReady)); });
    connect(book, &OpenBook::bookAsked, this, [this] { showPanelForBook(true); });
    connect(book, &OpenBook::opened, this, &MainFrame::bookOpened);
    // Per-book state in the tracker, search, marks and history is cleared before the book goes
    // away.
    connect(book, &OpenBook::closing, this, [this] {
        tracker->bookClosed();
        search->bookClosed();
        marks->bookClosed();
        backForward->clear();
    });
    connect(book, &OpenBook::cleared, this, &MainFrame::bookCleared);
    connect(book, &OpenBook::homePageShown, this, [this] {
        // The home page has no contents: the panel waits for the next book.
        showPanelForBook(false);
        statusArea->showZoom(0);
    });
    connect(book, &OpenBook::openFailed, this, &MainFrame::openFailed);
    statusBar()->addPermanentWidget(tracker->progressLabel());
    // A zoom shows once its page is laid out (a restored one arrives from the loader).
    connect(tracker, &ReadingTracker::layoutChanged, styleControl, &ReadingStyleControl::showZoom);
    search = new SearchControl(this, view, searchBox, tracker);
    connect(search, &SearchControl::message, statusArea, &StatusArea::showMessage);
    connect(search, &SearchControl::messageDone, this, &MainFrame::restoreStatus);
    connect(search, &SearchControl::barWanted, this, [this](bool shown) {
        if (fullScreen)
            statusBar()->setVisible(shown);
    });
    backForward = new BackForward(
        view, tracker,
        [this](const std::string& address, long offset, int y) {
            PageLoads::Request request;
            request.address = String(address);
            request.placeOffset = offset;
            // Negative y positions are clamped to the top of the page.
            request.placeY = std::max(0, y);
            book->load(request);
        },
        this);
    // A search result or a mark opened: Back comes to the place left.
    const auto leaveFor = [this](const String& address) {
        // Records the current place first, so Back returns to it after the jump.
        backForward->leave();
        loadURI(address);
    };
    connect(search, &SearchControl::openRequested, this, leaveFor);
    marks = new MarksController(this, view, tracker);
    toolSet->insertAction(action(CMD_SEARCH), marks->bookmarkAction());
    connect(styleControl, &ReadingStyleControl::themeChanged, marks, &MarksController::setToolTheme);
    connect(marks, &MarksController::openRequested, this, leaveFor);
    connect(view, &HtmlWindow::linkFollowed, backForward, &BackForward::leave);

    connect(split, &ContentsSplit::settled, this, &MainFrame::onResizePanel);

    jumps = new BookJumps(book, contentsTree, view, this);
    connect(jumps, &BookJumps::jumpRequested, this, [this](const String& address) {
        backForward->leave();
        // The jump starts at the top of the target, not at the old scroll offset.
        view->setScrollPosition(0);
        loadURI(address);
    });
    connect(jumps, &BookJumps::message, this, [this](const QString& text) { onSetStatus(String(text.toStdWString())); });
    connect(contentsTree, &ContentsTree::readingLineChanged, tracker,
            [this](int line) { tracker->setLineTitle(contentsTree->label(line)); });
    contentsTree->watch(view);
    notePopup = new NotePopup(view);
    view->setLinkFilter([this](const std::string& href, const litehtml::element::ptr& el) {
        // Lets the note popup claim a link (for example a footnote) before the view follows it.
        return notePopup->offer(href, el);
    });
    // "Go to note" and links inside a note go where a plain link would.
    connect(notePopup, &NotePopup::goTo, this, [this](const String& address) {
        // Queued and then processed at once, so it follows the same "open.uri" path a clicked link
        // takes.
        view->queueTask("open.uri", address);
        view->processTask("open.uri");
    });

    connect(view, &HtmlWindow::loadRequested, this, [this](const String& address) { loadURI(address); });
    connect(view, &HtmlWindow::relayoutRequested, styleControl, &ReadingStyleControl::relayout);
    // The view asks this during its work to learn whether a newer load is waiting.
    view->setLoadSuperseded([this] { return book->loadWaiting(); });
    connect(view, &HtmlWindow::bookLoaded, this, &MainFrame::onFileLoad);
    connect(view, &HtmlWindow::progressChanged, statusArea, &StatusArea::setProgress);
    connect(view, &HtmlWindow::removeFileRequested, this, &MainFrame::onDeleteEntry);
    connect(view, &HtmlWindow::removeAllRequested, this, &MainFrame::onDeleteAll);
    // One layout for the whole turn of the wheel.
    connect(view, &HtmlWindow::zoomRequested, styleControl, &ReadingStyleControl::zoomBy);

    resize(800, 650);
    if (QScreen* screen = this->screen()) {
        QRect area = screen->availableGeometry();
        // Centres the window in the screen's free area: the area's centre minus half the window
        // size.
        move(area.center() - rect().center());
    }
    setBarPosition(0);
    restoreSettings();
    // The reading keys go to the page from the start, not to the first field of the panel.
    view->setFocus(Qt::OtherFocusReason);
}

MainFrame::~MainFrame() {
    // Settings are saved first, then the book's loads are stopped.
    saveSettings();
    book->stop();
    // They follow the view: gone before it (and after the loads that use them).
    delete search;
    delete tracker;
}

void MainFrame::createActions() {
    using Handler = void (MainFrame::*)();
    // Each entry gives a command id, its label and icon names, and the member called by its
    // button.
    const struct {
        int id;
        WindowCommands::Button button;
        Handler handler;
    } buttons[] = {
        {CMD_FILE_OPEN, {"Open", "document-open", ":/icons/open.svg"}, &MainFrame::onFileOpen},
        {CMD_FILE_CLOSE, {"Close", "window-close", ":/icons/close.svg"}, &MainFrame::onFileClose},
        {CMD_TOGGLE_PANEL, {"Table of Contents", "", ":/icons/panel.svg"}, &MainFrame::onTogglePanel},
        {CMD_CHAPTER_PREV, {"Previous chapter", "go-previous", ":/icons/chapter-prev.svg"}, &MainFrame::onChapterPrev},
        {CMD_CHAPTER_NEXT, {"Next chapter", "go-next", ":/icons/chapter-next.svg"}, &MainFrame::onChapterNext},
        {CMD_GO_START, {"Start of the chapter", "go-top", ":/icons/go-start.svg"}, &MainFrame::onGoStart},
        {CMD_GO_END, {"End of the chapter", "go-bottom", ":/icons/go-end.svg"}, &MainFrame::onGoEnd},
        {CMD_SEARCH, {"Search", "edit-find", ":/icons/search.svg"}, &MainFrame::onSearch},
        {CMD_ZOOM_IN, {"Zoom in", "zoom-in", ":/icons/zoom-in.svg"}, &MainFrame::onZoomIn},
        {CMD_ZOOM_OUT, {"Zoom out", "zoom-out", ":/icons/zoom-out.svg"}, &MainFrame::onZoomOut},
        {CMD_ZOOM_FULL, {"Full screen", "view-fullscreen", ":/icons/fullscreen.svg"}, &MainFrame::onZoomFull},
        {CMD_PREFERENCES, {"Preferences", "preferences-system", ":/icons/preferences.svg"}, &MainFrame::onPreferences},
        {CMD_APP_ABOUT, {"About", "help-about", ":/icons/about.svg"}, &MainFrame::onAppAbout},
    };
    for (const auto& b : buttons)
        commands->addButton(b.id, b.button, [this, handler = b.handler] { (this->*handler)(); });
    // The commands of keys alone.
    const std::pair<int, Handler> others[] = {
        {CMD_FILE_EXIT, &MainFrame::onFileExit},     {CMD_ZOOM_RESET, &MainFrame::onZoomReset},
        {CMD_BOOK_SEARCH, &MainFrame::onBookSearch}, {CMD_GO_TO_PAGE, &MainFrame::onGoToPage},
        {CMD_SHOW_KEYS, &MainFrame::showKeys},
    };
    for (const auto& [id, handler] : others)
        commands->add(id, [this, handler = handler] { (this->*handler)(); });
    commands->add(CMD_COPY, [this] {
        String text;
        // The selection is copied and then cleared in the view.
        view->selected_text(text);
        view->clearTextRange();
        QGuiApplication::clipboard()->setText(QString::fromStdWString(text));
    });
    commands->add(CMD_QUIT, [this] { close(); });
    commands->add(CMD_BACK, [this] { backForward->back(); });
    commands->add(CMD_FORWARD, [this] { backForward->forward(); });
    commands->add(CMD_SEARCH_NEXT, [this] { search->step(1); });
    commands->add(CMD_SEARCH_PREV, [this] { search->step(-1); });
    commands->add(CMD_ESCAPE, [this] {
        // Escape first closes the search box; failing that it leaves full screen; otherwise it
        // returns focus to the page.
        if (search->closeBox())
            return;
        if (fullScreen)
            setFullScrOff();
        else
            view->setFocus(Qt::OtherFocusReason);
    });
}

// ---- status, questions --------------------------------------------------------

bool MainFrame::ask(const QString& title, const QString& text) {
    // A set questionHandler answers instead of the dialog.
    if (questionHandler)
        return questionHandler(title, text);
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No, this);
    // "No" is the default, so Enter does not confirm a warning.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// ---- keys ---------------------------------------------------------------------

void MainFrame::keyPressEvent(QKeyEvent* event) {
    // processKey() accepts by default and ignores only keys nobody took; only those reach the base
    // class.
    processKey(*event);
    if (!event->isAccepted())
        QMainWindow::keyPressEvent(event);
}

void MainFrame::processKey(QKeyEvent& event) {
    event.accept();
    // Three stages in order: commands that come before the reading keys, the reading flow's own
    // keys, then the remaining commands. kTaken means a key that is consumed without running a
    // command.
    if (onCommand(WindowKeys::command(event, WindowKeys::BeforeReading)))
        return;
    if (flow->readingKey(event))
        return;
    const int command = WindowKeys::command(event, WindowKeys::AfterReading);
    if (command == WindowKeys::kTaken || onCommand(command))
        return;
    event.ignore();
}

// ---- full screen ------------------------------------------------------------------

void MainFrame::setFullScrOn() {
    // Calling it twice is harmless; the saved bounds are kept from the first call.
    if (fullScreen)
        return;
    // Geometry and state are saved before the switch so setFullScrOff() can return to them.
    savedBounds = geometry();
    savedState = windowState();
    // The page alone: the bars and the panel come back with the window.
    split->enterFullScreen();
    toolSet->setVisible(false);
    statusBar()->setVisible(false);
    showFullScreen();
    fullScreen = true;
}

void MainFrame::setFullScrOff() {
    if (!fullScreen)
        return;
    // The full-screen flag is removed from the saved state in case it was set.
    setWindowState(savedState & ~Qt::WindowFullScreen);
    // The old bounds are applied only to a normal window; for a saved maximized or minimized
    // state, the state alone is restored.
    if (!(savedState & (Qt::WindowMaximized | Qt::WindowMinimized)))
        setGeometry(savedBounds);
    fullScreen = false;
    toolSet->setVisible(true);
    statusBar()->setVisible(true);
    split->leaveFullScreen();
}

// ---- view commands -------------------------------------------------------------------

void MainFrame::onZoomFull() {
    if (fullScreen)
        setFullScrOff();
    else
        setFullScrOn();
    // The view lays the page out again at its new width when it is resized.
}

void MainFrame::onResizePanel() {
    // Clears the splitter's settled mark, then lays the page out at the view's current width.
    split->dropSettled();
    view->render(view->client_width());
    // The next chapter below the page is built again at the new width.
    flow->rebuildFollowing();
}

void MainFrame::onFileExit() {
    if (!ask("Warning", "The application is working.\nDo you really want to close it?"))
        return;
    // The open book keeps its place, as when the window is closed.
    waitForLoads();
    // Waits for running loads first, so the saved position belongs to the finished page.
    book->saveReadingState();
    QCoreApplication::exit(0);
}

// ---- window events ------------------------------------------------------------------

void MainFrame::changeEvent(QEvent* event) {
    // Runs onActivate only when the window has just become active, not when it loses activation.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        onActivate();
    QMainWindow::changeEvent(event);
}

void MainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Without a window manager a window may never become active.
    QTimer::singleShot(0, this, &MainFrame::onActivate);
    // The panel's width in pixels needs the window's final width.
    if (split->pending())
        QTimer::singleShot(0, this, [this] {
            if (split->showPending())
                onResizePanel();
        });
}

void MainFrame::closeEvent(QCloseEvent* event) {
    // The place is saved as the reader goes: only work still running is worth a question.
    if (busy() && !ask("Warning", "The application is working.\nDo you really want to close it?")) {
        event->ignore();
        return;
    }
    // The reading state is saved only when a book is open, after its loads finish.
    if (view->isBookOpen()) {
        waitForLoads();
        book->saveReadingState();
    }
    saveSettings();
    event->accept();
}

// ---- reading style and settings --------------------------------------------------------

void MainFrame::restoreSettings() {
    const QByteArray geometry = settings->windowGeometry();
    // An empty stored geometry is skipped; a stored one that cannot be restored is logged and the
    // default size stays.
    if (!geometry.isEmpty() && !restoreGeometry(geometry))
        TF_LOG(LOG_WARN, "the remembered window geometry was not usable");
    const QByteArray state = settings->windowState();
    if (!state.isEmpty())
        restoreState(state);
    split->restore(settings->panelWidth(), settings->panelShown());
    styleControl->restore();
}

void MainFrame::saveSettings() {
    // Guards against a missing settings object, since the destructor also calls this.
    if (!settings)
        return;
    // Full screen is not a place to come back to: the window as it was before stays remembered.
    if (!fullScreen)
        settings->setWindow(saveGeometry(), saveState());
    settings->setPanel(split->rememberShown(), split->rememberWidth());
}

void MainFrame::dragEnterEvent(QDragEnterEvent* event) {
    // Accepts the drag only when the data names a book that droppedBook() recognises.
    if (!OpenBook::droppedBook(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainFrame::dropEvent(QDropEvent* event) {
    const QString path = OpenBook::droppedBook(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    openBook(path);
}

// ---- the open book ----------------------------------------------------------------------

void MainFrame::onFileOpen() {
    std::cout << "onFileOpen" << std::endl;
    const QStringList files =
        fileChooser ? fileChooser() : QFileDialog::getOpenFileNames(this, "Open file", QString(), kOpenFilter);
    if (!files.isEmpty())
        openBook(files.first());
}

void MainFrame::openFromOutside(const QString& path) {
    book->openFromOutside(path);
    // Clears minimized and requests activation, so a book opened from outside brings the window
    // forward.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void MainFrame::onDeleteEntry(const std::string& path) {
    book->removeEntry(path);
    // Marks of the removed book are handled next; any question they raise goes through ask().
    marks->bookRemoved(book->library(), path, [this](const QString& text) { return ask("Marks", text); });
}

void MainFrame::bookOpened() {
    const BookWidget::Contents& contents = book->contents();
    // The tree gets the contents, their depths and the spine before the lists are set.
    contentsTree->setBook(contents.toc, contents.depths, contents.spine);
    // A new book's first keys go to its page (and it starts with an empty search box, below).
    if (contentsTree->hasFocusInside())
        view->setFocus(Qt::OtherFocusReason);
    contentsTree->setLists(contents.lists);

    tracker->bookOpened();
    search->bookOpened();
    marks->bookOpened(book->library(), book->bookPath().str());
    backForward->clear();
    styleControl->showZoom();
    const std::string& title = contents.title;
    // The title is UTF-8; it is widened for the status text and gets the damage note when flagged.
    String status = String::utf2wide(title.data(), static_cast<int>(title.size()));
    if (contents.damaged)
        status += String(kDamaged);
    onSetStatus(status);
    // Whitespace in the title is simplified, then " — " and the reader's name are appended.
    setWindowTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())).simplified() +
                   QString::fromUtf8(" — ") + kTitle);
    showPanelForBook(true);
}

void MainFrame::bookCleared() {
    clearPanel();
    setWindowTitle(kTitle);
    onSetStatus(String(kReady));
}

void MainFrame::openFailed(const QString& status, const QString& box, bool noBook) {
    // With no book open the status and title return to the bare state. With a book open, a passing
    // message is shown, and restoreStatus() brings the book's title back when the box closes.
    if (noBook) {
        onSetStatus(String(status.toStdWString()));
        setWindowTitle(kTitle);
    } else {
        // The open book's title comes back once the box is closed.
        statusArea->showMessage(status);
    }
    OpenFailureBox::show(this, box, [this] { restoreStatus(); });
}

void MainFrame::onDeleteAll() {
    // Nothing is removed unless the reader answers Yes.
    if (ask("Warning", "Do you really want to remove all books?"))
        book->removeAll();
}

void MainFrame::clearPanel() {
    contentsTree->clear();
}

// ---- search -------------------------------------------------------------------------

} // namespace tf
