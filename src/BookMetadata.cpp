/*
 * Gathers a book's catalogue facts into a BookInfo. formatOf picks the format from the path's
 * resource type, or else from the first 4 KiB of the file. read opens the reader for that format
 * and fills the info from the EPUB package's metadata elements, the FictionBook description or the
 * page title, then fetches the cover bytes through the reader's cover page. The helpers normalize
 * what the metadata gives: tags stripped, a four-digit year, a bounded number and a "Last, First"
 * sort form.
 */
#include "src/BookMetadata.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "readers/EPUBReader.h"
#include "readers/FB2Reader.h"
#include "readers/HTMLReader.h"
#include "utility/File.h"
#include "utility/String.h"
#include "utility/URI.h"
#include "utility/log.h"
#include "utility/text.h"

namespace tf {

namespace {

// Text a package gives with markup in it (descriptions often do): tags dropped.
std::string without_tags(const std::string& text) {
    // Each tag is replaced by one space so the words on either side stay apart, then the spaces
    // are collapsed. A '>' outside a tag is kept, and an unclosed '<' drops the rest of the text.
    std::string out;
    bool inTag = false;
    for (char c : text) {
        if (c == '<')
            inTag = true;
        else if (c == '>' && inTag) {
            inTag = false;
            out += ' ';
        } else if (!inTag)
            out += c;
    }
    return collapse_spaces(out);
}

// "2019-05-01" gives "2019"; "May 2019" gives "".
std::string year_of(const std::string& date) {
    if (date.size() >= 4 && std::isdigit(static_cast<unsigned char>(date[0])) &&
        std::isdigit(static_cast<unsigned char>(date[1])) && std::isdigit(static_cast<unsigned char>(date[2])) &&
        std::isdigit(static_cast<unsigned char>(date[3])))
        return date.substr(0, 4);
    return std::string();
}

// The whole collapsed text must be one number from 0 up to but not including 1e9. "2.5" gives 2.5,
// while "3a" and "-1" give false. On false, `out` is left unchanged, and a NaN also fails the
// range test.
bool number_of(const std::string& text, double& out) {
    const std::string t = collapse_spaces(text);
    if (t.empty())
        return false;
    char* end = nullptr;
    const double n = std::strtod(t.c_str(), &end);
    if (!end || *end != '\0' || !(n >= 0 && n < 1e9))
        return false;
    out = n;
    return true;
}

// The cover picture's bytes, "" when the book names none or its cover is a page.
void cover_of(BaseReader& reader, BookInfo& info) {
    std::string entry;
    reader.cover_page(entry);
    if (entry.empty())
        return;
    // Entries typed as HTML or XML are cover pages, not pictures, so nothing is taken from them.
    const int type = URI(String(entry)).rtype();
    if (type == URI::RT_HTML || type == URI::RT_XML)
        return;
    std::string data;
    reader.get_entry(entry, data);
    static const std::string kEmbedded = "data64:";
    // An embedded picture such as "data64:image/png:<base64 text>" is decoded from after the colon
    // that ends the content type. A form with no second colon yields no bytes.
    if (data.compare(0, kEmbedded.size(), kEmbedded) == 0) {
        const size_t colon = data.find(':', kEmbedded.size());
        data = colon == std::string::npos ? std::string() : base64_decode(data.substr(colon + 1));
    }
    info.coverEntry = entry;
    info.cover.swap(data);
}

void describe_epub(EPUBReader& book, BookInfo& info) {
    using Meta = EPUB::MetaElement;
    const std::vector<Meta>& elements = book.meta_elements;
    // EPUB 3 refinements: "#id" -> property -> value.
    auto refinement = [&](const std::string& id, const std::string& property) {
        if (id.empty())
            return std::string();
        for (const Meta& m : elements) {
            if (m.name == "meta" && m.refines == "#" + id && m.property == property)
                return collapse_spaces(m.value);
        }
        return std::string();
    };
    std::string firstTitle, mainTitle;
    std::vector<const Meta*> creators, authorsOnly;
    for (const Meta& m : elements) {
        if (m.name == "dc:title") {
            const std::string title = collapse_spaces(m.value);
            if (firstTitle.empty())
                firstTitle = title;
            // A title refined as "main" wins over the first title. A first title that collapses to
            // "" lets a later one take its place.
            if (mainTitle.empty() && refinement(m.id, "title-type") == "main")
                mainTitle = title;
        } else if (m.name == "dc:creator" && !collapse_spaces(m.value).empty()) {
            creators.push_back(&m);
            std::string role = m.role.empty() ? refinement(m.id, "role") : m.role;
            // Creators with no role, or the role "aut", are authors. When there are none, every
            // named creator is used instead.
            if (role.empty() || role == "aut")
                authorsOnly.push_back(&m);
        } else if (m.name == "dc:language" && info.language.empty()) {
            info.language = collapse_spaces(m.value);
        } else if (m.name == "dc:publisher" && info.publisher.empty()) {
            info.publisher = collapse_spaces(m.value);
        } else if (m.name == "dc:date" && info.year.empty()) {
            info.year = year_of(collapse_spaces(m.value));
        } else if (m.name == "dc:description" && info.description.empty()) {
            info.description = without_tags(m.value);
        } else if (m.name == "dc:subject") {
            const std::string subject = collapse_spaces(m.value);
            if (!subject.empty())
                info.subjects.push_back(subject);
        } else if (m.name == "meta" && m.property == "belongs-to-collection" && info.series.empty()) {
            // Only a collection that is untyped or of type "series" counts, and only the first
            // such one.
            const std::string type = refinement(m.id, "collection-type");
            if (type.empty() || type == "series") {
                info.series = collapse_spaces(m.value);
                number_of(refinement(m.id, "group-position"), info.seriesIndex);
            }
        } else if (m.name == "meta" && m.metaName == "calibre:series" && info.series.empty()) {
            info.series = collapse_spaces(m.content);
        }
    }
    // calibre's number goes with calibre's series only.
    for (const Meta& m : elements) {
        // A series index is taken only while none is stored yet and some series is known.
        if (m.name == "meta" && m.metaName == "calibre:series_index" && info.seriesIndex < 0 && !info.series.empty())
            number_of(m.content, info.seriesIndex);
    }
    info.title = !mainTitle.empty() ? mainTitle : firstTitle;
    for (const Meta* m : authorsOnly.empty() ? creators : authorsOnly) {
        const std::string name = collapse_spaces(m->value);
        bool seen = false;
        // A repeated name is skipped, so authors and authorSorts stay the same length.
        for (const std::string& a : info.authors)
            seen = seen || a == name;
        if (seen)
            continue;
        std::string sort = collapse_spaces(m->fileAs);
        if (sort.empty())
            sort = refinement(m->id, "file-as");
        info.authors.push_back(name);
        // The sort form comes from the file-as attribute, then from a file-as refinement, and
        // otherwise is derived, for example "John Smith" becomes "Smith, John".
        info.authorSorts.push_back(sort.empty() ? BookMetadata::sortForm(name) : sort);
    }
    // The package's unique identifier comes first, then the first listed identifier.
    info.identifier = collapse_spaces(book.unique_identifier);
    if (info.identifier.empty() && !book.identifiers.empty())
        info.identifier = collapse_spaces(book.identifiers.front());
}

} // namespace

std::string BookMetadata::formatOf(const std::string& path) {
    switch (URI(String(path)).rtype()) {
    case URI::RT_EPUB:
        return "epub";
    case URI::RT_FB2:
        return "fb2";
    case URI::RT_HTML:
    case URI::RT_SVG:
        return "html";
    default:
        break;
    }
    // An unreadable file leaves gcount at 0, so no test matches and the result is "".
    std::ifstream in(path, std::ios::binary);
    char buffer[4096];
    in.read(buffer, sizeof buffer);
    const std::string head(buffer, static_cast<size_t>(in.gcount()));
    // An EPUB's first member is "mimetype", stored, holding the media type.
    if (head.compare(0, 4, "PK\x03\x04") == 0 && head.find("mimetypeapplication/epub+zip") == 30)
        return "epub";
    if (head.find("<FictionBook") != std::string::npos)
        return "fb2";
    return std::string();
}

std::string BookMetadata::sortForm(const std::string& name) {
    const std::string n = collapse_spaces(name);
    const size_t space = n.find_last_of(' ');
    // A single word, or a name that already holds a comma, is only collapsed.
    if (space == std::string::npos || n.find(',') != std::string::npos)
        return n;
    return n.substr(space + 1) + ", " + n.substr(0, space);
}

bool BookMetadata::read(const std::string& path, BookInfo& info, std::string& why) {
    // The info is cleared first, so after a false return it holds no facts from an earlier book.
    info = BookInfo();
    File file{String(path)};
    if (!file.exist() || file.isDirectory()) {
        why = "The file is missing.";
        return false;
    }
    info.format = formatOf(path);
    if (info.format.empty()) {
        why = "Not an EPUB, FictionBook or HTML book.";
        return false;
    }
    std::unique_ptr<BaseReader> reader = BaseReader::create_smart(info.format);
    if (!reader->open(path) || !reader->parse()) {
        // The reader's own reason comes first; a generic one for the format stands in when it
        // gives none.
        why = reader->last_error();
        if (why.empty())
            why = info.format == "epub" ? "Not a readable EPUB book." : info.format == "fb2"
                                                                          ? "Not a readable FictionBook."
                                                                          : "Not a readable page.";
        TF_LOG(LOG_WARN, "the library cannot read " << path << ": " << why);
        return false;
    }
    if (info.format == "epub") {
        describe_epub(static_cast<EPUBReader&>(*reader), info);
        if (info.title.empty())
            info.title = collapse_spaces(reader->get_title());
    } else if (info.format == "fb2") {
        const std::string format = info.format;
        // describe() replaces the whole info, so the format found above is put back afterwards.
        info = static_cast<FB2Reader&>(*reader).describe();
        info.format = format;
    } else {
        info.title = collapse_spaces(reader->get_title());
    }
    if (info.format == "fb2") {
        // Any FictionBook author without a sort form gets a derived one, keeping the two lists the
        // same length.
        for (size_t i = 0; i < info.authors.size(); ++i) {
            if (i >= info.authorSorts.size())
                info.authorSorts.push_back(sortForm(info.authors[i]));
        }
    }
    // HTML books have no cover picture. For others the cover is fetched only when the description
    // step has not already filled it.
    if (info.format != "html" && info.cover.empty())
        cover_of(*reader, info);
    reader->close();
    return true;
}

} // namespace tf
