// Well-formed XHTML chapters are read as XML reads them: self-closed
// elements, CDATA sections and the content of frames lose no text to the HTML
// parser, in the page shown and in the entry's text alike; EPUB switches show
// their default branch, and embedded content its fallback, once.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PageText.h"
#include "TestView.h"
#include "readers/xhtml/XmlDoc.h"
#include "src/EntryText.h"
#include "src/XhtmlMarkup.h"

using test::TestView;

namespace {

// Wraps head and body in a well-formed XHTML document with the XML declaration, the XHTML default
// namespace and the epub prefix bound. Fixtures using epub:switch stay well-formed that way.
std::string chapter(const std::string& head, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">"
           "<head>" + head + "</head>\n<body>" + body + "</body>\n</html>\n";
}

// Removes only space, newline, tab and carriage return, so painted text and entry text compare as
// run-together words.
std::string withoutSpace(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r')
            out += c;
    return out;
}

// The entry's text as search and reading places see it (ASCII fixtures).
std::string entryText(const std::string& markup) {
    // Each code point from EntryText becomes one byte. Anything above ASCII becomes '?', which no
    // fixture expects.
    std::string out;
    for (char32_t c : tf::EntryText::extract(markup))
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// The search resumes one past each hit, so overlapping matches count: "aa" in "aaa" gives 2.
// Checks demand exactly 1, which catches text shown twice.
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Elements with that tag name, in document order.
void collect(const litehtml::element::ptr& el, const std::string& tag, std::vector<litehtml::element::ptr>& out) {
    if (!el)
        return;
    // Pre-order walk; an element whose name is null is never collected, but its children are still
    // visited.
    const char* name = el->get_tagName();
    if (name && tag == name)
        out.push_back(el);
    for (size_t i = 0; i < el->get_children_count(); ++i)
        collect(el->get_child(static_cast<int>(i)), tag, out);
}

// The view's painted text and the text extracted from the same markup, so one check covers both
// the page shown and the entry's text.
struct Shown {
    std::string painted; // without white space
    std::string entry;   // without white space
};

// Loads into the caller's view so its document can be inspected afterwards. The entry text is
// computed from the page string, not from the view.
Shown show(TestView& view, const std::string& page) {
    view.load_string(page, "./");
    return {withoutSpace(view.paintedText()), withoutSpace(entryText(page))};
}

} // namespace

// Each chapter holds its paragraphs after the element that used to swallow them.
TEST(XhtmlChapters, SelfClosedElementsLoseNoText) {
    struct Case {
        const char* name;
        std::string page;
        std::vector<std::string> shown;   // each painted once, and in the entry's text
        std::vector<std::string> empty;   // tags whose elements must hold nothing
    };
    // Adds one self-closed element per tag, each followed by a paragraph naming it, e.g. <xmp
    // class="x"/><p>After xmp.</p>. afterEach collects the expected run-together strings such as
    // "Afterxmp.".
    std::string everyRawText;
    std::vector<std::string> afterEach;
    for (const char* tag : {"iframe", "textarea", "xmp", "noembed", "noframes", "script", "style", "title"}) {
        everyRawText += std::string("<") + tag + " class=\"x\"/><p>After " + tag + ".</p>\n";
        afterEach.push_back(std::string("After") + tag + ".");
    }
    // In the raw-text case, the empty list leaves out xmp and title. The head's title holds T, and
    // the rewrite cases below turn an xmp into a pre.
    const std::vector<Case> cases = {
        {"a script in the head",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><script type=\"text/javascript\" src=\"x.js\"/></head>\n"
         "<body><p>First paragraph.</p><p>Second paragraph.</p></body>\n"
         "</html>\n",
         {"Firstparagraph.", "Secondparagraph."},
         {"script"}},
        {"an empty title and style", chapter("<title/><style type=\"text/css\"/>", "<p>Shown text.</p>"),
         {"Showntext."}, {"title", "style"}},
        {"every raw text element in the body", chapter("<title>T</title>", everyRawText), afterEach,
         {"iframe", "textarea", "noembed", "noframes", "script", "style"}},
        {"an anchor closed across a line", chapter("", "<p><a id=\"x\"\n/>Not a link.</p><p>Nor this.</p>"),
         {"Notalink.", "Northis."}, {"a"}},
        {"self-closed blocks and spans", chapter("", "<div class=\"rule\"/><p>One</p><span id=\"s\"/><p/><p>Two</p>"),
         {"One", "Two"}, {"div", "span"}},
        {"a canvas", chapter("", "<canvas width=\"3\" height=\"2\"/><p>After the canvas.</p>"),
         {"Afterthecanvas."}, {"canvas"}},
        {"CDATA sections", chapter("", "<p><![CDATA[1 < 2 & <b>3</b>]]></p><p>Next.</p>"),
         {"1<2&<b>3</b>", "Next."}, {}},
        {"markup in an xmp, a plaintext",
         chapter("", "<xmp>1 &lt; 2 <b>bold</b></xmp><plaintext>Plain <i>text</i></plaintext><p>Last.</p>"),
         {"1<2bold", "Plaintext", "Last."}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every fixture must be well-formed. Otherwise it would reach the HTML parser unchanged,
        // as the tag-soup test shows, and the XML path would go unchecked.
        ASSERT_TRUE(tf::XmlDoc::wellFormed(c.page)) << c.page;
        TestView view;
        const Shown shown = show(view, c.page);
        for (const std::string& text : c.shown) {
            EXPECT_EQ(count(shown.painted, text), 1u) << text << " in " << shown.painted;
            EXPECT_EQ(count(shown.entry, text), 1u) << text << " in " << shown.entry;
        }
        // A "<p" in the painted text would mean markup was taken as characters.
        EXPECT_EQ(shown.painted.find("<p"), std::string::npos) << "markup shown as text: " << shown.painted;
        EXPECT_TRUE(test::expectPageHoldsXmlText(c.page, view.document(), c.name));
        std::vector<litehtml::element::ptr> elements;
        for (const std::string& tag : c.empty)
            collect(view.document()->root(), tag, elements);
        // At least one element must exist for each listed tag. GE allows a tag that occurs more
        // than once.
        EXPECT_GE(elements.size(), c.empty.size());
        // Any child would be content that the parser pulled into the element from what follows it.
        for (const auto& el : elements)
            EXPECT_EQ(el->get_children_count(), 0u) << el->get_tagName() << " holds what follows it";
    }
}

TEST(XhtmlChapters, VoidElementsWithEndTagsStayVoid) {
    TestView view;
    // In XML "<br></br>" is one element, so exactly one br must exist and the img must paint no
    // text.
    const Shown shown = show(view, chapter("", "<p>One<br></br>two<img src=\"p.png\"></img> three</p>"));
    EXPECT_EQ(shown.painted, "Onetwothree");
    std::vector<litehtml::element::ptr> breaks;
    collect(view.document()->root(), "br", breaks);
    EXPECT_EQ(breaks.size(), 1u) << "\"</br>\" is no second line break";
}

// A style sheet reads as XML gives it: CDATA markers and references are no part of its rules.
TEST(XhtmlChapters, StyleSheetsReadAsXml) {
    // Each sheet must read as the same rule that makes p.x red, once its CDATA markers are dropped
    // or its references resolved.
    const std::vector<std::pair<const char*, std::string>> sheets = {
        {"CDATA", "<style type=\"text/css\"><![CDATA[ p.x { color: red } ]]></style>"},
        {"a reference", "<style type=\"text/css\">body &gt; p.x { color: red }</style>"},
        {"a numeric reference", "<style type=\"text/css\">body &#x3E; p.x { color: red }</style>"},
    };
    for (const auto& sheet : sheets) {
        SCOPED_TRACE(sheet.first);
        TestView view;
        view.load_string(chapter(sheet.second, "<p class=\"x\">Red.</p>"), "./");
        auto p = test::find_tag(view.document()->root(), "p");
        ASSERT_TRUE(p);
        // With an empty default, "red" comes back only when the rule applied.
        const char* color = p->get_style_property("color", true, "");
        EXPECT_STREQ(color, "red");
    }
}

// A page that is not well-formed goes to the HTML parser as it stands.
TEST(XhtmlChapters, TagSoupIsLeftToTheHtmlParser) {
    // The bare & and the unclosed br keep this page from being well-formed.
    const std::string soup = "<html><body><p>One & two<br><div/>inside</body></html>";
    std::string storage;
    // forParser returns a reference to its input when it leaves the input as it is. Comparing
    // addresses shows the soup goes on unchanged.
    EXPECT_EQ(&tf::XhtmlMarkup::forParser(soup, storage), &soup);
    TestView view;
    view.load_string(soup, "./");
    auto div = test::find_tag(view.document()->root(), "div");
    ASSERT_TRUE(div);
    // HTML reads "<div/>" as an open tag, so the following text becomes its child.
    EXPECT_GT(div->get_children_count(), 0u) << "HTML keeps \"<div/>\" open";
}

// rewrite returns true and writes to out only when XML and HTML would read the input differently.
// Otherwise out keeps the "untouched" preset.
TEST(XhtmlMarkup, RewritesOnlyWhereXmlAndHtmlPart) {
    struct Case {
        const char* xml;
        const char* html; // nullptr: nothing to rewrite
    };
    // The cases expect the following. Self-closed void elements, svg and math stay as written.
    // Other self-closed elements gain an end tag, even with "/>" inside quoted values. "</br>" is
    // dropped. CDATA is escaped in text and unwrapped in script. In style, references are resolved
    // except &lt;, &#60; and unknown ones. iframe content moves after the frame. xmp and plaintext
    // become pre outside svg. Comments, doctype and processing instructions stay as they are.
    const Case cases[] = {
        {"<p>a<br/>b<img src='x'/><hr /></p>", nullptr},
        {"<head><title/></head>", "<head><title></title></head>"},
        {"<a id=\"x\"\n/>", "<a id=\"x\"\n></a>"},
        {"<a title='a/>b' href=\"/>\"/>", "<a title='a/>b' href=\"/>\"></a>"},
        {"<P/>", "<P></P>"},
        {"<br></br><br>\n</br>", "<br/><br/>\n"},
        {"<svg><path d='M0 0'/><image href='x'></image></svg>", nullptr},
        {"<svg><foreignObject><div/></foreignObject></svg>", "<svg><foreignObject><div></div></foreignObject></svg>"},
        {"<math><mi>x</mi><mspace width='1em'/></math>", nullptr},
        {"<p><![CDATA[a<b & c]]></p>", "<p>a&lt;b &amp; c</p>"},
        {"<script><![CDATA[if (a < b) f();]]></script>", "<script>if (a < b) f();</script>"},
        {"<style>a &gt; b &amp; &lt; &#62; &unknown; &#60;</style>", "<style>a > b & &lt; > &unknown; &#60;</style>"},
        {"<p>a &gt; b</p>", nullptr},
        {"<iframe src='a.xhtml'><p>Fallback</p></iframe>", "<iframe src='a.xhtml'></iframe><p>Fallback</p>"},
        {"<iframe src='a.xhtml'></iframe>", nullptr},
        {"<xmp class='c'>a &lt; <b>b</b></xmp><plaintext/><xmp>\n</xmp>",
         "<pre class='c'>a &lt; <b>b</b></pre><pre></pre><pre>\n</pre>"},
        {"<svg><plaintext/></svg>", nullptr},
        {"<!-- <p/> --><!DOCTYPE html [ <!ENTITY x '<p/>'> ]><?pi <p/>?><p>x</p>", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        std::string out = "untouched";
        const bool rewritten = tf::XhtmlMarkup::rewrite(c.xml, out);
        EXPECT_EQ(rewritten, c.html != nullptr);
        EXPECT_EQ(out, c.html ? c.html : "untouched");
        // Once rewritten, the page needs nothing more (a piece of it is read again).
        if (rewritten) {
            std::string again;
            EXPECT_FALSE(tf::XhtmlMarkup::rewrite(out, again)) << again;
        }
    }
}

// EPUB switches show their default and never their other branches, in a
// well-formed page and in tag soup; embedded content shows its fallback once.
TEST(XhtmlChapters, SwitchesAndEmbeddedContentShowTheirFallbackOnce) {
    // The case branch requires the MathML namespace; only the default branch may be shown.
    const std::string switched =
        "<p>Before.</p><epub:switch id=\"s\"><epub:case required-namespace=\"http://www.w3.org/1998/Math/MathML\">"
        "<p>Case branch.</p><math xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi>x</mi></math></epub:case>"
        "<epub:default><p>Default branch.</p></epub:default></epub:switch><p>After.</p>";
    // Each embedded element wraps one fallback paragraph, which must appear exactly once.
    const std::string embedded =
        "<canvas width=\"300\" height=\"150\"><p>Canvas fallback.</p></canvas>"
        "<object data=\"movie.swf\" type=\"application/x-shockwave-flash\"><p>Object fallback.</p></object>"
        "<video src=\"m.mp4\"><p>Video fallback.</p></video>"
        "<iframe src=\"a.xhtml\"><p>Frame fallback.</p></iframe><p>End.</p>";
    struct Case {
        const char* name;
        std::string page;
        std::vector<std::string> shown;
        std::vector<std::string> hidden;
    };
    // In the well-formed page the frame's fallback is shown, but in tag soup the frame's text
    // stays hidden while "End." still shows.
    const std::vector<Case> cases = {
        {"switch", chapter("", switched), {"Before.", "Defaultbranch.", "After."}, {"Casebranch."}},
        {"switch in tag soup", "<html><body><p>x & y<br>" + switched + "</body></html>",
         {"Before.", "Defaultbranch.", "After."}, {"Casebranch."}},
        {"embedded content", chapter("", embedded),
         {"Canvasfallback.", "Objectfallback.", "Videofallback.", "Framefallback.", "End."}, {}},
        {"a frame in tag soup", "<html><body><p>x & y<iframe src=\"a.xhtml\"><p>Frame text</p></iframe><p>End.</p>",
         {"End."}, {"Frametext"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestView view;
        const Shown shown = show(view, c.page);
        for (const std::string& text : c.shown) {
            EXPECT_EQ(count(shown.painted, text), 1u) << text << " in " << shown.painted;
            EXPECT_EQ(count(shown.entry, text), 1u) << text << " in " << shown.entry;
        }
        for (const std::string& text : c.hidden) {
            EXPECT_EQ(shown.painted.find(text), std::string::npos) << text << " in " << shown.painted;
            EXPECT_EQ(shown.entry.find(text), std::string::npos) << text << " in " << shown.entry;
        }
        // No '<' may be painted, so no markup leaks as text from any branch.
        EXPECT_EQ(shown.painted.find('<'), std::string::npos) << "markup shown as text: " << shown.painted;
    }
}
