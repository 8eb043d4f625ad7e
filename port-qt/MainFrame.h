#pragma once

#include <QMainWindow>
#include <QRect>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "AboutDialog.h"
#include "Connector.h"
#include "BookJumps.h"
#include "ContentsSplit.h"
#include "OpenBook.h"
#include "ReadingStyleControl.h"
#include "ReadingFlow.h"
#include "SearchControl.h"
#include "StatusArea.h"
#include "WindowCommands.h"
#include "readers/BaseReader.h"
#include "src/ThemeStyle.h"
#include "utility/String.h"

class QAction;
class QComboBox;
class QLabel;
class QProgressBar;
class QSplitter;
class QTimer;
class QToolBar;

namespace tf {

class BackForward;
class BookJumps;
class ContentsSplit;
class ContentsTree;
class DataHelper;
class HtmlWindow;
class NotePopup;
class ReadingFlow;
class ReadingTracker;
class SearchBox;
class SearchControl;
class StatusArea;
class Settings;
class WholeBookSearch;
class MarksController;
class URI;

// The reader's one top-level window: tool bar, contents panel beside the
// document view, status bar with status text, progress bar and search box;
// the commands and hot keys, zoom, full screen, settings. The work is done by
// its parts, to which its operations forward: the open book (OpenBook), the
// reading flow (ReadingFlow), search (SearchControl), jumps within the book
// (BookJumps), the look of the page (ReadingStyleControl); WindowCommands
// runs every command by id, WindowKeys maps the keys to them. The window
// wires them together; they do not know each other.
//
// Threads: the window thread; the loads run on the open book's loader.
class MainFrame : public QMainWindow, public Connector {
    Q_OBJECT
public:
    // Command ids (the tool bar's buttons send the same ones).
    enum Command {
        CMD_COPY = 201,
        CMD_FILE_OPEN = 40001,
        CMD_FILE_CLOSE = 40002,
        CMD_TOGGLE_PANEL = 40003,
        CMD_CHAPTER_PREV = 40004,
        CMD_CHAPTER_NEXT = 40005,
        CMD_FILE_EXIT = 40006,
        CMD_ZOOM_IN = 40007,
        CMD_ZOOM_OUT = 40008,
        CMD_ZOOM_FULL = 40009,
        CMD_GO_START = 40010,
        CMD_GO_END = 40011,
        CMD_SEARCH = 40012,
        CMD_PREFERENCES = 40013,
        CMD_APP_ABOUT = 50001,
        // Commands of keys alone.
        CMD_ZOOM_RESET = 40014,
        CMD_BOOK_SEARCH = 40015,
        CMD_SEARCH_NEXT = 40016,
        CMD_SEARCH_PREV = 40017,
        CMD_GO_TO_PAGE = 40018,
        CMD_BACK = 40019,
        CMD_FORWARD = 40020,
        CMD_QUIT = 40021,
        CMD_SHOW_KEYS = 40022,
        CMD_ESCAPE = 40023,
    };

    static const char* const kTitle;
    static const char* const kReady;
    // Follows the title in the status bar while a damaged book is open.
    static const char* const kDamaged;
    // The Open dialog's filters: every kind of file the reader opens as a book first.
    static const char* const kOpenFilter;

    explicit MainFrame(QWidget* parent = nullptr);
    ~MainFrame() override;

    // ---- commands and keys ------------------------------------------------

    // Runs the command with that id; false for an unknown id.
    bool onCommand(int id) { return commands->run(id); }
    // The tool bar action of a command (null for ids without a button).
    QAction* action(int id) const { return commands->action(id); }
    void processKey(QKeyEvent& event) override;

    void onSetStatus(const String& text) { statusArea->setStatus(QString::fromStdWString(text)); }
    QString statusText() const { return statusArea->text(); }

    bool isFullScr() const { return fullScreen; }
    void setFullScrOn();
    void setFullScrOff();

    void onZoomIn() { styleControl->zoomIn(); }
    void onZoomOut() { styleControl->zoomOut(); }
    void onZoomFull();
    void onChapterNext() { flow->stepChapter(true); }
    void onChapterPrev() { flow->stepChapter(false); }
    void onGoStart() { flow->goStart(); }
    void onGoEnd() { flow->goEnd(); }
    void onTogglePanel() {
        if (split->toggle())
            onResizePanel();
    }
    void onResizePanel();
    // The contents panel's share of the split bar in percent (0: collapsed).
    int getBarPosition() const { return split->barPosition(); }
    void setBarPosition(int percent) { split->setBarPosition(percent); }
    void onAppAbout() { AboutDialog::openOver(this, AboutDialog::About); }
    // F1: the keys of the window, as the About box lists them.
    void showKeys() { AboutDialog::openOver(this, AboutDialog::KeysOnly); }
    void onFileExit();
    // Back to the default font size (Ctrl+0).
    void onZoomReset() { styleControl->zoomReset(); }

    // ---- reading style and remembered settings ---------------------------

    void onPreferences() { styleControl->preferences(); }
    // Applies a theme and text layout to the view, the window and the page
    // shown, and remembers it.
    void setReadingStyle(const ThemeStyle& style) { styleControl->setStyle(style); }
    const ThemeStyle& getReadingStyle() const { return styleControl->style(); }
    QComboBox* getThemeChooser() const { return styleControl->themeChooser(); }
    Settings* getSettings() const { return settings.get(); }
    // Writes the window's geometry and the panel's state to the settings.
    void saveSettings();

    // ---- book workflow ----------------------------------------------------

