#include "MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <cstdlib>
#include <iostream>

#include "AboutDialog.h"
#include "BackForward.h"
#include "ContentsTree.h"
#include "HitMarker.h"
#include "HtmlWindow.h"
#include "ImageCache.h"
#include "NotePopup.h"
#include "PngWriter.h"
#include "PreferencesDialog.h"
#include "ReadingFlow.h"
#include "ReadingTracker.h"
#include "RecentBooksMenu.h"
#include "SearchBox.h"
#include "SearchControl.h"
#include "Settings.h"
#include "ThemePalette.h"
#include "WholeBookSearch.h"
#include "src/BookSearch.h"
#include "src/BookTextCache.h"
#include "src/DataHelper.h"
#include "src/TextAnchorMap.h"
#include "utility/File.h"
#include "utility/Image.h"
#include "utility/URI.h"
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

constexpr int kThumbnailHeight = 120;

// The picture library decodes no SVG: such covers are drawn by Qt's renderer.
void svgThumbnail(const std::string& svg, int height, const String& path) {
    const std::string bytes = path.str();
    const QString file = QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (QFileInfo::exists(file))
        return;
    const QImage image = ImageCache::svgOnWhite(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())), height,
                                                DataHelper::kMaxThumbnailAspect * height);
    QString why;
    if (image.isNull())
        TF_LOG(LOG_WARN, "The cover picture could not be decoded for " << path.str());
    else if (!PngWriter::write(image, file, &why))
        TF_LOG(LOG_WARN, "Could not write the thumbnail " << path.str() << ": " << why.toStdString());
}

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

