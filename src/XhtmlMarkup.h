#pragma once

#include <string>

namespace tf {

// A well-formed XHTML page rewritten so that the HTML parser the engine uses
// builds the tree an XML parser reads from it. Where XML and HTML syntax
// part, the HTML parser loses content: it keeps "<p/>" or "<a id='x'/>" open
// around the rest of the page, reads "<title/>", "<script src='x'/>",
// "<style/>", "<iframe/>" or "<textarea/>" as the start of text that runs to
// an end tag that never comes (the rest of the page vanishes or shows as
// markup), takes "</br>" for a second line break and drops CDATA sections.
//
// The rewrite: a self-closed element that HTML does not know as void gets its
// end tag, a void one is written self-closed and its end tag goes, the
// content of an iframe, noembed or noframes element (the fallback for what a
// reader without frames or plug-ins cannot show) follows it, an xmp or
// plaintext element (whose content HTML reads as text, the latter's to the
// end of the page) is written as the pre it is shown as, a CDATA
// section becomes the escaped text it stands for (inside a style sheet or
// script, the bare text), and a style sheet's character references are
// written out (the HTML parser leaves them as they stand there). SVG and
// MathML keep their self-closed elements: the parser honours those. Text,
// ids and the order of everything stay as they were, so the text the engine
// lays out is the text the XML holds.
class XhtmlMarkup {
public:
    // `xml` must be well-formed (the caller checked). False when nothing
    // needs rewriting (`out` is left alone); otherwise `out` holds the page.
    static bool rewrite(const std::string& xml, std::string& out);

    // The page as the HTML parser is to get it: the rewrite when `markup` is
    // well-formed XML and needs it (then `storage` holds it), else `markup`.
    static const std::string& forParser(const std::string& markup, std::string& storage);
};

} // namespace tf
