/*
 * Searches every chapter of the open book on a background worker and collects the matches on the
 * window thread. start cancels the previous run, bumps a generation counter and posts a task; per
 * chapter with hits, the task labels each hit with a contents line and queues takeHits, then
 * queues finish, and both drop calls whose generation is stale. The panel fills as hits arrive;
 * pick marks one through the HitMarker and asks for its chapter to be loaded when the reader is
 * elsewhere, and step walks the list with wraparound. bookOpened and bookClosed clear the results
 * and rebuild or drop the contents labels.
 */
#include "WholeBookSearch.h"

#include <QDockWidget>
#include <QMainWindow>
#include <QScrollBar>

#include <algorithm>

#include "BookSearchPanel.h"
#include "HtmlWindow.h"
#include "HitMarker.h"
#include "ReadingTracker.h"
#include "src/BookTextCache.h"
#include "src/ContentsPosition.h"
#include "utility/URI.h"
#include "utility/log.h"

namespace tf {

namespace {

// Searching thread: the contents line at or before each match of `entry`
// (a file may hold several chapters; the ids the contents name in it are
// looked up in its text only when it has matches).
std::vector<int> contentsLines(BookTextCache& book, const ContentsPosition* contents, size_t entry,
                               const std::vector<BookSearch::Hit>& hits) {
    // One slot per hit; -1 means no contents line precedes it, and every slot stays -1 when the
    // book has no contents.
    std::vector<int> lines(hits.size(), -1);
    if (!contents)
        return lines;
    // Only the fragment ids the contents name in this entry are resolved, once per chapter that
    // has matches rather than once per hit.
    const std::vector<std::string> ids = contents->fragmentsOf(book.entryName(entry));
    std::vector<long> offsets;
    book.anchors(entry, ids, offsets);
    // Looks an id up in the parallel ids/offsets vectors, stopping at the shorter one; an id with
    // no offset gives -1.
    auto offsetOf = [&](const std::string& id) {
        for (size_t k = 0; k < ids.size() && k < offsets.size(); ++k)
            if (ids[k] == id)
                return offsets[k];
        return -1L;
    };
    for (size_t i = 0; i < hits.size(); ++i)
        lines[i] = contents->lineAtText(static_cast<int>(entry), static_cast<long>(hits[i].offset), offsetOf);
    return lines;
}

} // namespace

WholeBookSearch::WholeBookSearch(QMainWindow* window, HtmlWindow* view, ReadingTracker* tracker)
    : QObject(window), m_view(view), m_tracker(tracker) {
    // The panel is made without a parent; setWidget makes the dock its parent, and the dock is a
    // child of the window.
    m_panel = new BookSearchPanel();
    m_dock = new QDockWidget("Search results", window);
    // The object name lets QMainWindow's saveState and restoreState recognise the dock.
    m_dock->setObjectName("bookSearchDock");
    m_dock->setWidget(m_panel);
    m_dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    window->addDockWidget(Qt::RightDockWidgetArea, m_dock);
    m_dock->hide();
    connect(m_panel, &BookSearchPanel::picked, this, &WholeBookSearch::pick);
    m_marker = new HitMarker(view, tracker, this);
    // Negative indexes from the marker are not passed on, so marked only ever reports a result
    // index.
    connect(m_marker, &HitMarker::marked, this, [this](int index) {
        if (index >= 0)
            emit marked(index);
    });
}

WholeBookSearch::~WholeBookSearch() {
    // The running search is told to stop before the worker itself is stopped, so the search can
    // end early.
    if (m_cancel)
        *m_cancel = true;
    m_worker.stop();
}

void WholeBookSearch::bookOpened() {
    // Results of the book before point into it, not into this one.
    start(QString(), false);
    m_dock->hide();
    m_lines.clear();
    m_contents.reset();
    if (!m_tracker->book())
        return;
    BookWidget::Contents contents;
    m_view->bookContents(contents, true);
    // simplified() folds line breaks and runs of white space inside a contents title into single
    // spaces for the result list.
    for (const auto& line : contents.toc)
        m_lines.push_back(QString::fromUtf8(line.second.data(), static_cast<qsizetype>(line.second.size())).simplified());
    // Shared as const: the task posted in start holds its own copy, so it can keep reading these
    // contents while the window thread replaces m_contents for another book.
    m_contents = std::make_shared<const ContentsPosition>(contents.toc, contents.spine);
}

void WholeBookSearch::bookClosed() {
    start(QString(), false);
    m_lines.clear();
    m_contents.reset();
    m_dock->hide();
}

QString WholeBookSearch::titleOf(size_t entry, int line) const {
    if (line >= 0 && static_cast<size_t>(line) < m_lines.size() && !m_lines[static_cast<size_t>(line)].isEmpty())
        return m_lines[static_cast<size_t>(line)];
    // Example: entry 0 with no usable contents line is labelled "Chapter 1".
    return QString("Chapter %1").arg(entry + 1);
}

void WholeBookSearch::enter(const QString& phrase, bool exact, bool backward) {
    // The same trimmed phrase and mode with hits already present steps through them; with no hits
    // yet, Enter searches again.
    if (phrase.trimmed() == m_phrase && exact == m_exact && !m_hits.empty()) {
        step(backward ? -1 : 1);
        return;
    }
    start(phrase, exact);
}

void WholeBookSearch::start(const QString& phrase, bool exact) {
    m_phrase = phrase.trimmed();
    m_exact = exact;
    // Setting the old flag and dropping queued tasks stops the previous run; the generation bump
    // makes takeHits and finish ignore anything it had already queued to this thread.
    if (m_cancel)
        *m_cancel = true;
    m_worker.cancelPending();
    ++m_generation;
    m_hits.clear();
    m_chaptersWithHits = 0;
    m_current = -1;
    m_marker->forget();
    m_panel->clear();
    // With no search running the summary counts as final; it becomes false again only once a
    // search is actually posted.
    m_finished = true;
    if (phrase.trimmed().isEmpty())
        return;
    m_dock->show();
    std::shared_ptr<BookTextCache> book = m_tracker->book();
    if (!book) {
        m_panel->setSummary(m_view->isBookOpen() ? "The text of this book cannot be read" : "No book is open");
        return;
    }
    m_finished = false;
    // Each search gets a flag of its own, shared with its task, so a later start stops this run
    // without touching the next.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_cancel = cancel;
    const unsigned generation = m_generation;
    const std::string text = phrase.toUtf8().toStdString();
    BookSearch::Options options;
    options.mode = exact ? FoldedText::EXACT : FoldedText::LOOSE;
    m_panel->setSummary(QString("Searching for \u201c%1\u201d \u2026").arg(phrase.trimmed()));
    TF_LOG(LOG_INFO, "searching the whole book for \"" << text << "\"");
    // The book and contents are captured by shared pointer, so they stay alive while the task runs
    // even if the book is closed meanwhile.
    m_worker.post([this, book, text, options, cancel, generation, contents = m_contents] {
        const bool complete = BookSearch::run(
            *book, text, options,
            [this, generation, &cancel, &book, &contents](size_t entry, std::vector<BookSearch::Hit>& hits) {
                if (!hits.empty()) {
                    std::vector<int> lines = contentsLines(*book, contents.get(), entry, hits);
                    // The hits move to the window thread through a queued call; the worker never
                    // touches the panel or m_hits.
                    QMetaObject::invokeMethod(
                        this,
                        [this, generation, found = std::move(hits), lines = std::move(lines)]() mutable {
                            takeHits(generation, std::move(found), std::move(lines));
                        },
                        Qt::QueuedConnection);
                }
                // The callback's result says whether to go on: false once this search has been
                // cancelled.
                return !*cancel;
            },
            cancel.get());
        // Posted after every batch of this search, so finish runs on the window thread after all
        // of its takeHits calls.
        QMetaObject::invokeMethod(this, [this, generation, complete] { finish(generation, complete); },
                                  Qt::QueuedConnection);
    });
}

void WholeBookSearch::takeHits(unsigned generation, std::vector<BookSearch::Hit> hits, std::vector<int> lines) {
    if (generation != m_generation)
        return; // a search given up since
    // Each call carries one chapter's hits, so counting calls counts the chapters with matches.
    ++m_chaptersWithHits;
    for (size_t i = 0; i < hits.size(); ++i) {
        // When there are fewer lines than hits, the label falls back to the chapter number.
        m_panel->addHit(titleOf(hits[i].entry, i < lines.size() ? lines[i] : -1), hits[i]);
        m_hits.push_back(std::move(hits[i]));
    }
    updateSummary();
}

void WholeBookSearch::finish(unsigned generation, bool complete) {
    if (generation != m_generation)
        return;
    m_finished = true;
    // A run that did not complete leaves the summary as it stands.
    if (!complete)
        return;
    updateSummary();
    TF_LOG(LOG_INFO, "the whole-book search found " << m_hits.size() << " matches");
}

void WholeBookSearch::updateSummary() {
    QString text;
    // Example: 3 hits in 1 chapter while still searching reads "3 matches in 1 chapter …".
    if (m_hits.empty())
        text = m_finished ? QString("Not found in this book") : QString("Searching \u2026");
    else
        text = QString("%1 %2 in %3 %4")
                   .arg(m_hits.size())
                   .arg(m_hits.size() == 1 ? "match" : "matches")
                   .arg(m_chaptersWithHits)
                   .arg(m_chaptersWithHits == 1 ? "chapter" : "chapters");
    if (!m_finished)
        text += QString(" \u2026");
    m_panel->setSummary(text);
}

void WholeBookSearch::pick(int index) {
    // Out-of-range indexes, such as a row from results since cleared, are ignored.
    if (index < 0 || index >= static_cast<int>(m_hits.size()))
        return;
    m_current = index;
    m_panel->setCurrentRow(index);
    const BookSearch::Hit& hit = m_hits[static_cast<size_t>(index)];
    m_marker->show(hit.entry, hit.offset, hit.length, index);
    // The marker already knows which hit to mark; when the reader is on another chapter, the view
    // is scrolled to the top and that chapter's address is requested.
    if (m_tracker->currentEntry() == static_cast<long>(hit.entry))
        return;
    std::shared_ptr<BookTextCache> book = m_tracker->book();
    const std::string type = m_view->bookType();
    if (type.empty() || !book)
        return;
    m_view->setScrollPosition(0);
    emit openRequested(URI::entryAddress(type, book->entryName(hit.entry)));
}

bool WholeBookSearch::step(int direction) {
    const int n = static_cast<int>(m_hits.size());
    if (n == 0)
        return false;
    int next;
    // Example with n = 5: going back from 0 gives ((0 - 1) % 5 + 5) % 5 = 4, going on from 4 gives
    // (5 % 5 + 5) % 5 = 0; adding n keeps C++'s negative remainder from giving -1.
    if (m_current < 0)
        next = direction >= 0 ? 0 : n - 1;
    else
        next = ((m_current + (direction >= 0 ? 1 : -1)) % n + n) % n;
    pick(next);
    return true;
}

} // namespace tf
