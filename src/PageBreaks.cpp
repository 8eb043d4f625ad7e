#include "src/PageBreaks.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>

#include "src/ChapterPieces.h"
#include "utility/log.h"

namespace tf {

namespace {

int clampInt(long long v) {
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// The block a run of text belongs to: its nearest ancestor that is not inline.
const litehtml::element* blockOf(const litehtml::element::ptr& run) {
    litehtml::element::ptr el = run ? run->parent() : nullptr;
    while (el) {
        const auto display = el->get_display();
        if (display != litehtml::display_inline && display != litehtml::display_inline_text)
            return el.get();
        el = el->parent();
    }
    return nullptr;
}

int linesProperty(const litehtml::element* block, const char* name) {
    const char* value = block ? block->get_style_property(name, true, nullptr) : nullptr;
    if (!value || !*value)
        return PageBreaks::kDefaultLines;
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    if (end == value || n < 1)
        return PageBreaks::kDefaultLines; // "inherit", nonsense: the default
    return static_cast<int>(std::min<long>(n, PageBreaks::kMaxLines));
}

struct Box {
    long long top, bottom;
    const litehtml::element* block;
};

} // namespace

std::vector<PageBreaks::Line> PageBreaks::lines(const litehtml::document::ptr& doc, int from, int to, int pageHeight) {
    std::vector<Line> out;
    if (!doc || !doc->root() || to <= from)
        return out;
    std::vector<Box> boxes;
    struct Item {
        litehtml::element::ptr el;
        long long y;
    };
    // An explicit stack: a hostile nesting must not cost call depth here too.
    std::vector<Item> stack{{doc->root(), 0}};
    while (!stack.empty()) {
        Item item = std::move(stack.back());
        stack.pop_back();
        // Nothing below an element that is not visible is painted.
        if (!item.el->is_visible())
            continue;
        const litehtml::position& own = item.el->get_position();
        const long long y = item.y + own.y;
        const auto display = item.el->get_display();
        if (display == litehtml::display_inline_text) {
            if (own.height > 0)
                boxes.push_back({y, y + own.height, blockOf(item.el)});
            continue;
        }
        // Pictures and formulas are never cut; inline blocks and table rows
        // (the engine places cells, not rows: a row's cells share its band)
        // only when they fit on a page. Their border boxes.
        const bool replaced = item.el->is_replaced();
        if (replaced || display == litehtml::display_inline_block || display == litehtml::display_table_cell) {
            const long long top = y - item.el->padding_top() - item.el->border_top();
            const long long bottom = y + own.height + item.el->padding_bottom() + item.el->border_bottom();
            if (bottom > top && (replaced || pageHeight <= 0 || bottom - top <= pageHeight))
                boxes.push_back({top, bottom, nullptr});
            if (replaced)
                continue;
        }
        for (size_t i = item.el->get_children_count(); i-- > 0;)
            if (auto child = item.el->get_child(static_cast<int>(i)))
                stack.push_back({std::move(child), y});
    }
    std::stable_sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.top < b.top; });

    // Boxes that overlap by at least half of the smaller one are one line; a
    // smaller overlap (lines set tighter than their fonts) is two lines.
    std::vector<const litehtml::element*> blocks;
    for (const Box& b : boxes) {
        if (b.bottom <= from || b.top >= to)
            continue;
        const int top = clampInt(std::max<long long>(b.top, from));
        const int bottom = clampInt(std::min<long long>(b.bottom, to));
        if (!out.empty()) {
            Line& last = out.back();
            const long long overlap = static_cast<long long>(last.bottom) - top;
            const long long smaller = std::min<long long>(last.bottom - last.top, bottom - top);
            if (overlap > 0 && 2 * overlap >= smaller) {
                last.bottom = std::max(last.bottom, bottom);
                if (!blocks.back())
                    blocks.back() = b.block;
                continue;
            }
        }
        Line line;
        line.top = top;
        line.bottom = bottom;
        out.push_back(line);
        blocks.push_back(b.block);
    }
    for (size_t i = 0; i < out.size(); ++i) {
        out[i].block = blocks[i];
        out[i].orphans = linesProperty(blocks[i], "orphans");
        out[i].widows = linesProperty(blocks[i], "widows");
    }
    return out;
}

