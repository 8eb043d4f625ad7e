#include "SearchControl.h"

#include <QKeyEvent>
#include <QMainWindow>

#include <algorithm>
#include <memory>
#include <vector>

#include "HitMarker.h"
#include "HtmlWindow.h"
#include "ReadingTracker.h"
#include "SearchBox.h"
#include "WholeBookSearch.h"
#include "src/BookSearch.h"
#include "src/BookTextCache.h"
#include "src/TextAnchorMap.h"

namespace tf {

SearchControl::SearchControl(QMainWindow* window, HtmlWindow* view, SearchBox* box, ReadingTracker* tracker)
    : QObject(window), m_view(view), m_box(box), m_tracker(tracker),
      m_bookSearch(new WholeBookSearch(window, view, tracker)) {
    connect(m_bookSearch, &WholeBookSearch::openRequested, this, &SearchControl::openRequested);
    connect(m_box, &SearchBox::Enter, this, &SearchControl::find);
    // In full screen the status bar was out for the box only.
    connect(m_box, &SearchBox::closed, this, [this] { emit barWanted(false); });
}

SearchControl::~SearchControl() {
    // It marks matches in the view: gone before the view is.
    delete m_bookSearch;
}

void SearchControl::bookOpened() {
    m_box->reset();
    m_bookSearch->bookOpened();
}

void SearchControl::bookClosed() {
    m_bookSearch->bookClosed();
    m_box->reset();
}

void SearchControl::step(int direction) {
    m_bookSearch->step(direction);
}

bool SearchControl::closeBox() {
    if (!m_box->isVisible())
        return false;
    // Only out of sight: the keyword stays for the next Ctrl+F.
    m_box->QWidget::setVisible(false);
    emit messageDone();
    emit barWanted(false);
    return true;
}

void SearchControl::pageSearch() {
    // The whole-book box open: Ctrl+F switches it to the page.
    const bool toPage = m_box->isVisible() && m_box->wholeBook();
    // In full screen the status bar comes out for the box, and goes with it.
    if (!toPage)
        emit barWanted(!m_box->isVisible());
    if (toPage || m_box->toggle()) {
        if (toPage)
            m_box->setFocus(Qt::ShortcutFocusReason);
        m_box->setWholeBook(false);
        m_view->clearTextRange();
        m_view->createTextRange();
    } else {
        m_view->clearTextRange();
        emit messageDone();
    }
}

void SearchControl::bookSearchBox() {
    if (m_box->isVisible() && m_box->wholeBook()) {
        emit barWanted(false);
        m_box->toggle();
        m_view->clearTextRange();
        emit messageDone();
        return;
    }
    emit barWanted(true);
    if (!m_box->isVisible())
        m_box->toggle();
    m_box->setWholeBook(true);
    m_box->setFocus(Qt::ShortcutFocusReason);
}

void SearchControl::searchLongChapter(const std::string& keyword, bool backward) {
    // Only a window of the chapter is laid out: its text, not the window's, is searched.
    const long entry = m_tracker->currentEntry();
    std::shared_ptr<BookTextCache> book = m_tracker->book();
    const BookTextCache::Text chapter = book && entry >= 0 ? book->text(static_cast<size_t>(entry)) : nullptr;
    const std::u32string query = FoldedText::query(keyword, FoldedText::LOOSE);
    BookSearch::Options options;
    options.context = 0;
    const std::vector<BookSearch::Hit> hits =
        chapter ? BookSearch::find(*chapter, query, static_cast<size_t>(entry), options) : std::vector<BookSearch::Hit>();
    if (hits.empty()) {
        m_match.valid = false;
        emit message(QString("Not found on this page: %1").arg(QString::fromStdString(keyword).trimmed()));
        return;
    }
    // From the match shown (the same words in the same chapter) or from where the reader is.
    const bool goOn = m_match.valid && m_match.entry == entry && m_match.query == query;
    long from = goOn ? static_cast<long>(m_match.offset) : 0;
    if (!goOn) {
        const TextAnchorMap* map = m_tracker->currentMap();
        from = map ? std::max(0L, map->offsetAt(m_view->scrollPosition())) : 0;
    }
    size_t pick;
    if (!backward) {
        const auto it = std::find_if(hits.begin(), hits.end(), [&](const BookSearch::Hit& hit) {
            return goOn ? static_cast<long>(hit.offset) > from : static_cast<long>(hit.offset) >= from;
        });
        pick = it == hits.end() ? 0 : static_cast<size_t>(it - hits.begin());
    } else {
        pick = hits.size() - 1;
        for (size_t i = hits.size(); i-- > 0;)
            if (static_cast<long>(hits[i].offset) < from) {
                pick = i;
                break;
            }
    }
    m_match.valid = true;
    m_match.entry = entry;
    m_match.query = query;
    m_match.offset = hits[pick].offset;
    m_bookSearch->marker()->show(hits[pick].entry, hits[pick].offset, hits[pick].length, -1);
    emit messageDone();
}

void SearchControl::find(QKeyEvent* event) {
    const bool backward = event && (event->modifiers() & Qt::ShiftModifier);
    const QString text = m_box->text();
    if (m_box->wholeBook()) {
        m_bookSearch->enter(text, m_box->exact(), backward);
        return;
    }
    const std::string keyword = text.toUtf8().toStdString();
    Renderer::WindowSpan span;
    if (m_view->window_span(span) && !text.trimmed().isEmpty()) {
        searchLongChapter(keyword, backward);
        return;
    }
    // The page may have changed since the box opened: its runs went with the old one.
    if (m_view->textRangeSize() == 0)
        m_view->createTextRange();
    const int result = m_view->search_text(keyword, static_cast<unsigned>(m_box->searchPos), backward);
    if (result == -1) {
        m_box->searchPos = 0;
        if (!text.trimmed().isEmpty())
            emit message(QString("Not found on this page: %1").arg(text.trimmed()));
        return;
    }
    m_box->searchPos = result + 1;
    emit messageDone();
    m_view->viewport()->update();
}

} // namespace tf
