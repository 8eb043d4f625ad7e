#pragma once

#include <string>
#include <vector>

namespace tf {

// The readable text of one book entry, taken from its markup by the HTML
// parser the engine uses, without style or layout: the text of the body in
// document order. Runs of HTML white space become one space; where a block
// (paragraph, heading, list item, table cell, section, ...) starts or ends
// there is one line break instead, so that nothing matches across blocks.
// Inline elements add nothing, so a phrase spans <em> and kin. Left out: the
// head, scripts, style sheets, templates, ruby parentheses (rp) and the titles
// and descriptions of SVG pictures, the branches of an EPUB switch but its
// default. Ruby readings (rt) stand at the end of their block, a line of their
// own, so that base and reading are each found whole. As for display, a well-formed page is read as XML reads it
// (XhtmlMarkup) and the markup is bounded by HtmlGuard.
//
// A "character" of this text, and every offset into it, is one Unicode code point.
class EntryText {
public:
    static std::u32string extract(const std::string& markup);
    // The same text, and where the elements named by `ids` (an id, or an
    // anchor's name) start in it: offsets[i] for ids[i], -1 when absent.
    static std::u32string extract(const std::string& markup, const std::vector<std::string>& ids,
                                  std::vector<long>& offsets);
};

} // namespace tf
