/*
 * Keeps the reader's highlights, notes and bookmarks of the open book in the window, and paints
 * them on the page shown and on the following page. When a book opens, a worker reads and places
 * its marks and hands them back through take(); a generation counter drops results that
 * bookClosed() has since made stale. Each edit is written to MarkStore first. The edit is then
 * applied to m_marks, which is kept in reading order, and refresh() rebuilds the panel's lines and
 * repaints both pages. Clicks and tool tips on the view's viewport are filtered to show the
 * MarkBar or a note.
 */
#include "MarksController.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <climits>
#include <map>

#include "FollowingPage.h"
#include "HitMarker.h"
#include "HtmlWindow.h"
#include "MarkBar.h"
#include "MarksPanel.h"
#include "ReadingTracker.h"
#include "ThemePalette.h"
#include "src/DataHelper.h"
#include "src/MarkAnchor.h"
#include "src/MarkBook.h"
#include "src/MarkExchange.h"
#include "src/MarkStore.h"
#include "src/TextAnchorMap.h"
#include "utility/URI.h"
#include "utility/log.h"

namespace tf {

namespace {

// A press and release closer than this are a click, not a selection.
constexpr int kClickSlack = 4;

// A note's mark stands this far from the text column.
constexpr int kNoteGap = 6;

// The explicit size keeps every byte of the string, including any embedded zero, instead of
// stopping at the first one.
QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The highlights of one entry on a page's runs, and their notes' marks.
struct Placed {
    std::vector<HtmlWindow::Highlight> highlights;
    // `notes` and `noteIds` are parallel: the note mark at index i belongs to the highlight whose
    // id is noteIds[i].
    std::vector<HtmlWindow::NoteMark> notes;
    std::vector<long long> noteIds; // the highlight of each note's mark
};

// `marks` of `entry` placed on the runs of `map`, for a page of colour `page`
// laid out `pageWidth` wide.
Placed placeMarks(const std::vector<Mark>& marks, const TextAnchorMap& map, const std::string& entry,
                  const QColor& page, int pageWidth) {
    Placed out;
    const auto& runs = map.runs();
    // Starts inverted (left > right) so the text column is measured only once, and only when the
    // first note needs it.
    int columnLeft = INT_MAX, columnRight = INT_MIN;
    for (const Mark& mark : marks) {
        // Only highlights of this entry that were found in the text are placed; bookmarks never
        // get a box.
        if (mark.kind != Mark::HIGHLIGHT || mark.status == Mark::NOT_FOUND || mark.entry != entry)
            continue;
        const QRgb ink = MarkBar::inkOf(mark.style, page).rgba();
        // Needs the runs sorted by offset and not overlapping. It finds the first run ending after
        // the mark's start. For example, with runs [0,10) and [10,25) and a start of 12, the first
        // run's end of 10 is <= 12, so the search lands on the second run.
        const auto first = std::lower_bound(runs.begin(), runs.end(), mark.start,
                                            [](const TextAnchorMap::Run& run, long value) {
                                                return run.offset + run.length <= value;
                                            });
        // One box per run the mark touches, up to the first run that starts at or after the mark's
        // end.
        for (auto it = first; it != runs.end() && it->offset < mark.end; ++it) {
            HtmlWindow::Highlight h;
            h.box = QRect(it->left, it->top, it->right - it->left, it->bottom - it->top);
            // from/to are offsets within the run. For a run at offset 10 with length 15 and a mark
            // 12..20, from=2 and to=10. When the mark covers the whole run they are left at their
            // defaults.
            const long from = std::max(0L, mark.start - it->offset);
            const long to = std::min(it->length, mark.end - it->offset);
            if (from > 0 || to < it->length) {
                h.from = from;
                h.to = to;
            }
            h.color = ink;
            h.underline = mark.style == Mark::UNDERLINE;
            out.highlights.push_back(h);
        }
        // A note mark needs a non-empty note and a first run that really lies inside the mark.
        if (mark.note.empty() || first == runs.end() || first->offset >= mark.end)
            continue;
        // Beside the first line, in the margin right of the text column (left
        // of it when the right one is too narrow, the page's edge when neither is wide enough).
        if (columnLeft > columnRight) {
            for (const TextAnchorMap::Run& run : runs) {
                columnLeft = std::min(columnLeft, run.left);
                columnRight = std::max(columnRight, run.right);
            }
        }
        const int line = first->bottom - first->top;
        // Scales with the line height. A 20-pixel line gives 12 pixels, and the result is held
        // between 8 and 16, so step becomes 14.
        const int size = std::clamp(line * 3 / 5, 8, 16);
        const int step = size + 2;
        // For example, with columnRight 600, size 12 and pageWidth 640, 600+6+12=618 <= 638, so
        // the mark goes right at x=606.
        bool right = columnRight + kNoteGap + size <= pageWidth - 2;
        int x = columnRight + kNoteGap;
        if (!right) {
            x = columnLeft - kNoteGap - size;
            // Neither margin fits, so the mark is pinned 2 pixels inside the page's right edge,
            // never left of 0.
            if (x < 2) {
                right = true;
                x = std::max(0, pageWidth - size - 2);
            }
        }
        // Centred vertically on the first run's line.
        QRect box(x, first->top + (line - size) / 2, size, size);
        // Notes starting on the same line stand side by side, away from the text.
        for (bool moved = true; moved;) {
            moved = false;
            for (const HtmlWindow::NoteMark& other : out.notes) {
                if (other.box.intersects(box)) {
                    box.translate(right ? step : -step, 0);
                    moved = true;
                }
            }
        }
        HtmlWindow::NoteMark note;
        note.box = box;
        note.color = MarkBar::noteInkOf(mark.style, page).rgba();
        out.notes.push_back(note);
        out.noteIds.push_back(mark.id);
    }
    return out;
}

} // namespace

// What the worker reads for a book: handed to the window thread whole.
struct MarksController::Loaded {
    // The window thread adopts all three fields together in take(); `marks` is already placed and
    // ordered.
    std::shared_ptr<MarkBook> book;
    long long bookId = 0;
    std::vector<Mark> marks;
};

MarksController::MarksController(QMainWindow* window, HtmlWindow* view, ReadingTracker* tracker)
    : QObject(window), m_window(window), m_view(view), m_tracker(tracker) {
    m_panel = new MarksPanel();
    m_dock = new QDockWidget("Marks", window);
    m_dock->setObjectName("marksDock");
    m_dock->setWidget(m_panel);
    m_dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    window->addDockWidget(Qt::LeftDockWidgetArea, m_dock);
    // Starts hidden; m_panelAction, the dock's own toggle action, shows it.
    m_dock->hide();
    m_bar = new MarkBar(view);
    m_marker = new HitMarker(view, tracker, this);

    m_highlight = new QAction("Highlight", this);
    m_highlight->setObjectName("highlightAction");
    m_highlight->setShortcut(QKeySequence(Qt::Key_H));
    connect(m_highlight, &QAction::triggered, this, [this] { highlightSelection(Mark::YELLOW); });
    m_bookmark = new QAction("Bookmark", this);
    m_bookmark->setObjectName("bookmarkAction");
    m_bookmark->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    m_bookmark->setCheckable(true);
    // Stays disabled until updateBookmarkAction() sees a book page shown.
    m_bookmark->setEnabled(false);
    m_bookmark->setToolTip("Bookmark this place (Ctrl+D)");
    // Must come after m_bookmark is created, because it sets that action's icon.
    setToolTheme(ThemeStyle::THEME_LIGHT);
    connect(m_bookmark, &QAction::triggered, this, [this] {
        toggleBookmark();
        updateBookmarkAction(); // checked as the place is, whether or not the toggle took
    });
    // The dock's toggle action stays checked while the dock is visible, so the shortcut both opens
    // and closes the panel.
    m_panelAction = m_dock->toggleViewAction();
    m_panelAction->setText("Marks");
    m_panelAction->setObjectName("marksPanelAction");
    m_panelAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
    window->addAction(m_highlight);
    window->addAction(m_bookmark);
    window->addAction(m_panelAction);

    // Default asker: a multi-line dialog. `text` is replaced only when accepted, and the return
    // value tells whether it was accepted.
    m_ask = [this](const QString& title, QString& text) {
        bool ok = false;
        const QString answer = QInputDialog::getMultiLineText(m_window, title, title + ":", text, &ok);
        if (ok)
            text = answer;
        return ok;
    };

    // A bar shown for a stored highlight (id > 0) restyles it; a bar shown for a selection (id 0)
    // makes a new highlight.
    connect(m_bar, &MarkBar::styleChosen, this, [this](Mark::Style style) {
        if (m_bar->markId() > 0)
            setStyle(m_bar->markId(), style);
        else
            highlightSelection(style);
    });
    connect(m_bar, &MarkBar::noteWanted, this, [this] {
        long long id = m_bar->markId();
        if (id <= 0) {
            if (!highlightSelection(Mark::YELLOW))
                return;
            // After a successful highlightSelection(), takes the highest id among the marks as the
            // new highlight's. With no marks, id 0 makes editNote() find nothing.
            id = m_marks.empty() ? 0 : std::max_element(m_marks.begin(), m_marks.end(), [](const Mark& a, const Mark& b) {
                                           return a.id < b.id;
                                       })->id;
        }
        editNote(id);
    });
    connect(m_bar, &MarkBar::removeWanted, this, [this] { remove(m_bar->markId()); });
    connect(m_panel, &MarksPanel::picked, this, &MarksController::goTo);
    connect(m_panel, &MarksPanel::removeWanted, this, &MarksController::remove);
    // A bookmark from the panel gets its label edited; any other mark gets its note edited.
    connect(m_panel, &MarksPanel::editWanted, this, [this](long long id) {
        const Mark* mark = find(id);
        if (!mark)
            return;
        if (mark->kind == Mark::BOOKMARK) {
            QString label = fromUtf8(mark->label);
            if (m_ask("Bookmark label", label))
                setLabel(id, label.toUtf8().toStdString());
        } else {
            editNote(id);
        }
    });
    connect(m_panel, &MarksPanel::exportWanted, this, &MarksController::exportMarks);
    connect(m_panel, &MarksPanel::importWanted, this, &MarksController::importMarks);
    connect(tracker, &ReadingTracker::layoutChanged, this, &MarksController::paintHighlights);
    // The map built for the old following page no longer fits, so it is dropped before repainting.
    connect(view, &HtmlWindow::followingChanged, this, [this] {
        m_followingMap.clear();
        m_followingEntry.clear();
        paintFollowing();
    });
    // Scrolling changes which line is at the top, and so whether the bookmark toggle is checked.
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, &MarksController::updateBookmarkAction);
    view->viewport()->installEventFilter(this);
    // The menu gets these entries only once the book's marks are loaded.
    view->setMenuExtender([this](QMenu& menu) {
        if (!m_book)
            return;
        menu.addSeparator();
        menu.addAction(m_highlight);
        QMenu* colours = menu.addMenu("Highlight in");
        // Indexed by style number, so it needs one name per style, in Mark::Style order.
        static const char* const kNames[] = {"Yellow", "Green", "Blue", "Pink", "Purple", "Underline"};
        for (int i = 0; i < Mark::STYLE_COUNT; ++i)
            colours->addAction(kNames[i], this, [this, i] { highlightSelection(static_cast<Mark::Style>(i)); });
        // Runs the same handler as the bar's note button.
        menu.addAction("Highlight with a note\u2026", this, [this] { emit m_bar->noteWanted(); });
    });
}

