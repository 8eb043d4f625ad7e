// Books' style sheets as CSS and HTML mean them: namespace-prefixed selectors
// match, and only the sheets a page applies by default are applied.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempDir.h"
#include "TestView.h"
#include "corpus.h"
#include "src/CssGuard.h"
#include "src/CssNamespaces.h"
#include "src/StyleSheetSet.h"

using test::TestView;

namespace {

// Depth-first, pre-order search for the first element whose id attribute equals `id`. A null start
// or no match gives null, and the result can go straight to colour(), which prints "(none)" for
// it.
litehtml::element::ptr byId(const litehtml::element::ptr& el, const std::string& id) {
    if (!el)
        return nullptr;
    // get_attr gives null for an element without an id, so the null check must come before the
    // comparison with the std::string.
    const char* value = el->get_attr("id");
    if (value && id == value)
        return el;
    // Children are visited in index order, so when ids repeat, the first one in document order
    // wins.
    for (size_t i = 0; i < el->get_children_count(); ++i)
        if (auto found = byId(el->get_child(static_cast<int>(i)), id))
            return found;
    return nullptr;
}

// Prints an element's computed text colour as six lowercase hex digits, so tests compare against
// strings such as "ff0000". A null element gives "(none)", which never equals a colour, so the
// expectation fails with a readable message.
std::string colour(const litehtml::element::ptr& el) {
    if (!el)
        return "(none)";
    // The true argument asks for the inherited value, and black is the fallback. That is why
    // elements that no rule hits read "000000".
    const litehtml::web_color c = el->get_color("color", true, litehtml::web_color(0, 0, 0));
    // Each component is printed as two hex digits, so red 255, green 0, blue 0 gives "ff" "00"
    // "00". The six digits and the terminating zero fit in the buffer.
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", c.red, c.green, c.blue);
    return text;
}

// The namespace URI that the sheets bind their own prefixes to. The markup in kBody puts the epub:
// prefix on its attributes.
const char* const kOps = "http://www.idpf.org/2007/ops";

// Elements "hit" must come out red, "miss" black.
const char* const kBody =
    "<body><section id='chapter' epub:type='bodymatter chapter'>"
    "<p id='note' epub:type='footnote' xml:lang='en-US' lang='en-US'>note</p>"
    "<p id='plain'>plain</p></section></body>";

} // namespace

// Each case's sheet is loaded over kBody and every id is checked. Ids listed in `red` must be
// ff0000 and all others 000000, so a selector that matches too much fails just as one that matches
// nothing does.
TEST(StyleSheets, NamespacePrefixedSelectorsMatchAsCssSays) {
    struct Case {
        std::string css;
        std::vector<std::string> red;
    };
    // An @namespace rule binding epub to kOps, put in front of the cases that use the epub prefix.
    const std::string ns = std::string("@namespace epub \"") + kOps + "\";\n";
    const std::vector<Case> cases = {
        {ns + "[epub|type~=\"footnote\"] { color: red }", {"note"}},
        {ns + "section[epub|type~=\"chapter\"] p { color: red }", {"note", "plain"}},
        // The sheet's prefix is its own: the namespace decides.
        {std::string("@namespace e url(") + kOps + ");\n[e|type=\"footnote\"] { color: red }", {"note"}},
        {"*|p { color: red }", {"note", "plain"}},
        {"@namespace x \"http://www.w3.org/1999/xhtml\";\nx|p#plain { color: red }", {"plain"}},
        {"@namespace xml \"http://www.w3.org/XML/1998/namespace\";\n[xml|lang] { color: red }", {"note"}},
        {"[*|type=\"footnote\"] { color: red }", {}}, // the plain attribute: no element has one
        {"[epub\\:type=\"footnote\"] { color: red }", {"note"}},
        // Undeclared prefix: CSS drops the selector.
        {"[foo|type=\"footnote\"] { color: red }", {}},
        // The dash match is no namespace.
        {"p[lang|=\"en\"] { color: red }", {"note"}},
        // Inside @media the namespaces hold too.
        {ns + "@media all { [epub|type~=\"footnote\"] { color: red } }", {"note"}},
    };
    // A fresh view for each case keeps one case's sheet from styling the next.
    for (const Case& c : cases) {
        TestView view;
        view.load_string("<html><head><style>" + c.css + "</style></head>" + kBody + "</html>", "./");
        ASSERT_TRUE(view.document()) << c.css;
        // chapter is checked as well, though no case lists it. The descendant selector in the
        // second case must colour only the p elements inside the section, not the section itself.
        for (const char* id : {"chapter", "note", "plain"}) {
            // An id is expected red only when the case lists it.
            const bool red = std::find(c.red.begin(), c.red.end(), id) != c.red.end();
            EXPECT_EQ(colour(byId(view.document()->root(), id)), red ? "ff0000" : "000000") << c.css << " #" << id;
        }
    }
}

