#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace tf {

// Back and Forward through one book: the places a reader jumped away from
// (a link, a contents line, a search result, a note) and, after going back,
// the places to go forward to again. Held for the session only; the window
// clears it when another book opens. No toolkit here.
class ReadingHistory {
public:
    // The oldest places are forgotten past this many on either side.
    static constexpr size_t kMaxPlaces = 100;

    struct Place {
        std::string address; // the entry shown (its internal address)
        long offset = -1;    // characters of its text before the top of the view; -1 unknown
        int y = 0;           // the scroll position, for a page whose text is not measured
        bool valid() const { return !address.empty(); }
        // The same spot: one entry, and one offset when both know theirs, else one y.
        bool sameAs(const Place& other) const;
    };

    // A jump leaves `from`: Back returns there; the places Forward had are dropped.
    // A place equal to the last one kept is not kept twice.
    void leave(const Place& from);
    // Back from `here`: `to` is where to go (false: nothing to go back to);
    // `here` is kept for Forward.
    bool back(const Place& here, Place& to);
    // Forward from `here`, the reverse of back.
    bool forward(const Place& here, Place& to);

    bool canGoBack() const { return !m_back.empty(); }
    bool canGoForward() const { return !m_forward.empty(); }
    size_t backCount() const { return m_back.size(); }
    size_t forwardCount() const { return m_forward.size(); }
    void clear();

private:
    static void keep(std::deque<Place>& places, const Place& place);

    std::deque<Place> m_back;
    std::deque<Place> m_forward;
};

} // namespace tf