MarksController::~MarksController() {
    // The worker's tasks capture `this`, so the worker is stopped before any member goes away.
    m_worker.stop();
}

void MarksController::bookOpened(DataHelper* library, const std::string& path) {
    // Closing first bumps the generation, so any load still running for the previous book is
    // dropped.
    bookClosed();
    DataStore* connection = library ? library->getStore() : nullptr;
    // Without a store, nothing is loaded and ready() stays false.
    if (!connection)
        return;
    m_store = std::make_shared<MarkStore>(*connection);
    const unsigned generation = m_generation;
    // The task holds its own reference, so the store outlives a later replacement of m_store.
    std::shared_ptr<MarkStore> store = m_store;
    m_worker.post([this, path, store, generation] {
        auto loaded = std::make_shared<Loaded>();
        loaded->book = std::shared_ptr<MarkBook>(MarkBook::open(path).release());
        if (loaded->book) {
            // false: a book with no row yet has no marks, and none is created just for reading.
            // bookRow() creates the row when the first mark is stored.
            loaded->bookId = store->bookId(loaded->book->key(), false);
            if (loaded->bookId > 0) {
                loaded->marks = store->marks(loaded->bookId);
                // Finds each mark in this edition's text. Marks found at a new place are written
                // back, and the list is put into reading order, the order m_marks keeps.
                loaded->book->place(loaded->marks);
                for (Mark& mark : loaded->marks)
                    if (mark.status == Mark::MOVED)
                        store->update(mark); // found again in a new edition: kept where it is now
                loaded->book->order(loaded->marks);
                // The contents lines the panel groups by: each entry's ids looked up here, once.
                for (const Mark& mark : loaded->marks)
                    loaded->book->contentsLine(mark);
            }
        }
        // Queued to this object's thread, so take() runs on the window thread.
        QMetaObject::invokeMethod(this, [this, generation, loaded] { take(generation, loaded); }, Qt::QueuedConnection);
    });
}