std::vector<PageBreaks::Page> PageBreaks::cut(const std::vector<Line>& lines, int from, int to, int pageHeight,
                                              const std::vector<int>& forced) {
    std::vector<Page> out;
    const long long height = std::max(1, pageHeight);
    // Where each line stands among the lines of its block: breaks inside a block keep its widows and orphans.
    std::vector<int> index(lines.size(), 0);
    std::map<const void*, int> counts;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].block)
            index[i] = ++counts[lines[i].block];
    auto allowed = [&](size_t j) {
        // A break before line j.
        if (j == 0 || !lines[j].block || lines[j].block != lines[j - 1].block)
            return true;
        const int above = index[j - 1];
        const int below = counts[lines[j].block] - above;
        return above >= lines[j].orphans && below >= lines[j].widows;
    };
    // reach[j]: the lowest bottom of the lines before line j.
    std::vector<int> reach(lines.size(), INT_MIN);
    for (size_t j = 1; j < lines.size(); ++j)
        reach[j] = std::max(reach[j - 1], lines[j - 1].bottom);
    std::vector<int> breaks(forced);
    std::sort(breaks.begin(), breaks.end());

    size_t i = 0;
    int pos = from;
    while (pos < to) {
        if (out.size() >= kMaxPages) {
            TF_LOG(LOG_WARN, "more than " << kMaxPages << " pages: the rest left out");
            break;
        }
        while (i < lines.size() && lines[i].bottom <= pos)
            ++i;
        const auto nextForced = std::upper_bound(breaks.begin(), breaks.end(), pos);
        const int stop = nextForced == breaks.end() ? to : std::min(to, *nextForced);
        if (i >= lines.size() || lines[i].top >= stop) {
            // Nothing to show before the next forced break or the end.
            pos = stop;
            continue;
        }
        const long long limit = pos + height;
        if (stop <= limit) {
            out.push_back({pos, stop});
            pos = stop;
            continue;
        }
        // The last break within the page that cuts no line (lines set
        // tighter than their fonts overlap) and keeps widows and orphans;
        // else the last that cuts none; else the last one.
        const size_t none = lines.size();
        size_t best = none, kept = none, clean = none, cleanKept = none;
        for (size_t j = i + 1; j < lines.size() && lines[j].top <= limit; ++j) {
            if (lines[j].top <= pos)
                continue;
            const bool whole = reach[j] <= lines[j].top;
            const bool keeps = allowed(j);
            best = j;
            if (keeps)
                kept = j;
            if (whole)
                clean = j;
            if (whole && keeps)
                cleanKept = j;
        }
        const size_t chosen = cleanKept != none ? cleanKept : clean != none ? clean : kept != none ? kept : best;
        if (chosen != none) {
            const int end = lines[chosen].top;
            out.push_back({pos, end});
            pos = end;
        } else if (lines[i].top > pos) {
            // The next line does not fit below the blank above it: it starts the page.
            pos = lines[i].top;
        } else {
            // A line taller than a page: cut at the page height.
            const int end = clampInt(limit);
            out.push_back({pos, end});
            pos = end;
        }
    }
    if (out.empty())
        out.push_back({from, clampInt(std::min<long long>(std::max(from, to), from + height))});
    return out;
}

std::vector<PageBreaks::Page> PageBreaks::pages(const litehtml::document::ptr& doc, int pageHeight, int from, int to) {
    if (!doc || !doc->root())
        return cut({}, 0, 0, pageHeight);
    if (to < 0)
        to = doc->height();
    std::vector<int> forced;
    for (const auto& piece : ChapterPieces::tops(doc))
        if (piece.second > from && piece.second < to)
            forced.push_back(piece.second);
    return cut(lines(doc, from, to, pageHeight), from, to, pageHeight, forced);
}

bool PageBreaks::settled(const std::vector<Page>& pages, size_t index, int pageHeight) {
    return index < pages.size() &&
           static_cast<long long>(pages.back().top) > static_cast<long long>(pages[index].top) + std::max(1, pageHeight);
}

size_t PageBreaks::pageAt(const std::vector<Page>& pages, int y) {
    const auto it =
        std::upper_bound(pages.begin(), pages.end(), y, [](int value, const Page& p) { return value < p.top; });
    return it == pages.begin() ? 0 : static_cast<size_t>(it - pages.begin()) - 1;
}

int PageBreaks::columnGap(int width) {
    // A gutter that grows with the view, within reason.
    return std::clamp(width / 24, 16, 64);
}

int PageBreaks::columnWidth(int width, int columns) {
    if (columns < 2)
        return std::max(1, width);
    return std::max(1, (width - columnGap(width)) / 2);
}

} // namespace tf
