#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LoadWorker.h"
#include "src/Mark.h"
#include "src/TextAnchorMap.h"
#include "src/ThemeStyle.h"
#include "utility/String.h"

class QAction;
class QDockWidget;
class QMainWindow;

namespace tf {

class DataHelper;
class HitMarker;
class HtmlWindow;
class MarkBar;
class MarkBook;
class MarkStore;
class MarksPanel;
class ReadingTracker;

// The reader's own marks in the window: highlights made from the selection
// (the bar next to it, the view's menu, H), their colour, notes and removal
// (a click on a highlight or its note's mark brings the bar back), bookmarks
// (Ctrl+D and the tool bar's toggle, checked while the place at the top of
// the view is bookmarked), the highlights painted under the text of the page
// on screen and of the following page, a note's mark in the page's margin
// beside its highlight's first line, and the marks panel (Ctrl+Shift+M) with
// its export and import. Every change is written to the library at once
// (MarkStore).
//
// Threads: the book's marks are read and placed on a worker of its own when a
// book opens and handed to the window thread whole (dropped when another book
// opened meanwhile); everything else runs on the window thread.
class MarksController : public QObject {
    Q_OBJECT
public:
    MarksController(QMainWindow* window, HtmlWindow* view, ReadingTracker* tracker);
    ~MarksController() override;

    // A book file was opened in the view / closed.
    void bookOpened(DataHelper* library, const std::string& path);
    void bookClosed();
    // A book was removed from the library: its marks stay unless `keep`,
    // asked only when it has some, says no.
    void bookRemoved(DataHelper* library, const std::string& path, const std::function<bool(const QString&)>& keep);
    // The marks of the open book are read and placed.
    bool ready() const { return m_book != nullptr; }

    // A highlight of the selection on screen; false when nothing of the book is selected.
    bool highlightSelection(Mark::Style style);
    // A bookmark at the top of the view, or the one there removed (Ctrl+D); false when no place is known.
    bool toggleBookmark();
    bool setStyle(long long id, Mark::Style style);
    bool setNote(long long id, const std::string& note);
    bool setLabel(long long id, const std::string& label);
    bool remove(long long id);
    // Goes to the mark (opens its chapter when another is shown) and marks its text.
    void goTo(long long id);
    // The mark shown at a point of the view's viewport (its text or its note's mark), 0 when none.
    long long markAt(const QPoint& viewportPos);
    // The bookmark of the place at the top of the view (in the line there), 0 when none.
    long long bookmarkAtTop();
    // The note's mark of highlight `id` on the page shown (document box), empty when none is shown.
    QRect noteMarkOf(long long id) const;
    // The tool bar's pictures for a theme (the bookmark toggle's).
    void setToolTheme(ThemeStyle::Theme theme);

    const std::vector<Mark>& marks() const { return m_marks; }
    const Mark* find(long long id) const;
    MarksPanel* panel() const { return m_panel; }
    QDockWidget* dock() const { return m_dock; }
    MarkBar* bar() const { return m_bar; }
    QAction* highlightAction() const { return m_highlight; }
    // Checkable: checked while the place at the top of the view is bookmarked; disabled without a book page.
    QAction* bookmarkAction() const { return m_bookmark; }
    QAction* panelAction() const { return m_panelAction; }
    // How a note or label is asked for (a dialog by default; tests answer themselves).
    using Ask = std::function<bool(const QString& title, QString& text)>;
    void setAsk(Ask ask) { m_ask = std::move(ask); }

signals:
    void openRequested(const tf::String& address);
    // The marks changed or were read anew.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Loaded;
    void take(unsigned generation, std::shared_ptr<Loaded> loaded);
    // The panel and the painted highlights after a change.
    void refresh();
    void paintHighlights();
    void paintFollowing();
    // The bookmark toggle's state after a scroll, a new page or a change.
    void updateBookmarkAction();
    Mark* findMark(long long id);
    bool editNote(long long id);
    bool store(Mark& mark);
    void exportMarks(const QString& format);
    void importMarks();
    long long bookRow();

    QMainWindow* m_window;
    HtmlWindow* m_view;
    ReadingTracker* m_tracker;
    MarksPanel* m_panel = nullptr;
    QDockWidget* m_dock = nullptr;
    MarkBar* m_bar = nullptr;
    HitMarker* m_marker = nullptr;
    QAction* m_highlight = nullptr;
    QAction* m_bookmark = nullptr;
    QAction* m_panelAction = nullptr;
    Ask m_ask;

    std::shared_ptr<MarkStore> m_store;
    std::shared_ptr<MarkBook> m_book;
    long long m_bookId = 0;
    std::vector<Mark> m_marks; // reading order
    unsigned m_generation = 0;
    // The notes' marks painted on the page shown (document boxes), and their highlights.
    std::vector<QRect> m_noteBoxes;
    std::vector<long long> m_noteIds;
    // The following page's runs placed in its entry's text, built once per following page.
    TextAnchorMap m_followingMap;
    std::string m_followingEntry; // "" until built
    QPoint m_pressAt;
    bool m_pressed = false;
    LoadWorker m_worker;
};

} // namespace tf