void MarksController::take(unsigned generation, std::shared_ptr<Loaded> loaded) {
    // bookClosed() changes m_generation, so a load posted before it is ignored. A book that failed
    // to open leaves m_book null.
    if (generation != m_generation || !loaded->book)
        return; // another book opened meanwhile
    m_book = loaded->book;
    m_bookId = loaded->bookId;
    m_marks = std::move(loaded->marks);
    TF_LOG(LOG_INFO, m_marks.size() << " marks of the book read");
    refresh();
}

void MarksController::bookClosed() {
    ++m_generation;
    // Bumping the generation and dropping queued tasks ensures no earlier load can set m_book
    // again. refresh() then empties the panel and the painted highlights.
    m_worker.cancelPending();
    m_book.reset();
    m_bookId = 0;
    m_marks.clear();
    m_bar->hide();
    m_marker->forget();
    refresh();
}

void MarksController::bookRemoved(DataHelper* library, const std::string& path,
                                  const std::function<bool(const QString&)>& keep) {
    DataStore* connection = library ? library->getStore() : nullptr;
    if (!connection)
        return;
    MarkStore store(*connection);
    // Looked up by path alone, and without creating a row. The question is put only when the book
    // has marks; a "no" forgets them by path.
    const long long id = store.bookId({path, std::string(), std::string()}, false);
    const size_t count = id > 0 ? store.marks(id).size() : 0;
    if (count == 0)
        return;
    if (!keep(QString("Keep the %1 marks (highlights, notes, bookmarks) of this book? They come back when it is "
                      "opened again.")
                  .arg(count)))
        store.forget(path);
}

