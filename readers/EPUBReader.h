#pragma once

#include <string>

#include "readers/BaseReader.h"
#include "readers/EPUB.h"

namespace tf {

// The reader for EPUB books: the parsed package behind the reader interface.
// Every name it hands out or accepts is an archive member name.
class EPUBReader : public EPUB, public BaseReader {
public:
    EPUBReader();
    ~EPUBReader() override;

    bool open(std::string path) override;
    std::string get_type() override { return "epub"; }
    bool parse() override;
    pair_list_t toc() override;
    std::vector<unsigned> toc_depths() override;
    std::vector<type_navlist> nav_lists() override { return navlists; }
    pair_list_t spine() override;
    name_list_t fonts() override;
    std::string get_title() override;
    std::string get_authors() override;
    std::string get_identifier() override;
    std::string get_entry(std::string name, std::string& out) override;
    std::string entry_name_next(std::string name) override;
    std::string entry_name_prev(std::string name) override;
    std::string entry_name_of_id(std::string id) override;
    std::string entry_name_of_cfi(const std::string& cfi) override { return spineEntryOfCfi(cfi); }
    std::string cover_page(std::string& cover_entry) override;
    bool lists_entry(const std::string& name) override { return itemOfMember(name) != nullptr; }
    std::string entry_media_type(const std::string& name) override { return mediaTypeOf(name); }
    std::string shown_entry(const std::string& name, bool picture) override { return shownMember(name, picture); }
    // TrueType and OpenType members of the archive, in listing order; fonts
    // encrypted in a way that cannot be undone are left out.
    name_list_t get_font_entries() override;
    void close() override;
    bool isOpen() override;
};

} // namespace tf
