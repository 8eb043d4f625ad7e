#include "MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "AboutDialog.h"
#include "BackForward.h"
#include "BookJumps.h"
#include "ContentsSplit.h"
#include "ContentsTree.h"
#include "HtmlWindow.h"
#include "LibraryControl.h"
#include "NotePopup.h"
#include "PreferencesDialog.h"
#include "ReadingFlow.h"
#include "ReadingTracker.h"
#include "RecentBooksMenu.h"
#include "SearchBox.h"
#include "StatusArea.h"
#include "SearchControl.h"
#include "Settings.h"
#include "ThemePalette.h"
#include "MarksController.h"
#include "src/DataHelper.h"
#include "utility/log.h"

// The resources live in a static library: pull them in explicitly.
static void initOrinelResources() {
    Q_INIT_RESOURCE(orinel);
}

namespace tf {

const char* const MainFrame::kTitle = "Orinel Reader";
const char* const MainFrame::kReady = "Orinel Reader - Ready";
const char* const MainFrame::kDamaged = " (damaged file: shown as far as readable)";
const char* const MainFrame::kOpenFilter =
    "Ebook files (*.epub *.fb2 *.fb2.zip *.html *.htm *.xhtml *.svg);;All (*)";

namespace {

struct CommandInfo {
    int id;
    void (MainFrame::*handler)();
    const char* text;
    const char* themeIcon; // freedesktop icon name, "" for our own picture only
    const char* icon;      // our own picture
};

// The tool bar, in the order of its buttons.
const CommandInfo kToolCommands[] = {
    {MainFrame::CMD_FILE_OPEN, &MainFrame::onFileOpen, "Open", "document-open", ":/icons/open.svg"},
    {MainFrame::CMD_FILE_CLOSE, &MainFrame::onFileClose, "Close", "window-close", ":/icons/close.svg"},
    {MainFrame::CMD_TOGGLE_PANEL, &MainFrame::onTogglePanel, "Table of Contents", "", ":/icons/panel.svg"},
    {MainFrame::CMD_CHAPTER_PREV, &MainFrame::onChapterPrev, "Previous chapter", "go-previous",
     ":/icons/chapter-prev.svg"},
    {MainFrame::CMD_CHAPTER_NEXT, &MainFrame::onChapterNext, "Next chapter", "go-next", ":/icons/chapter-next.svg"},
    {MainFrame::CMD_GO_START, &MainFrame::onGoStart, "Start of the chapter", "go-top", ":/icons/go-start.svg"},
    {MainFrame::CMD_GO_END, &MainFrame::onGoEnd, "End of the chapter", "go-bottom", ":/icons/go-end.svg"},
    {MainFrame::CMD_SEARCH, &MainFrame::onSearch, "Search", "edit-find", ":/icons/search.svg"},
    {MainFrame::CMD_ZOOM_IN, &MainFrame::onZoomIn, "Zoom in", "zoom-in", ":/icons/zoom-in.svg"},
    {MainFrame::CMD_ZOOM_OUT, &MainFrame::onZoomOut, "Zoom out", "zoom-out", ":/icons/zoom-out.svg"},
    {MainFrame::CMD_ZOOM_FULL, &MainFrame::onZoomFull, "Full screen", "view-fullscreen", ":/icons/fullscreen.svg"},
    {MainFrame::CMD_PREFERENCES, &MainFrame::onPreferences, "Preferences", "preferences-system",
     ":/icons/preferences.svg"},
    {MainFrame::CMD_APP_ABOUT, &MainFrame::onAppAbout, "About", "help-about", ":/icons/about.svg"},
};

QIcon commandIcon(const CommandInfo& command) {
    QIcon own(command.icon);
    if (command.themeIcon[0] && QIcon::hasThemeIcon(command.themeIcon))
        return QIcon::fromTheme(command.themeIcon, own);
    return own;
}

// The tool bar's pictures for a theme (Dark draws ours in its own colours).
void themeToolIcons(const std::map<int, QAction*>& actions, ThemeStyle::Theme theme) {
    for (const CommandInfo& command : kToolCommands) {
        auto it = actions.find(command.id);
        if (it == actions.end())
            continue;
        const QIcon themed = ThemePalette::toolIcon(command.icon, theme);
        it->second->setIcon(themed.isNull() ? commandIcon(command) : themed);
    }
}

} // namespace

// ---- construction -----------------------------------------------------------

MainFrame::MainFrame(QWidget* parent) : QMainWindow(parent) {
    initOrinelResources();
    setObjectName("mainFrame");
    setWindowTitle(kTitle);
    setAcceptDrops(true);

    toolSet = new QToolBar("Tools", this);
    toolSet->setObjectName("toolSet");
    toolSet->setMovable(false);
    toolSet->setFloatable(false);
    toolSet->setIconSize(QSize(32, 32));
    toolSet->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolSet->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, toolSet);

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
    split = new ContentsSplit(splitBar);