// Linear search by id. The pointer stays valid only until m_marks is next added to, erased from or
// replaced.
const Mark* MarksController::find(long long id) const {
    for (const Mark& mark : m_marks)
        if (mark.id == id)
            return &mark;
    return nullptr;
}

Mark* MarksController::findMark(long long id) {
    return const_cast<Mark*>(find(id));
}

// Creates the book's row lazily, on the first mark stored. Stays 0 without a book or a store.
long long MarksController::bookRow() {
    if (m_bookId <= 0 && m_book && m_store)
        m_bookId = m_store->bookId(m_book->key(), true);
    return m_bookId;
}

// On failure nothing is added locally. On success the mark is appended, m_marks is reordered to
// keep reading order, and everything is repainted.
bool MarksController::store(Mark& mark) {
    const long long book = bookRow();
    if (book <= 0 || !m_store->add(book, mark)) {
        TF_LOG(LOG_ERROR, "the mark could not be kept in the library");
        return false;
    }
    m_marks.push_back(mark);
    m_book->order(m_marks);
    refresh();
    return true;
}

bool MarksController::highlightSelection(Mark::Style style) {
    const TextAnchorMap* map = m_tracker->currentMap();
    const long entry = m_tracker->currentEntry();
    // Needs the tracker's map and a current entry within the book's entries.
    if (!m_book || !m_store || !map || entry < 0 || static_cast<size_t>(entry) >= m_book->text().entryCount())
        return false;
    long start = -1, end = -1;
    {
        auto lock = m_view->lockDocument();
        for (size_t i = 0, n = m_view->textRangeSize(); i < n; ++i) {
            if (!m_view->isRunMarked(i))
                continue;
            const TextAnchorMap::Run* run = map->runOfIndex(static_cast<int>(i));
            if (!run)
                continue;
            if (start < 0)
                start = run->offset;
            end = std::max(end, run->offset + run->length);
        }
    }
    if (start < 0 || end <= start)
        return false;
    Mark mark;
    mark.kind = Mark::HIGHLIGHT;
    mark.style = style;
    mark.entry = m_book->text().entryName(static_cast<size_t>(entry));
    mark.start = start;
    mark.end = end;
    BookTextCache::Text text = m_book->text().text(static_cast<size_t>(entry));
    if (!text)
        return false;
    MarkAnchor::describe(mark, *text);
    // The selection is cleared before storing, so it is gone even when store() fails.
    m_view->clearTextRange();
    return store(mark);
}

