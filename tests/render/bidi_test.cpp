#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestView.h"
#include "engine-additions/BidiLines.h"
#include "engine-additions/TextRange.h"

using test::TestView;

namespace {

// Hebrew words: the test view gives every character half the font size (10 px).
const std::string kShort = "\xd7\x90\xd7\x91";                                  // 2 letters
const std::string kLong = "\xd7\x90\xd7\x91\xd7\x92\xd7\x93\xd7\x94";          // 5 letters
const std::string kRle = "\xe2\x80\xab";

// The page's content box runs from x 40 (html padding 30, body margin 10) to 560.
constexpr int kLeft = 40, kRight = 560;

std::vector<TestView::DrawnText> show(TestView& view, const std::string& html) {
    view.width = 600;
    view.load_string(html, "./");
    return view.paint();
}

std::string bare(std::string text) {
    for (const std::string& mark : {kRle, std::string("\xe2\x80\xac")}) {
        for (size_t at; (at = text.find(mark)) != std::string::npos;)
            text.erase(at, mark.size());
    }
    return text;
}

const TestView::DrawnText* drawn(const std::vector<TestView::DrawnText>& texts, const std::string& word) {
    for (const auto& t : texts)
        if (bare(t.text) == word)
            return &t;
    return nullptr;
}

} // namespace

