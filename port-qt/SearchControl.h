#pragma once

#include <QObject>
#include <QString>

#include <string>

#include "utility/String.h"

class QKeyEvent;
class QMainWindow;

namespace tf {

class HtmlWindow;
class ReadingTracker;
class SearchBox;
class WholeBookSearch;

// The window's search: the box in the status bar (Ctrl+F on the page,
// Ctrl+Shift+F through the whole book), the steps of the page search (a long
// chapter's own text where only a window of it is laid out), the whole-book
// search with its results panel, and F3.
//
// It talks to the window only through its signals: passing status messages,
// the status bar wanted in full screen, and the chapter of a picked result to
// open. Window thread only.
class SearchControl : public QObject {
    Q_OBJECT
public:
    // `window` docks the results panel; the box, view and tracker are the window's.
    SearchControl(QMainWindow* window, HtmlWindow* view, SearchBox* box, ReadingTracker* tracker);
    ~SearchControl() override;

    // Ctrl+F: the box for the page (again: hides it; from the whole-book box: switches).
    void pageSearch();
    // Ctrl+Shift+F: the box for the whole book (again: hides it).
    void bookSearchBox();
    // One search step; Shift in `event` searches backwards.
    void find(QKeyEvent* event);
    // F3: the next (+1) or previous (-1) match of the whole-book search.
    void step(int direction);
    // Escape: hides the box, its keyword kept for the next Ctrl+F; false when it was hidden.
    bool closeBox();

    // Another book was opened / the book was closed: an empty box, no results.
    void bookOpened();
    void bookClosed();

    WholeBookSearch* bookSearch() const { return m_bookSearch; }

signals:
    // A passing message for the status bar (a search that found nothing).
    void message(const QString& text);
    // The passing message is over: the status text comes back.
    void messageDone();
    // The box came out or went in: in full screen the status bar goes with it.
    void barWanted(bool shown);
    // A whole-book result in another chapter is to be shown.
    void openRequested(const tf::String& address);

private:
    // The page search in a long chapter shown a window at a time.
    void searchLongChapter(const std::string& keyword, bool backward);

    HtmlWindow* m_view;
    SearchBox* m_box;
    ReadingTracker* m_tracker;
    WholeBookSearch* m_bookSearch;
    // The page search's match in a long chapter.
    struct {
        bool valid = false;
        long entry = -1;
        std::u32string query;
        size_t offset = 0;
    } m_match;
};

} // namespace tf