// Every address whose lookup opens a book file rather than a page of the open one.
bool opensBook(const String& address) {
    URI uri(address);
    if (!uri.is("file"))
        return false;
    switch (uri.rtype()) {
    case URI::RT_EPUB:
    case URI::RT_FB2:
    case URI::RT_HTML:
    case URI::RT_SVG:
        return true;
    default:
        return false;
    }
}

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

    QStatusBar* status = statusBar();
    status->setObjectName("statusBar");
    status->setSizeGripEnabled(true);

    searchBox = new SearchBox(status);
    searchBox->setObjectName("searchBox");
    searchBox->setFocusable(this);
    statusLabel = new QLabel("Orinel Reader", status);
    statusLabel->setObjectName("statusLabel");
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setMinimumWidth(50);
    progressBar = new QProgressBar(status);
    progressBar->setObjectName("progressBar");
    progressBar->setRange(0, 100);
    progressBar->setFixedSize(180, 18);
    progressBar->setTextVisible(false);

    status->addWidget(searchBox);
    status->addWidget(statusLabel, 1);
    status->addPermanentWidget(progressBar);
    // Hidden after being added: the status bar shows what it gets unless told otherwise.
    searchBox->QWidget::setVisible(false);
    progressBar->setVisible(false);
    // As high as with the search box shown, so showing it does not shrink the page.
    status->setMinimumHeight(status->sizeHint().height() +
                             std::max(0, searchBox->sizeHint().height() - statusLabel->sizeHint().height()));
    statusBase = statusLabel->text();

    pendingUri = String("./");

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

    createActions();
    // The Open button's drop-down: the library's last books.
    auto* recent = new RecentBooksMenu(
        [this]() -> std::vector<std::pair<std::string, std::string>> {
            if (!library)
                return {};
            return library->recentBooks(RecentBooksMenu::kCount);
        },
        this);
    connect(recent, &RecentBooksMenu::bookChosen, this, &MainFrame::openBook);
    if (auto* open = qobject_cast<QToolButton*>(toolSet->widgetForAction(action(CMD_FILE_OPEN)))) {
        open->setMenu(recent);
        open->setPopupMode(QToolButton::MenuButtonPopup);
    }

    tracker = new ReadingTracker(view, this);
    flow = new ReadingFlow(view, this, this);
    zoomLabel = new QLabel(status);
    zoomLabel->setObjectName("zoomLabel");
    zoomLabel->setVisible(false);
    status->addPermanentWidget(zoomLabel);
    status->addPermanentWidget(tracker->progressLabel());
    // A zoom shows once its page is laid out (a restored one arrives from the loader).
    connect(tracker, &ReadingTracker::layoutChanged, this, &MainFrame::showZoom);
    search = new SearchControl(this, view, searchBox, tracker);
    connect(search, &SearchControl::message, statusLabel, &QLabel::setText);
    connect(search, &SearchControl::messageDone, this, &MainFrame::restoreStatus);
    connect(search, &SearchControl::barWanted, this, [this](bool shown) {
        if (fullScreen)
            statusBar()->setVisible(shown);
    });
    backForward = new BackForward(
        view, tracker,
        [this](const std::string& address, long offset, int y) {
            LoadRequest request;
            request.address = String(address);
            request.placeOffset = offset;
            request.placeY = std::max(0, y);
            load(request);
        },
        this);
    connect(search, &SearchControl::openRequested, this, [this](const String& address) {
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
    connect(splitBar, &QSplitter::splitterMoved, this, [this] {
        if (splitBar->sizes().value(0) > 0)
            panelWidth = splitBar->sizes().value(0);
    });

    connect(contentsTree, &ContentsTree::lineChosen, this, &MainFrame::onChapterOpen);
    connect(contentsTree, &ContentsTree::readingLineChanged, tracker,
            [this](int line) { tracker->setLineTitle(contentsTree->label(line)); });
    connect(contentsTree, &ContentsTree::listLineChosen, this, &MainFrame::openListLine);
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
    view->setLoadSuperseded([this] { return worker.hasPending(); });
    connect(view, &HtmlWindow::bookLoaded, this, &MainFrame::onFileLoad);
    connect(view, &HtmlWindow::progressChanged, this, &MainFrame::onProgress);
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
    worker.stop();
    recorder.stop();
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

void MainFrame::onSetStatus(const String& text) {
    statusBase = QString::fromStdWString(text);
    statusLabel->setText(statusBase);
}

QString MainFrame::statusText() const {
    return statusLabel->text();
}

void MainFrame::restoreStatus() {
    statusLabel->setText(statusBase);
}

void MainFrame::setQuestionHandler(Question handler) {
    questionHandler = std::move(handler);
}

void MainFrame::setFileChooser(FileChooser chooser) {
    fileChooser = std::move(chooser);
}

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
    panelBeforeFullScreen = getBarPosition() > 0;
    if (panelBeforeFullScreen)
        showPanel(false);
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
    if (panelBeforeFullScreen)
        showPanel(true);
    panelBeforeFullScreen = false;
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
    if (shown)
        zoomLabel->setText(QString("Zoom %1 %").arg((size * 100 + HtmlWindow::kDefaultFontSize / 2) /
                                                    HtmlWindow::kDefaultFontSize));
    if (zoomLabel->isVisibleTo(statusBar()) != shown)
        zoomLabel->setVisible(shown);
}

void MainFrame::reloadAtNewSize() {
    showZoom();
    tracker->keepPlace();
    // The page asked for last is the one on screen, and no load waits: the
    // worker is busy with a window or the next chapter's top. Asking for that
    // address again would only scroll back to its fragment (an old link's
    // target), not lay the page out at the new size.
    const URI asked(pendingUri), shown(view->current_address());
    if (!worker.busy() ||
        (!worker.hasPending() && asked.m_protocol == shown.m_protocol && asked.m_path == shown.m_path)) {
        view->load_refresh();
        return;
    }
    // A chapter still on its way is the page to show at the new size; reloading
    // the page on screen instead would drop it. A book being opened lays out
    // its first page at the size current by then.
    if (!opensBook(pendingUri))
        loadURI(pendingUri);
}

void MainFrame::onZoomFull() {
    if (fullScreen)
        setFullScrOff();
    else
        setFullScrOn();
    // The view lays the page out again at its new width when it is resized.
}

void MainFrame::onChapterNext() {
    flow->stepChapter(true);
}

void MainFrame::onChapterPrev() {
    flow->stepChapter(false);
}

void MainFrame::onGoStart() {
    flow->goStart();
}

void MainFrame::onGoEnd() {
    flow->goEnd();
}

int MainFrame::getBarPosition() const {
    const QList<int> sizes = splitBar->sizes();
    if (sizes.size() < 2 || sizes[0] <= 0)
        return 0;
    const int total = sizes[0] + sizes[1];
    if (total <= 0)
        return 0;
    return std::max(1, (sizes[0] * 100 + total / 2) / total);
}

void MainFrame::setBarPosition(int percent) {
    percent = std::clamp(percent, 0, 100);
    int total = splitBar->width();
    if (total <= 0)
        total = 100;
    const int first = total * percent / 100;
    splitBar->setSizes({first, total - first});
}

void MainFrame::showPanelForBook(bool book) {
    QWidget* panel = splitBar->widget(0);
    if (panel->isHidden() != book)
        return;
    if (!book) {
        homeHiddenWidth = splitBar->sizes().value(0);
        panel->setVisible(false);
        return;
    }
    // Shown again as the reader left it (showPanel records that meanwhile);
    // in full screen only once the window leaves it.
    panel->setVisible(true);
    if (fullScreen) {
        panelBeforeFullScreen = panelBeforeFullScreen || homeHiddenWidth > 0;
        showPanel(false);
        return;
    }
    showPanel(homeHiddenWidth > 0);
}

void MainFrame::onTogglePanel() {
    // On the home page the choice waits for the next book.
    if (splitBar->widget(0)->isHidden()) {
        showPanel(homeHiddenWidth == 0);
        return;
    }
    showPanel(getBarPosition() == 0);
    onResizePanel();
}

void MainFrame::showPanel(bool shown) {
    panelPending = false;
    if (splitBar->widget(0)->isHidden()) {
        // The home page: kept for the next book.
        homeHiddenWidth = shown ? std::max(panelWidth, 1) : 0;
        return;
    }
    if (!shown) {
        if (splitBar->sizes().value(0) > 0)
            panelWidth = splitBar->sizes().value(0);
        setBarPosition(0);
        return;
    }
    const int total = splitBar->width();
    // The width it had when last shown, while it leaves the page most of the window.
    if (panelWidth > 0 && total > 0 && panelWidth < total * 3 / 4)
        splitBar->setSizes({panelWidth, total - panelWidth});
    else
        setBarPosition(20);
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
    saveReadingState();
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
    if (panelPending)
        QTimer::singleShot(0, this, [this] {
            if (!panelPending)
                return;
            panelPending = false;
            showPanel(true);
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
        saveReadingState();
    }
    saveSettings();
    event->accept();
}

// ---- reading style and settings --------------------------------------------------------

void MainFrame::restoreSettings() {
    settings = std::make_unique<Settings>();
    panelWidth = settings->panelWidth();
    const QByteArray geometry = settings->windowGeometry();
    if (!geometry.isEmpty() && !restoreGeometry(geometry))
        TF_LOG(LOG_WARN, "the remembered window geometry was not usable");
    const QByteArray state = settings->windowState();
    if (!state.isEmpty())
        restoreState(state);
    panelPending = settings->panelShown();
    const ThemeStyle style = settings->readingStyle();
    readingStyle = style;
    view->setReadingStyle(style);
    setPalette(ThemePalette::make(style.theme, QApplication::palette()));
    themeToolIcons(actions, style.theme);
    themeChooser->setCurrentIndex(themeChooser->findData(style.theme));
}

void MainFrame::saveSettings() {
    if (!settings)
        return;
    // Full screen is not a place to come back to: the window as it was before stays remembered.
    if (!fullScreen)
        settings->setWindow(saveGeometry(), saveState());
    // Hidden on the home page, the panel is remembered as it was with the last book.
    const int width = splitBar->widget(0)->isHidden() ? homeHiddenWidth : splitBar->sizes().value(0);
    settings->setPanel(width > 0 || panelPending || panelBeforeFullScreen, width > 0 ? width : panelWidth);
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
    // The page shown is built again with the new sheet.
    if (view->isHomePageShown())
        onHomePage();
    else if (view->isBookOpen())
        reloadAtNewSize();
    else if (!bookPath.empty() && view->current_address() == bookPath)
        loadURI(bookPath); // a single page file: read again, as nothing else holds its markup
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

// ---- book workflow ----------------------------------------------------------------------

String MainFrame::pathToString(const QString& path) {
    return String(QFile::encodeName(path).toStdString());
}

void MainFrame::onActivate() {
    if (activated)
        return;
    activated = true;
    library = std::make_unique<DataHelper>();
    tracker->setLibrary(library.get());
    onSetStatus(String(kReady));
    onHomePage();
}

void MainFrame::onHomePage() {
    // The home page has no contents: the panel waits for the next book.
    showPanelForBook(false);
    view->resetFontSize();
    zoomLabel->setVisible(false);
    view->load_home_page(library ? library->getHomePage() : std::string());
}

void MainFrame::onFileOpen() {
    std::cout << "onFileOpen" << std::endl;
    QStringList files;
    if (fileChooser) {
        files = fileChooser();
    } else {
        files = QFileDialog::getOpenFileNames(this, "Open file", QString(), kOpenFilter);
    }
    if (files.isEmpty())
        return;
    openBook(files.first());
}

void MainFrame::openBook(const QString& path) {
    if (path.isEmpty())
        return;
    onActivate(); // the library records the book once it has loaded
    // The contents stay the open book's until the new one is shown: it may fail to open.
    bookPath = pathToString(QFileInfo(path).absoluteFilePath());
    loadURI(bookPath);
}

bool MainFrame::openLastBook() {
    if (!settings || !settings->openLastBook())
        return false;
    const QString path = settings->lastBook();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    openBook(path);
    return true;
}

void MainFrame::openFromOutside(const QString& path) {
    if (!path.isEmpty() && pathToString(QFileInfo(path).absoluteFilePath()) != openBookFile())
        openBook(path);
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

String MainFrame::openBookFile() {
    return String(view->bookFilename());
}

bool MainFrame::saveReadingState() {
    if (!library || !view->isBookOpen())
        return false;
    const String filename = openBookFile();
    if (filename.empty())
        return false;
    // The designed columns and the text anchor, in one transaction.
    return tracker->saveNow(true);
}

void MainFrame::loadURI(const String& address) {
    if (QThread::currentThread() != thread()) {
        postToWindow([this, address] { loadURI(address); });
        return;
    }
    LoadRequest request;
    request.address = address;
    request.chosen = !bookPath.empty() && address == bookPath;
    // The book's page is built at the width it is read at, beside the panel.
    if (opensBook(address))
        showPanelForBook(true);
    if (opensBook(address) && view->isBookOpen()) {
        if (address == openBookFile()) {
            request.refresh = true;
        } else {
            // Another book takes the open one's place: keep the open one's position first.
            saveReadingState();
        }
    }
    pendingUri = address;
    post(request);
}

void MainFrame::post(const LoadRequest& request) {
    // Any other load takes the place of a flow still on its way.
    if (!request.flow && request.following.empty())
        view->cancelFlow();
    worker.post([this, request] { callThread(this, request); });
    // A window job still waiting was replaced by this load: the next scroll asks again.
    flow->forgetWindowJob();
}

void MainFrame::load(const LoadRequest& request) {
    pendingUri = request.address;
    post(request);
}

void MainFrame::callThread(MainFrame* frame, const LoadRequest& request) {
    showPage(frame, request);
    // A flow whose page could not be shown is not waited for.
    if ((request.flow || !request.following.empty()) &&
        URI(frame->view->current_address()).member() != URI(request.address).member())
        frame->postToWindow([frame, address = request.address] { frame->view->cancelFlow(address); });
    // The top of the next chapter, to be painted below this one; a page that
    // reading flowed back into has it already.
    if (request.following.empty())
        frame->flow->buildFollowing();
}

void MainFrame::showPage(MainFrame* frame, const LoadRequest& request) {
    HtmlWindow* view = frame->view;
    DataHelper* library = frame->library.get();

    if (request.atEnd) {
        // The chapter it flows back from first, so that the page arrives with it below.
        if (!request.following.empty())
            view->buildFollowing(request.following, request.address);
        // Whole at once, so its end is there to be shown (a long chapter: its
        // last window); the scroll waits for its size.
        view->want_text_offset(std::numeric_limits<long>::max());
        if (request.following.empty())
            view->queueTask("scroll.set", String(std::to_string(std::numeric_limits<int>::max() / 2)));
        view->load_uri(request.address, false);
        return;
    }
    if (request.placeOffset >= 0 || request.placeY >= 0) {
        // Back or forward: whole at once, shown at the place as a saved place is.
        if (request.placeOffset >= 0) {
            ReadingPositions::Anchor anchor;
            anchor.entry = URI(request.address).member().str();
            anchor.offset = request.placeOffset;
            frame->tracker->expectAnchor(anchor);
            view->want_text_offset(anchor.offset);
        } else {
            view->queueTask("scroll.set", String(std::to_string(request.placeY)));
        }
        view->load_uri(request.address, false);
        return;
    }
    if (request.flow) {
        // Its top is on screen already, painted below the chapter before.
        view->load_uri(request.address, false);
        return;
    }
    if (request.refresh && (view->bookType() == "epub" || view->bookType() == "fb2")) {
        // The cover page of the open book at a new size or zoom: built from
        // the book as it is open. Opening the file anew would announce it as
        // a new book, and the window would start over its contents, its
        // place and a whole-book search under way.
        view->showCoverPage();
        return;
    }

    // A book opened anew starts at its top, not at the place of the page it replaces.
    const bool newBook = !request.refresh && opensBook(request.address);
    if (newBook)
        view->showNextPageFromTop(true);
    if (!view->load_uri(request.address)) {
        if (newBook)
            view->showNextPageFromTop(false);
        if (request.chosen) {
            const String address = request.address;
            frame->postToWindow([frame, address] { frame->loadFailed(address); });
        }
        return;
    }
    if (request.refresh) {
        view->showCoverPage();
        return;
    }

    const String filename(view->bookFilename(true));
    if (filename.empty())
        return;
    String address = view->current_address();
    int position = 0;
    int zoom = 0;
    if (library && library->fetchReadState(filename, address, position, zoom)) {
        TF_LOG(LOG_INFO, "restore reading pos: " << address.str());
        if (zoom >= BookWidget::kMinFontSize && zoom <= BookWidget::kMaxFontSize)
            view->setFontSize(zoom);
        // The text anchor holds across zoom, width and style; the pixel offset when there is none.
        ReadingPositions::Anchor anchor;
        if (frame->tracker->fetchAnchor(filename.str(), anchor) && anchor.entry == URI(address).member().str()) {
            frame->tracker->expectAnchor(anchor);
            // A long chapter is laid out around the saved place first.
            view->want_text_offset(anchor.offset);
        }
        else
            view->queueTask("scroll.set", String(std::to_string(position)));
        const auto before = view->document();
        // Whole at once: a first screen from the top would be replaced by the saved place a moment later.
        view->load_uri(address, false);
        // A chapter that is gone from the book: its cover rather than the page of another book.
        if (view->document() == before) {
            TF_LOG(LOG_WARN, "the saved chapter could not be shown: " << address.str());
            view->showCoverPage();
        }
    } else {
        view->showCoverPage();
    }
}

void MainFrame::loadFailed(const String& address) {
    if (address != bookPath)
        return;
    // Nothing of it was recorded; a book opened later from a link must not take its path.
    bookPath.clear();
    // Not tried again at every start.
    if (settings && pathToString(settings->lastBook()) == address)
        settings->setLastBook(QString());
    // The book being read stays open; without one, the home page is what there is to show.
    const bool noBook = view->bookFilename(true).empty();
    if (noBook && !view->isHomePageShown()) {
        clearPanel();
        chapterCount = 0;
        onHomePage();
    } else if (view->isHomePageShown()) {
        showPanelForBook(false);
    }
    const QString name = QFileInfo(QFile::decodeName(QByteArray::fromStdString(address.str()))).fileName();
    const QString why = QString::fromStdString(view->openError());
    const QString text = why.isEmpty() ? QString("Could not open %1").arg(name)
                                       : QString("Could not open %1: %2").arg(name, why);
    if (noBook) {
        onSetStatus(String(text.toStdWString()));
        setWindowTitle(kTitle);
    } else {
        // The open book's title comes back once the box is closed.
        statusLabel->setText(text);
    }
    showOpenFailure(why.isEmpty() ? text : QString("Could not open %1.\n\n%2").arg(name, why));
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

void MainFrame::onFileLoad() {
    BookWidget::Contents book;
    if (!view->bookContents(book, true))
        return;
    tocEntries = std::move(book.toc);
    spineEntries = std::move(book.spine);
    chapterCount = static_cast<int>(spineEntries.size());

    contentsTree->setBook(tocEntries, book.depths, spineEntries);
    // A new book's first keys go to its page (and it starts with an empty search box, below).
    if (contentsTree->hasFocusInside())
        view->setFocus(Qt::OtherFocusReason);
    contentsTree->setLists(book.lists);

    tracker->bookOpened();
    search->bookOpened();
    backForward->clear();
    showZoom();
    const std::string& title = book.title;
    String status = String::utf2wide(title.data(), static_cast<int>(title.size()));
    if (book.damaged)
        status += String(kDamaged);
    onSetStatus(status);
    setWindowTitle(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())).simplified() +
                   QString::fromUtf8(" — ") + kTitle);

    // The book to open at the next start.
    if (settings)
        settings->setLastBook(QFile::decodeName(QByteArray::fromStdString(openBookFile().str())));

    showPanelForBook(true);
    if (!library)
        return;
    // Any book of the library opened comes first in its lists now (one job:
    // the recorder replaces a job still waiting by the next one). Only a book
    // chosen by the user is recorded. Decoding and scaling its cover takes a
    // while: that runs on the recorder, not on this thread.
    HtmlWindow* shown = view;
    DataHelper* catalogue = library.get();
    const String file(view->bookFilename());
    const std::string authors = view->bookAuthors();
    const String path = bookPath;
    recorder.post([shown, catalogue, file, authors, path] {
        catalogue->noteRead(file, authors);
        if (!path.empty())
            recordBook(shown, catalogue, path);
    });
}

void MainFrame::recordBook(HtmlWindow* view, DataHelper* library, const String& path) {
    if (!library)
        return;
    std::string title, coverEntry, data;
    // Only under its own path: another book may have taken its place meanwhile.
    if (!view->bookCover(path.str(), title, coverEntry, data))
        return;
    std::string mime, decoded;
    FREE_IMAGE_FORMAT format = FIF_UNKNOWN;
    if (view->isDataBase64Encoded(data, mime, decoded)) {
        data.swap(decoded);
        format = Image::getTypeFromMimeType(mime);
    } else {
        format = Image::getType(String(coverEntry));
    }

    const std::string directory = library->bookDirectory(path.str(), title);
    String coverPath;
    if (!directory.empty()) {
        coverPath = String(directory) + File::separator + String("cover.png");
        if (ImageCache::looksLikeSvg(data))
            svgThumbnail(data, kThumbnailHeight, coverPath);
        else
            library->iconFromData(format, reinterpret_cast<const unsigned char*>(data.data()),
                                  static_cast<int>(data.size()), kThumbnailHeight, coverPath);
    }
    library->addNewFile(path, String(title), coverPath);
}

void MainFrame::onProgress(int value) {
    if (QThread::currentThread() != thread()) {
        postToWindow([this, value] { onProgress(value); });
        return;
    }
    // The view reports 90 and 0 from inside its paint: showing or hiding a
    // widget there re-lays out the window under the painter (and crashes Qt
    // on scaled screens). The latest value is applied once the paint is over.
    pendingProgress = value;
    if (progressQueued)
        return;
    progressQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            progressQueued = false;
            showProgress(pendingProgress);
        },
        Qt::QueuedConnection);
}

void MainFrame::showProgress(int value) {
    if (value > 0) {
        if (!progressBar->isVisible())
            progressBar->setVisible(true);
        progressBar->setValue(std::min(value, 100));
    } else if (progressBar->isVisible()) {
        progressBar->setVisible(false);
        progressBar->setValue(0);
    }
}

void MainFrame::onChapterOpen() {
    const int index = contentsTree->currentLine();
    if (index >= 0)
        tocIndex = index;
    if (chapterCount == 0 && tocIndex <= 0)
        return;
    if (tocIndex < 0 || tocIndex >= static_cast<int>(tocEntries.size()))
        return;
    const std::string& target = tocEntries[static_cast<size_t>(tocIndex)].first;
    const std::string type = view->bookType();
    if (type.empty())
        return;
    backForward->leave();
    // Entry names are the book's bytes; the view takes addresses byte for byte.
    view->setScrollPosition(0);
    loadURI(String(type + "://" + target));
}

void MainFrame::openListLine(int list, int line) {
    const std::string target = contentsTree->listTarget(list, line);
    const std::string type = view->bookType();
    if (target.empty() || type.empty())
        return;
    backForward->leave();
    view->setScrollPosition(0);
    loadURI(String(type + "://" + target));
}

void MainFrame::onGoToPage() {
    const tf::type_navlist* pages = contentsTree->list(contentsTree->pageListIndex());
    if (!pages || pages->items.empty()) {
        onSetStatus(String("This book has no page numbers to go to"));
        return;
    }
    auto text = [](const std::string& label) {
        return QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())).simplified();
    };
    // Not modal to the program: a test or a load meanwhile does not wait on it.
    auto* dialog = new QInputDialog(this);
    dialog->setObjectName("goToPageDialog");
    dialog->setWindowTitle("Go to page");
    dialog->setLabelText(
        QString("Page (%1 to %2):").arg(text(pages->items.front().label), text(pages->items.back().label)));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QInputDialog::textValueSelected, this, [this](const QString& page) { goToPage(page); });
    dialog->open();
}

