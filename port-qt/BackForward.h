#pragma once

#include <QObject>

#include <functional>
#include <string>

#include "src/ReadingHistory.h"

namespace tf {

class HtmlWindow;
class ReadingTracker;

// Back and Forward for the main window over one book's ReadingHistory: the
// place the reader stands (entry, text offset, scroll position) is kept
// before each jump (leave), and back/forward return there. A place in the
// entry on screen is scrolled to; any other is handed to the window to load
// (`load`, with the text offset to show at the top, or the scroll position
// when the offset is unknown). The mouse's back and forward buttons on the
// page do the same. Window thread only.
class BackForward : public QObject {
    Q_OBJECT
public:
    using Load = std::function<void(const std::string& address, long offset, int y)>;

    BackForward(HtmlWindow* view, ReadingTracker* tracker, Load load, QObject* parent = nullptr);

    // A jump is about to leave the place shown.
    void leave();
    // False when there is nowhere to go.
    bool back();
    bool forward();
    // Another book: its jumps start afresh.
    void clear();
    const ReadingHistory& history() const { return m_history; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ReadingHistory::Place here();
    void go(const ReadingHistory::Place& place);

    HtmlWindow* m_view;
    ReadingTracker* m_tracker;
    Load m_load;
    ReadingHistory m_history;
};

} // namespace tf
