#include "ReadingFlow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>

#include "HtmlWindow.h"
#include "PageLoads.h"
#include "utility/URI.h"
#include "utility/log.h"

namespace tf {

ReadingFlow::ReadingFlow(HtmlWindow* view, PageLoads* loads, QObject* parent)
    : QObject(parent), m_view(view), m_loads(loads) {
    connect(view, &HtmlWindow::flowRequested, this, [this](bool forward) {
        // A wheel turn's worth of the chapter before comes into sight.
        flowOn(forward, QApplication::wheelScrollLines() * HtmlWindow::kLineStep);
    });
    connect(view, &HtmlWindow::followingReached, this, &ReadingFlow::flowInto);
    connect(view, &HtmlWindow::windowWanted, this, [this](int y, long text) { requestWindow(y, text); });
}

bool ReadingFlow::readingKey(const QKeyEvent& event) {
    const bool ctrl = event.modifiers() & Qt::ControlModifier;
    const int y = m_view->scrollPosition();
    const int page = m_view->pageSize();
    const int maximum = m_view->maxScrollPosition();
    switch (event.key()) {
    case Qt::Key_Left:
        if (ctrl) {
            stepChapter(false);
        } else {
            m_view->horizontalScrollBar()->setValue(0);
            m_view->setScrollPosition(std::max(y - page, 0));
        }
        return true;
    case Qt::Key_Right:
        if (ctrl) {
            stepChapter(true);
        } else {
            m_view->horizontalScrollBar()->setValue(0);
            // Up to the chapter's last screen; on into the next one only from there.
            const int end = m_view->pageEndPosition();
            m_view->setScrollPosition(std::min(y + page, y < end ? end : maximum));
        }
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (ctrl)
            return false;
        if (maximum > 0)
            m_view->setScrollPosition(y + (event.key() == Qt::Key_Up ? -1 : 1) * HtmlWindow::kLineStep);
        return true;
    case Qt::Key_PageDown:
    case Qt::Key_PageUp:
        pageStep(event.key() == Qt::Key_PageDown);
        return true;
    case Qt::Key_Space:
        if (ctrl)
            return false;
        pageStep(!(event.modifiers() & Qt::ShiftModifier));
        return true;
    case Qt::Key_Home:
        m_view->showPageTop();
        return true;
    case Qt::Key_End:
        m_view->showPageEnd();
        return true;
    default:
        return false;
    }
}

void ReadingFlow::stepChapter(bool forward, bool atEnd, int flowBack) {
    const bool busy = m_loads->loading();
    if (!atEnd) {
        m_view->setScrollPosition(0);
        if (!busy) {
            if (forward)
                m_view->stepChapterNext();
            else
                m_view->stepChapterPrev();
            return;
        }
    }
    // Steps pressed faster than pages load count from the chapter asked for
    // last, not from the one still on screen: two presses go two chapters on.
    URI from(busy ? m_loads->pendingAddress() : m_view->current_address());
    if (!from.is("epub") && !from.is("fb2"))
        return; // a book is being opened (or its cover is shown): no chapter to count from
    const std::string entry = m_view->neighbourEntry(from.member().str(), forward);
    if (entry.empty())
        return;
    PageLoads::Request request;
    request.address = URI::entryAddress(from.m_protocol, entry);
    request.atEnd = atEnd;
    if (flowBack >= 0) {
        // The chapter left goes on below the end of this one, as it stood.
        request.following = URI::entryAddress(from.m_protocol, from.member().str());
        m_view->expectFlow(request.address, false, flowBack);
    }
    m_loads->load(request);
}

void ReadingFlow::pageStep(bool forward) {
    const int y = m_view->scrollPosition();
    const int maximum = m_view->maxScrollPosition();
    // A line of the screen left behind stays in sight.
    const int step = std::max(HtmlWindow::kLineStep, m_view->pageSize() - HtmlWindow::kLineStep);
    if (forward ? y < maximum : y > 0) {
        m_view->setScrollPosition(forward ? std::min(y + step, maximum) : std::max(y - step, 0));
        return;
    }
    flowOn(forward, step);
}

void ReadingFlow::goStart() {
    if (m_view->isBookOpen())
        m_view->showPageTop();
}

void ReadingFlow::goEnd() {
    if (m_view->isBookOpen())
        m_view->showPageEnd();
}

void ReadingFlow::flowOn(bool forward, int delta) {
    if (!m_view->isBookOpen() || m_view->isHomePageShown() || m_view->flowPending())
        return;
    if (!forward) {
        stepChapter(false, true, delta);
        return;
    }
    // The next chapter stands below the page whole and in sight: it becomes the page.
    const String next = m_view->followingAddress();
    if (!next.empty())
        flowInto(next);
    else
        stepChapter(true);
}

void ReadingFlow::flowInto(const String& address) {
    if (!m_view->isBookOpen() || m_view->isHomePageShown() || m_view->flowPending())
        return;
    PageLoads::Request request;
    request.address = address;
    request.flow = true;
    m_view->expectFlow(address, true, 0);
    m_loads->load(request);
}

void ReadingFlow::buildFollowing() {
    URI shown;
    m_followingOwed = false;
    // A newer job waits: a load gives its page its own, a window job builds this one.
    if (m_loads->loadWaiting()) {
        m_followingOwed = true;
        return;
    }
    if (!m_view->current_uri(shown) || (!shown.is("epub") && !shown.is("fb2")))
        return;
    const std::string entry = m_view->neighbourEntry(shown.member().str(), true);
    if (!entry.empty())
        m_view->buildFollowing(URI::entryAddress(shown.m_protocol, entry), shown.m_uri);
}

void ReadingFlow::rebuildFollowing() {
    if (m_view->isBookOpen() && !m_loads->loading())
        m_loads->runOnLoader([this] { buildFollowing(); });
}

void ReadingFlow::requestWindow(int y, long text) {
    // A place in the text (a saved place, a match) goes before where the view stands meanwhile.
    if (text >= 0)
        m_windowText = text;
    else
        m_windowY = y;
    TF_LOG(LOG_DEBUG, "the window of the chapter around " << (text >= 0 ? "text offset " : "y ") << (text >= 0 ? text : y));
    if (m_windowJob.exchange(true))
        return;
    // A load waits (a chapter step, a new size): it must not be dropped for a
    // window of the page it replaces.
    if (m_loads->loadWaiting()) {
        m_windowJob = false;
        return;
    }
    const String address = m_view->current_address();
    m_loads->runOnLoader([this, address] {
        m_windowJob = false;
        // A page loaded meanwhile has its own window.
        if (m_view->current_address() != address)
            return;
        const long offset = m_windowText.exchange(-1);
        if (offset >= 0)
            m_view->move_window_to_text(offset);
        else
            m_view->move_window(m_windowY.load());
        if (m_followingOwed)
            buildFollowing();
    });
}

} // namespace tf