bool MainFrame::goToPage(const QString& page) {
    const int index = contentsTree->pageListIndex();
    const tf::type_navlist* pages = contentsTree->list(index);
    const QString wanted = page.simplified();
    if (!pages || wanted.isEmpty())
        return false;
    int line = -1;
    for (size_t i = 0; i < pages->items.size() && line < 0; ++i) {
        const std::string& label = pages->items[i].label;
        if (QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())).simplified().compare(
                wanted, Qt::CaseInsensitive) == 0)
            line = static_cast<int>(i);
    }
    // A number the list skips (pages without a mark of their own): the last numbered page before it.
    bool number = false;
    const long n = wanted.toLong(&number);
    if (line < 0 && number) {
        long best = -1, highest = -1;
        for (size_t i = 0; i < pages->items.size(); ++i) {
            bool ok = false;
            const std::string& label = pages->items[i].label;
            const long value = QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())).trimmed().toLong(&ok);
            if (!ok)
                continue;
            highest = std::max(highest, value);
            if (value <= n && value > best) {
                best = value;
                line = static_cast<int>(i);
            }
        }
        if (n > highest)
            line = -1;
    }
    if (line < 0) {
        onSetStatus(String(QString("No page %1 in this book").arg(wanted).toStdWString()));
        return false;
    }
    openListLine(index, line);
    return true;
}

