/*
 * Maps a reading place to contents lines. The constructor normalises every contents target and
 * reading-order entry once and records each line's reading-order index. placeOf, lineAtText and
 * fragmentsOf then scan those lines and compare normalised names. Anchor positions come from
 * callbacks supplied by the caller, so the class never touches a page.
 */
#include "src/ContentsPosition.h"

#include <unordered_map>

#include "utility/URI.h"

namespace tf {

namespace {

// Contents and pages may spell an entry with "%20" and kin, or with "../", where the other does not.
std::string normal(const std::string& entry) {
    return URI::memberName(entry);
}

} // namespace

void ContentsPosition::split(const std::string& target, std::string& entry, std::string& fragment) {
    // With no '#', substr(0, npos) keeps the whole target and the fragment stays empty;
    // "a/b.xhtml#c" gives entry "a/b.xhtml" and fragment "c".
    const size_t hash = target.find('#');
    entry = normal(target.substr(0, hash));
    fragment = hash == std::string::npos ? std::string() : target.substr(hash + 1);
}

ContentsPosition::ContentsPosition(const pair_list_t& toc, const pair_list_t& spine) {
    std::unordered_map<std::string, int> index;
    for (const auto& item : spine) {
        m_spine.push_back(normal(item.first));
        // emplace keeps the first position when the reading order lists an entry twice, so lines
        // into it map to its first occurrence.
        index.emplace(m_spine.back(), static_cast<int>(m_spine.size()) - 1);
    }
    m_lines.reserve(toc.size());
    for (const auto& item : toc) {
        Line line;
        split(item.first, line.entry, line.fragment);
        auto it = index.find(line.entry);
        line.spineIndex = it == index.end() ? -1 : it->second;
        m_lines.push_back(std::move(line));
    }
}

std::vector<std::string> ContentsPosition::fragmentsOf(const std::string& shown) const {
    const std::string entry = normal(shown);
    std::vector<std::string> out;
    for (const Line& line : m_lines)
        if (line.entry == entry && !line.fragment.empty())
            out.push_back(line.fragment);
    return out;
}

int ContentsPosition::lineAtText(int spineIndex, long offset,
                                 const std::function<long(const std::string&)>& anchorOffset) const {
    int best = -1, bestSpine = -1;
    long bestAt = -1;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        // Lines into later entries, or into entries outside the reading order, can never precede
        // the match.
        if (line.spineIndex < 0 || line.spineIndex > spineIndex)
            continue;
        // Lines into earlier entries count in the contents' order.
        long at = 0;
        if (line.spineIndex == spineIndex && !line.fragment.empty())
            at = anchorOffset ? anchorOffset(line.fragment) : -1;
        if (at < 0 || (line.spineIndex == spineIndex && at > offset))
            continue;
        // The highest reading-order index wins, then the greatest offset, and at equal offsets the
        // later line. Example: lines into entry 2 at 100 and 500 with offset 300 give the line at
        // 100.
        if (line.spineIndex > bestSpine || (line.spineIndex == bestSpine && at >= bestAt)) {
            best = static_cast<int>(i);
            bestSpine = line.spineIndex;
            bestAt = at;
        }
    }
    return best;
}

int ContentsPosition::spineIndexOf(const std::string& entry) const {
    for (size_t i = 0; i < m_spine.size(); ++i)
        if (m_spine[i] == entry)
            return static_cast<int>(i);
    return -1;
}

ContentsPosition::Place ContentsPosition::placeOf(const std::string& shown, int top,
                                                  const std::function<int(const std::string&)>& anchorY) const {
    Place place;
    const std::string entry = normal(shown);
    // The chapter: the first line naming the entry shown.
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].entry == entry) {
            place.chapter = static_cast<int>(i);
            break;
        }
    }
    if (place.chapter < 0) {
        // An entry the contents skip belongs to the nearest named one before it.
        const int here = spineIndexOf(entry);
        int best = -1;
        for (size_t i = 0; here >= 0 && i < m_lines.size(); ++i) {
            const int at = m_lines[i].spineIndex;
            // The strict '>' keeps the first line among several into the same nearest entry; an
            // entry outside the reading order leaves both at -1.
            if (at >= 0 && at <= here && (best < 0 || at > m_lines[static_cast<size_t>(best)].spineIndex))
                best = static_cast<int>(i);
        }
        place.chapter = place.section = best;
        return place;
    }
    place.section = place.chapter;
    // The section: the last line into this entry whose anchor starts above the page's top.
    int sectionY = -1;
    for (size_t i = static_cast<size_t>(place.chapter); i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        if (line.entry != entry || line.fragment.empty())
            continue;
        const int y = anchorY ? anchorY(line.fragment) : -1;
        // Of anchors at or above the top, the lowest on the page wins. Example: top 800 with
        // anchors at 200 and 900 gives the line at 200; at equal heights the later line wins.
        if (y >= 0 && y <= top && y >= sectionY) {
            sectionY = y;
            place.section = static_cast<int>(i);
        }
    }
    return place;
}

} // namespace tf
