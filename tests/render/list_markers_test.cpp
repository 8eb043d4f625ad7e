// List markers in every numbering system books use: written as text, never
// left to the view as a shape.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TempDir.h"
#include "TestView.h"
#include "src/ListMarkerText.h"

using test::TestView;

namespace {

// Records the markers the view is asked to draw as shapes or pictures.
class MarkerView : public TestView {
public:
    // Markers the engine hands to the view as shapes or pictures, in draw order. They are appended
    // under the mutex inherited from TestView.
    std::vector<litehtml::list_marker> shapes;
    void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker& marker) override {
        std::lock_guard<std::mutex> lock(mutex);
        shapes.push_back(marker);
    }
};

} // namespace

// An index a numbering system cannot write falls back to decimal with a full stop: 10000 in
// cjk-ideographic, 1000 in Hebrew, 0 and negative numbers. Hebrew text begins with a left-to-right
// mark (U+200E), and 15 and 16 are written טו and טז. Hiragana runs out after 48 letters, so 49
// takes two letters, "ああ". An empty expected string means ListMarkerText writes nothing for that
// type.
TEST(ListMarkers, NumberingSystemsAreWritten) {
    struct Case {
        litehtml::list_style_type type;
        int index;
        const char* text;
    };
    using L = litehtml::list_style_type;
    const std::vector<Case> cases = {
        {L::list_style_type_cjk_ideographic, 1, "一、"},
        {L::list_style_type_cjk_ideographic, 10, "十、"},
        {L::list_style_type_cjk_ideographic, 12, "十二、"},
        {L::list_style_type_cjk_ideographic, 21, "二十一、"},
        {L::list_style_type_cjk_ideographic, 101, "一百零一、"},
        {L::list_style_type_cjk_ideographic, 110, "一百一十、"},
        {L::list_style_type_cjk_ideographic, 1001, "一千零一、"},
        {L::list_style_type_cjk_ideographic, 10000, "10000."},
        {L::list_style_type_hiragana, 1, "あ、"},
        {L::list_style_type_hiragana, 48, "ん、"},
        {L::list_style_type_hiragana, 49, "ああ、"},
        {L::list_style_type_hiragana_iroha, 1, "い、"},
        {L::list_style_type_hiragana_iroha, 47, "す、"},
        {L::list_style_type_katakana, 2, "イ、"},
        {L::list_style_type_katakana_iroha, 3, "ハ、"},
        {L::list_style_type_armenian, 1, "Ա."},
        {L::list_style_type_armenian, 12, "ԺԲ."},
        {L::list_style_type_armenian, 1999, "ՌՋՂԹ."},
        {L::list_style_type_georgian, 19, "ით."},
        {L::list_style_type_hebrew, 1, "\u200Eא."},
        {L::list_style_type_hebrew, 15, "\u200Eטו."},
        {L::list_style_type_hebrew, 16, "\u200Eטז."},
        {L::list_style_type_hebrew, 115, "\u200Eקטו."},
        {L::list_style_type_hebrew, 1000, "1000."},
        {L::list_style_type_armenian, 0, "0."},
        {L::list_style_type_katakana, -3, "-3."},
        // Shapes and the systems the engine writes itself are not ours.
        {L::list_style_type_disc, 1, ""},
        {L::list_style_type_decimal, 1, ""},
        {L::list_style_type_none, 1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tf::ListMarkerText::text(c.type, c.index), c.text) << c.type << " " << c.index;
}

// Each style is laid out as a two-item list followed by a list starting at 12, so each case
// expects three markers in paint order. Any painted text other than the item words "one", "two"
// and "three" is taken to be a marker.
TEST(ListMarkers, EveryListStyleTypeDrawsTextOrItsShape) {
    struct Case {
        const char* style;
        std::vector<std::string> markers; // of items 1, 2 and of a list starting at 12
    };
    const std::vector<Case> cases = {
        {"decimal", {"1.", "2.", "12."}},
        {"cjk-ideographic", {"一、", "二、", "十二、"}},
        {"hiragana", {"あ、", "い、", "し、"}},
        {"hiragana-iroha", {"い、", "ろ、", "を、"}},
        {"katakana", {"ア、", "イ、", "シ、"}},
        {"katakana-iroha", {"イ、", "ロ、", "ヲ、"}},
        {"armenian", {"Ա.", "Բ.", "ԺԲ."}},
        {"georgian", {"ა.", "ბ.", "იბ."}},
        {"hebrew", {"\u200Eא.", "\u200Eב.", "\u200Eיב."}},
        // The engine's own.
        {"decimal-leading-zero", {"01.", "02.", "12."}},
        {"lower-greek", {"α.", "β.", "μ."}},
    };
    int decimalRight = -1;
    for (const Case& c : cases) {
        MarkerView view;
        view.load_string(std::string("<html><body><ol style='list-style-type:") + c.style +
                             "'><li>one</li><li>two</li></ol><ol start='12' style='list-style-type:" + c.style +
                             "'><li>three</li></ol></body></html>",
                         "./");
        std::vector<std::string> markers;
        std::vector<int> rights;
        for (const auto& t : view.paint()) {
            if (t.text != "one" && t.text != "two" && t.text != "three") {
                markers.push_back(t.text);
                // The right edge of a marker is its x plus its width.
                rights.push_back(t.pos.x + t.pos.width);
            }
        }
        EXPECT_EQ(markers, c.markers) << c.style;
        EXPECT_TRUE(view.shapes.empty()) << c.style << ": no shape in place of a number";
        // Every marker ends where the engine ends its own numbers.
        if (std::string(c.style) == "decimal" && !rights.empty())
            decimalRight = rights.front();
        for (int right : rights)
            EXPECT_EQ(right, decimalRight) << c.style;
    }
    EXPECT_EQ(decimalRight, 70);
}

// A plain ul defaults to disc, the second list uses square, and the third uses a picture. All
// three must reach draw_list_marker, in document order.
TEST(ListMarkers, BulletsAndPicturesStayShapes) {
    MarkerView view;
    view.load_string("<html><body><ul><li>a</li></ul><ul style='list-style-type:square'><li>b</li></ul>"
                     "<ul style='list-style-image:url(dot.png)'><li>c</li></ul></body></html>",
                     "./");
    view.paint();
    ASSERT_EQ(view.shapes.size(), 3u);
    EXPECT_EQ(view.shapes[0].marker_type, litehtml::list_style_type_disc);
    EXPECT_EQ(view.shapes[1].marker_type, litehtml::list_style_type_square);
    EXPECT_EQ(view.shapes[2].image, "dot.png");
}

// A list-style-image URL written in a linked stylesheet is resolved against the sheet's directory.
// Here ../img/dot.png resolves from css/ to img/, not from the page.
TEST(ListMarkers, APictureNamedInALinkedSheetIsFoundBesideTheSheet) {
    TempDir dir;
    // mkdir -p creates both subdirectories in one call. The paths are quoted, and the test stops
    // unless the shell reports success.
    ASSERT_EQ(std::system(("mkdir -p '" + dir.path + "/css' '" + dir.path + "/img'").c_str()), 0);
    dir.write("css/lists.css", "ul { list-style-image: url(../img/dot.png) }");
    // The marker size of 12 by 14 checked below is expected to come from this file's content.
    dir.write("img/dot.png", "PIC:12x14");
    MarkerView view;
    view.load_string("<html><head><link rel='stylesheet' href='css/lists.css'/></head>"
                     "<body><ul><li>a</li></ul></body></html>",
                     tf::String(dir.path));
    view.paint();
    ASSERT_EQ(view.shapes.size(), 1u);
    const litehtml::list_marker& m = view.shapes[0];
    // pictureKey joins the marker's image with its baseurl. The result must be the picture's full
    // path beside the sheet.
    EXPECT_EQ(view.pictureKey(m.image.c_str(), m.baseurl), dir.path + "/img/dot.png");
    EXPECT_EQ(m.pos.width, 12) << "the marker has the picture's size";
    EXPECT_EQ(m.pos.height, 14);
}