bool MarksController::toggleBookmark() {
    if (!m_book || !m_store)
        return false;
    const ReadingPositions::Anchor anchor = m_tracker->anchorNow();
    const long index = m_book->spineIndex(anchor.entry);
    if (!anchor.valid() || index < 0)
        return false;
    // A bookmark already in the top line is removed instead of adding a second one.
    if (const long long here = bookmarkAtTop())
        return remove(here);
    BookTextCache::Text text = m_book->text().text(static_cast<size_t>(index));
    if (!text)
        return false;
    // Anchored at the tracker's current entry and offset, so it lands where bookmarkAtTop() later
    // looks.
    Mark mark = MarkAnchor::bookmarkAt(anchor.entry, *text, anchor.offset);
    return store(mark);
}

// The local mark is changed before update(), and refresh() runs either way. The return value is
// the store's result.
bool MarksController::setStyle(long long id, Mark::Style style) {
    Mark* mark = findMark(id);
    if (!mark || !m_store)
        return false;
    mark->style = style;
    const bool ok = m_store->update(*mark);
    refresh();
    return ok;
}

bool MarksController::setNote(long long id, const std::string& note) {
    Mark* mark = findMark(id);
    if (!mark || !m_store)
        return false;
    mark->note = note;
    const bool ok = m_store->update(*mark);
    refresh();
    return ok;
}

bool MarksController::setLabel(long long id, const std::string& label) {
    Mark* mark = findMark(id);
    if (!mark || !m_store)
        return false;
    mark->label = label;
    const bool ok = m_store->update(*mark);
    refresh();
    return ok;
}

// Cancelling leaves the note as it was and returns false. Saving an empty note removes its margin
// mark, since placeMarks skips empty notes.
bool MarksController::editNote(long long id) {
    const Mark* mark = find(id);
    if (!mark)
        return false;
    QString note = fromUtf8(mark->note);
    if (!m_ask("Note", note))
        return false;
    return setNote(id, note.toUtf8().toStdString());
}

// The mark is erased locally only after the store has removed it.
bool MarksController::remove(long long id) {
    auto it = std::find_if(m_marks.begin(), m_marks.end(), [id](const Mark& m) { return m.id == id; });
    if (it == m_marks.end() || !m_store || !m_store->remove(id))
        return false;
    m_marks.erase(it);
    refresh();
    return true;
}

void MarksController::goTo(long long id) {
    const Mark* mark = find(id);
    if (!mark || !m_book || mark->status == Mark::NOT_FOUND)
        return;
    const long index = m_book->spineIndex(mark->entry);
    if (index < 0)
        return;
    // A bookmark has start == end, so the length is raised to at least 1 so the marker has a
    // range.
    m_marker->show(static_cast<size_t>(index), static_cast<size_t>(mark->start),
                   static_cast<size_t>(std::max(1L, mark->end - mark->start)), -1);
    // The mark's entry is already shown, so only the marker is needed.
    if (m_tracker->currentEntry() == index)
        return;
    const std::string type = m_view->bookType();
    if (type.empty())
        return;
    // Scrolls to the top before asking for the other entry to open.
    m_view->setScrollPosition(0);
    emit openRequested(URI::entryAddress(type, mark->entry));
}