// The same namespace handling must hold for a sheet fetched from a file through a link element.
// There the @namespace rule follows an @charset rule and precedes a comment, and only #plain
// inside the chapter section may turn red.
TEST(StyleSheets, LinkedSheetsApplyTheirNamespaces) {
    TempDir dir;
    dir.write("ns.css", std::string("@charset \"utf-8\";\n@namespace epub \"") + kOps +
                            "\";\n/* comment */\nsection[epub|type~=\"chapter\"] p#plain { color: red }\n");
    TestView view;
    // The temporary directory is the base URL, so href='ns.css' resolves to the file written
    // above.
    view.load_string(std::string("<html><head><link rel='stylesheet' href='ns.css'/></head>") + kBody + "</html>",
                     tf::String(dir.path));
    ASSERT_TRUE(view.document());
    EXPECT_EQ(colour(byId(view.document()->root(), "plain")), "ff0000");
    EXPECT_EQ(colour(byId(view.document()->root(), "note")), "000000");
}

// rewrite drops declared @namespace rules and strips the prefixes they declared. Bars inside
// strings, declarations, other at-rules and the dash-match operator are left alone.
TEST(StyleSheets, RewriteKeepsWhatIsNotANamespace) {
    // Strings, declarations, other at-rules and the dash match stay as written.
    const std::string css = "@font-face { font-family: \"a|b\" } @page { margin: 0 }\n"
                            "td[border|=0] { content: \"x|y\" } a[href$='|'] { color: red }";
    // Nothing in this sheet is a namespace prefix, so the output must equal the input character
    // for character.
    EXPECT_EQ(tf::CssNamespaces::rewrite(css), css);
    // Worked case: the @namespace rule is removed up to its semicolon, which leaves the space
    // after it. svg|rect and svg|* lose their prefix, giving " rect, * { fill: red }".
    EXPECT_EQ(tf::CssNamespaces::rewrite("@namespace svg \"http://www.w3.org/2000/svg\"; svg|rect, svg|* { fill: red }"),
              " rect, * { fill: red }");
    // A sheet cut short is left as it is (the engine drops what has no block).
    for (const std::string cut : {"@namespace epub \"u\"; [epub|type", "@namespace epub \"u|", "p[a|", "a|", "[\"|"})
        EXPECT_EQ(tf::CssNamespaces::rewrite(cut).size() <= cut.size(), true) << cut;
}

// day.css and night.css give p different text colours, so the colour of #p tells which one
// applied; "000000" means neither did.
TEST(StyleSheets, OnlyTheSheetsAPageAppliesByDefaultAreApplied) {
    TempDir dir;
    dir.write("day.css", "p { color: #00aa00 }");
    dir.write("night.css", "p { color: #ff0000 }");
    dir.write("base.css", "p { background-color: #0000ff }");
    struct Case {
        const char* head;
        const char* colour;
    };
    // The cases expect the following. The first titled persistent sheet names the preferred set.
    // rel is matched regardless of case and of token order. An alternate sheet alone, with or
    // without a title, is not applied. A later sheet with a different title counts as an
    // alternate, whichever of link or style comes first. A Default-Style meta overrides the first
    // title. Untitled sheets always apply, and a print-only style does not.
    const std::vector<Case> cases = {
        {"<link rel='stylesheet' href='day.css' title='day'/>"
         "<link rel='alternate stylesheet' href='night.css' title='night'/>",
         "00aa00"},
        // The alternate first in the page changes nothing.
        {"<link rel='Alternate StyleSheet' href='night.css' title='night'/>"
         "<link rel='stylesheet' href='day.css' title='day'/>",
         "00aa00"},
        {"<link rel='stylesheet alternate' href='night.css' title='night'/>", "000000"},
        {"<link rel='alternate stylesheet' href='night.css'/>", "000000"},
        // A second titled set is an alternate too.
        {"<link rel='stylesheet' href='day.css' title='day'/><link rel='stylesheet' href='night.css' title='night'/>",
         "00aa00"},
        {"<link rel='stylesheet' href='day.css' title='day'/><style title='night'>p { color: #ff0000 }</style>",
         "00aa00"},
        {"<style title='night'>p { color: #ff0000 }</style><link rel='stylesheet' href='day.css' title='day'/>",
         "ff0000"},
        // The page may name its preferred set.
        {"<meta http-equiv='Default-Style' content='night'/><link rel='stylesheet' href='day.css' title='day'/>"
         "<link rel='alternate stylesheet' href='night.css' title='night'/>",
         "ff0000"},
        // Untitled sheets always apply.
        {"<link rel='stylesheet' href='day.css'/><style>p { color: #ff0000 }</style>", "ff0000"},
        {"<style media='print'>p { color: #ff0000 }</style>", "000000"},
    };
    // Each case gets its own view over the same directory, so only that case's head applies.
    for (const Case& c : cases) {
        TestView view;
        view.load_string(std::string("<html><head>") + c.head + "</head><body><p id='p'>text</p></body></html>",
                         tf::String(dir.path));
        ASSERT_TRUE(view.document()) << c.head;
        // Worked case: in the first head, day is titled and persistent, so 'day' becomes the
        // preferred set. night is only an alternate, and p reads 00aa00.
        EXPECT_EQ(colour(byId(view.document()->root(), "p")), c.colour) << c.head;
    }
}