    createActions();
    // The Open button's drop-down: the library's last books.
    auto* recent = new RecentBooksMenu(
        [this]() -> std::vector<std::pair<std::string, std::string>> {
            if (!book->library())
                return {};
            return book->library()->recentBooks(RecentBooksMenu::kCount);
        },
        this);
    connect(recent, &RecentBooksMenu::bookChosen, this, &MainFrame::openBook);
    if (auto* open = qobject_cast<QToolButton*>(toolSet->widgetForAction(action(CMD_FILE_OPEN)))) {
        open->setMenu(recent);
        open->setPopupMode(QToolButton::MenuButtonPopup);
    }

    tracker = new ReadingTracker(view, this);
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
    book->setAfterLoad([this] { flow->buildFollowing(); });
    connect(book, &OpenBook::loadsDropped, flow, &ReadingFlow::forgetWindowJob);
    connect(book, &OpenBook::activated, this, [this] { onSetStatus(String(kReady)); });
    connect(book, &OpenBook::bookAsked, this, [this] { showPanelForBook(true); });
    connect(book, &OpenBook::opened, this, &MainFrame::bookOpened);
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
    connect(tracker, &ReadingTracker::layoutChanged, this, &MainFrame::showZoom);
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
            request.placeY = std::max(0, y);
            book->load(request);
        },
        this);
    connect(search, &SearchControl::openRequested, this, [this](const String& address) {
        backForward->leave();
        loadURI(address);
    });
    marks = new MarksController(this, view, tracker);
    toolSet->insertAction(action(CMD_SEARCH), marks->bookmarkAction());
    connect(marks, &MarksController::openRequested, this, [this](const String& address) {
        backForward->leave();
        loadURI(address);
    });
    connect(view, &HtmlWindow::linkFollowed, backForward, &BackForward::leave);

    // Moving the bar re-lays out the page; a drag sends many moves, one layout follows.
    relayoutTimer = new QTimer(this);
    relayoutTimer->setSingleShot(true);
    relayoutTimer->setInterval(40);
    connect(relayoutTimer, &QTimer::timeout, this, &MainFrame::onResizePanel);
    connect(splitBar, &QSplitter::splitterMoved, relayoutTimer, qOverload<>(&QTimer::start));

    jumps = new BookJumps(book, contentsTree, view, this);
    connect(jumps, &BookJumps::jumpRequested, this, [this](const String& address) {
        backForward->leave();
        view->setScrollPosition(0);
        loadURI(address);
    });
    connect(jumps, &BookJumps::message, this, [this](const QString& text) { onSetStatus(String(text.toStdWString())); });
    connect(contentsTree, &ContentsTree::readingLineChanged, tracker,
            [this](int line) { tracker->setLineTitle(contentsTree->label(line)); });
    contentsTree->watch(view);
    notePopup = new NotePopup(view);
    view->setLinkFilter([this](const std::string& href, const litehtml::element::ptr& el) {
        return notePopup->offer(href, el);
    });
    // "Go to note" and links inside a note go where a plain link would.
    connect(notePopup, &NotePopup::goTo, this, [this](const String& address) {
        view->queueTask("open.uri", address);
        view->processTask("open.uri");
    });

    connect(view, &HtmlWindow::loadRequested, this, [this](const String& address) { loadURI(address); });
    connect(view, &HtmlWindow::relayoutRequested, this, [this] { reloadAtNewSize(); });
    view->setLoadSuperseded([this] { return book->loadWaiting(); });
    connect(view, &HtmlWindow::bookLoaded, this, &MainFrame::onFileLoad);
    connect(view, &HtmlWindow::progressChanged, statusArea, &StatusArea::setProgress);
    connect(view, &HtmlWindow::removeFileRequested, this, &MainFrame::onDeleteEntry);
    connect(view, &HtmlWindow::removeAllRequested, this, &MainFrame::onDeleteAll);
    connect(view, &HtmlWindow::zoomRequested, this, [this](int steps) {
        // One reload for the whole turn of the wheel.
        bool changed = false;
        for (int i = 0; i < std::abs(steps) && i < 8; ++i)
            changed = (steps > 0 ? view->makeFontBigger() : view->makeFontSmaller()) > 0 || changed;
        if (changed)
            reloadAtNewSize();
    });

    resize(800, 650);
    if (QScreen* screen = this->screen()) {
        QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    setBarPosition(0);
    restoreSettings();
    // The reading keys go to the page from the start, not to the first field of the panel.
    view->setFocus(Qt::OtherFocusReason);
}

