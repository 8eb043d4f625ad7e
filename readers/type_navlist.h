#pragma once

#include <string>
#include <vector>

#include "readers/type_navmap.h"

namespace tf {

// A navigation list of a book besides its contents: landmarks, the printed
// pages, a list of illustrations or tables.
struct type_navlist {
    std::string type;  // "landmarks", "page-list", "loi", "lot", ...; "" when the book names none
    std::string title; // its own heading, "" when it has none
    std::vector<type_navmap> items; // src as in the contents: an entry name with a fragment
};

} // namespace tf
