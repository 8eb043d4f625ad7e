/*
 * Tests tf::Cfi, the reader for EPUB canonical fragment identifiers. It parses CFI text into
 * package steps (before "!"), content steps and a character offset, and writes them back in
 * canonical form. It refuses malformed or oversized input. It inserts a marker span into chapter
 * markup at the place a CFI names, and builds a CFI from an element id. EPUBReader then maps a
 * CFI's package steps to a spine member. Most tests share the kChapter fixture and check results
 * as text through steps() and around().
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempDir.h"
#include "ZipBuilder.h"
#include "readers/Cfi.h"
#include "readers/EPUBReader.h"
#include "readers/xhtml/XmlDoc.h"

using tf::Cfi;

namespace {

// Renders steps as "/index" plus "[id]" when the step asserts an id, so a parsed list compares
// against the path written in a case table; index 4 with id "body01" then index 10 gives
// "/4[body01]/10". An empty list gives "", which the tables use for "no package part".
std::string steps(const std::vector<Cfi::Step>& list) {
    std::string out;
    for (const Cfi::Step& s : list)
        out += "/" + std::to_string(s.index) + (s.id.empty() ? "" : "[" + s.id + "]");
    return out;
}

// In CFI numbering, elements take even indexes and text runs between them odd ones. /2 is head and
// /4 is body; body's children are p#a /2, the second p /4, svg /6, table /8 and div /10. Inside
// the second p, "Caf&#233; au " is /1, em is /2 and " tail" is /3. The entity, the SVG, the table
// and the CDATA give the marking tests places a span must not split or enter.
const char* const kChapter =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>T</title></head><body>"
    "<p id=\"a\">First</p>"
    "<p>Caf&#233; au <em>lait</em> tail</p>"
    "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>x</text></svg>"
    "<table><tr><td>cell</td></tr></table>"
    "<div><![CDATA[raw]]> after</div>"
    "</body></html>";

// The markup around the place mark, the mark written "@".
std::string around(const std::string& markup) {
    const std::string mark = "<span id=\"m\"></span>";
    const size_t at = markup.find(mark);
    if (at == std::string::npos)
        return "(no mark)";
    // Clamps the start of the window so a mark within the first ten characters does not underflow;
    // substr already cuts the tail short at the end of the markup.
    const size_t from = at >= 10 ? at - 10 : 0;
    return markup.substr(from, at - from) + "@" + markup.substr(at + mark.size(), 10);
}

// Parses the marked markup again; true only when a root exists and is non-empty, so a mark that
// broke the XML fails the case.
bool wellFormed(const std::string& markup) {
    tf::XmlDoc doc(markup);
    return doc.root_node() && !doc.root_node()->isEmpty();
}

} // namespace

// Each case gives the CFI text, the expected package and content paths as steps() renders them,
// the offset (-1 for none) and the canonical string. For a range such as "/6/4!/4/10,/2/1:1,/3:4",
// the start is the shared path /4/10 joined with the first local path /2/1:1, so the content is
// /4/10/2/1 and the offset is 1.
TEST(EpubCfi, ParsesStepsAssertionsOffsetsAndRanges) {
    struct Case {
        const char* text;
        const char* package;
        const char* content;
        long offset;
        const char* canonical;
    } cases[] = {
        {"epubcfi(/4/2/10)", "", "/4/2/10", -1, "epubcfi(/4/2/10)"},
        {"epubcfi(/6/4!/4/2)", "/6/4", "/4/2", -1, "epubcfi(/6/4!/4/2)"},
        {"epubcfi(/6/4[chap01ref]!/4[body01]/10[para05]/3:10)", "/6/4[chap01ref]", "/4[body01]/10[para05]/3", 10,
         "epubcfi(/6/4[chap01ref]!/4[body01]/10[para05]/3:10)"},
        // An escaped bracket inside an id; parameters after ";" are no part of it.
        {"epubcfi(/4[a^]b]/2[c;s=b])", "", "/4[a]b]/2[c]", -1, "epubcfi(/4[a^]b]/2[c])"},
        // A range stands for its start.
        {"epubcfi(/6/4!/4/10,/2/1:1,/3:4)", "/6/4", "/4/10/2/1", 1, "epubcfi(/6/4!/4/10/2/1:1)"},
        {"epubcfi(/4/2/1,:3,:8)", "", "/4/2/1", 3, "epubcfi(/4/2/1:3)"},
        // A text assertion, a point in a picture: the place stays.
        {"epubcfi(/4/2/1:3[yyy,xxx])", "", "/4/2/1", 3, "epubcfi(/4/2/1:3)"},
        {"epubcfi(/4/2@50:50)", "", "/4/2", -1, "epubcfi(/4/2)"},
        {"  epubcfi(/6/2!)\n", "/6/2", "", -1, "epubcfi(/6/2!)"},
    };
    for (const Case& c : cases) {
        const Cfi cfi(c.text);
        ASSERT_TRUE(cfi.valid()) << c.text;
        EXPECT_EQ(steps(cfi.packageSteps()), c.package) << c.text;
        EXPECT_EQ(steps(cfi.contentSteps()), c.content) << c.text;
        EXPECT_EQ(cfi.offset(), c.offset) << c.text;
        EXPECT_EQ(cfi.str(), c.canonical) << c.text;
        // A CFI is expected to be indirect exactly when the case lists package steps;
        // "epubcfi(/6/2!)" is indirect even though it has no content steps.
        EXPECT_EQ(cfi.indirect(), std::string(c.package).size() > 0) << c.text;
        // Written out and read again, it is the same CFI.
        EXPECT_EQ(Cfi(cfi.str()).str(), cfi.str()) << c.text;
    }
    // contentStr keeps only the part after "!", offset included, as a CFI of its own.
    EXPECT_EQ(Cfi("epubcfi(/6/4[x]!/4/2/1:3)").contentStr(), "epubcfi(/4/2/1:3)");
}

// Builds a 300-step path and a 5000-character id; both must be refused like the malformed strings
// in the list that follows.
TEST(EpubCfi, RefusesWhatIsNoCfiAndStaysBounded) {
    std::string deep = "epubcfi(";
    for (int i = 0; i < 300; ++i)
        deep += "/2";
    deep += ")";
    std::string longId = "epubcfi(/4[" + std::string(5000, 'x') + "])";
    const std::vector<std::string> bad = {
        "", "epubcfi", "epubcfi()", "epubcfi(/4/2", "epubcfi(4/2)", "epubcfi(/0)", "epubcfi(/4/x)",
        "epubcfi(/4[open)", "epubcfi(/6/4!/4!/2)", "epubcfi(!/4)", "epubcfi(/4,/2)", "epubcfi(/4,/2,/3,/5)",
        "epubcfi(/999999999)", "epubcfi(/4:3/2)", "epubcfi(/4:3:4)", "epubcfi(/4/2)x", "xpointer(/4/2)",
        "epubcfi(/4,/2:1,/3:1", deep, longId,
    };
    // A refused CFI must also have an empty canonical form and mark nothing, leaving the chapter
    // byte for byte as it was.
    for (const std::string& text : bad) {
        Cfi cfi(text);
        EXPECT_FALSE(cfi.valid()) << text;
        EXPECT_EQ(cfi.str(), "") << text;
        std::string markup = kChapter;
        EXPECT_FALSE(cfi.markPlace(markup, "m")) << text;
        EXPECT_EQ(markup, kChapter);
    }
    EXPECT_TRUE(Cfi::isCfi("epubcfi(/4)"));
    EXPECT_FALSE(Cfi::isCfi("chapter1"));
}

// The expected context is what around() shows near "@". Offsets count source characters and an
// entity counts as one, so /4/4/1:3 stops after "Caf" and /4/4/1:4 stops after the entity. An
// offset past the end (1:99) stops at the end of the text run. A place inside the svg or the table
// marks before that element, a place in the head marks the body's start, and a missing child falls
// back to the deepest element found.
TEST(EpubCfi, MarksTheElementOrTextPlaceInAChapter) {
    struct Case {
        const char* cfi;
        const char* around; // "" when no place is marked
    } cases[] = {
        {"epubcfi(/4/2)", "<p id=\"a\">@First</p><"},
        {"epubcfi(/4/2[a]/1:2)", "id=\"a\">Fi@rst</p><p>"},
        // Characters are counted as written: an entity is one.
        {"epubcfi(/4/4/1:3)", "</p><p>Caf@&#233; au "},
        {"epubcfi(/4/4/1:4)", ">Caf&#233;@ au <em>la"},
        {"epubcfi(/4/4/2/1:2)", "u <em>la@it</em> ta"},
        {"epubcfi(/4/4/3:2)", "it</em> t@ail</p><sv"},
        {"epubcfi(/4/4/1:99)", "&#233; au @<em>lait</"},
        // The index says one element, the asserted id another: the id wins.
        {"epubcfi(/4/98[a])", "<p id=\"a\">@First</p><"},
        {"epubcfi(/4[nobody]/2[a])", "<p id=\"a\">@First</p><"},
        // Where a mark cannot stand: before the picture, the table; the head means the body's start.
        {"epubcfi(/4/6/2/1:0)", "ail</p>@<svg xmln"},
        {"epubcfi(/4/8/2)", "</svg>@<table><tr"},
        {"epubcfi(/4/8)", "</svg>@<table><tr"},
        {"epubcfi(/2/2/1:1)", "ead><body>@<p id=\"a\">"},
        {"epubcfi(/4/10/1:2)", "<div>@<![CDATA[r"},
        // As deep as the path goes.
        {"epubcfi(/4/20/2)", "ead><body>@<p id=\"a\">"},
        {"epubcfi(/8)", ""},
        {"epubcfi(/6/2!)", ""},
    };
    // Whether a mark is expected follows from the case: an empty context means the markup must
    // stay unchanged.
    for (const Case& c : cases) {
        std::string markup = kChapter;
        const bool marked = Cfi(c.cfi).markPlace(markup, "m");
        EXPECT_EQ(marked, *c.around != '\0') << c.cfi;
        if (marked) {
            const std::string got = around(markup);
            EXPECT_NE(got.find(c.around), std::string::npos) << c.cfi << ": " << got;
            EXPECT_TRUE(wellFormed(markup)) << c.cfi;
        } else {
            EXPECT_EQ(markup, kChapter) << c.cfi;
        }
    }
    // Markup that is not XML gets no mark.
    std::string soup = "<html><body><p>one<p>two</body></html>";
    // The unclosed p elements make this markup invalid XML, so even a plain body path must leave
    // it as it was.
    EXPECT_FALSE(Cfi("epubcfi(/4/2)").markPlace(soup, "m"));
    EXPECT_EQ(soup, "<html><body><p>one<p>two</body></html>");
}

// For every position of each seed and every alphabet character, three variants are tried: the
// character replaced, the text cut before it, and the character deleted. Any variant that marks
// must keep the chapter well-formed, and any valid variant's canonical form must parse as valid
// again.
TEST(EpubCfi, MutatedCfisNeverBreakTheChapter) {
    const std::vector<std::string> seeds = {"epubcfi(/4/4[x]/2/1:2)", "epubcfi(/6/4!/4/10,/2/1:1,/3:4)",
                                            "epubcfi(/4/2^[/1:0[a,b;s=c])"};
    const std::string alphabet = "/![]:^,;0129~@()x";
    int marked = 0;
    for (const std::string& seed : seeds) {
        for (size_t i = 0; i < seed.size(); ++i) {
            for (char c : alphabet) {
                std::string text = seed;
                text[i] = c;
                for (const std::string& variant : {text, text.substr(0, i), text.substr(0, i) + text.substr(i + 1)}) {
                    const Cfi cfi(variant);
                    std::string markup = kChapter;
                    if (cfi.markPlace(markup, "m")) {
                        ++marked;
                        EXPECT_TRUE(wellFormed(markup)) << variant;
                    }
                    if (cfi.valid()) {
                        EXPECT_TRUE(Cfi(cfi.str()).valid()) << variant;
                    }
                }
            }
        }
    }
    // Checks that at least some variants marked, so the well-formedness check above ran at least
    // once.
    EXPECT_GT(marked, 0);
}

TEST(EpubCfi, PlaceOfAnElementIdRoundTrips) {
    // The third argument sets the package part; for 1 it comes out as /6/4, the spine's second
    // item, as the next test's table shows. The id "a" resolves to /4/2 under body.
    const std::string cfi = Cfi::ofElementId(kChapter, "a", 1);
    EXPECT_EQ(cfi, "epubcfi(/6/4!/4/2[a])");
    std::string markup = kChapter;
    ASSERT_TRUE(Cfi(cfi).markPlace(markup, "m"));
    EXPECT_NE(around(markup).find("<p id=\"a\">@First"), std::string::npos);
    // An id the chapter lacks, or markup that is not XML, gives an empty string and no CFI.
    EXPECT_EQ(Cfi::ofElementId(kChapter, "missing", 0), "");
    EXPECT_EQ(Cfi::ofElementId("<p>not", "a", 0), "");
}

namespace {

// A minimal container document whose only rootfile points the reader at OEBPS/content.opf.
std::string container() {
    return "<?xml version=\"1.0\"?><container version=\"1.0\" "
           "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
           "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>";
}

} // namespace

// The spine lists c1, c2 and c3, and the third itemref carries id "third". /6/2[third] resolves to
// ch3.xhtml because the id assertion overrides the index. The href "text/ch2.xhtml" resolves
// against the package's folder, giving OEBPS/text/ch2.xhtml.
TEST(EpubCfi, PackageStepsNameAnItemOfTheReadingOrder) {
    const std::string opf =
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>B</dc:title></metadata>"
        "<manifest><item id=\"c1\" href=\"ch1.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"c2\" href=\"text/ch2.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"c3\" href=\"ch3.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
        "<spine><itemref idref=\"c1\"/><itemref idref=\"c2\"/><itemref id=\"third\" idref=\"c3\"/></spine>"
        "</package>";
    TempDir dir;
    const std::string path = dir.path + "/book.epub";
    ASSERT_TRUE(write_zip(path, {{"mimetype", "application/epub+zip", tf::ZipEntry::kStored},
                                 {"META-INF/container.xml", container()},
                                 {"OEBPS/content.opf", opf},
                                 {"OEBPS/ch1.xhtml", kChapter},
                                 {"OEBPS/text/ch2.xhtml", kChapter},
                                 {"OEBPS/ch3.xhtml", kChapter}}));
    tf::EPUBReader reader;
    ASSERT_TRUE(reader.open(path) && reader.parse());
    struct Case {
        const char* cfi;
        const char* entry;
    } cases[] = {
        {"epubcfi(/6/2!/4/2)", "OEBPS/ch1.xhtml"},
        {"epubcfi(/6/4!/4/2/1:3)", "OEBPS/text/ch2.xhtml"},
        {"epubcfi(/6/6!)", "OEBPS/ch3.xhtml"},
        {"epubcfi(/6/2[third]!/4)", "OEBPS/ch3.xhtml"},
        {"epubcfi(/6/8!/4)", ""},
        {"epubcfi(/4/2!/4)", ""}, // a manifest item is no place in the reading order
        {"epubcfi(/4/2)", ""},
        {"epubcfi(/6/2!/4", ""},
    };
    // Stderr is captured for each lookup; every lookup that finds no entry must also log a
    // warning.
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(reader.entry_name_of_cfi(c.cfi), c.entry) << c.cfi;
        const std::string log = testing::internal::GetCapturedStderr();
        if (!*c.entry) {
            EXPECT_NE(log.find("WARN"), std::string::npos) << c.cfi << log;
        }
    }
}