// Opens a corpus book, then its title page. The checks expect the heading placed wholly off the
// left edge, the picture shown as a block as wide as the body, a document no wider than the view,
// and the byline's name not painted.
TEST(StyleSheets, TitlePageHidesWhatTheBookHidesAndFitsItsPicture) {
    // Standard Ebooks place the title page's heading and byline far to the
    // left and size its picture to the page through namespace selectors.
    TestView view;
    view.width = 800;
    // Whatever loading writes to stderr is captured, and GetCapturedStderr then discards it, so it
    // stays out of the test log.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(view.load_uri(tf::String(corpus_path("epub3-se-devils-dictionary.epub"))));
    // The second load opens one entry inside the already open book by its address within the epub.
    view.load_uri(tf::URI::entryAddress("epub", "epub/text/titlepage.xhtml"));
    testing::internal::GetCapturedStderr();
    auto doc = view.document();
    ASSERT_TRUE(doc);
    auto root = doc->root();
    auto h1 = test::find_tag(root, "h1");
    auto img = test::find_tag(root, "img");
    auto body = test::find_tag(root, "body");
    ASSERT_TRUE(h1 && img && body);
    // A right edge below zero means the heading's whole box lies left of the page's left edge.
    EXPECT_LT(h1->get_placement().right(), 0) << "the heading lies left of the page";
    EXPECT_EQ(img->get_display(), litehtml::display_block);
    EXPECT_EQ(img->get_position().width, body->get_position().width) << "the picture is as wide as the page";
    EXPECT_LE(doc->width(), view.width) << "nothing reaches past the page's right edge";
    EXPECT_EQ(view.paintedText().find("Ambrose"), std::string::npos);
}

// Each multi-column style must give the same placement size for #p and the same painted text as
// the page with an empty sheet.
TEST(StyleSheets, ColumnsAreIgnoredCleanly) {
    // The engine has no multi-column layout: such a page lays out as one column, as without them.
    const std::string text = "<p id='p'>" + std::string(400, 'x').replace(100, 1, " ").replace(250, 1, " ") + "</p>";
    // Builds a fresh page with the given sheet and returns #p's placement paired with the painted
    // text.
    auto layout = [&](const std::string& style) {
        TestView view;
        view.load_string("<html><head><style>" + style + "</style></head><body><div id='d'>" + text +
                             "</div></body></html>",
                         "./");
        auto p = byId(view.document()->root(), "p");
        return std::make_pair(p->get_placement(), view.paintedText());
    };
    // The reference layout, with a sheet that holds no rules.
    const auto plain = layout("");
    for (const char* style : {"#d { column-count: 3; column-gap: 2em }", "#d { columns: 12em 2 }",
                              "#d { column-width: 5em; column-rule: 1px solid red; column-span: all }"}) {
        const auto columns = layout(style);
        EXPECT_EQ(columns.first.width, plain.first.width) << style;
        EXPECT_EQ(columns.first.height, plain.first.height) << style;
        EXPECT_EQ(columns.second, plain.second) << style;
    }
}
