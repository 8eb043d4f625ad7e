#pragma once

#include <string>
#include <vector>

#include "Rng.h"
#include "readers/BookInfo.h"
#include "src/Library.h"
#include "utility/DataStore.h"

// A library of `count` made-up books written straight into the tables (no
// files behind them), the way years of collecting would leave it: titles of
// a few words from a small vocabulary (some with accents and Cyrillic),
// 300 authors, every fifth book in a series, a third of them opened, some
// finished. Returns what each book says, in the order written (ids 1..count
// on a fresh library).
struct GeneratedBook {
    std::string filename;
    tf::BookInfo info;
    // -1 marks a book never opened, for which no positions or book_details row is written.
    int percent = -1;
    // Set only for opened books, to 1000000 plus the book's index.
    long long lastRead = 0;
};

inline std::vector<GeneratedBook> generate_library(tf::DataStore& store, int count, unsigned long long seed = 7) {
    static const char* const kWords[] = {
        "river", "shadow", "garden", "winter", "crown", "silver", "Stadt", "mémoire", "château", "ночь",
        "война", "мир", "storm", "letters", "island", "tower", "forgotten", "dream", "empire", "école",
        "ocean", "mirror", "night", "lantern", "harbour", "secret", "journey", "kingdom", "glass", "orchard",
    };
    static const char* const kGiven[] = {"Anna", "Émile", "Lev", "Jane", "Fyodor", "Marie", "Oscar", "Zoë",
                                         "Hans", "Chloé", "Ivan", "Ada", "Søren", "Nadia", "Paul"};
    static const char* const kFamily[] = {"Tolstoy", "Zola", "Austen", "Brontë", "Dostoevsky", "Curie", "Wilde",
                                          "Müller", "Lovelace", "Kierkegaard", "Ivanova", "Verne", "Dumas",
                                          "Čapek", "Lindqvist", "Okafor", "Sato", "Novak", "Rossi", "Dubois"};
    static const char* const kLanguages[] = {"en", "fr", "de", "ru"};
    static const char* const kFormats[] = {"epub", "fb2", "epub", "html"};
    Rng rng(seed);
    std::vector<GeneratedBook> books;
    books.reserve(static_cast<size_t>(count));
    store.save("BEGIN");
    tf::Library library(store);
    for (int i = 0; i < count; ++i) {
        GeneratedBook b;
        // Each title has two plus rng.below(3) words, and every index into kWords is drawn below
        // its 30 entries.
        const size_t words = 2 + rng.below(3);
        for (size_t w = 0; w < words; ++w)
            b.info.title += (w ? " " : "") + std::string(kWords[rng.below(30)]);
        // The book's index ends every title, so titles differ even when their words repeat.
        b.info.title += " " + std::to_string(i);
        const size_t author = rng.below(300);
        // The author number splits into a given name by remainder and a family name by quotient,
        // for 15 × 20 = 300 names; author 47 gives kGiven[2] "Lev" and kFamily[3] "Brontë".
        const std::string given = kGiven[author % 15], family = kFamily[author / 15];
        b.info.authors = {given + " " + family};
        b.info.authorSorts = {family + ", " + given};
        // Every fifth book is in a series whose name cycles through the words by i / 5, numbered 1
        // + i / 150; book 155 is "Saga of the shadow" number 2.
        if (i % 5 == 0) {
            b.info.series = std::string("Saga of the ") + kWords[(i / 5) % 30];
            b.info.seriesIndex = static_cast<double>(1 + (i / 150));
        }
        b.info.language = kLanguages[i % 4];
        b.info.format = kFormats[i % 4];
        b.info.subjects = {kWords[rng.below(30)]};
        // The file sits in a folder named after the family, and the html format gets the .xhtml
        // extension.
        b.filename = "/home/reader/Books/" + family + "/book " + std::to_string(i) + "." +
                     (b.info.format == "html" ? "xhtml" : b.info.format);
        // Every third book counts as opened, with a percent drawn by rng.below(101) and a
        // last-read time that grows with the index.
        if (i % 3 == 0) {
            b.percent = static_cast<int>(rng.below(101));
            b.lastRead = 1000000 + i;
        }
        // The files row goes in first, so that idOf can then resolve the book's id by its
        // filename.
        store.save("INSERT INTO files (filename, title, cover) VALUES(?, ?, '')", {b.filename, b.info.title});
        const long long id = library.idOf(b.filename);
        library.describe(id, b.info, "generated-" + std::to_string(i), 1000 + i, 0);
        if (b.percent >= 0) {
            store.save("INSERT INTO positions (filename, entry, char_offset, percent, saved) VALUES(?, 'x', 0, ?, 0)",
                       {b.filename, b.percent});
            store.save("INSERT OR REPLACE INTO book_details (filename, authors, last_read) VALUES(?, ?, ?)",
                       {b.filename, b.info.authors.front(), b.lastRead});
        }
        books.push_back(b);
    }
    store.save("COMMIT");
    return books;
}