// Each line is grouped under its contents label with whitespace simplified. Without a label it
// falls back to a 1-based chapter number, and with no book the group stays empty. Marks not found
// get their own group.
void MarksController::refresh() {
    std::vector<MarksPanel::Line> lines;
    lines.reserve(m_marks.size());
    for (const Mark& mark : m_marks) {
        MarksPanel::Line line;
        line.mark = mark;
        if (mark.status == Mark::NOT_FOUND) {
            line.group = "Not found in this edition";
        } else if (m_book) {
            const int contents = m_book->contentsLine(mark);
            line.group = fromUtf8(m_book->contentsLabel(contents)).simplified();
            if (line.group.isEmpty())
                line.group = QString("Chapter %1").arg(m_book->spineIndex(mark.entry) + 1);
        }
        lines.push_back(std::move(line));
    }
    m_panel->setMarks(lines);
    m_dock->setWindowTitle(m_marks.empty() ? QString("Marks") : QString("Marks (%1)").arg(m_marks.size()));
    paintHighlights();
    paintFollowing();
    emit changed();
}

void MarksController::paintHighlights() {
    Placed placed;
    const TextAnchorMap* map = m_book ? m_tracker->currentMap() : nullptr;
    const long entry = m_tracker->currentEntry();
    // With no book, map or valid entry, an empty Placed clears the view's highlights and note
    // marks.
    if (map && entry >= 0 && static_cast<size_t>(entry) < m_book->text().entryCount())
        placed = placeMarks(m_marks, *map, m_book->text().entryName(static_cast<size_t>(entry)), m_view->pageColor(),
                            m_view->documentSize().width());
    // Kept parallel to m_noteIds for markAt() and noteMarkOf().
    m_noteBoxes.clear();
    for (const HtmlWindow::NoteMark& note : placed.notes)
        m_noteBoxes.push_back(note.box);
    m_noteIds = std::move(placed.noteIds);
    m_view->setHighlights(std::move(placed.highlights), std::move(placed.notes));
    updateBookmarkAction();
}

void MarksController::paintFollowing() {
    Placed placed;
    const FollowingPage* following = m_view->following();
    // The following page's entry name is the member part of its address.
    const std::string entry = following ? URI(following->address).member().str() : std::string();
    const bool marked = m_book && std::any_of(m_marks.begin(), m_marks.end(), [&](const Mark& mark) {
                            return mark.kind == Mark::HIGHLIGHT && mark.status != Mark::NOT_FOUND && mark.entry == entry;
                        });
    if (following && marked) {
        // The map is rebuilt only when the following entry differs from the one it was built for.
        // If neither cache has the text, nothing is painted, and the next call tries again.
        if (m_followingEntry != entry) {
            // Every highlight's entry has its text read since it was placed; the reader's cache may have it too.
            const long index = m_book->spineIndex(entry);
            BookTextCache::Text text = index >= 0 ? m_book->text().cached(static_cast<size_t>(index)) : nullptr;
            if (!text && index >= 0 && m_tracker->book())
                text = m_tracker->book()->cached(static_cast<size_t>(index));
            if (text) {
                m_followingMap.build(*text, following->runs);
                m_followingEntry = entry;
            }
        }
        if (m_followingEntry == entry)
            placed = placeMarks(m_marks, m_followingMap, entry, m_view->pageColor(), m_view->documentSize().width());
    }
    m_view->setFollowingHighlights(std::move(placed.highlights), std::move(placed.notes));
}

// Relies on m_noteBoxes and m_noteIds having the same order, as paintHighlights() sets them.
QRect MarksController::noteMarkOf(long long id) const {
    for (size_t i = 0; i < m_noteIds.size(); ++i)
        if (m_noteIds[i] == id)
            return m_noteBoxes[i];
    return QRect();
}