    // The first activation: opens the library and shows the home page. Later calls do nothing.
    void onActivate() { book->activate(); }
    // Asks for a book file and opens the first one chosen.
    void onFileOpen();
    // Opens a book file as if it had been chosen in the dialog (command line, drops).
    void openBook(const QString& path) { book->open(path); }
    // Start-up without a book: the book read last, at its saved place, unless
    // turned off in the settings or closed before the window was; false when none opens.
    bool openLastBook() { return book->openLast(); }
    // A book handed over by another start of the reader: opened unless it is
    // the open one (which keeps its page); the window comes to the front.
    void openFromOutside(const QString& path);
    // Loads an address on the worker; returns at once.
    void loadURI(const String& address) { book->loadURI(address); }
    // The view's first paint after a book file was opened.
    void onFileLoad() { book->fileLoaded(); }
    // A load's progress (any thread).
    void onProgress(int value) { statusArea->setProgress(value); }
    void onChapterOpen() { jumps->openChosenLine(); }
    // Ctrl+G: asks for a printed page number ("goToPageDialog") when the book has a page list.
    void onGoToPage() { jumps->askForPage(); }
    // Opens the printed page with this number (its label, or the last numbered one
    // before it); false, with a status message, when the book has no such page.
    bool goToPage(const QString& page) { return jumps->goToPage(page); }
    void onHomePage() { book->homePage(); }
    // Hides the contents panel (the home page) or shows it as it was (a book).
    void showPanelForBook(bool book) { split->forBook(book, fullScreen); }
    void onDeleteEntry(const std::string& path);
    void onDeleteAll();
    // The bytes behind a content:// address: the placeholder cover, whatever the address.
    std::string getContent(const URI* /*address*/) const { return book->content(); }
    void onFileClose() { book->close(); }
    void clearPanel();

    // ---- search -----------------------------------------------------------

    void onSearch() { search->pageSearch(); }
    // Ctrl+Shift+F: the search box for the whole book (again: hides it).
    void onBookSearch() { search->bookSearchBox(); }
    // One search step; Shift in `event` searches backwards.
    void doSearch(QKeyEvent* event) { search->find(event); }

    // ---- seams for tests and the entry point -------------------------------

    // Answers the Yes/No questions (true: Yes) instead of a message box.
    using Question = std::function<bool(const QString& title, const QString& text)>;
    void setQuestionHandler(Question handler) { questionHandler = std::move(handler); }
    // Chooses the book files instead of the open-file dialog (empty: cancelled).
    using FileChooser = std::function<QStringList()>;
    void setFileChooser(FileChooser chooser) { fileChooser = std::move(chooser); }

    HtmlWindow* getView() const { return view; }
    ContentsTree* getContentsTree() const { return contentsTree; }
    NotePopup* getNotePopup() const { return notePopup; }
    QProgressBar* getProgressBar() const { return statusArea->progressBar(); }
    SearchBox* getSearchBox() const { return searchBox; }
    QSplitter* getSplitBar() const { return splitBar; }
    QToolBar* getToolSet() const { return toolSet; }
    DataHelper* getLibrary() const { return book->library(); }
    LoadWorker& getWorker() { return book->worker(); }
    ReadingTracker* getTracker() const { return tracker; }
    WholeBookSearch* getBookSearch() const { return search->bookSearch(); }
    ReadingFlow* getFlow() const { return flow; }
    SearchControl* getSearch() const { return search; }
    MarksController* getMarks() const { return marks; }
    BackForward* getBackForward() const { return backForward; }
    OpenBook* getBook() const { return book; }
    WindowCommands* getCommands() const { return commands; }
    bool isActivated() const { return book->isActivated(); }
    int getChapterCount() const { return book->chapterCount(); }
    const pair_list_t& getTocEntries() const { return book->contents().toc; }
    const String& getBookPath() const { return book->bookPath(); }
    // Drops a load still waiting and blocks until the running one and the
    // recording of a book are done.
    void waitForLoads() { book->waitForLoads(); }
    // A load or a recording is waiting or running.
    bool busy() const { return book->busy(); }

    // A path as the view takes it: its bytes, widened one by one.
    static String pathToString(const QString& path) { return OpenBook::pathToString(path); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The tool bar's buttons and the commands of keys alone.
    void createActions();
    bool ask(const QString& title, const QString& text);
    // The book opened (contents, title) / the book gone.
    void bookOpened();
    void bookCleared();
    void openFailed(const QString& status, const QString& box, bool noBook);
    void restoreStatus() { statusArea->restore(); }

    void restoreSettings();

    // The child widgets belong to the window.
    ContentsTree* contentsTree = nullptr;
    NotePopup* notePopup = nullptr;
    QToolBar* toolSet = nullptr;
    SearchBox* searchBox = nullptr;
    QSplitter* splitBar = nullptr;
    StatusArea* statusArea = nullptr;
    HtmlWindow* view = nullptr;
    QRect savedBounds;
    Qt::WindowStates savedState;
    bool fullScreen = false;
    std::unique_ptr<Settings> settings;
    // The panel beside the page: shown, collapsed, its width kept.
    ContentsSplit* split = nullptr;

    // Every command by id, and the tool bar's buttons.
    WindowCommands* commands = nullptr;
    // Theme, text layout and zoom.
    ReadingStyleControl* styleControl = nullptr;
    // Where the reader is: progress text, text anchors, saving when reading pauses.
    ReadingTracker* tracker = nullptr;
    // Page and whole-book search.
    SearchControl* search = nullptr;
    MarksController* marks = nullptr;
    BackForward* backForward = nullptr;
    // Chapter and page steps, the following page, a long chapter's windows.
    ReadingFlow* flow = nullptr;
    // Open, load, restore, record, close; the library and the home page.
    OpenBook* book = nullptr;
    BookJumps* jumps = nullptr;
    Question questionHandler;
    FileChooser fileChooser;
};

} // namespace tf
