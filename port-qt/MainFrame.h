#pragma once

#include <atomic>

#include <QMainWindow>
#include <QRect>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Connector.h"
#include "LoadWorker.h"
#include "PageLoads.h"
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
class ContentsTree;
class DataHelper;
class HtmlWindow;
class NotePopup;
class ReadingFlow;
class ReadingTracker;
class SearchBox;
class SearchControl;
class Settings;
class WholeBookSearch;
class URI;

// The reader's one top-level window: tool bar, contents panel beside the
// document view, status bar with status text, progress bar and search box;
// the hot keys, full screen, and the whole book workflow (open, load on the
// background worker, restore the reading position, fill the contents panel,
// record the book in the library, the home page, close).
//
// Threads: everything here runs on the window thread except the loads, which
// run one at a time on `worker`; what a load has to tell the window reaches it
// as a queued call.
class MainFrame : public QMainWindow, public Connector, private PageLoads {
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
    bool onCommand(int id);
    // The tool bar action of a command (null for ids without a button).
    QAction* action(int id) const;
    void processKey(QKeyEvent& event) override;

    void onSetStatus(const String& text);
    QString statusText() const;

    bool isFullScr() const { return fullScreen; }
    void setFullScrOn();
    void setFullScrOff();

    void onZoomIn();
    void onZoomOut();
    void onZoomFull();
    void onChapterNext();
    void onChapterPrev();
    void onGoStart();
    void onGoEnd();
    void onTogglePanel();
    void onResizePanel();
    // The contents panel's share of the split bar in percent (0: collapsed).
    int getBarPosition() const;
    void setBarPosition(int percent);
    void onAppAbout();
    // F1: the keys of the window, as the About box lists them.
    void showKeys();
    void onFileExit();
    // Back to the default font size (Ctrl+0).
    void onZoomReset();

    // ---- reading style and remembered settings ---------------------------

    void onPreferences();
    // Applies a theme and text layout to the view, the window and the page
    // shown, and remembers it.
    void setReadingStyle(const ThemeStyle& style);
    const ThemeStyle& getReadingStyle() const { return readingStyle; }
    QComboBox* getThemeChooser() const { return themeChooser; }
    Settings* getSettings() const { return settings.get(); }
    // Writes the window's geometry and the panel's state to the settings.
    void saveSettings();

    // ---- book workflow ----------------------------------------------------

    // The first activation: opens the library and shows the home page. Later calls do nothing.
    void onActivate();
    // Asks for a book file and opens the first one chosen.
    void onFileOpen();
    // Opens a book file as if it had been chosen in the dialog (command line, drops).
    void openBook(const QString& path);
    // Start-up without a book: the book read last, at its saved place, unless
    // turned off in the settings or closed before the window was; false when none opens.
    bool openLastBook();
    // A book handed over by another start of the reader: opened unless it is
    // the open one (which keeps its page); the window comes to the front.
    void openFromOutside(const QString& path);
    // Loads an address on the worker; returns at once.
    void loadURI(const String& address);
    // The view's first paint after a book file was opened.
    void onFileLoad();
    void onProgress(int value);
    void onChapterOpen();
    // Ctrl+G: asks for a printed page number ("goToPageDialog") when the book has a page list.
    void onGoToPage();
    // Opens the printed page with this number (its label, or the last numbered one
    // before it); false, with a status message, when the book has no such page.
    bool goToPage(const QString& page);
    void onHomePage();
    // Hides the contents panel (the home page) or shows it as it was (a book).
    void showPanelForBook(bool book);
    void onDeleteEntry(const std::string& path);
    void onDeleteAll();
    // The bytes behind a content:// address: the placeholder cover, whatever the address.
    std::string getContent(const URI* address) const;
    void onFileClose();
    void clearPanel();

    // ---- search -----------------------------------------------------------

    void onSearch();
    // Ctrl+Shift+F: the search box for the whole book (again: hides it).
    void onBookSearch();
    // One search step; Shift in `event` searches backwards.
    void doSearch(QKeyEvent* event);

    // ---- seams for tests and the entry point -------------------------------

    // Answers the Yes/No questions (true: Yes) instead of a message box.
    using Question = std::function<bool(const QString& title, const QString& text)>;
    void setQuestionHandler(Question handler);
    // Chooses the book files instead of the open-file dialog (empty: cancelled).
    using FileChooser = std::function<QStringList()>;
    void setFileChooser(FileChooser chooser);

