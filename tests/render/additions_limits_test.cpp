// Lengths from a book's style beyond what an int holds: the audio player's box
// is clamped, not wrapped (converting such a float to int is undefined).

#include <gtest/gtest.h>

#include <string>

#include "TestView.h"

using test::TestView;

TEST(AudioLimits, LengthsBeyondAnIntAreClamped) {
    const std::string huge = "99999999999999999999";
    struct Case {
        std::string style;
        int width;
        int height;
    } cases[] = {
        {"height:" + huge + "px", 10000000, 10000000},
        {"width:" + huge + "px", 10000000, 1666666},
        {"width:-" + huge + "px", 0, 0},
        {"height:" + huge + "%", 10000000, 10000000},
        {"width:" + huge + "%;height:" + huge + "px", 10000000, 10000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        TestView view;
        testing::internal::CaptureStderr();
        view.load_string("<html><body><div style='width:500px'><audio style='" + c.style + "'></audio></div></body></html>",
                         tf::String("./"));
        testing::internal::GetCapturedStderr();
        auto audio = test::find_tag(view.document()->root(), "audio");
        ASSERT_TRUE(audio);
        EXPECT_EQ(audio->get_position().width, c.width);
        EXPECT_EQ(audio->get_position().height, c.height);
    }
}

// A formula beyond what is laid out is cut with a log line, never a hang or a
// crash: nesting, table rows and cells, fences stretched beyond a page.
TEST(MathLimits, OversizedFormulasAreCutWithAWarning) {
    std::string deep = "<math>";
    for (int i = 0; i < 200; ++i)
        deep += "<mrow><msup>";
    deep += "<mi>x</mi>";
    for (int i = 0; i < 200; ++i)
        deep += "<mn>2</mn></msup></mrow>";
    deep += "</math>";
    std::string rows = "<math><mo>(</mo><mtable>";
    for (int i = 0; i < 300; ++i)
        rows += "<mtr><mtd><mn>" + std::to_string(i) + "</mn></mtd></mtr>";
    rows += "</mtable><mo>)</mo></math>";
    std::string cells = "<math><mtable><mtr>";
    for (int i = 0; i < 300; ++i)
        cells += "<mtd><mn>1</mn></mtd>";
    cells += "</mtr></mtable></math>";
    // With the test view's fixed metrics 256 rows take about 7200 px, 300 rows about 8400.
    struct Case {
        std::string math;
        const char* warning;
        int maxHeight;
    } cases[] = {
        {deep, "nesting deeper than 64", 5000},
        {rows, "rows cut to 256", 7500},
        {rows, "stretched '(' of", 7500},
        {cells, "more than 256 cells cut", 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning);
        TestView view;
        testing::internal::CaptureStderr();
        view.load_string("<html><body><p>a " + c.math + " b</p></body></html>", tf::String("./"));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.warning), std::string::npos) << log.substr(0, 2000);
        auto math = test::find_tag(view.document()->root(), "math");
        ASSERT_TRUE(math);
        EXPECT_GT(math->get_position().width, 0);
        EXPECT_LE(math->get_position().height, c.maxHeight);
    }
}
