/*
 * Keeps two bounded stacks of reading places. `leave` pushes onto Back and empties Forward; `back`
 * and `forward` take the newest place from one stack and keep the current place on the other.
 * `keep` skips a place with no address or one equal to the newest kept, and drops the oldest
 * beyond `kMaxPlaces`.
 */
#include "ReadingHistory.h"

namespace tf {

bool ReadingHistory::Place::sameAs(const Place& other) const {
    if (address != other.address)
        return false;
    // Offsets decide only when both are known; otherwise y does, so offsets 120 and -1 with y 300
    // on both count as the same spot.
    if (offset >= 0 && other.offset >= 0)
        return offset == other.offset;
    return y == other.y;
}

void ReadingHistory::keep(std::deque<Place>& places, const Place& place) {
    if (!place.valid() || (!places.empty() && places.back().sameAs(place)))
        return;
    places.push_back(place);
    // Oldest first: the front is the oldest place.
    while (places.size() > kMaxPlaces)
        places.pop_front();
}

void ReadingHistory::leave(const Place& from) {
    keep(m_back, from);
    m_forward.clear();
}

bool ReadingHistory::back(const Place& here, Place& to) {
    // A step back to where the reader already stands goes one further.
    while (!m_back.empty() && here.valid() && m_back.back().sameAs(here))
        m_back.pop_back();
    if (m_back.empty())
        return false;
    to = m_back.back();
    m_back.pop_back();
    // An invalid `here` is skipped by `keep`, so Forward then gains nothing.
    keep(m_forward, here);
    return true;
}

bool ReadingHistory::forward(const Place& here, Place& to) {
    while (!m_forward.empty() && here.valid() && m_forward.back().sameAs(here))
        m_forward.pop_back();
    if (m_forward.empty())
        return false;
    to = m_forward.back();
    m_forward.pop_back();
    keep(m_back, here);
    return true;
}

void ReadingHistory::clear() {
    m_back.clear();
    m_forward.clear();
}

} // namespace tf