MainFrame::~MainFrame() {
    saveSettings();
    book->stop();
    // They follow the view: gone before it (and after the loads that use them).
    delete search;
    delete tracker;
}

void MainFrame::createActions() {
    for (const CommandInfo& command : kToolCommands) {
        auto* act = new QAction(commandIcon(command), command.text, this);
        act->setObjectName(QString("cmd%1").arg(command.id));
        act->setData(command.id);
        auto handler = command.handler;
        connect(act, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        toolSet->addAction(act);
        actions[command.id] = act;
    }
    themeChooser = new QComboBox(toolSet);
    themeChooser->setObjectName("themeChooser");
    themeChooser->setToolTip("Theme");
    themeChooser->setFocusPolicy(Qt::NoFocus);
    themeChooser->addItem("Light", ThemeStyle::THEME_LIGHT);
    themeChooser->addItem("Sepia", ThemeStyle::THEME_SEPIA);
    themeChooser->addItem("Dark", ThemeStyle::THEME_DARK);
    toolSet->addWidget(themeChooser);
    connect(themeChooser, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        ThemeStyle style = readingStyle;
        style.theme = static_cast<ThemeStyle::Theme>(themeChooser->itemData(index).toInt());
        setReadingStyle(style);
    });
}

QAction* MainFrame::action(int id) const {
    auto it = actions.find(id);
    return it == actions.end() ? nullptr : it->second;
}

bool MainFrame::onCommand(int id) {
    if (id == CMD_COPY) {
        String text;
        view->selected_text(text);
        view->clearTextRange();
        QGuiApplication::clipboard()->setText(QString::fromStdWString(text));
        return true;
    }
    if (id == CMD_FILE_EXIT) {
        onFileExit();
        return true;
    }
    for (const CommandInfo& command : kToolCommands) {
        if (command.id == id) {
            (this->*command.handler)();
            return true;
        }
    }
    return false;
}

// ---- status, questions --------------------------------------------------------