long long MarksController::bookmarkAtTop() {
    if (!m_book)
        return 0;
    const long entry = m_tracker->currentEntry();
    if (entry < 0 || static_cast<size_t>(entry) >= m_book->text().entryCount())
        return 0;
    const std::string& name = m_book->text().entryName(static_cast<size_t>(entry));
    const bool any = std::any_of(m_marks.begin(), m_marks.end(), [&](const Mark& mark) {
        return mark.kind == Mark::BOOKMARK && mark.entry == name;
    });
    // Returns early without a bookmark in this entry, so the map is read only when one could
    // match.
    const TextAnchorMap* map = any ? m_tracker->currentMap() : nullptr;
    if (!map || map->empty())
        return 0;
    // The line at the top of the view, as text: from its first run (where a
    // bookmark made here stands) to its end. A bookmark made at another width
    // may fall inside the line rather than at its start.
    const int y = m_view->scrollPosition();
    const auto& runs = map->runs();
    // The top line starts at the first run whose bottom lies below the scroll position. Following
    // runs whose tops are above that run's bottom belong to the same line. For example, runs
    // 100..130 and 130..160 on one line give from=100 and to=160. A bookmark at 145 matches; one
    // at 160 does not.
    auto top = std::find_if(runs.begin(), runs.end(), [y](const TextAnchorMap::Run& run) { return run.bottom > y; });
    long from = 0, to = 0;
    if (top == runs.end()) {
        // Below the last text: where anchorNow() puts a bookmark.
        const ReadingPositions::Anchor anchor = m_tracker->anchorNow();
        from = to = anchor.offset;
    } else {
        from = top->offset;
        to = top->offset + top->length;
        for (auto it = top + 1; it != runs.end() && it->top < top->bottom; ++it)
            to = it->offset + it->length;
    }
    for (const Mark& mark : m_marks)
        if (mark.kind == Mark::BOOKMARK && mark.entry == name && (mark.start == from || (mark.start > from && mark.start < to)))
            return mark.id;
    return 0;
}

// Disabled on the home page or without a current entry, and then never checked.
void MarksController::updateBookmarkAction() {
    const bool enabled = m_book && !m_view->isHomePageShown() && m_tracker->currentEntry() >= 0;
    m_bookmark->setEnabled(enabled);
    const bool checked = enabled && bookmarkAtTop() > 0;
    // Set only on a change, so the action does not emit toggled on every scroll.
    if (m_bookmark->isChecked() != checked)
        m_bookmark->setChecked(checked);
}

void MarksController::setToolTheme(ThemeStyle::Theme theme) {
    QIcon icon;
    const std::pair<const char*, QIcon::State> pictures[] = {{":/icons/bookmark.svg", QIcon::Off},
                                                             {":/icons/bookmark-on.svg", QIcon::On}};
    // Each state takes the theme's tinted picture at every size it has, or the plain file when the
    // theme gives none.
    for (const auto& [file, state] : pictures) {
        const QIcon themed = ThemePalette::toolIcon(file, theme);
        if (themed.isNull()) {
            icon.addFile(file, QSize(), QIcon::Normal, state);
            continue;
        }
        for (const QSize& size : themed.availableSizes())
            icon.addPixmap(themed.pixmap(size), QIcon::Normal, state);
    }
    // The icon theme's own, as for the other tools (a dark bar takes ours, drawn in its colours).
    if (theme != ThemeStyle::THEME_DARK && QIcon::hasThemeIcon("bookmark-new"))
        icon = QIcon::fromTheme("bookmark-new", icon);
    m_bookmark->setIcon(icon);
}

// Viewport points are turned into document points by adding both scroll offsets.
long long MarksController::markAt(const QPoint& viewportPos) {
    const TextAnchorMap* map = m_book ? m_tracker->currentMap() : nullptr;
    const long entry = m_tracker->currentEntry();
    if (!map || entry < 0 || static_cast<size_t>(entry) >= m_book->text().entryCount())
        return 0;
    const QPoint doc = viewportPos + QPoint(m_view->horizontalScrollBar()->value(), m_view->scrollPosition());
    // Note marks in the margin are tested before the text, so a click on one wins.
    for (size_t i = 0; i < m_noteBoxes.size(); ++i)
        if (m_noteBoxes[i].contains(doc))
            return m_noteIds[i];
    const std::string& name = m_book->text().entryName(static_cast<size_t>(entry));
    // Hit-testing is per run: the first mark in reading order that overlaps the run under the
    // point is returned, whichever character was hit.
    for (const TextAnchorMap::Run& run : map->runs()) {
        if (doc.y() < run.top || doc.y() >= run.bottom || doc.x() < run.left || doc.x() >= run.right)
            continue;
        for (const Mark& mark : m_marks)
            if (mark.kind == Mark::HIGHLIGHT && mark.status != Mark::NOT_FOUND && mark.entry == name &&
                mark.start < run.offset + run.length && mark.end > run.offset)
                return mark.id;
    }
    return 0;
}