void MainFrame::onDeleteEntry(const std::string& path) {
    if (library)
        library->removeFile(String(path));
    onHomePage();
}

void MainFrame::onDeleteAll() {
    if (!ask("Warning", "Do you really want to remove all books?"))
        return;
    if (library)
        library->removeFileAll();
    onHomePage();
}

std::string MainFrame::getContent(const URI* /*address*/) const {
    // Read once; a function-local static is safe to start from any thread.
    static const std::string placeholder = [] {
        QFile file(":/content/no-cover.png");
        if (!file.open(QIODevice::ReadOnly)) {
            TF_LOG(LOG_ERROR, "the placeholder cover is missing from the resources");
            return std::string();
        }
        return file.readAll().toStdString();
    }();
    return placeholder;
}

void MainFrame::onFileClose() {
    if (!view->isBookOpen())
        return;
    // A load still under way would show its page after the home page.
    waitForLoads();
    saveReadingState();
    tracker->bookClosed();
    search->bookClosed();
    backForward->clear();
    bookPath.clear();
    view->close();
    clearPanel();
    tocEntries.clear();
    spineEntries.clear();
    // Closed on purpose: the next start shows the home page.
    if (settings)
        settings->setLastBook(QString());
    onHomePage();
    chapterCount = 0;
    setWindowTitle(kTitle);
    onSetStatus(String(kReady));
}

void MainFrame::clearPanel() {
    contentsTree->clear();
}

void MainFrame::postToWindow(std::function<void()> fn) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(postedMutex);
        wake = posted.empty();
        posted.push_back(std::move(fn));
    }
    if (wake)
        QMetaObject::invokeMethod(this, "runPosted", Qt::QueuedConnection);
}

void MainFrame::runPosted() {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard<std::mutex> lock(postedMutex);
        due.swap(posted);
    }
    for (auto& fn : due)
        fn();
}

void MainFrame::waitForLoads() {
    worker.cancelPending();
    flow->forgetWindowJob(); // a window wanted is asked for again by the next scroll
    worker.waitIdle();
    recorder.waitIdle();
}

bool MainFrame::busy() const {
    return worker.busy() || recorder.busy();
}

// ---- search -------------------------------------------------------------------------

void MainFrame::onSearch() {
    search->pageSearch();
}

void MainFrame::onBookSearch() {
    search->bookSearchBox();
}

void MainFrame::doSearch(QKeyEvent* event) {
    search->find(event);
}

WholeBookSearch* MainFrame::getBookSearch() const {
    return search->bookSearch();
}

} // namespace tf
