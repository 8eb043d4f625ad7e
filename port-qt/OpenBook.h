#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LoadWorker.h"
#include "PageLoads.h"
#include "src/BookWidget.h"
#include "utility/String.h"

class QMimeData;

namespace tf {

class DataHelper;
class HtmlWindow;
class ReadingTracker;
class Settings;
class URI;

// The open book of a window: opening a book file, loading pages on the
// loader thread (a book's saved place restored, a chapter shown from its end
// or at a place gone back to, a flow into the next chapter), recording the
// book with its cover thumbnail in the library (on a recorder thread of its
// own), saving the place, closing, the library's home page, and what a failed
// open leaves. It holds the library, the open book's contents and the path of
// the book chosen by the user.
//
// It tells the window what happened by its signals and knows none of its
// widgets; the other parts ask for pages through PageLoads.
// Threads: the window thread, except the loads and recordings; what a load
// has to tell the window reaches it as a queued call, in posting order.
class OpenBook : public QObject, public PageLoads {
    Q_OBJECT
public:
    OpenBook(HtmlWindow* view, ReadingTracker* tracker, Settings* settings, QObject* parent = nullptr);
    ~OpenBook() override;
    // Stops and joins the loader and the recorder (before anything their jobs use goes).
    void stop();
    // Runs on the loader after each load whose page has no following page yet.
    void setAfterLoad(std::function<void()> fn) { m_afterLoad = std::move(fn); }

    // The first activation: opens the library and shows the home page; false when done before.
    bool activate();
    bool isActivated() const { return m_activated; }
    // Opens a book file chosen by the user (dialog, command line, drop, recent books).
    void open(const QString& path);
    // The book read last, at its saved place, unless turned off or closed on purpose.
    bool openLast();
    // A book handed over from outside: opened unless it is the open one.
    void openFromOutside(const QString& path);
    // Loads an address on the loader; returns at once. Any thread.
    void loadURI(const String& address);
    // The view's first paint after a book file was opened: contents, place, library.
    void fileLoaded();
    // Saves the place and closes the book, then shows the home page; false when none was open.
    bool close();
    void homePage();
    void removeEntry(const std::string& path);
    void removeAll();
    // The page shown laid out again (zoom, new size), the reader's place kept.
    void relayout();
    // A single page file shown (no book open) is read again (a new style).
    void reloadPageFile();
    // Saves the open book's place; false when nothing was saved.
    bool saveReadingState();
    // Drops a load still waiting and blocks until the running one and the recording are done.
    void waitForLoads();
    bool busy() const;

    // The bytes behind a content:// address: the placeholder cover, whatever the address.
    std::string content() const;
    DataHelper* library() const { return m_library.get(); }
    LoadWorker& worker() { return m_worker; }
    const String& bookPath() const { return m_bookPath; }
    int chapterCount() const { return m_chapterCount; }
    // The open book as its first paint found it (title, contents, reading order, lists).
    const BookWidget::Contents& contents() const { return m_contents; }

    // A path as the view takes it: its bytes, widened one by one.
    static String pathToString(const QString& path);
    // The first local file among dropped addresses ("" for none): the book a drop opens.
    static QString droppedBook(const QMimeData* data);

    // PageLoads.
    void load(const Request& request) override;
    String pendingAddress() const override { return m_pendingUri; }
    bool loading() const override { return m_worker.busy(); }
    bool loadWaiting() const override { return m_worker.hasPending(); }
    void runOnLoader(std::function<void()> job) override { m_worker.post(std::move(job)); }

signals:
    // The library is open (the first activation).
    void activated();
    // A book file is about to be loaded.
    void bookAsked();
    // A book was opened and painted: contents() holds it.
    void opened();
    // The open book is about to close (its place saved).
    void closing();
    // No book is open any more (closed, or a failed open left none): no contents, no title.
    void cleared();
    // The home page is what the view shows (asked for, or left by a failed open).
    void homePageShown();
    // A book chosen by the user could not be opened: `status` for the status bar, `box` for the message.
    void openFailed(const QString& status, const QString& box, bool noBook);
    // Loads waiting were dropped or replaced.
    void loadsDropped();

private:
    // The loader's job for one request, and the page it shows.
    void loadOnLoader(const Request& request);
    void showPage(const Request& request);
    void loadFailed(const String& address);
    String openBookFile() const;
    // Records the book chosen from `path` in the library with its cover thumbnail; on the recorder.
    static void recordBook(HtmlWindow* view, DataHelper* library, const String& path);
    // Runs `fn` on the window thread, in posting order; callable from any thread.
    // The calls wait in a list of our own and only a wake-up goes through Qt's
    // event queue, so their data is handed over under a lock.
    void postToWindow(std::function<void()> fn);
    Q_INVOKABLE void runPosted();

    HtmlWindow* m_view;
    ReadingTracker* m_tracker;
    Settings* m_settings;
    std::unique_ptr<DataHelper> m_library;
    bool m_activated = false;
    String m_pendingUri = String("./");
    String m_bookPath;
    int m_chapterCount = 0;
    BookWidget::Contents m_contents;
    std::function<void()> m_afterLoad;

    std::mutex m_postedMutex;
    std::vector<std::function<void()>> m_posted;

    // Declared last: stopped and joined first, while everything a load uses still exists.
    // The recorder makes the cover thumbnails; a book replaced before its turn is not recorded.
    LoadWorker m_recorder;
    LoadWorker m_worker;
};

} // namespace tf
