/*
 * Decides which `link` and `style` elements of a litehtml document apply by default, under HTML's
 * preferred and alternate style sheet rules. Local helpers split rel words, compare tag names and
 * read trimmed titles, all without letter case. preferred() looks only at the head's direct
 * children and keeps no state, and applies() calls it for each titled sheet.
 */
#include "src/StyleSheetSet.h"

#include <cstring>
#include <sstream>

#include "utility/text.h"

namespace tf {

namespace {

bool hasWord(const char* rel, const char* word) {
    if (!rel)
        return false;
    // rel is split on white space and each word is lowercased, so `word` must be given in
    // lowercase.
    std::istringstream words{std::string(rel)};
    std::string w;
    while (words >> w)
        if (str2lower(w) == word)
            return true;
    return false;
}

bool isTag(const litehtml::element& el, const char* tag) {
    const char* name = el.get_tagName();
    return name && str2lower(name) == tag;
}

std::string title(const litehtml::element& el) {
    const char* t = el.get_attr("title");
    std::string s = t ? t : "";
    trim(s);
    return s;
}

// Only direct children of the root are searched, so a head nested deeper is not found.
litehtml::element::ptr head(litehtml::document* doc) {
    if (!doc || !doc->root())
        return nullptr;
    const litehtml::element::ptr& root = doc->root();
    for (size_t i = 0; i < root->get_children_count(); ++i) {
        litehtml::element::ptr child = root->get_child(static_cast<int>(i));
        if (child && isTag(*child, "head"))
            return child;
    }
    return nullptr;
}

} // namespace

bool StyleSheetSet::isStyleSheet(const char* rel) {
    return hasWord(rel, "stylesheet");
}

bool StyleSheetSet::isAlternate(const char* rel) {
    return hasWord(rel, "alternate");
}

std::string StyleSheetSet::preferred(litehtml::document* doc) {
    const litehtml::element::ptr h = head(doc);
    if (!h)
        return "";
    const size_t n = h->get_children_count();
    for (size_t i = 0; i < n; ++i) {
        const litehtml::element::ptr el = h->get_child(static_cast<int>(i));
        const char* equiv = el ? el->get_attr("http-equiv") : nullptr;
        // A blank content is passed over and the scan goes on to the next meta.
        if (equiv && isTag(*el, "meta") && str2lower(equiv) == "default-style") {
            const char* content = el->get_attr("content");
            std::string name = content ? content : "";
            trim(name);
            if (!name.empty())
                return name;
        }
    }
    // Second pass, e.g. `<link rel="stylesheet" title="Dark">` before any other titled sheet gives
    // "Dark".
    for (size_t i = 0; i < n; ++i) {
        const litehtml::element::ptr el = h->get_child(static_cast<int>(i));
        if (!el)
            continue;
        const bool sheet = isTag(*el, "style") || (isTag(*el, "link") && isStyleSheet(el->get_attr("rel")) &&
                                                   !isAlternate(el->get_attr("rel")));
        if (sheet && !title(*el).empty())
            return title(*el);
    }
    return "";
}

bool StyleSheetSet::applies(const litehtml::element& el, litehtml::document* doc) {
    const bool link = isTag(el, "link");
    if (link && !isStyleSheet(el.get_attr("rel")))
        return false;
    const std::string own = title(el);
    const bool alternate = link && isAlternate(el.get_attr("rel"));
    if (own.empty())
        return !alternate; // an alternate needs a title to be chosen by
    // The head is scanned again on every call.
    return own == preferred(doc);
}

} // namespace tf
