#pragma once

#include <QObject>

class QSplitter;
class QTimer;

namespace tf {

// The split between the contents panel and the page: the panel shown or
// collapsed, its width kept while it is out of sight (full screen, the home
// page, which has no contents) and remembered across starts.
// Window thread only.
class ContentsSplit : public QObject {
    Q_OBJECT
public:
    // `bar` holds the panel first and the page second.
    explicit ContentsSplit(QSplitter* bar);

    // The panel's share of the bar in percent (0: collapsed).
    int barPosition() const;
    void setBarPosition(int percent);
    // Shows the panel at its last width, or collapses it. On the home page the choice waits for the next book.
    void show(bool shown);
    // Shows a collapsed panel or collapses a shown one; false when that waits for a book (no new layout).
    bool toggle();
    // Hides the panel for the home page (false) or brings it back as the reader left it (true).
    void forBook(bool book, bool fullScreen);
    // Full screen shows the page alone; the panel comes back when it ends.
    void enterFullScreen();
    void leaveFullScreen();

    // The remembered state: the width and whether it is shown once the window is laid out.
    void restore(int width, bool shown);
    bool pending() const { return m_pending; }
    // Shows the panel remembered as shown; false when nothing was pending.
    bool showPending();
    // What to remember at the end: shown or not, and its width.
    bool rememberShown() const;
    int rememberWidth() const;
    // Forgets a pending `settled` (the page is being laid out anyway).
    void dropSettled();

signals:
    // The reader moved the bar: once per drag, a moment after the last move
    // (each move would lay the page out again).
    void settled();

private:
    // The panel's width as it stands (on the home page: as the book left it).
    int shownWidth() const;

    QSplitter* m_bar;
    QTimer* m_settle;
    // The panel's width in pixels when last shown (0: never).
    int m_width = 0;
    // The panel's width while the home page hides it (0: it was hidden by the reader).
    int m_homeHiddenWidth = 0;
    // The panel was shown when the window was last closed: shown again once laid out.
    bool m_pending = false;
    // The panel was shown when full screen began: shown again when it ends.
    bool m_beforeFullScreen = false;
};

} // namespace tf