bool MainFrame::ask(const QString& title, const QString& text) {
    if (questionHandler)
        return questionHandler(title, text);
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// ---- keys ---------------------------------------------------------------------

void MainFrame::keyPressEvent(QKeyEvent* event) {
    processKey(*event);
    if (!event->isAccepted())
        QMainWindow::keyPressEvent(event);
}

void MainFrame::processKey(QKeyEvent& event) {
    const int key = event.key();
    const bool ctrl = event.modifiers() & Qt::ControlModifier;
    event.accept();

    if (key == Qt::Key_F11) {
        if (fullScreen)
            setFullScrOff();
        else
            setFullScrOn();
        return;
    }
    if (key == Qt::Key_Escape) {
        if (search->closeBox())
            return;
        if (fullScreen)
            setFullScrOff();
        else
            view->setFocus(Qt::OtherFocusReason);
        return;
    }

    if (windowKey(event))
        return;

    if (flow->readingKey(event))
        return;
    switch (key) {
    case Qt::Key_Up:
        if (ctrl)
            onZoomIn();
        return;
    case Qt::Key_Down:
        if (ctrl)
            onZoomOut();
        return;
    case Qt::Key_F:
        if (ctrl && (event.modifiers() & Qt::ShiftModifier)) {
            onBookSearch();
            return;
        }
        if (ctrl) {
            onSearch();
            return;
        }
        break;
    case Qt::Key_F3:
        search->step((event.modifiers() & Qt::ShiftModifier) ? -1 : 1);
        return;
    case Qt::Key_T:
        if (ctrl) {
            onTogglePanel();
            return;
        }
        break;
    case Qt::Key_G:
        if (ctrl) {
            onGoToPage();
            return;
        }
        break;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        if (ctrl) {
            onZoomIn();
            return;
        }
        break;
    case Qt::Key_Minus:
        if (ctrl) {
            onZoomOut();
            return;
        }
        break;
    case Qt::Key_0:
        if (ctrl) {
            onZoomReset();
            return;
        }
        break;
    default:
        break;
    }
    event.ignore();
}

bool MainFrame::windowKey(const QKeyEvent& event) {
    const Qt::KeyboardModifiers mods = event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    switch (event.key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (mods != Qt::AltModifier)
            return false;
        if (event.key() == Qt::Key_Left)
            backForward->back();
        else
            backForward->forward();
        return true;
    case Qt::Key_Backspace:
        if (mods != Qt::NoModifier)
            return false;
        backForward->back();
        return true;
    case Qt::Key_F1:
        showKeys();
        return true;
    default:
        break;
    }
    if (mods != Qt::ControlModifier)
        return false;
    switch (event.key()) {
    case Qt::Key_O:
        onFileOpen();
        return true;
    case Qt::Key_W:
        onFileClose();
        return true;
    case Qt::Key_Q:
        // As closing the window: the place is kept, and work under way asks first.
        close();
        return true;
    case Qt::Key_C:
        onCommand(CMD_COPY);
        return true;
    default:
        return false;
    }
}

// ---- full screen ------------------------------------------------------------------

void MainFrame::setFullScrOn() {
    if (fullScreen)
        return;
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
    setWindowState(savedState & ~Qt::WindowFullScreen);
    if (!(savedState & (Qt::WindowMaximized | Qt::WindowMinimized)))
        setGeometry(savedBounds);
    fullScreen = false;
    toolSet->setVisible(true);
    statusBar()->setVisible(true);
    split->leaveFullScreen();
}

// ---- view commands -------------------------------------------------------------------

void MainFrame::onZoomIn() {
    if (view->makeFontBigger() > 0)
        reloadAtNewSize();
}

void MainFrame::onZoomOut() {
    if (view->makeFontSmaller() > 0)
        reloadAtNewSize();
}

void MainFrame::onZoomReset() {
    if (!view->isBookOpen() || view->get_default_font_size() == HtmlWindow::kDefaultFontSize)
        return;
    view->resetFontSize();
    reloadAtNewSize();
}

void MainFrame::showZoom() {
    const int size = view->get_default_font_size();
    const bool shown = view->isBookOpen() && !view->isHomePageShown() && size != HtmlWindow::kDefaultFontSize;
    statusArea->showZoom(shown ? (size * 100 + HtmlWindow::kDefaultFontSize / 2) / HtmlWindow::kDefaultFontSize : 0);
}

void MainFrame::reloadAtNewSize() {
    showZoom();
    book->relayout();
}

void MainFrame::onZoomFull() {
    if (fullScreen)
        setFullScrOff();
    else
        setFullScrOn();
    // The view lays the page out again at its new width when it is resized.
}

void MainFrame::onResizePanel() {
    relayoutTimer->stop();
    view->render(view->client_width());
    // The next chapter below the page is built again at the new width.
    flow->rebuildFollowing();
}

void MainFrame::onAppAbout() {
    // Modal to the window only: the loads and the tests go on meanwhile.
    auto* dialog = new AboutDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void MainFrame::showKeys() {
    auto* dialog = new AboutDialog(this, AboutDialog::KeysOnly);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void MainFrame::onFileExit() {
    if (!ask("Warning", "The application is working.\nDo you really want to close it?"))
        return;
    // The open book keeps its place, as when the window is closed.
    waitForLoads();
    book->saveReadingState();
    QCoreApplication::exit(0);
}

// ---- window events ------------------------------------------------------------------

void MainFrame::changeEvent(QEvent* event) {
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
    if (!geometry.isEmpty() && !restoreGeometry(geometry))
        TF_LOG(LOG_WARN, "the remembered window geometry was not usable");
    const QByteArray state = settings->windowState();
    if (!state.isEmpty())
        restoreState(state);
    split->restore(settings->panelWidth(), settings->panelShown());
    const ThemeStyle style = settings->readingStyle();
    readingStyle = style;
    view->setReadingStyle(style);
    setPalette(ThemePalette::make(style.theme, QApplication::palette()));
    themeToolIcons(actions, style.theme);
    marks->setToolTheme(style.theme);
    themeChooser->setCurrentIndex(themeChooser->findData(style.theme));
}

void MainFrame::saveSettings() {
    if (!settings)
        return;
    // Full screen is not a place to come back to: the window as it was before stays remembered.
    if (!fullScreen)
        settings->setWindow(saveGeometry(), saveState());
    settings->setPanel(split->rememberShown(), split->rememberWidth());
}

void MainFrame::setReadingStyle(const ThemeStyle& style) {
    const bool changed = style != readingStyle;
    readingStyle = style;
    {
        const QSignalBlocker blocker(themeChooser);
        themeChooser->setCurrentIndex(themeChooser->findData(style.theme));
    }
    if (settings)
        settings->setReadingStyle(style);
    if (!changed)
        return;
    TF_LOG(LOG_INFO, "theme " << ThemeStyle::themeName(style.theme) << ", line width "
                              << ThemeStyle::widthName(style.lineWidth));
    view->setReadingStyle(style);
    setPalette(ThemePalette::make(style.theme, QApplication::palette()));
    themeToolIcons(actions, style.theme);
    marks->setToolTheme(style.theme);
    // The page shown is built again with the new sheet.
    if (view->isHomePageShown())
        onHomePage();
    else if (view->isBookOpen())
        reloadAtNewSize();
    else
        book->reloadPageFile();
}

void MainFrame::onPreferences() {
    PreferencesDialog dialog(readingStyle, this);
    if (settings)
        dialog.lastBookBox()->setChecked(settings->openLastBook());
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (settings)
        settings->setOpenLastBook(dialog.lastBookBox()->isChecked());
    setReadingStyle(dialog.style());
}

void MainFrame::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    if (data && data->hasUrls() && !data->urls().isEmpty() && data->urls().first().isLocalFile())
        event->acceptProposedAction();
}

void MainFrame::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    if (!data || !data->hasUrls())
        return;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            event->acceptProposedAction();
            openBook(url.toLocalFile());
            return;
        }
    }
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
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void MainFrame::onDeleteEntry(const std::string& path) {
    book->removeEntry(path);
    marks->bookRemoved(book->library(), path, [this](const QString& text) { return ask("Marks", text); });
}