bool MarksController::eventFilter(QObject* watched, QEvent* event) {
    // Only the reader's clicks and tool tips: other events also come while the
    // view is being taken apart, when it must not be asked anything.
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::ToolTip)
        return QObject::eventFilter(watched, event);
    if (watched != m_view->viewport() || !m_book)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Only a left press arms the release handling.
        m_pressed = mouse->button() == Qt::LeftButton;
        m_pressAt = mouse->position().toPoint();
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_pressed || mouse->button() != Qt::LeftButton)
            break;
        m_pressed = false;
        const QPoint at = mouse->position().toPoint();
        const QPoint global = mouse->globalPosition().toPoint();
        // For example, a press at (10,10) and a release at (12,11) move 3 <= 4, so they count as a
        // click.
        const bool click = (at - m_pressAt).manhattanLength() <= kClickSlack;
        // After the view has finished the selection (or the click) itself.
        QTimer::singleShot(0, this, [this, at, global, click] {
            if (click) {
                // A click on a mark opens the bar for it; a click elsewhere shows nothing.
                if (const long long id = markAt(at))
                    m_bar->showFor(global, id);
                return;
            }
            // A drag that left non-blank selected text offers a new highlight.
            if (!m_view->selectedText().trimmed().isEmpty())
                m_bar->showFor(global, 0);
        });
        break;
    }
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        const Mark* mark = find(markAt(help->pos()));
        if (mark && !mark->note.empty()) {
            QToolTip::showText(help->globalPos(), fromUtf8(mark->note), m_view->viewport());
            // Consumed, so the view shows no tip of its own over the note.
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void MarksController::exportMarks(const QString& format) {
    if (!m_book)
        return;
    // Any format other than "json" is written as Markdown.
    const bool json = format == "json";
    const QString path = QFileDialog::getSaveFileName(m_window, "Export marks", QString(),
                                                      json ? "Web Annotations (*.json)" : "Markdown (*.md)");
    if (path.isEmpty())
        return;
    const std::string out = json ? MarkExchange::json(*m_book, m_marks) : MarkExchange::markdown(*m_book, m_marks);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out.data(), static_cast<qint64>(out.size())) < 0) {
        QMessageBox::warning(m_window, "Export marks", "The marks could not be written to " + path);
        TF_LOG(LOG_ERROR, "the marks could not be written to " << path.toStdString());
    }
}

void MarksController::importMarks() {
    if (!m_book || !m_store)
        return;
    const QString path =
        QFileDialog::getOpenFileName(m_window, "Import marks", QString(), "Web Annotations (*.json)");
    if (path.isEmpty())
        return;
    QFile file(path);
    // The size limit is checked before anything is read.
    if (!file.open(QIODevice::ReadOnly) || file.size() > static_cast<qint64>(MarkExchange::kMaxFileBytes)) {
        QMessageBox::warning(m_window, "Import marks", "The file cannot be read or is too large: " + path);
        return;
    }
    MarkExchange::Report report;
    std::string error;
    if (!MarkExchange::import(file.readAll().toStdString(), *m_book, *m_store, report, error)) {
        QMessageBox::warning(m_window, "Import marks", fromUtf8(error));
        return;
    }
    // The import wrote to the store rather than to m_marks. So the book's row is looked up again,
    // and all marks are re-read, placed and reordered.
    m_bookId = m_store->bookId(m_book->key(), false);
    m_marks = m_store->marks(m_bookId);
    m_book->place(m_marks);
    m_book->order(m_marks);
    refresh();
    QString text = QString("Placed %1, merged %2, not found %3, duplicates skipped %4.")
                       .arg(report.placed)
                       .arg(report.merged)
                       .arg(report.notFound)
                       .arg(report.duplicates);
    // Only the first message is shown, with an ellipsis when there are more.
    if (!report.messages.empty())
        text += "\n\n" + fromUtf8(report.messages.front()) + (report.messages.size() > 1 ? "\n\u2026" : "");
    QMessageBox::information(m_window, "Import marks", text);
}

} // namespace tf
