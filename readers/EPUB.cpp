/*
 * Reads an EPUB archive into a book model: its reading order (spine), manifest, metadata, table of
 * contents and other navigation lists, plus the keys that unmask embedded fonts. parse() fills the
 * shared state in a fixed order: container (opf_path), package (spine ids, metadata, keys,
 * manifest, guide), encryption.xml (the encrypted map), then the NCX and/or the navigation
 * document, and last a pass that points navigation entries at the items actually shown.
 * readEntry() unmasks every member it reads, using the encrypted map and the keys, so anything
 * read before parseEncryption comes back exactly as stored. The query methods (nextEntry,
 * shownItem, spineEntryOfCfi, coverpage) read manifest_items and m_idIndex, so they need a
 * successful parse(). close() clears all of this state so the object can parse again.
 */
#include "readers/EPUB.h"

#include <cstdio>
#include <utility>

#include <openssl/evp.h>

#include "readers/Cfi.h"
#include "readers/xhtml/XmlDoc.h"
#include "readers/xhtml/XmlNodeRef.h"
#include "utility/log.h"
#include "utility/URI.h"
#include "utility/text.h"

namespace tf {

namespace {

using node_t = XmlNodeRef::node_t;

// Compared exactly, as whole strings, with the Algorithm attribute that parseEncryption stores for
// each member.
const char* const kIdpfAlgorithm = "http://www.idpf.org/2008/embedding";
const char* const kAdobeAlgorithm = "http://ns.adobe.com/pdf/enc#RC";
// Obfuscation covers only the head of a font file.
constexpr size_t kIdpfLength = 1040;
constexpr size_t kAdobeLength = 1024;

// Null gives false, so callers can pass the result of child_element straight in without checking
// it first.
bool is_element(const node_t* n) {
    return n && n->type() == rapidxml::node_element;
}

// The element name without its namespace prefix.
std::string local_name(const node_t* n) {
    std::string name(n->name(), n->name_size());
    std::string::size_type colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

// A null parent gives an empty list, so chains such as element_children(child_element(root,
// "guide")) simply loop zero times when the element is missing.
std::vector<node_t*> element_children(const node_t* parent) {
    std::vector<node_t*> out;
    if (!parent)
        return out;
    for (node_t* c = parent->first_node(); c; c = c->next_sibling())
        if (is_element(c))
            out.push_back(c);
    return out;
}

// First child element called `name`, with or without a namespace prefix.
node_t* child_element(const node_t* parent, const std::string& name) {
    // Null parent allowed for the same reason, so nested lookups like
    // child_element(child_element(data, "CipherData"), ...) need no checks.
    if (!parent)
        return nullptr;
    for (node_t* c = parent->first_node(); c; c = c->next_sibling())
        if (is_element(c) && local_name(c) == name)
            return c;
    return nullptr;
}

std::string attr(node_t* n, XmlDoc& doc, const std::string& name) {
    return XmlNodeRef(n, &doc).attribute(name);
}

std::string text_of(node_t* n, XmlDoc& doc) {
    return XmlNodeRef(n, &doc).text();
}

// Whether a white-space separated list holds `token`.
bool has_token(const std::string& list, const std::string& token) {
    // Each pass skips white space and then takes one token. compare() with the token's length
    // matches only a token of exactly that text, so "navx" does not match "nav", and "cover-image
    // nav" does match "nav".
    size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && is_space(list[i]))
            ++i;
        size_t start = i;
        while (i < list.size() && !is_space(list[i]))
            ++i;
        if (i > start && list.compare(start, i - start, token) == 0)
            return true;
    }
    return false;
}

// The folder part of a member name, with its "/"; "" at the archive root.
std::string folder_of(const std::string& path) {
    // "OEBPS/Text/c1.xhtml" gives "OEBPS/Text/"; "c1.xhtml" gives "", so callers can prepend the
    // result to a relative href without adding a separator.
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// All text below a node, runs of white space folded into one blank.
void gather_text(const node_t* n, std::string& out) {
    // Only text and CDATA children are taken; comments and processing instructions are skipped,
    // and elements are entered in document order.
    for (node_t* c = n->first_node(); c; c = c->next_sibling()) {
        if (c->type() == rapidxml::node_data || c->type() == rapidxml::node_cdata)
            out.append(c->value(), c->value_size());
        else if (is_element(c))
            gather_text(c, out);
    }
}

// The same, a picture standing for its alt text (or its title when it has none).
void gather_label(node_t* n, XmlDoc& doc, std::string& out) {
    for (node_t* c = n->first_node(); c; c = c->next_sibling()) {
        if (c->type() == rapidxml::node_data || c->type() == rapidxml::node_cdata) {
            out.append(c->value(), c->value_size());
        } else if (is_element(c) && local_name(c) == "img") {
            const XmlNodeRef img(c, &doc);
            const std::string alt = img.attribute("alt");
            // Blanks go around the alt text so it does not run into the words next to it; folded()
            // later collapses them to one.
            out += ' ' + (alt.empty() ? img.attribute("title") : alt) + ' ';
        } else if (is_element(c)) {
            gather_label(c, doc, out);
        }
    }
}

// Leading white space is dropped because nothing is written while out is empty, and trailing white
// space is dropped because a blank is only written before the next visible character. For example
// "  a \n b " gives "a b".
std::string folded(const std::string& raw) {
    std::string out;
    bool blank = false;
    for (char c : raw) {
        if (is_space(c)) {
            blank = true;
            continue;
        }
        if (blank && !out.empty())
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

std::string folded_text(const node_t* n) {
    std::string raw;
    gather_text(n, raw);
    return folded(raw);
}

std::string folded_label(node_t* n, XmlDoc& doc) {
    std::string raw;
    gather_label(n, doc, raw);
    return folded(raw);
}

// Every nav element in document order (nav elements inside one are its own).
void find_navs(node_t* n, std::vector<node_t*>& out) {
    // A nav element is collected but not entered, so only elements outside any nav are searched
    // further.
    for (node_t* c = n->first_node(); c; c = c->next_sibling()) {
        if (!is_element(c))
            continue;
        if (local_name(c) == "nav")
            out.push_back(c);
        else
            find_navs(c, out);
    }
}

// The kind of a nav from its epub:type: a known kind first, else its first word.
std::string nav_kind(const std::string& types) {
    // The known kinds are checked in this fixed order, so "bodymatter landmarks" gives
    // "landmarks". With no known kind, "index glossary" gives "index", and an empty or all-blank
    // attribute gives "".
    for (const char* known : {"toc", "landmarks", "page-list", "loi", "lot", "loa", "lov"})
        if (has_token(types, known))
            return known;
    size_t start = 0;
    while (start < types.size() && is_space(types[start]))
        ++start;
    size_t end = start;
    while (end < types.size() && !is_space(types[end]))
        ++end;
    return types.substr(start, end - start);
}

bool is_font_media_type(const std::string& type) {
    // An exact, case-sensitive match against this list; a manifest item matching it lands in
    // font_paths.
    static const char* const kTypes[] = {
        "font/truetype", "font/ttf", "font/otf", "font/sfnt", "application/x-font-ttf",
        "application/x-font-truetype", "application/x-font-otf", "application/x-font-opentype",
        "application/font-sfnt", "application/vnd.ms-opentype",
    };
    for (const char* t : kTypes)
        if (type == t)
            return true;
    return false;
}


// Hebrew, Arabic, Syriac, Thaana, N'Ko and their presentation forms
// (U+0590-U+08FF, U+FB1D-U+FDFF, U+FE70-U+FEFF), by their UTF-8 lead bytes.
bool has_rtl_letters(const std::string& text) {
    // Every byte is tried as a lead byte. Continuation bytes (0x80-0xBF) fall in none of the
    // tested ranges. The bound i + 1 < size means a lone final byte is never tested.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0xD6 && c <= 0xDF)
            return true;
        // A lead byte of 0xE0 followed by 0xA0-0xA3 encodes U+0800-U+08FF.
        if (c == 0xE0 && static_cast<unsigned char>(text[i + 1]) >= 0xA0 &&
            static_cast<unsigned char>(text[i + 1]) <= 0xA3)
            return true;
        if (c == 0xEF && i + 2 < text.size()) {
            // This rebuilds the code point from a three-byte sequence. For example EF AD 90 gives
            // 0xF000 | (0x2D << 6) | 0x10 = 0xFB50, which lies in the first range.
            const unsigned cp = 0xF000u | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                                (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            if ((cp >= 0xFB1D && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF))
                return true;
        }
    }
    return false;
}

// -1 marks a character that is not a hex digit, and uuid_bytes then rejects the whole text.
int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The 16 bytes of a UUID written as "urn:uuid:xxxxxxxx-xxxx-..." (or without
// the urn: prefix); "" when the text is no UUID.
std::string uuid_bytes(std::string text) {
    // trim() leaves its argument trimmed only at the end; the result is the trimmed text.
    text = trim(text);
    // The prefix test is case-insensitive, so "URN:UUID:" is stripped too. substr(0, 9) of a
    // shorter text just gives the whole text.
    if (str2lower(text.substr(0, 9)) == "urn:uuid:")
        text = text.substr(9);
    std::string hex;
    // Dashes are dropped wherever they stand, so only the count of remaining digits matters:
    // exactly 32 are needed.
    for (char c : text)
        if (c != '-')
            hex += c;
    if (hex.size() != 32)
        return "";
    std::string out;
    for (size_t i = 0; i < 32; i += 2) {
        int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return "";
        // Two digits make one byte, for example "a3" gives 10 * 16 + 3 = 163.
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

// Gives the raw digest bytes (20 for SHA-1), not hex text. It gives "" when OpenSSL reports
// failure, and makeKeys then keeps that empty key.
std::string sha1(const std::string& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), md, &length, EVP_sha1(), nullptr) != 1)
        return "";
    return std::string(reinterpret_cast<char*>(md), length);
}

} // namespace

EPUB::EPUB(ZipEntry::zip_mode mode) : ZipFile(mode) {
    TF_LOG(LOG_INFO, "");
}

EPUB::~EPUB() {
    TF_LOG(LOG_INFO, "");
}

// Only "%20" becomes a space, so "My%20Book.xhtml" gives "My Book.xhtml"; any other percent escape
// is kept as written.
std::string EPUB::clean(std::string href) {
    std::string::size_type pos;
    while ((pos = href.find("%20")) != std::string::npos)
        href.replace(pos, 3, " ");
    return href;
}

ZipEntry* EPUB::findEntry(const std::string& name) {
    // Only names the archive lists: getEntry() would keep an empty entry for every miss.
    auto listed = [this](const std::string& candidate) -> ZipEntry* {
        // An empty candidate maps straight to end(), so it is never looked up.
        auto it = candidate.empty() ? m_entries.end() : m_entries.find(candidate);
        // Entries that isEmpty() reports are treated as absent, the same as names that were never
        // listed.
        return it == m_entries.end() || it->second.isEmpty() ? nullptr : &it->second;
    };
    if (ZipEntry* exact = listed(name))
        return exact;
    if (name.empty())
        return nullptr;
    // The name a reference means (decoded, dot segments resolved); then the
    // dots alone, for a member whose stored name holds a literal "%".
    for (const std::string& candidate : {URI::memberName(name), String(URI::removeDots(String(name), 0, false)).str()})
        if (ZipEntry* entry = listed(candidate))
            return entry;
    return nullptr;
}

// An algorithm counts as known only when its key could be built as well. A member listed under the
// IDPF algorithm in a book with no usable identifier gives OBF_UNKNOWN, as does a member with any
// other or an empty algorithm.
EPUB::obfuscation_t EPUB::obfuscation(const std::string& member) const {
    auto it = encrypted.find(member);
    if (it == encrypted.end())
        return OBF_NONE;
    if (it->second == kIdpfAlgorithm && !m_idpfKey.empty())
        return OBF_IDPF;
    if (it->second == kAdobeAlgorithm && !m_adobeKey.empty())
        return OBF_ADOBE;
    return OBF_UNKNOWN;
}

void EPUB::deobfuscate(const std::string& member, std::string& data) const {
    switch (obfuscation(member)) {
    case OBF_NONE:
        return;
    case OBF_IDPF:
        // The key repeats over the head: byte i is XORed with key[i % key size], so with a 20-byte
        // key, byte 25 uses key[5]. Data shorter than the limit is bounded by data.size(). XOR
        // undoes itself, so the same loop both masks and unmasks.
        for (size_t i = 0; i < data.size() && i < kIdpfLength; ++i)
            data[i] = static_cast<char>(data[i] ^ m_idpfKey[i % m_idpfKey.size()]);
        return;
    case OBF_ADOBE:
        for (size_t i = 0; i < data.size() && i < kAdobeLength; ++i)
            data[i] = static_cast<char>(data[i] ^ m_adobeKey[i % m_adobeKey.size()]);
        return;
    case OBF_UNKNOWN:
        TF_LOG(LOG_WARN, "entry='" << member << "' is encrypted with " << encrypted.at(member)
                                   << ", which cannot be read; its bytes are passed on as stored");
        return;
    }
}

bool EPUB::readEntry(ZipEntry* entry, std::string& out) {
    // Placeholders that getEntry leaves for missing names are rejected here before any zip call.
    if (!entry || entry->isEmpty())
        return false;
    std::string data;
    if (!entry->open()) {
        TF_LOG(LOG_ERROR, "cannot open entry='" << entry->getName() << "': " << entry->getLastError());
        return false;
    }
    int read = entry->read(data);
    // close() runs even after a failed read, so the entry is not left open. The log reports the
    // read error first when both fail.
    int closed = entry->close();
    if (read < 0 || closed != UNZ_OK) {
        TF_LOG(LOG_ERROR, "damaged entry='" << entry->getName() << "' (zip error " << (read < 0 ? read : closed)
                                            << ")");
        return false;
    }
    // The lookup is by the entry's stored name, which is the form parseEncryption prefers as the
    // key of the encrypted map.
    deobfuscate(entry->getName(), data);
    // The swap happens only on success, so on any failure out keeps its previous contents.
    out.swap(data);
    return true;
}

// The two log lines tell a member that is missing apart from one that is present but unreadable.
bool EPUB::readXml(const std::string& what, const std::string& name, std::string& text) {
    ZipEntry* entry = findEntry(name);
    if (!entry) {
        TF_LOG(LOG_ERROR, what << " not found: '" << name << "'");
        return false;
    }
    if (!readEntry(entry, text)) {
        TF_LOG(LOG_ERROR, what << " cannot be read: '" << name << "'");
        return false;
    }
    return true;
}

bool EPUB::parse() {
    ZipFile::parse();

    // A missing or wrong mimetype only warns; a missing container below stops the parse.
    ZipEntry* mimetype = getEntry("mimetype");
    if (mimetype->isEmpty()) {
        TF_LOG(LOG_WARN, "EPUB do not have mimetype entry");
    } else {
        std::string value;
        readEntry(mimetype, value);
        trim(value);
        if (value != "application/epub+zip")
            TF_LOG(LOG_WARN, "Wrong mimetype for epub: \"" << shortify(value, 64) << "\"");
    }

    if (getEntry("META-INF/container.xml")->isEmpty()) {
        TF_LOG(LOG_ERROR, "EPUB do not have container entry");
        return false;
    }
    // parseContainer sets opf_path, which parsePackage reads, so this order is required.
    // Short-circuiting skips the package when the container fails.
    if (!parseContainer() || !parsePackage())
        return false;
    // This runs after parsePackage because the keys are made there. The container and package were
    // therefore read unmasked, while the NCX, the navigation document and later reads are
    // unmasked.
    parseEncryption();

    // Without an NCX, the navigation document supplies the contents as well. A book with neither
    // still parses, with an empty table of contents.
    if (ncx_item.href.empty()) {
        if (nav_item.href.empty()) {
            TF_LOG(LOG_ERROR, "no ncx file found");
        } else {
            TF_LOG(LOG_INFO, "no ncx file found, reading the navigation document '" << nav_item.href << "'");
            parseNavDocument(true);
        }
        pointAtShownItems();
        return true;
    }
    if (!parseNcx())
        return false;
    // The contents come from the NCX; landmarks and pages may be in the navigation document alone.
    if (!nav_item.href.empty())
        parseNavDocument(false);
    pointAtShownItems();
    return true;
}

// For each contents and list entry, the manifest item of its member is found, first by name as
// written and then normalized. When shownItem picks a fallback, the entry is pointed at the
// fallback's member and its "#fragment" is dropped. An entry with no manifest item keeps its src.
void EPUB::pointAtShownItems() {
    auto repoint = [this](type_navmap& nav) {
        const std::string::size_type hash = nav.src.find('#');
        const std::string member = nav.src.substr(0, hash);
        const type_menifest_item* item = itemOfMember(member);
        if (!item)
            item = itemOfMember(normalizeURI(member));
        if (!item)
            return;
        const type_menifest_item& shown = shownItem(*item, false);
        // A place inside the item means nothing in the one shown instead.
        if (&shown != item)
            nav.src = memberName(shown);
    };
    for (type_navmap& nav : navmap_items)
        repoint(nav);
    for (type_navlist& list : navlists)
        for (type_navmap& nav : list.items)
            repoint(nav);
}

// The first rootfile with a non-empty full-path wins; the others are ignored.
bool EPUB::parseContainer() {
    std::string text;
    if (!readXml("container", "META-INF/container.xml", text))
        return false;
    XmlDoc doc(text);
    XmlNodeRef* root = doc.root_node();
    if (!root || root->isEmpty()) {
        TF_LOG(LOG_ERROR, "container does not parse: 'META-INF/container.xml'");
        return false;
    }
    node_t* rootfiles = child_element(root->getNode(), "rootfiles");
    node_t* rootfile = nullptr;
    for (node_t* c : element_children(rootfiles)) {
        if (local_name(c) == "rootfile" && !attr(c, doc, "full-path").empty()) {
            rootfile = c;
            break;
        }
    }
    if (!rootfile) {
        TF_LOG(LOG_ERROR, "container names no rootfile: 'META-INF/container.xml'");
        return false;
    }
    opf_path = attr(rootfile, doc, "full-path");
    // "OEBPS/content.opf" gives "OEBPS/". A package at the archive root leaves opf_folder as it
    // was, which is empty after construction or close().
    if (opf_path.find('/') != std::string::npos)
        opf_folder = folder_of(opf_path);
    return true;
}

// The order matters. tocid comes from the spine and coverid from the metadata, and both are read
// by parseManifest to pick the NCX and cover items. The keys need the identifiers from the
// metadata.
bool EPUB::parsePackage() {
    std::string text;
    if (!readXml("package document", opf_path, text))
        return false;
    XmlDoc doc(text);
    XmlNodeRef* root = doc.root_node();
    if (!root || root->isEmpty()) {
        TF_LOG(LOG_ERROR, "package document does not parse: '" << opf_path << "'");
        return false;
    }

    XmlNodeRef spine(&doc);
    if (root->child(spine, "spine", "opf")) {
        tocid = spine.attribute("toc");
        for (node_t* c : element_children(spine.getNode()))
            spine_ids.push_back(attr(c, doc, "idref"));
    }

    std::string packageDir = root->attribute("dir");
    // Kept lowercased as the default direction for directed() when an element has no dir of its
    // own.
    m_packageDir = str2lower(trim(packageDir));
    XmlNodeRef metadataNode(&doc);
    if (root->child(metadataNode, "metadata", "opf"))
        parseMetadata(metadataNode, root->attribute("unique-identifier"));
    else
        TF_LOG(LOG_WARN, "package document has no metadata: '" << opf_path << "'");
    makeKeys();

    XmlNodeRef manifestNode(&doc);
    if (root->child(manifestNode, "manifest", "opf"))
        parseManifest(manifestNode);

    // The older packages' landmarks.
    type_navlist guide;
    guide.type = "landmarks";
    // Only reference elements with an href that is not an absolute link ("://") are kept. The
    // label is the title, else the type.
    for (node_t* ref : element_children(child_element(root->getNode(), "guide"))) {
        const std::string href = attr(ref, doc, "href");
        if (local_name(ref) != "reference" || href.empty() || href.find("://") != std::string::npos)
            continue;
        type_navmap item;
        item.label = attr(ref, doc, "title");
        if (item.label.empty())
            item.label = attr(ref, doc, "type");
        // Guide hrefs are relative to the package document, so they are prefixed with its folder.
        item.src = opf_folder + href;
        // play is the 1-based position among the references kept, so skipped references leave no
        // gaps.
        item.play = std::to_string(guide.items.size() + 1);
        guide.items.push_back(item);
    }
    // The guide goes in first; parseNcxLists later puts the NCX lists in front of it, and
    // parseNavDocument may replace it by kind.
    if (!guide.items.empty())
        navlists.push_back(guide);
    return true;
}

void EPUB::parseMetadata(XmlNodeRef& metadataNode, const std::string& uidRef) {
    XmlDoc& doc = *metadataNode.getDocument();
    // Old packages wrap Dublin Core in dc-metadata and their meta elements in x-metadata.
    std::vector<node_t*> holders;
    if (node_t* dc = child_element(metadataNode.getNode(), "dc-metadata")) {
        holders.push_back(dc);
        if (node_t* x = child_element(metadataNode.getNode(), "x-metadata"))
            holders.push_back(x);
    } else {
        holders.push_back(metadataNode.getNode());
    }
    // Titles in package order with the refinements that rank them.
    struct Title {
        std::string text, id, type;
        long seq = -1;
    };
    std::vector<Title> titles;
    // Keyed by the refined element's id without its "#", which is the form the title loop looks
    // up.
    std::map<std::string, std::string> refinedType, refinedSeq;
    for (node_t* holder : holders) {
        for (node_t* c : element_children(holder)) {
            std::string name(c->name(), c->name_size());
            std::string value = text_of(c, doc);
            MetaElement element;
            element.name = name;
            element.id = attr(c, doc, "id");
            element.property = attr(c, doc, "property");
            element.refines = attr(c, doc, "refines");
            element.metaName = attr(c, doc, "name");
            element.content = attr(c, doc, "content");
            element.fileAs = attr(c, doc, "opf:file-as");
            if (element.fileAs.empty())
                element.fileAs = attr(c, doc, "file-as");
            element.role = attr(c, doc, "opf:role");
            if (element.role.empty())
                element.role = attr(c, doc, "role");
            element.value = value;
            meta_elements.push_back(std::move(element));
            // A meta without a name attribute is taken as a refinement: it is recorded in
            // meta_elements but skips the title, creator and metadata handling below. A meta with
            // a name is the older name/content form.
            if (name == "meta" && attr(c, doc, "name").empty()) {
                // An EPUB 3 refinement: <meta refines="#id" property="...">value</meta>.
                const std::string refines = attr(c, doc, "refines");
                const std::string property = attr(c, doc, "property");
                // The refines value must be "#" followed by at least one character; other forms
                // are ignored.
                if (refines.size() > 1 && refines[0] == '#') {
                    if (property == "title-type")
                        refinedType[refines.substr(1)] = trim(value);
                    else if (property == "display-seq")
                        refinedSeq[refines.substr(1)] = trim(value);
                }
                continue;
            }
            if (name == "dc:title" || name == "dc:creator") {
                // The direction the package gives the text, kept as embedding marks
                // so that every place that shows it (status bar, window title) reads it so.
                value = directed(value, attr(c, doc, "dir"));
            }
            if (name.size() >= 3 && beginsWith(name, "dc:")) {
                metadata.emplace(name, value);
                if (name == "dc:identifier") {
                    identifiers.push_back(value);
                    if (!uidRef.empty() && attr(c, doc, "id") == uidRef)
                        unique_identifier = value;
                }
            } else if (name == "meta") {
                // For the older form the name/content pair becomes the metadata key and value, so
                // <meta name="cover" content="img1"> sets coverid to "img1" just below.
                name = attr(c, doc, "name");
                value = attr(c, doc, "content");
                metadata.emplace(name, value);
            }
            if (name == "cover")
                coverid = value;
            else if (name == "dc:title")
                titles.push_back({value, attr(c, doc, "id"), "", -1});
            else if (name == "dc:creator" && !value.empty())
                m_creators.push_back(value);
        }
    }
    // The first title, unless refinements rank another first: the main title
    // (of several, the one shown first), else the one shown first.
    for (Title& t : titles) {
        if (t.id.empty())
            continue;
        auto type = refinedType.find(t.id);
        if (type != refinedType.end())
            t.type = type->second;
        auto seq = refinedSeq.find(t.id);
        // Only 1 to 8 plain digits are accepted, so stol can neither throw nor overflow. "2" gives
        // 2, while "-1", "" and "123456789" leave seq at -1.
        if (seq != refinedSeq.end() && !seq->second.empty() && seq->second.size() < 9 &&
            seq->second.find_first_not_of("0123456789") == std::string::npos)
            t.seq = std::stol(seq->second);
    }
    const Title* best = nullptr;
    // Main titles beat the others; then a title with a lower display-seq wins, and one with no seq
    // never displaces another. For titles A (unrefined), B (title-type main) and C (display-seq
    // 1), B wins. Without B, C beats A. Equal ranks keep the earlier title.
    auto better = [](const Title& a, const Title* b) {
        if (!b)
            return true;
        const bool aMain = a.type == "main", bMain = b->type == "main";
        if (aMain != bMain)
            return aMain;
        if (a.seq >= 0 && (b->seq < 0 || a.seq < b->seq))
            return true;
        return false;
    };
    for (const Title& t : titles)
        if (better(t, best))
            best = &t;
    if (best)
        m_title = best->text;
}

std::string EPUB::directed(const std::string& text, const std::string& dir) const {
    // The element's dir overrides the package's. Only the package value is lowercased, so an
    // element's "RTL" matches neither branch and the text is returned unmarked.
    std::string direction = dir.empty() ? m_packageDir : dir;
    if (direction == "rtl")
        return "\xE2\x80\xAB" + text + "\xE2\x80\xAC"; // RLE ... PDF
    // Left to right needs saying only where the text holds right-to-left letters.
    if (direction == "ltr" && has_rtl_letters(text))
        return "\xE2\x80\xAA" + text + "\xE2\x80\xAC"; // LRE ... PDF
    return text;
}

void EPUB::parseManifest(XmlNodeRef& manifestNode) {
    XmlDoc& doc = *manifestNode.getDocument();
    type_menifest_item coverImage;
    for (node_t* c : element_children(manifestNode.getNode())) {
        type_menifest_item item;
        item.id = attr(c, doc, "id");
        item.href = clean(attr(c, doc, "href"));
        // Items are keyed by this archive path, so two items with the same path leave only the
        // later one in manifest_items.
        item.path = opf_folder + item.href;
        item.media_type = attr(c, doc, "media-type");
        item.media_overlay = attr(c, doc, "media-overlay");
        item.properties = attr(c, doc, "properties");
        item.fallback = attr(c, doc, "fallback");

        // An item without id must not be taken for a missing toc or cover id.
        if (!item.id.empty() && item.id == tocid) {
            ncx_item = item;
            // href is overwritten with the full path, so later readXml and findEntry calls on
            // ncx_item, cover_item and nav_item use archive paths.
            ncx_item.href = item.path;
        } else if (!item.id.empty() && item.id == coverid) {
            cover_item = item;
            cover_item.href = item.path;
        }
        // The first item with the nav property is taken; later ones are ignored.
        if (nav_item.href.empty() && has_token(item.properties, "nav")) {
            nav_item = item;
            nav_item.href = item.path;
        }
        if (coverImage.href.empty() && has_token(item.properties, "cover-image")) {
            coverImage = item;
            coverImage.href = item.path;
        }
        if (is_font_media_type(item.media_type))
            font_paths.push_back(item.path);
        manifest_items[item.path] = item;
    }
    // EPUB 3 names its cover by a property instead of <meta name="cover">.
    if (cover_item.href.empty() && !coverImage.href.empty())
        cover_item = coverImage;

    // The id index is built from the finished map. emplace never overwrites, so for a duplicate id
    // the first one met while walking manifest_items wins. Items without an id are left out.
    for (const auto& entry : manifest_items)
        if (!entry.second.id.empty())
            m_idIndex.emplace(entry.second.id, entry.first);
}

bool EPUB::parseNcx() {
    std::string text;
    if (!readXml("ncx file", ncx_item.href, text))
        return false;
    XmlDoc doc(text);
    XmlNodeRef* root = doc.root_node();
    if (!root || root->isEmpty()) {
        TF_LOG(LOG_ERROR, "ncx file does not parse: '" << ncx_item.href << "'");
        return false;
    }
    // The lists are read even when there is no navMap. A missing or empty navMap gives success
    // with no contents.
    parseNcxLists(*root);
    XmlNodeRef navMap(&doc);
    if (!root->child(navMap, "navMap", "ncx"))
        return true;
    XmlNodeRef point(&doc);
    if (!navMap.child(point, 0))
        return true;
    return parseNavmap(point, doc, 0);
}

void EPUB::parseNcxLists(XmlNodeRef& root) {
    XmlDoc& doc = *root.getDocument();
    const std::string folder = folder_of(ncx_item.href);
    auto labelOf = [](node_t* n) {
        node_t* label = child_element(n, "navLabel");
        node_t* text = label ? child_element(label, "text") : nullptr;
        return text ? folded_text(text) : std::string();
    };
    std::vector<type_navlist> lists;
    for (node_t* c : element_children(root.getNode())) {
        const std::string name = local_name(c);
        if (name != "pageList" && name != "navList")
            continue;
        type_navlist list;
        // "page-list" is used so that a page list in the navigation document of the same kind
        // replaces this one; a navList takes its class attribute as its kind.
        list.type = name == "pageList" ? "page-list" : attr(c, doc, "class");
        list.title = labelOf(c);
        for (node_t* target : element_children(c)) {
            const std::string kind = local_name(target);
            node_t* content = child_element(target, "content");
            const std::string src = content ? attr(content, doc, "src") : std::string();
            if ((kind != "pageTarget" && kind != "navTarget") || src.empty())
                continue;
            type_navmap item;
            item.id = attr(target, doc, "id");
            item.play = attr(target, doc, "playOrder");
            item.label = labelOf(target);
            if (item.label.empty())
                item.label = attr(target, doc, "value");
            item.src = folder + src;
            list.items.push_back(item);
        }
        if (!list.items.empty())
            lists.push_back(list);
    }
    // The NCX's own lists go before the guide's landmarks.
    navlists.insert(navlists.begin(), lists.begin(), lists.end());
}

// Walks siblings starting at point in pre-order: each navPoint is pushed before its children,
// whose depth is one more. A navPoint without content fails the whole walk, and through parseNcx
// the whole parse. Labels here are not folded.
bool EPUB::parseNavmap(XmlNodeRef point, XmlDoc& doc, uint32_t depth) {
    const std::string folder = folder_of(ncx_item.href);
    // navMap may open with navInfo or navLabel; only navPoint elements are points.
    do {
        node_t* n = point.getNode();
        if (!is_element(n) || local_name(n) != "navPoint")
            continue;
        node_t* content = child_element(n, "content");
        if (!content) {
            TF_LOG(LOG_ERROR, "navPoint without content: id='" << point.attribute("id") << "' in '"
                                                               << ncx_item.href << "'");
            return false;
        }
        type_navmap nav;
        nav.id = point.attribute("id");
        nav.play = point.attribute("playOrder");
        if (node_t* label = child_element(n, "navLabel"))
            if (node_t* textNode = child_element(label, "text"))
                nav.label = text_of(textNode, doc);
        nav.src = folder + attr(content, doc, "src");
        nav.depth = depth;
        navmap_items.push_back(nav);

        // Only the first navPoint child is passed; the recursive call then reaches its siblings
        // through point.next().
        if (node_t* child = child_element(n, "navPoint"))
            if (!parseNavmap(XmlNodeRef(child, &doc), doc, depth + 1))
                return false;
    } while (point.next());
    return true;
}

// withContents says whether the toc nav fills navmap_items; the other navs always become lists. A
// missing or unparsable document only logs, keeping what the NCX gave.
void EPUB::parseNavDocument(bool withContents) {
    std::string text;
    if (!readXml("navigation document", nav_item.href, text))
        return;
    XmlDoc doc(text);
    XmlNodeRef* root = doc.root_node();
    if (!root || root->isEmpty()) {
        TF_LOG(LOG_ERROR, "navigation document does not parse: '" << nav_item.href << "'");
        return;
    }
    std::vector<node_t*> navs;
    find_navs(root->getNode(), navs);
    node_t* toc = nullptr;
    // The first nav whose epub:type holds "toc" is the contents; any later toc nav is treated as a
    // list.
    for (node_t* nav : navs)
        if (!toc && has_token(attr(nav, doc, "epub:type"), "toc"))
            toc = nav;
    if (!toc && withContents)
        TF_LOG(LOG_WARN, "navigation document has no toc nav: '" << nav_item.href << "'");
    const std::string folder = folder_of(nav_item.href);

    // Recursion is bounded by the nesting XmlDoc accepts.
    struct Walker {
        EPUB& epub;
        XmlDoc& doc;
        const std::string& folder;
        std::vector<type_navmap>& out;
        unsigned order = 0;
        void walk(node_t* ol, uint32_t depth) {
            for (node_t* li : element_children(ol)) {
                if (local_name(li) != "li")
                    continue;
                node_t* a = child_element(li, "a");
                std::string href = a ? attr(a, doc, "href") : std::string();
                if (!href.empty() && href.find("://") == std::string::npos) {
                    type_navmap item;
                    item.id = attr(li, doc, "id");
                    // play counts 1-based across the whole walk, nested items included, in
                    // document order.
                    item.play = std::to_string(++order);
                    item.label = folded_label(a, doc);
                    if (item.label.empty())
                        item.label = folded(attr(a, doc, "title"));
                    // A bare fragment is resolved against the navigation document itself, so "#p1"
                    // in "OEBPS/nav.xhtml" gives "OEBPS/nav.xhtml#p1"; "text/c1.xhtml" gives
                    // "OEBPS/text/c1.xhtml". Links with "://" are skipped, but their nested lists
                    // are still walked.
                    item.src = href[0] == '#' ? epub.nav_item.href + href : folder + href;
                    item.depth = depth;
                    out.push_back(item);
                }
                if (node_t* nested = child_element(li, "ol"))
                    walk(nested, depth + 1);
            }
        }
    };
    if (withContents && toc) {
        Walker walker{*this, doc, folder, navmap_items};
        if (node_t* ol = child_element(toc, "ol"))
            walker.walk(ol, 0);
    }

    std::vector<type_navlist> lists;
    for (node_t* nav : navs) {
        if (nav == toc)
            continue;
        type_navlist list;
        list.type = nav_kind(attr(nav, doc, "epub:type"));
        for (node_t* c : element_children(nav)) {
            const std::string name = local_name(c);
            // Only a direct h1-h6 child titles the list, and the first one found wins.
            if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
                list.title = folded_text(c);
                break;
            }
        }
        Walker walker{*this, doc, folder, list.items};
        if (node_t* ol = child_element(nav, "ol"))
            walker.walk(ol, 0);
        if (!list.items.empty())
            lists.push_back(list);
    }
    // A kind the navigation document has replaces the NCX's or the guide's.
    for (const type_navlist& older : navlists) {
        bool replaced = false;
        for (const type_navlist& list : lists)
            replaced = replaced || (!older.type.empty() && older.type == list.type);
        if (!replaced)
            lists.push_back(older);
    }
    navlists.swap(lists);
}

void EPUB::parseEncryption() {
    ZipEntry* entry = getEntry("META-INF/encryption.xml");
    if (entry->isEmpty())
        return;
    std::string text;
    // The encrypted map is still empty at this point, so this file itself is read as stored.
    if (!readEntry(entry, text))
        return;
    XmlDoc doc(text);
    XmlNodeRef* root = doc.root_node();
    if (!root || root->isEmpty()) {
        TF_LOG(LOG_ERROR, "encryption file does not parse: 'META-INF/encryption.xml'");
        return;
    }
    for (node_t* data : element_children(root->getNode())) {
        if (local_name(data) != "EncryptedData")
            continue;
        std::string algorithm = attr(child_element(data, "EncryptionMethod"), doc, "Algorithm");
        std::string uri =
            attr(child_element(child_element(data, "CipherData"), "CipherReference"), doc, "URI");
        if (uri.empty())
            continue;
        ZipEntry* member = findEntry(uri);
        // The archive's stored name is preferred so the key matches entry->getName() in readEntry;
        // a URI naming no member is stored decoded.
        encrypted[member ? member->getName() : URI::memberName(uri)] = algorithm;
    }
}

void EPUB::makeKeys() {
    // IDPF: SHA-1 of the unique identifier without white space.
    std::string uid = unique_identifier;
    // The identifier the package's unique-identifier points at is used, else the first
    // dc:identifier. With neither, the key stays empty and IDPF-masked fonts pass through as
    // stored.
    if (uid.empty() && !identifiers.empty())
        uid = identifiers.front();
    std::string stripped;
    for (char c : uid)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            stripped += c;
    m_idpfKey = stripped.empty() ? std::string() : sha1(stripped);

    // Adobe: the bytes of the package's UUID, the unique identifier preferred.
    m_adobeKey = uuid_bytes(unique_identifier);
    // When the unique identifier is no UUID, the identifiers are tried in package order and the
    // first that parses wins.
    for (size_t i = 0; m_adobeKey.empty() && i < identifiers.size(); ++i)
        m_adobeKey = uuid_bytes(identifiers[i]);
}

// true means the manifest has the id. entry may still be the empty placeholder that getEntry makes
// for a missing member, so callers check it.
bool EPUB::getEntryById(const std::string& id, ZipEntry*& entry, type_menifest_item& item) {
    auto it = m_idIndex.find(id);
    if (it == m_idIndex.end())
        return false;
    item = manifest_items[it->second];
    entry = findEntry(item.path);
    if (!entry)
        entry = getEntry(item.path);
    return true;
}

bool EPUB::getEntryNameById(const std::string& id, std::string& name) {
    auto it = m_idIndex.find(id);
    if (it == m_idIndex.end())
        return false;
    // The manifest path (package folder plus cleaned href), which may differ from the stored
    // member name; memberName() resolves that.
    name = it->second;
    return true;
}

std::string EPUB::memberName(const type_menifest_item& item) {
    ZipEntry* entry = findEntry(item.path);
    // The stored name can differ from the manifest path, for example by percent-encoding. When no
    // member matches, the manifest path is returned.
    return entry ? entry->getName() : item.path;
}

std::string EPUB::spineEntryName(size_t i) {
    // i must be below spine_ids.size(); nothing here checks it. The result is the member actually
    // shown, after fallbacks.
    auto it = m_idIndex.find(spine_ids[i]);
    if (it == m_idIndex.end()) {
        std::printf("err: no entry in manifest for spine-id\n");
        return "";
    }
    return memberName(shownItem(manifest_items[it->second], false));
}

bool EPUB::isPageType(const type_menifest_item& item) {
    // The comparison ignores case. A scripted page does not count here, so shownItem looks for its
    // fallback first.
    const std::string type = str2lower(item.media_type);
    // A reader that runs no scripts shows a scripted page's fallback where it has one.
    return (type == "application/xhtml+xml" || type == "text/html" || type == "image/svg+xml") &&
           !has_token(item.properties, "scripted");
}

bool EPUB::isPictureType(const std::string& mediaType) {
    const std::string type = str2lower(mediaType);
    for (const char* t : {"image/png", "image/jpeg", "image/jpg", "image/gif", "image/webp", "image/avif", "image/bmp",
                          "image/svg+xml"})
        if (type == t)
            return true;
    return false;
}

const type_menifest_item& EPUB::shownItem(const type_menifest_item& item, bool picture) {
    // The item itself when it can be shown: a page, or a picture in the spine
    // or a page; else the first of its fallback chain that can be. The chain
    // is followed a bounded number of steps (a cycle must not hang the book).
    auto fits = [picture](const type_menifest_item& i) {
        // For picture == true only picture types fit; otherwise a page or a picture fits.
        return picture ? isPictureType(i.media_type) : isPageType(i) || isPictureType(i.media_type);
    };
    if (fits(item) || item.fallback.empty())
        return item;
    const type_menifest_item* found = nullptr;
    const type_menifest_item* at = &item;
    // The chain is followed at most 32 steps and stops at an unknown fallback id. Example: A
    // (unknown type, fallback B) and B (text/plain, fallback C) with C as XHTML gives C.
    for (size_t step = 0; step < 32 && !at->fallback.empty(); ++step) {
        auto id = m_idIndex.find(at->fallback);
        if (id == m_idIndex.end())
            break;
        at = &manifest_items[id->second];
        if (!found && fits(*at)) {
            found = at;
            break;
        }
    }
    if (!found && !picture && has_token(item.properties, "scripted"))
        return item; // shown without its scripts when no fallback stands in
    // The result may be the caller's own argument, so it stays valid only as long as that argument
    // does.
    return found ? *found : item;
}

const type_menifest_item* EPUB::itemOfMember(const std::string& member) {
    auto it = manifest_items.find(member);
    if (it != manifest_items.end())
        return &it->second;
    // The slow path compares stored member names, calling findEntry for each item, so one miss
    // costs a pass over the whole manifest.
    for (const auto& entry : manifest_items)
        if (memberName(entry.second) == member)
            return &entry.second;
    return nullptr;
}

std::string EPUB::shownMember(const std::string& member, bool picture) {
    const type_menifest_item* item = itemOfMember(member);
    // A member that is not in the manifest comes back unchanged.
    return item ? memberName(shownItem(*item, picture)) : member;
}

std::string EPUB::mediaTypeOf(const std::string& member) {
    const type_menifest_item* item = itemOfMember(member);
    return item ? item->media_type : std::string();
}

void EPUB::close() {
    // Every field parse() fills is reset, the keys and the encrypted map included, so no unmasking
    // carries over to the next book.
    ZipFile::close();
    manifest_items.clear();
    navmap_items.clear();
    navlists.clear();
    metadata.clear();
    spine_ids.clear();
    font_paths.clear();
    m_title.clear();
    m_creators.clear();
    meta_elements.clear();
    m_packageDir.clear();
    tocid.clear();
    coverid.clear();
    opf_folder.clear();
    opf_path.clear();
    cover_item = type_menifest_item();
    ncx_item = type_menifest_item();
    nav_item = type_menifest_item();
    unique_identifier.clear();
    identifiers.clear();
    encrypted.clear();
    m_idIndex.clear();
    m_idpfKey.clear();
    m_adobeKey.clear();
}

// A debug dump to standard output; it changes nothing.
void EPUB::print() {
    std::printf("***entries***\n");
    for (const std::string& name : getNames())
        std::printf("%s:\t%s\n", name.c_str(), getEntry(name)->getName().c_str());
    std::printf("***info***\n");
    std::printf("number_entry:\t%d\n", static_cast<int>(getCount()));
    std::printf("opf_folder:\t%s\n", opf_folder.c_str());
    std::printf("tocid:\t%s\n", tocid.c_str());
    std::printf("coverid:\t%s\n", coverid.c_str());
    std::printf("ncx_file:\t%s\n", ncx_item.path.c_str());
    std::printf("cover_file:\t%s\n", cover_item.path.c_str());
    std::printf("m_title:\t%s\n", m_title.c_str());
    std::printf("***metadata***\n");
    for (const auto& m : metadata)
        std::printf("\"%s\":\t\"%s\"\n", m.first.c_str(), m.second.c_str());
    std::printf("***manifest_items***\n");
    for (const auto& m : manifest_items)
        std::printf("\"%s\":\t\"%s\"\n", m.second.path.c_str(), m.second.id.c_str());
    std::printf("***navmap_items***\n");
    for (const type_navmap& nav : navmap_items)
        nav.print();
    std::printf("***layoutType***\n");
}

std::string EPUB::realpath(std::string requester, std::string requested) {
    TF_LOG(LOG_INFO, "requester=" << requester << ", requested=" << requested);
    // With no requester the request is returned as given, not normalized.
    if (requester.empty())
        return requested;
    std::string::size_type slash = requester.rfind('/');
    // The requester's folder, without its slash. For "OEBPS/Text/c1.xhtml" asking
    // "../Images/a.png" the join is "OEBPS/Text/../Images/a.png", which normalizes to
    // "OEBPS/Images/a.png".
    std::string base = slash == std::string::npos ? std::string() : requester.substr(0, slash);
    return normalizeURI(base + "/" + requested);
}

std::string EPUB::normalizeURI(std::string path) {
    // Empty pieces go; a ".." with nothing before it to remove stays.
    std::string joined;
    for (const std::string& part : explode(path, '/'))
        joined += (joined.empty() ? "" : "/") + part;
    // Without ".." the joined path is returned as it is, so "." segments are left in place.
    if (joined.find("..") == std::string::npos)
        return joined;
    std::string out = String(URI::removeDots(String(joined), 0, true, true)).str();
    // When everything cancels out, for example "a/..", the result is "" rather than ".".
    if (out == ".")
        return std::string();
    if (out.size() > 1 && out.back() == '/' && joined.back() != '/')
        out.pop_back(); // a trailing ".." took its folder along
    return out;
}

pair_list_t EPUB::toc() {
    pair_list_t out;
    out.reserve(navmap_items.size());
    // Pairs of (src, label) in the order the contents were read; depth is not included.
    for (const type_navmap& nav : navmap_items)
        out.emplace_back(nav.src, nav.label);
    return out;
}

std::string EPUB::nextEntry(std::string name) {
    const size_t count = spine_ids.size();
    // With no name, the first spine id that has a manifest item gives its member name. This goes
    // through memberName alone, without the fallback choice that spineEntryName makes.
    if (name.empty()) {
        for (size_t i = 0; i < count; ++i) {
            auto it = m_idIndex.find(spine_ids[i]);
            if (it != m_idIndex.end())
                return memberName(manifest_items[it->second]);
        }
        return "";
    }
    // name must equal a shown member name. The first spine position that matches is used, so a
    // repeated spine item always continues from its first occurrence. An unknown name gives "".
    for (size_t i = 0; i < count; ++i) {
        if (spineEntryName(i) != name)
            continue;
        // Spine ids without a manifest item are stepped over, not stopped at.
        for (size_t j = i + 1; j < count; ++j) {
            std::string next = spineEntryName(j);
            if (!next.empty())
                return next;
        }
        return "";
    }
    return "";
}

std::string EPUB::prevEntry(std::string name) {
    const size_t count = spine_ids.size();
    // With no name, the first entry of the reading order is returned, as nextEntry gives it.
    if (name.empty())
        return nextEntry(name);
    for (size_t i = 0; i < count; ++i) {
        if (spineEntryName(i) != name)
            continue;
        // j runs from i - 1 down to 0; at i == 0 the loop does not run and "" is returned.
        for (size_t j = i; j-- > 0;) {
            std::string prev = spineEntryName(j);
            if (!prev.empty())
                return prev;
        }
        return "";
    }
    return "";
}

std::string EPUB::spineEntryOfCfi(const std::string& text) {
    const Cfi cfi(text);
    // Only a CFI with "!" names a spine item; one without it, or one that cannot be read, gives
    // "".
    if (!cfi.valid() || !cfi.indirect()) {
        TF_LOG(LOG_WARN, "no place in the reading order: " << shortify(text, 80));
        return "";
    }
    std::string opf;
    // The package document is read again on every call, because spineIdref resolves the package
    // steps in its markup.
    if (!readXml("package document", opf_path, opf))
        return "";
    const std::string idref = cfi.spineIdref(opf);
    ZipEntry* entry = nullptr;
    type_menifest_item item;
    if (idref.empty() || !getEntryById(idref, entry, item)) {
        TF_LOG(LOG_WARN, "the place names no item of the reading order: " << shortify(text, 80));
        return "";
    }
    // The fallback is applied, so the member returned is the one the reader shows.
    return memberName(shownItem(item, false));
}

std::string EPUB::coverimg() {
    // The cover bytes come unmasked when encryption.xml lists them; "" when there is no cover or
    // it cannot be read.
    ZipEntry* entry = findEntry(cover_item.href);
    std::string data;
    if (!entry || !readEntry(entry, data))
        return "";
    return data;
}

std::string EPUB::coverpage(std::string& cover_entry) {
    // cover_entry is set even when no such member exists, so the caller always gets the href that
    // was tried.
    cover_entry = cover_item.href;
    ZipEntry* entry = findEntry(cover_entry);
    const std::string type = entry ? entry->entryType() : std::string();
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<html><head><title>" +
                             xml_escape(m_title) + "</title></head>";

    // A page cover is returned as its own markup. A picture cover is wrapped in a small page that
    // links to the member. Anything else gives a text page built from the metadata.
    if (type == ".xhtml" || type == ".html" || type == ".htm")
        return coverimg();
    // EPUB 3 covers are often SVG; the view draws those as pictures too.
    if (type == ".jpg" || type == ".jpeg" || type == ".png" || type == ".gif" || type == ".svg")
        return head + "<body><img style=\"height:500px\" src=\"" +
               xml_escape(URI::entryAddress("epub", entry->getName()).str()) + "\" /></body></html>";

    // Every value placed in the page is escaped, and a missing key gives "". The title may carry
    // the direction marks that directed() added.
    auto value = [this](const char* key) {
        auto it = metadata.find(key);
        return it == metadata.end() ? std::string() : xml_escape(it->second);
    };
    return head + "<body><h1>" + xml_escape(m_title) + "</h1>" + "<p>Author: " + value("dc:creator") +
           "</p>" + "<p>Publisher: " + value("dc:publisher") + "</p>" + "<p>Language: " +
           value("dc:language") + "</p>" + "<p>" + value("dc:description") + "</p>" + "</body></html>";
}

} // namespace tf
