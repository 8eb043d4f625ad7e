// Back and Forward through one book's jumps.

#include <gtest/gtest.h>

#include "src/ReadingHistory.h"

namespace {

using Place = tf::ReadingHistory::Place;

Place at(const std::string& entry, long offset, int y = 0) {
    Place place;
    place.address = "epub://" + entry;
    place.offset = offset;
    place.y = y;
    return place;
}

} // namespace

TEST(ReadingHistory, BackReturnsAlongTheJumpsAndForwardRetracesThem) {
    tf::ReadingHistory history;
    Place to;
    EXPECT_FALSE(history.back(at("a", 0), to));
    EXPECT_FALSE(history.forward(at("a", 0), to));

    // a@10 -> link -> b@0 -> contents line -> c@0, reader scrolls to c@40.
    history.leave(at("a", 10));
    history.leave(at("b", 0));
    ASSERT_TRUE(history.back(at("c", 40), to));
    EXPECT_TRUE(to.sameAs(at("b", 0)));
    ASSERT_TRUE(history.back(at("b", 0), to));
    EXPECT_TRUE(to.sameAs(at("a", 10)));
    EXPECT_FALSE(history.back(at("a", 10), to));

    ASSERT_TRUE(history.forward(at("a", 10), to));
    EXPECT_TRUE(to.sameAs(at("b", 0)));
    ASSERT_TRUE(history.forward(at("b", 0), to));
    // Forward ends where the reader had scrolled to, not where the jump landed.
    EXPECT_TRUE(to.sameAs(at("c", 40)));
    EXPECT_FALSE(history.forward(at("c", 40), to));
    EXPECT_EQ(history.backCount(), 2u);
}

TEST(ReadingHistory, ANewJumpDropsForwardAndRepeatsAreKeptOnce) {
    tf::ReadingHistory history;
    Place to;
    history.leave(at("a", 5));
    history.leave(at("a", 5)); // two jumps from one spot
    history.leave(at("b", 7));
    ASSERT_TRUE(history.back(at("c", 0), to));
    EXPECT_TRUE(history.canGoForward());
    history.leave(at("b", 7)); // a new jump from where Back landed
    EXPECT_FALSE(history.canGoForward());
    EXPECT_EQ(history.backCount(), 2u);

    // Back from the very spot kept last goes on to the one before it.
    ASSERT_TRUE(history.back(at("b", 7), to));
    EXPECT_TRUE(to.sameAs(at("a", 5)));
}

TEST(ReadingHistory, PlacesWithoutTextOffsetsCompareByScrollPosition) {
    const struct {
        Place a, b;
        bool same;
    } cases[] = {
        {at("a", 3, 100), at("a", 3, 900), true},    // the text counts, not the pixels (zoom)
        {at("a", -1, 100), at("a", -1, 100), true},
        {at("a", -1, 100), at("a", -1, 120), false},
        {at("a", -1, 100), at("a", 3, 100), true},   // one unmeasured: the pixels decide
        {at("a", 3, 100), at("b", 3, 100), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.a.sameAs(c.b), c.same) << c.a.address << " " << c.a.offset << " " << c.b.offset;
}

TEST(ReadingHistory, KeepsABoundedNumberOfPlacesAndClears) {
    tf::ReadingHistory history;
    for (long i = 0; i < static_cast<long>(tf::ReadingHistory::kMaxPlaces) + 20; ++i)
        history.leave(at("a", i));
    EXPECT_EQ(history.backCount(), tf::ReadingHistory::kMaxPlaces);
    Place to;
    ASSERT_TRUE(history.back(at("z", 0), to));
    EXPECT_EQ(to.offset, static_cast<long>(tf::ReadingHistory::kMaxPlaces) + 19);
    history.clear();
    EXPECT_FALSE(history.canGoBack());
    EXPECT_FALSE(history.canGoForward());
    // An empty place is never kept.
    history.leave(Place());
    EXPECT_FALSE(history.canGoBack());
}
