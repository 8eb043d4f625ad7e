#pragma once

#include <string>

// Path of a book in the shared corpus, which lies beside the repository.
inline std::string corpus_path(const std::string& name) {
    return std::string(ORINEL_SOURCE_DIR) + "/../shared/corpus/" + name;
}

// Path of a book of the W3C's EPUB reading-system tests (by test id), which lie beside the repository.
inline std::string w3c_book_path(const std::string& id) {
    return std::string(ORINEL_SOURCE_DIR) + "/../shared/w3c-epub-tests/books/" + id + ".epub";
}
