#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestView.h"

using test::TestView;

namespace {

// The drawn run holding `text` (first match), or null.
const TestView::DrawnText* run(const std::vector<TestView::DrawnText>& texts, const std::string& text) {
    for (const auto& t : texts)
        if (t.text == text)
            return &t;
    return nullptr;
}

// The bottom of a run's font box less its descent: where its baseline is
// (the test view's fonts descend a fifth of their size).
int baseline(const TestView::DrawnText& t) {
    return t.pos.y + t.pos.height * 4 / 5;
}

} // namespace

// The test view's font at 20 px: raised and lowered text stands above or
// below the baseline by the amount asked, drawn smaller where the sheet says,
// and the line keeps its height.
TEST(VerticalAlign, RaisedAndLoweredByWhatTheSheetAsks) {
    struct Case {
        const char* markup;
        int raise;   // pixels above the line's baseline (negative: below)
        int size;    // the run's font size
    } cases[] = {
        {"<sup>B</sup>", 7, 17},                                   // a third of 20 up, smaller
        {"<sub>B</sub>", -4, 17},                                  // a fifth of 20 down
        {"<span style='vertical-align: super'>B</span>", 7, 20},
        {"<span style='vertical-align: sub'>B</span>", -4, 20},
        {"<span style='vertical-align: 5px'>B</span>", 5, 20},
        {"<span style='vertical-align: -0.5em'>B</span>", -10, 20},
        {"<span style='vertical-align: 50%; line-height: 30px'>B</span>", 15, 20},
        {"<span style='vertical-align: baseline'>B</span>", 0, 20},
        {"<span style='font-size: smaller'>B</span>", 0, 17},
        {"<a href='#n1'><sup>B</sup></a>", 7, 17},
        {"<sup><a href='#n1'>B</a></sup>", 7, 17},
        // Nested: the inner one rises from where the outer one stands.
        {"<sup>x<sup>B</sup></sup>", 7 + 6, 14},
        // A relative offset of its own is kept and the raise added.
        {"<span style='position: relative; top: 2px; vertical-align: super'>B</span>", 7 - 2, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markup);
        TestView view;
        view.load_string(std::string("<html><body><p style='line-height: 30px'>A") + c.markup +
                             " C</p><p style='line-height: 30px'>D</p></body></html>",
                         "./");
        auto texts = view.paint();
        const auto* a = run(texts, "A");
        const auto* b = run(texts, "B");
        const auto* d = run(texts, "D");
        ASSERT_TRUE(a && b && d);
        EXPECT_EQ(baseline(*a) - baseline(*b), c.raise);
        EXPECT_EQ(b->pos.height, c.size);
        // Both paragraphs' lines stay 30 px: the next paragraph starts where it did.
        EXPECT_EQ(d->pos.y - a->pos.y, 30 + 20);
    }
}