void MainFrame::bookOpened() {
    const BookWidget::Contents& contents = book->contents();
    contentsTree->setBook(contents.toc, contents.depths, contents.spine);
    // A new book's first keys go to its page (and it starts with an empty search box, below).
    if (contentsTree->hasFocusInside())
        view->setFocus(Qt::OtherFocusReason);
    contentsTree->setLists(contents.lists);

    tracker->bookOpened();
    search->bookOpened();
    marks->bookOpened(book->library(), book->bookPath().str());
    backForward->clear();
    showZoom();
    const std::string& title = contents.title;
    String status = String::utf2wide(title.data(), static_cast<int>(title.size()));
    if (contents.damaged)
        status += String(kDamaged);
    onSetStatus(status);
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
    if (noBook) {
        onSetStatus(String(status.toStdWString()));
        setWindowTitle(kTitle);
    } else {
        // The open book's title comes back once the box is closed.
        statusArea->showMessage(status);
    }
    showOpenFailure(box);
}

void MainFrame::showOpenFailure(const QString& text) {
    // One box at a time: a later failure takes the place of the one still shown.
    if (auto* shown = findChild<QMessageBox*>("openFailedBox")) {
        shown->setText(text);
        shown->raise();
        return;
    }
    // Not modal to the program: a test or a second failure does not wait on it.
    auto* box = new QMessageBox(QMessageBox::Warning, "Could not open the book", text, QMessageBox::Ok, this);
    box->setObjectName("openFailedBox");
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this] { restoreStatus(); });
    box->open();
}

void MainFrame::onDeleteAll() {
    if (ask("Warning", "Do you really want to remove all books?"))
        book->removeAll();
}

void MainFrame::clearPanel() {
    contentsTree->clear();
}

// ---- search -------------------------------------------------------------------------

} // namespace tf