    HtmlWindow* getView() const { return view; }
    ContentsTree* getContentsTree() const { return contentsTree; }
    NotePopup* getNotePopup() const { return notePopup; }
    QProgressBar* getProgressBar() const { return progressBar; }
    SearchBox* getSearchBox() const { return searchBox; }
    QSplitter* getSplitBar() const { return splitBar; }
    QToolBar* getToolSet() const { return toolSet; }
    DataHelper* getLibrary() const { return library.get(); }
    LoadWorker& getWorker() { return worker; }
    ReadingTracker* getTracker() const { return tracker; }
    WholeBookSearch* getBookSearch() const;
    ReadingFlow* getFlow() const { return flow; }
    SearchControl* getSearch() const { return search; }
    BackForward* getBackForward() const { return backForward; }
    bool isActivated() const { return activated; }
    int getChapterCount() const { return chapterCount; }
    const pair_list_t& getTocEntries() const { return tocEntries; }
    const String& getBookPath() const { return bookPath; }
    // Drops a load still waiting and blocks until the running one and the
    // recording of a book are done.
    void waitForLoads();
    // A load or a recording is waiting or running.
    bool busy() const;

    // A path as the view takes it: its bytes, widened one by one.
    static String pathToString(const QString& path);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    using LoadRequest = PageLoads::Request;

    // The loader: runs on the worker thread.
    static void callThread(MainFrame* frame, const LoadRequest& request);
    static void showPage(MainFrame* frame, const LoadRequest& request);
    // Records the open book (chosen by the user from `path`) in the library
    // with its cover thumbnail; on the recorder, after the book's first paint.
    static void recordBook(HtmlWindow* view, DataHelper* library, const String& path);

    // Runs `fn` on the window thread, in posting order; callable from any thread.
    // The calls wait in a list of our own and only a wake-up goes through Qt's
    // event queue, so their data is handed over under a lock.
    void postToWindow(std::function<void()> fn);
    Q_INVOKABLE void runPosted();

    void createActions();
    // The window's own keys (open, close, quit, copy, keys, back, forward); false for any other.
    bool windowKey(const QKeyEvent& event);
    // A line of one of the book's other navigation lists (landmarks, pages, ...) was chosen.
    void openListLine(int list, int line);
    // PageLoads, for the parts.
    void load(const LoadRequest& request) override;
    String pendingAddress() const override { return pendingUri; }
    bool loading() const override { return worker.busy(); }
    bool loadWaiting() const override { return worker.hasPending(); }
    void runOnLoader(std::function<void()> job) override { worker.post(std::move(job)); }
    void post(const LoadRequest& request);
    void reloadAtNewSize();
    bool ask(const QString& title, const QString& text);
    // Saves the open book's chapter, scroll position and font size; false when nothing was saved.
    bool saveReadingState();
    // The file path of the open book (bytes widened), or "".
    String openBookFile();
    void loadFailed(const String& address);
    // The box that says an open failed; one at a time.
    void showOpenFailure(const QString& text);
    void showProgress(int value);
    // The zoom in the status bar while it is not 100 %.
    void showZoom();
    void restoreStatus();

    void restoreSettings();
    void showPanel(bool shown);

    // The child widgets belong to the window.
    ContentsTree* contentsTree = nullptr;
    NotePopup* notePopup = nullptr;
    QToolBar* toolSet = nullptr;
    QProgressBar* progressBar = nullptr;
    SearchBox* searchBox = nullptr;
    QSplitter* splitBar = nullptr;
    QLabel* statusLabel = nullptr;
    QLabel* zoomLabel = nullptr;
    String pendingUri;
    String bookPath;
    HtmlWindow* view = nullptr;
    bool activated = false;
    int tocIndex = 0;
    int chapterCount = 0;
    std::unique_ptr<DataHelper> library;
    pair_list_t tocEntries;
    pair_list_t spineEntries;
    QRect savedBounds;
    Qt::WindowStates savedState;
    bool fullScreen = false;
    // The contents panel was shown when full screen began: shown again when it ends.
    bool panelBeforeFullScreen = false;
    std::unique_ptr<Settings> settings;
    ThemeStyle readingStyle;
    QComboBox* themeChooser = nullptr;
    // The panel's width in pixels when last shown (0: never).
    int panelWidth = 0;
    // The panel's width while the home page hides it (0: it was hidden by the reader).
    int homeHiddenWidth = 0;
    // The panel was shown when the window was last closed: shown again once laid out.
    bool panelPending = false;

    std::mutex postedMutex;
    std::vector<std::function<void()>> posted;

    std::map<int, QAction*> actions;
    QTimer* relayoutTimer = nullptr;
    int pendingProgress = 0;
    bool progressQueued = false;
    // The status text of the workflow, shown again after a search message.
    QString statusBase;
    // Where the reader is: progress text, text anchors, saving when reading pauses.
    ReadingTracker* tracker = nullptr;
    // Page and whole-book search.
    SearchControl* search = nullptr;
    BackForward* backForward = nullptr;
    // Chapter and page steps, the following page, a long chapter's windows.
    ReadingFlow* flow = nullptr;
    Question questionHandler;
    FileChooser fileChooser;
    // Declared last: stopped and joined first, while everything a load uses still exists.
    // The recorder makes the cover thumbnails; a book replaced before its turn is not recorded.
    LoadWorker recorder;
    LoadWorker worker;
};

} // namespace tf
