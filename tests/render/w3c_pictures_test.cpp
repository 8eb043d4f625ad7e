// Tests of the W3C's EPUB reading-system suite about the pictures a page
// names, by test id: the page's pictures are read from the book and decoded
// through the one picture path.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestView.h"
#include "corpus.h"
#include "utility/Image.h"

using test::TestView;

TEST(W3cSuitePictures, ThePagesPicturesAreReadAndDecoded) {
    struct Case {
        const char* id;
        const char* picture; // ending of the picture the first page names
    } cases[] = {
        {"pub-cmt-webp", ".webp"},
        {"pub-cmt-avif", ".avif"},
        {"pub-cmt-png", ".png"},
        {"pub-cmt-jpeg", ".jpg"},
        {"pub-cmt-gif", ".gif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        TestView view;
        ASSERT_TRUE(view.load_uri(tf::String(w3c_book_path(c.id))));
        view.stepChapterNext();
        auto next = view.takeAsyncLoads();
        ASSERT_EQ(next.size(), 1u);
        view.load_uri(next[0]);
        std::vector<std::string> requests;
        {
            std::lock_guard<std::mutex> lock(view.mutex);
            requests = view.imageRequests;
        }
        int decoded = 0;
        for (const std::string& key : requests) {
            if (key.size() < std::string(c.picture).size() ||
                key.compare(key.size() - std::string(c.picture).size(), std::string::npos, c.picture) != 0)
                continue;
            std::string bytes;
            view.uri_content(tf::String(key), bytes);
            ASSERT_FALSE(bytes.empty()) << key << " is read from the book";
            int w = 0, h = 0;
            EXPECT_TRUE(tf::Image::pictureSize(bytes, w, h)) << key << " is measured before decoding";
            std::vector<unsigned char> data(bytes.begin(), bytes.end());
            tf::Image image(data.data(), static_cast<int>(data.size()), FIF_UNKNOWN);
            ASSERT_FALSE(image.isEmpty()) << key;
            EXPECT_EQ(image.width(), w);
            EXPECT_EQ(image.height(), h);
            EXPECT_GT(image.width(), 16);
            ++decoded;
        }
        EXPECT_EQ(decoded, 1) << "the page names one such picture";
    }
}