// Two words of different widths: in a right-to-left block the first stands at
// the right edge and the second to its left; the direction comes from `dir`,
// `direction` or, failing both, the language.
TEST(Bidi, BaseDirectionOrdersAndAlignsWords) {
    struct Case {
        const char* name;
        std::string html;
        bool rtl;
    };
    const std::string words = kShort + " " + kLong;
    const Case cases[] = {
        {"dir on the paragraph", "<html><body><p dir='rtl'>" + words + "</p></body></html>", true},
        {"dir on the root", "<html dir='rtl'><body><p>" + words + "</p></body></html>", true},
        {"direction property", "<html><body><p style='direction: rtl'>" + words + "</p></body></html>", true},
        {"language of the root", "<html lang='ar'><body><p>" + words + "</p></body></html>", true},
        {"xml:lang", "<html xml:lang='he-IL'><body><p>" + words + "</p></body></html>", true},
        {"dir beats the language", "<html lang='ar' dir='ltr'><body><p>" + words + "</p></body></html>", false},
        {"nearer dir wins", "<html dir='rtl'><body><div dir='ltr'><p>" + words + "</p></div></body></html>", false},
        {"dir=auto, first strong letter", "<html><body><p dir='auto'>" + words + " abc</p></body></html>", true},
        {"no direction: left to right", "<html><body><p>" + words + "</p></body></html>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestView view;
        const auto texts = show(view, c.html);
        const auto* first = drawn(texts, kShort);
        const auto* second = drawn(texts, kLong);
        ASSERT_TRUE(first && second);
        // Two Hebrew words read right to left in either block; the block's direction aligns them.
        EXPECT_EQ(second->pos.right(), first->pos.left() - 10) << "one space between";
        EXPECT_EQ(first->text.compare(0, kRle.size(), kRle), 0) << "drawn with a right-to-left base";
        if (c.rtl)
            EXPECT_EQ(first->pos.right(), kRight);
        else
            EXPECT_EQ(second->pos.left(), kLeft);
    }
}

// Mixed text: a Latin word and a number keep their own order inside the
// right-to-left line; the closing "!" stays with its word (drawn right to left).
TEST(Bidi, MixedRunsFollowTheAlgorithm) {
    TestView view;
    const std::string html =
        "<html><body><p dir='rtl'>" + kShort + " abc 123 " + kLong + "!</p></body></html>";
    const auto texts = show(view, html);
    const auto* hebrew1 = drawn(texts, kShort);
    const auto* latin = drawn(texts, "abc");
    const auto* number = drawn(texts, "123");
    const auto* hebrew2 = drawn(texts, kLong + "!");
    ASSERT_TRUE(hebrew1 && latin && number && hebrew2);
    EXPECT_EQ(hebrew1->pos.right(), kRight);
    EXPECT_LT(number->pos.right(), hebrew1->pos.left());
    EXPECT_LT(latin->pos.right(), number->pos.left()) << "abc 123 reads left to right";
    EXPECT_LT(hebrew2->pos.right(), latin->pos.left());
    EXPECT_EQ(hebrew2->text.compare(0, kRle.size(), kRle), 0);
    EXPECT_NE(latin->text.compare(0, kRle.size(), kRle), 0) << "a Latin word keeps its left-to-right base";

    // A left-to-right paragraph with a Hebrew phrase: the phrase reads right to left in place.
    TestView ltr;
    const auto mixed = show(ltr, "<html><body><p>go " + kShort + " " + kLong + " now</p></body></html>");
    const auto* go = drawn(mixed, "go");
    const auto* a = drawn(mixed, kShort);
    const auto* b = drawn(mixed, kLong);
    const auto* now = drawn(mixed, "now");
    ASSERT_TRUE(go && a && b && now);
    EXPECT_EQ(go->pos.left(), kLeft);
    EXPECT_LT(go->pos.right(), b->pos.left());
    EXPECT_LT(b->pos.right(), a->pos.left());
    EXPECT_LT(a->pos.right(), now->pos.left());
}

// An inline element with a `dir` of its own is ordered apart: "CSS: <Hebrew>!"
// with dir=auto reads left to right inside the right-to-left paragraph.
TEST(Bidi, InlineDirIsolates) {
    TestView view;
    const auto texts = show(view, "<html><body><p dir='rtl'><span dir='auto'>CSS: " + kLong + "!</span></p></body></html>");
    const auto* css = drawn(texts, "CSS:");
    const auto* word = drawn(texts, kLong + "!");
    ASSERT_TRUE(css && word);
    EXPECT_LT(css->pos.right(), word->pos.left());
    EXPECT_EQ(word->pos.right(), kRight);
    EXPECT_NE(word->text.compare(0, kRle.size(), kRle), 0) << "the ! stays at the right, in the isolate's direction";
}

// The runs the view selects and marks are the ones drawn: same boxes.
TEST(Bidi, TextRunsStandWhereTheyAreDrawn) {
    TestView view;
    const auto texts = show(view, "<html dir='rtl'><body><p>" + kShort + " " + kLong + "</p></body></html>");
    tf::text_range_t runs;
    tf::create_range(view.document(), runs);
    int matched = 0;
    for (const auto& run : runs) {
        const std::string word = tf::run_text(run);
        if (word != kShort && word != kLong)
            continue;
        const auto* t = drawn(texts, word);
        ASSERT_TRUE(t);
        EXPECT_EQ(run.pos.x, t->pos.x) << word;
        ++matched;
    }
    EXPECT_EQ(matched, 2);
}

// A link of two words in right-to-left text: its boxes cover both words (the
// engine's own box ran from the first word's left to the last one's right).
TEST(Bidi, LinkBoxesCoverTheirWords) {
    TestView view;
    const auto texts =
        show(view, "<html dir='rtl'><body><p><a href='#x'>" + kShort + " " + kLong + "</a></p></body></html>");
    auto a = test::find_tag(view.document()->root(), "a");
    ASSERT_TRUE(a);
    litehtml::position::vector boxes;
    a->get_inline_boxes(boxes);
    ASSERT_EQ(boxes.size(), 1u);
    const auto* first = drawn(texts, kShort);
    const auto* second = drawn(texts, kLong);
    ASSERT_TRUE(first && second);
    EXPECT_LT(second->pos.right(), first->pos.left());
    // Boxes are relative to the paragraph, whose content box starts at kLeft.
    EXPECT_LE(boxes[0].left() + kLeft, second->pos.left());
    EXPECT_GE(boxes[0].right() + kLeft, first->pos.right());
}

// Lists and indents mirror: the marker right of the item, the first line's indent at the right.
TEST(Bidi, MarkersAndIndentsMirror) {
    TestView view;
    const auto texts = show(view, "<html dir='rtl'><body><ol><li>" + kShort + "</li></ol>"
                                  "<p style='text-indent: 50px'>" + kShort + " " + kLong + "</p></body></html>");
    const TestView::DrawnText* marker = nullptr;
    const TestView::DrawnText* item = nullptr;
    std::vector<const TestView::DrawnText*> para;
    for (const auto& t : texts) {
        if (t.text == "1.")
            marker = &t;
        else if (bare(t.text) == kShort && !item)
            item = &t;
        else if (bare(t.text) == kShort || bare(t.text) == kLong)
            para.push_back(&t);
    }
    ASSERT_TRUE(marker && item);
    EXPECT_EQ(item->pos.right(), kRight - 40) << "the list's padding is at its right";
    EXPECT_GT(marker->pos.left(), item->pos.right()) << "the marker right of its item";
    ASSERT_EQ(para.size(), 2u);
    EXPECT_EQ(std::max(para[0]->pos.right(), para[1]->pos.right()), kRight - 50);
}

TEST(Bidi, LanguagesWrittenRightToLeft) {
    for (const char* tag : {"ar", "he", "fa-IR", "ur", "yi", "az-Arab"})
        EXPECT_TRUE(tf::BidiLines::rtlLanguage(tag)) << tag;
    for (const char* tag : {"en", "fr-CA", "ja", "arn", ""})
        EXPECT_FALSE(tf::BidiLines::rtlLanguage(tag)) << tag;
}

// Ruby: the reading centred above its base, smaller; rp not shown.
TEST(Ruby, ReadingAboveItsBase) {
    struct Case {
        const char* name;
        std::string html;
    };
    const Case cases[] = {
        {"plain", "<p>x<ruby>\xe8\x9f\xb9<rt>\xe3\x81\x8b\xe3\x81\xab</rt></ruby>y</p>"},
        {"with rp", "<p>x<ruby>\xe8\x9f\xb9<rp>(</rp><rt>\xe3\x81\x8b\xe3\x81\xab</rt><rp>)</rp></ruby>y</p>"},
        {"rb and display: ruby",
         "<p>x<ruby style='display: ruby'><rb>\xe8\x9f\xb9</rb><rt style='display: ruby-text'>\xe3\x81\x8b\xe3\x81\xab</rt></ruby>y</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestView view;
        const auto texts = show(view, "<html><body>" + c.html + "</body></html>");
        const auto* base = drawn(texts, "\xe8\x9f\xb9");
        const auto* reading = drawn(texts, "\xe3\x81\x8b\xe3\x81\xab");
        const auto* x = drawn(texts, "x");
        const auto* y = drawn(texts, "y");
        ASSERT_TRUE(base && reading && x && y);
        EXPECT_EQ(drawn(texts, "("), nullptr);
        EXPECT_LE(reading->pos.bottom(), base->pos.top()) << "above";
        EXPECT_LT(reading->pos.height, base->pos.height) << "smaller";
        EXPECT_LE(std::abs((reading->pos.left() + reading->pos.right()) - (base->pos.left() + base->pos.right())), 2)
            << "centred";
        EXPECT_EQ(base->pos.top(), x->pos.top()) << "the base stays on the line's baseline";
        EXPECT_GE(y->pos.left(), base->pos.right());
    }
}
