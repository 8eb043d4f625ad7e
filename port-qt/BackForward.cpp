/*
 * Keeps back and forward history for places in the open book. here() records the place shown as an
 * entry address without fragment, a scroll position and, when the tracker's anchor lies in that
 * entry, a text offset. back and forward trade the current place for a stored one in
 * ReadingHistory. go then scrolls when that entry is already laid out whole, or hands an epub or
 * fb2 address to the load callback. A filter on the view's viewport turns the mouse's back and
 * forward buttons into the same calls.
 */
#include "BackForward.h"

#include <QEvent>
#include <QMouseEvent>

#include "HtmlWindow.h"
#include "ReadingTracker.h"
#include "src/Renderer.h"
#include "src/TextAnchorMap.h"
#include "utility/URI.h"
#include "utility/log.h"

namespace tf {

namespace {

// The entry of an address without its fragment; the address itself for a page that is no entry.
std::string placeKey(const String& address) {
    URI uri(address);
    // Book addresses become the entry address rebuilt from protocol and member, so two fragments
    // of one entry compare equal. Any other address keeps only its path.
    if (uri.is("epub") || uri.is("fb2"))
        return URI::entryAddress(uri.m_protocol, uri.member().str()).str();
    return uri.m_path.str();
}

} // namespace

BackForward::BackForward(HtmlWindow* view, ReadingTracker* tracker, Load load, QObject* parent)
    : QObject(parent), m_view(view), m_tracker(tracker), m_load(std::move(load)) {
    m_view->viewport()->installEventFilter(this);
}

ReadingHistory::Place BackForward::here() {
    ReadingHistory::Place place;
    // With no book, or on the home page, the empty Place is returned.
    if (!m_view->isBookOpen() || m_view->isHomePageShown())
        return place;
    place.address = placeKey(m_view->current_address());
    place.y = m_view->scrollPosition();
    const ReadingPositions::Anchor anchor = m_tracker->anchorNow();
    // The anchor's offset is kept only when it belongs to this same entry. Otherwise the place
    // falls back on y alone.
    if (anchor.valid() && URI(String(place.address)).member().str() == anchor.entry)
        place.offset = anchor.offset;
    return place;
}

void BackForward::leave() {
    m_history.leave(here());
}

bool BackForward::back() {
    ReadingHistory::Place to;
    if (!m_history.back(here(), to))
        return false;
    go(to);
    return true;
}

bool BackForward::forward() {
    ReadingHistory::Place to;
    if (!m_history.forward(here(), to))
        return false;
    go(to);
    return true;
}

void BackForward::clear() {
    m_history.clear();
}

void BackForward::go(const ReadingHistory::Place& place) {
    TF_LOG(LOG_DEBUG, "to " << place.address << " at offset " << place.offset << ", y " << place.y);
    Renderer::WindowSpan span;
    const bool shown = m_view->isBookOpen() && placeKey(m_view->current_address()) == place.address;
    // The entry on screen laid out whole: the place is in the page already.
    if (shown && !m_view->window_span(span)) {
        // A known offset is turned into a top through the tracker's current map. A missing map or
        // a negative top falls back on the saved scroll position.
        const TextAnchorMap* map = place.offset >= 0 ? m_tracker->currentMap() : nullptr;
        const int top = map ? map->topOf(place.offset) : -1;
        m_view->setScrollPosition(top >= 0 ? top : place.y);
        return;
    }
    const URI uri{String(place.address)};
    // Only epub and fb2 places can be reloaded. Any other is logged and left.
    if (!uri.is("epub") && !uri.is("fb2")) {
        TF_LOG(LOG_INFO, "the place is in another file: " << place.address);
        return;
    }
    m_load(place.address, place.offset, place.y);
}

bool BackForward::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::BackButton || mouse->button() == Qt::ForwardButton) {
            if (mouse->button() == Qt::BackButton)
                back();
            else
                forward();
            // Both buttons are consumed even when there is nowhere to go, so the view never sees
            // them.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tf
