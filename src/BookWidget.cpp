#include "src/BookWidget.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <fstream>
#include <utility>

#include "readers/Cfi.h"
#include "readers/xhtml/XmlDoc.h"
#include "src/HtmlGuard.h"
#include "utility/File.h"
#include "utility/Image.h"
#include "utility/log.h"
#include "utility/text.h"

namespace tf {

namespace {

// The root a style sheet, picture or plain file gets: its folder, written as
// URI::parent writes it ("content:/" for "content://cover.png").
String parentOf(const URI& uri) {
    String folder = uri.folder();
    if (folder.endsWith(String("://")))
        folder.pop_back();
    return folder;
}

// Element names hold at most one colon, never first or last: the XML parser
// lets "<p::p>" pass, which namespaces forbid.
bool namesWellFormed(const std::string& html) {
    for (size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
        size_t i = at + 1;
        if (i < html.size() && html[i] == '/')
            ++i;
        const size_t start = i;
        if (i >= html.size() || !(std::isalpha(static_cast<unsigned char>(html[i])) || html[i] == '_' || html[i] == ':'))
            continue;
        int colons = 0;
        while (i < html.size() && !is_space(html[i]) && html[i] != '>' && html[i] != '/')
            colons += html[i++] == ':';
        if (colons > 1 || (colons == 1 && (html[start] == ':' || html[i - 1] == ':')))
            return false;
    }
    return true;
}

bool isPicture(int type) {
    return type == URI::RT_JPG || type == URI::RT_PNG || type == URI::RT_GIF || type == URI::RT_WEBP ||
           type == URI::RT_AVIF;
}

} // namespace

BookWidget::BookWidget(int fontSize, const std::string& fontName)
    : m_fontSize(fontSize), m_defaultFontSize(fontSize), m_fontName(fontName) {}

BookWidget::~BookWidget() {
    auto lock = lockDocument();
    clearTextRangeLocked();
}

int BookWidget::get_default_font_size() const {
    return m_fontSize.load();
}

const char* const BookWidget::kUnreadableText = "This chapter could not be read: the file is damaged.";
const char* const BookWidget::kUnreadablePage =
    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Unreadable chapter</title></head>"
    "<body><p style=\"margin: 3em 1em; font-style: italic\">"
    "This chapter could not be read: the file is damaged.</p></body></html>";

const litehtml::tchar_t* BookWidget::get_default_font_name() const {
    return m_fontName.c_str();
}

std::string BookWidget::openError() const {
    auto lock = lockReader();
    return m_openError;
}

BaseReader* BookWidget::getReader() {
    auto lock = lockReader();
    return m_reader.get();
}

std::unique_lock<std::recursive_mutex> BookWidget::lockReader() const {
    return std::unique_lock<std::recursive_mutex>(m_readerMutex);
}

bool BookWidget::isBook() const {
    return m_bookLoaded.load();
}

bool BookWidget::takeBookLoaded() {
    return m_bookLoaded.exchange(false);
}

bool BookWidget::isBookOpen() {
    auto lock = lockReader();
    return m_reader && m_reader->isOpen();
}

// ---- what the window asks of the book -----------------------------------------

std::string BookWidget::bookFilename(bool anyReader) const {
    auto lock = lockReader();
    return m_reader && (anyReader || m_reader->isOpen()) ? m_reader->get_filename() : std::string();
}

std::string BookWidget::bookTitle() const {
    auto lock = lockReader();
    return m_reader && m_reader->isOpen() ? m_reader->get_title() : std::string();
}

std::string BookWidget::bookAuthors() const {
    auto lock = lockReader();
    return m_reader && m_reader->isOpen() ? m_reader->get_authors() : std::string();
}

std::string BookWidget::bookType() const {
    auto lock = lockReader();
    return m_reader && m_reader->isOpen() ? m_reader->get_type() : std::string();
}

bool BookWidget::bookContents(Contents& out, bool anyReader) const {
    auto lock = lockReader();
    if (!m_reader || !(anyReader || m_reader->isOpen()))
        return false;
    out.title = m_reader->get_title();
    out.toc = m_reader->toc();
    out.depths = m_reader->toc_depths();
    out.spine = m_reader->spine();
    out.lists = m_reader->nav_lists();
    out.damaged = m_reader->is_damaged();
    return true;
}

std::string BookWidget::neighbourEntry(const std::string& entry, bool forward) const {
    auto lock = lockReader();
    if (!m_reader || !m_reader->isOpen())
        return std::string();
    return forward ? m_reader->entry_name_next(entry) : m_reader->entry_name_prev(entry);
}

std::string BookWidget::entryOfId(const std::string& id) const {
    auto lock = lockReader();
    if (!m_reader || !m_reader->isOpen())
        return std::string();
    return m_reader->entry_name_of_id(id);
}

bool BookWidget::bookEntry(const std::string& name, std::string& out) const {
    out.clear();
    auto lock = lockReader();
    if (!m_reader || !m_reader->isOpen())
        return false;
    // Readers hand a page back as the result and other members through `out`.
    std::string page = m_reader->get_entry(name, out);
    if (out.empty())
        out.swap(page);
    return !out.empty();
}

bool BookWidget::bookCover(const std::string& filename, std::string& title, std::string& coverEntry,
                           std::string& data) const {
    auto lock = lockReader();
    if (!m_reader || !m_reader->isOpen() || m_reader->get_filename() != filename)
        return false;
    title = m_reader->get_title();
    m_reader->cover_page(coverEntry);
    if (!coverEntry.empty())
        m_reader->get_entry(coverEntry, data);
    return true;
}

// ---- content lookup --------------------------------------------------------

BaseReader* BookWidget::createReader(const std::string& format) {
    return BaseReader::create(format);
}

String BookWidget::openBook(const URI& uri, int type, std::string& out, const String& folder, bool& opened) {
    const char* format = type == URI::RT_EPUB ? "epub" : type == URI::RT_FB2 ? "fb2" : "html";
    const std::string path = uri.m_path.str();
    // The new book is opened beside the open one, which stays until the new
    // one is known to be readable: a file that fails leaves the book being read as it was.
    std::unique_ptr<BaseReader> reader;
    std::string error;
    try {
        reader.reset(createReader(format));
    } catch (const std::exception& e) {
        TF_LOG(LOG_ERROR, "no reader for " << format << ": " << e.what());
    }
    if (!reader) {
        auto lock = lockReader();
        m_openError = "The file cannot be read.";
        return String();
    }
    // A file its reader refuses is no book: it must not be announced or recorded as one.
    if (!reader->open(path)) {
        const File file{String(path)};
        // Whatever the format, a file that is not there to read says so first.
        if (!file.exist() || file.isDirectory() || !std::ifstream(path, std::ios::binary).good())
            error = "The file is missing or cannot be read.";
        else
            error = reader->last_error();
        if (error.empty())
            error = type == URI::RT_FB2 ? "The file is not a FictionBook." : "The file cannot be read.";
        reader->close();
    } else if (!reader->parse()) {
        error = reader->last_error();
        if (error.empty())
            error = "The book has no readable body.";
        // An archive that opened but holds no book must not pass for an open book.
        reader->close();
    }
    auto lock = lockReader();
    m_openError = error;
    // No root: the load shows nothing and the view stays at the page it shows.
    if (!error.empty())
        return String();
    if (m_reader)
        m_reader->close();
    forgetBook();
    m_reader = std::move(reader);
    m_bookLoaded = true;
    opened = true;
    switch (type) {
    case URI::RT_EPUB:
        loadEmbeddedFonts();
        return String("epub://");
    case URI::RT_FB2:
        return String("fb2://");
    default: {
        // HTML and SVG files are their own cover page.
        std::string coverEntry;
        out = m_reader->cover_page(coverEntry);
        return folder;
    }
    }
}

String BookWidget::fetchEntry(const std::string& name, std::string& out, const String& root, const String& address) {
    auto lock = lockReader();
    if (!m_reader) {
        TF_LOG(LOG_ERROR, "no book file is open: " << address.str());
        return String();
    }
    m_reader->get_entry(name, out);
    return root;
}

String BookWidget::page_content(const String& address, std::string& out, bool& openedBook) {
    URI uri(address);
    const int type = uri.rtype();
    // Only the page a load asks for opens a book; a style sheet or picture
    // reference inside a page never replaces the open book.
    if (uri.is("file") &&
        (type == URI::RT_HTML || type == URI::RT_FB2 || type == URI::RT_SVG || type == URI::RT_EPUB)) {
        TF_LOG(LOG_INFO, "uri=\"" << shortify(address.str(), 40) << "\"");
        return openBook(uri, type, out, parentOf(uri), openedBook);
    }
    if (uri.is("epub") && type != URI::RT_HTML && type != URI::RT_SVG && type != URI::RT_CSS) {
        // A picture of the reading order is a page holding the picture; any
        // other item that is no page is a page saying what it is.
        std::string standIn;
        if (readingOrderStandIn(uri, standIn)) {
            out = standIn;
            return uri.folder();
        }
    }
    String root = uri_content(address, out);
    // A chapter of the open book that cannot be read (missing, or failing to
    // inflate) is still a page: steps, flows and the contents go past it.
    if (out.empty() && !root.empty() &&
        ((uri.is("epub") && (type == URI::RT_HTML || type == URI::RT_SVG)) || uri.is("fb2")) && isBookOpen()) {
        TF_LOG(LOG_WARN, "the chapter could not be read: " << address.str());
        out = kUnreadablePage;
    }
    return root;
}

bool BookWidget::readingOrderStandIn(const URI& uri, std::string& page) {
    const std::string name = uri.m_path.str();
    std::string mediaType;
    {
        auto lock = lockReader();
        if (!m_reader || !m_reader->isOpen() || m_reader->get_type() != "epub")
            return false;
        mediaType = str2lower(m_reader->entry_media_type(uri.member().str()));
    }
    const std::string shownName = shortify(URI::decode(uri.m_path).str(), 80);
    const std::string title = xml_escape(shownName.substr(shownName.rfind('/') + 1));
    const std::string head = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>" + title + "</title></head>";
    // An address the book does not list is looked up as it always was.
    if (mediaType.empty())
        return false;
    if (beginsWith(mediaType, "image/") && mediaType != "image/svg+xml") {
        // Scaled down to the page's width and the window's height, never up.
        litehtml::position client;
        get_client_rect(client);
        const int height = std::max(100, client.height - 60);
        page = head + "<body style=\"margin:0; text-align:center\"><img alt=\"" + title + "\" style=\"max-width:100%; max-height:" +
               std::to_string(height) + "px\" src=\"" + xml_escape(URI::entryAddress("epub", name).str()) +
               "\" /></body></html>";
        return true;
    }
    if (mediaType == "application/xhtml+xml" || mediaType == "text/html" || mediaType == "image/svg+xml")
        return false;
    TF_LOG(LOG_WARN, "a reading-order item that cannot be shown: '" << shownName << "' (" << mediaType << ")");
    page = head + "<body><p style=\"margin: 3em 1em; font-style: italic\">This part of the book cannot be shown here: " +
           title + " (" + xml_escape(mediaType) + ").</p></body></html>";
    return true;
}

String BookWidget::place_address(const String& address) {
    const URI uri(address);
    if (!uri.is("epub"))
        return address;
    const std::string fragment = URI::decode(uri.m_hash).str();
    if (!Cfi::isCfi(fragment))
        return address;
    const Cfi cfi(fragment);
    if (!cfi.valid() || !cfi.indirect())
        return address;
    std::string entry;
    {
        auto lock = lockReader();
        if (!m_reader || !m_reader->isOpen())
            return address;
        entry = m_reader->entry_name_of_cfi(fragment);
    }
    if (entry.empty())
        return address;
    String place = URI::entryAddress("epub", entry);
    if (!cfi.contentSteps().empty())
        place += String("#" + cfi.contentStr());
    return place;
}

String BookWidget::uri_content(const String& address, std::string& out) {
    TF_LOG(LOG_INFO, "uri=\"" << shortify(address.str(), 40) << "\"");
    URI uri(address);
    const int type = uri.rtype();
    const std::string path = uri.m_path.str();

    if (uri.is("file")) {
        const String folder = parentOf(uri);
        switch (type) {
        case URI::RT_CSS:
        case URI::RT_XML:
        case URI::RT_JPG:
        case URI::RT_PNG:
        case URI::RT_GIF:
        case URI::RT_WEBP:
        case URI::RT_AVIF:
            file_get_contents(path, out);
            return folder;
        default:
            break;
        }
    } else if (uri.is("epub")) {
        if (type == URI::RT_HTML || type == URI::RT_SVG) {
            // SVG documents may stand in the reading order as chapters.
            return fetchEntry(path, out, uri.folder(), address);
        }
        if (type == URI::RT_CSS)
            return fetchEntry(path, out, parentOf(uri), address);
        // A picture the book does not list is not shown; one the view cannot
        // show gives way to the fallback the book names for it.
        std::string shown, mediaType;
        {
            auto lock = lockReader();
            if (m_reader && m_reader->isOpen()) {
                const std::string member = uri.member().str();
                if (!m_reader->lists_entry(member)) {
                    TF_LOG(LOG_WARN, "not shown, the book does not list it: " << shortify(address.str(), 80));
                    return String();
                }
                shown = m_reader->shown_entry(member, true);
                if (shown == member)
                    shown = path;
                mediaType = str2lower(m_reader->entry_media_type(member));
            }
        }
        if (!shown.empty() && shown != path) {
            const URI stand(URI::entryAddress("epub", shown));
            return fetchEntry(shown, out, parentOf(stand), address);
        }
        if (isPicture(type) || beginsWith(mediaType, "image/"))
            return fetchEntry(path, out, parentOf(uri), address);
    } else if (uri.is("fb2")) {
        // "fb2://#pic" is a picture, "fb2://section-2#note" an entry (and a
        // place in it); the reader tells a picture behind an entry's name.
        const std::string hash = uri.m_hash.str();
        return fetchEntry(hash.empty() ? path : path + "#" + hash, out, String("fb2://"), address);
    } else if (uri.is("content")) {
        out = callParentService("get.content", &uri);
        return parentOf(uri);
    }
    TF_LOG(LOG_ERROR, "invalid uri to get: " << address.str());
    return String();
}

void BookWidget::load_string(const std::string& html, const String& root) {
    // The text range goes with the document it points into, at the swap.
    Renderer::load_string(html, root);
}

bool BookWidget::is_well_formed(const std::string& html) const {
    // A page too large to show whole is cut by the renderer; parsing all of it
    // here only for this check would cost several times its size.
    if (html.empty() || html.size() > HtmlGuard::kMaxBytes)
        return false;
    XmlDoc doc(html);
    if (doc.root_node() && namesWellFormed(html))
        return true;
    TF_LOG(LOG_ERROR, "content is not a valid xhtml file");
    return false;
}

// ---- zoom -------------------------------------------------------------------

int BookWidget::makeFontBigger() {
    if (!isBookOpen()) {
        TF_LOG(LOG_ERROR, "no book file is open");
        return -1;
    }
    int size = std::min(m_fontSize.load() + kFontStep, kMaxFontSize);
    m_fontSize = size;
    return size;
}

int BookWidget::makeFontSmaller() {
    if (!isBookOpen()) {
        TF_LOG(LOG_ERROR, "no book file is open");
        return -1;
    }
    int size = std::max(m_fontSize.load() - kFontStep, kMinFontSize);
    m_fontSize = size;
    return size;
}

int BookWidget::setFontSize(int size) {
    m_fontSize = size;
    return size;
}

int BookWidget::resetFontSize() {
    m_fontSize = m_defaultFontSize;
    return m_defaultFontSize;
}

void BookWidget::load_refresh() {
    URI shown;
    if (!current_uri(shown) || shown.m_uri.empty())
        return;
    // The page itself: with its fragment the load would only scroll the page
    // on screen instead of building it anew.
    std::string address = shown.m_uri.str();
    const std::string fragment = shown.m_hash.str();
    if (!fragment.empty() && address.size() > fragment.size() &&
        address.compare(address.size() - fragment.size() - 1, std::string::npos, "#" + fragment) == 0)
        address.resize(address.size() - fragment.size() - 1);
    loadUriAsync(String(address));
}

// ---- position in the book ---------------------------------------------------

bool BookWidget::GetInfoUri(std::string& entry, std::string& scheme) {
    URI uri;
    if (!current_uri(uri))
        return false;
    const int type = uri.rtype();
    if (uri.is("file") && type == URI::RT_EPUB) {
        scheme = "epub";
        return true;
    }
    if (uri.is("file") && type == URI::RT_FB2) {
        scheme = "fb2";
        return true;
    }
    if (uri.is("epub") && (type == URI::RT_HTML || type == URI::RT_SVG)) {
        scheme = "epub";
        entry = uri.member().str();
        return true;
    }
    if (uri.is("fb2")) {
        // With the entry, stepping on from the book's last entry ends there.
        scheme = "fb2";
        entry = uri.member().str();
        return true;
    }
    return false;
}

String BookWidget::fragmentAddress(const std::string& fragment) {
    String address = current_address();
    const size_t hash = address.find(L"#");
    if (hash != String::npos)
        address = String(address.substr(0, hash));
    const std::string id = !fragment.empty() && fragment[0] == '#' ? fragment.substr(1) : fragment;
    // A FictionBook's notes live in entries of their own, all in one id space.
    if (URI(address).is("fb2") && !id.empty()) {
        auto lock = lockReader();
        const std::string entry = m_reader ? m_reader->entry_name_of_id(id) : std::string();
        if (!entry.empty())
            return String(URI::entryAddress("fb2", entry) + String("#" + id));
    }
    return String(address + String("#" + id));
}

void BookWidget::stepChapter(bool forward) {
    std::string entry, scheme;
    if (!GetInfoUri(entry, scheme))
        return;
    const std::string answer = neighbourEntry(entry, forward);
    if (!answer.empty())
        loadUriAsync(URI::entryAddress(scheme, answer));
}

void BookWidget::stepChapterNext() {
    TF_LOG(LOG_INFO, "");
    stepChapter(true);
}

void BookWidget::stepChapterPrev() {
    TF_LOG(LOG_INFO, "");
    stepChapter(false);
}

void BookWidget::showCoverPage() {
    std::string type, cover, firstPage;
    {
        auto lock = lockReader();
        // Not tied to the book flag: the window may announce the book (and
        // clear the flag) before the loader gets here.
        if (!m_reader || !m_reader->isOpen()) {
            TF_LOG(LOG_ERROR, "no book file is open: ");
            return;
        }
        type = m_reader->get_type();
        std::string coverEntry;
        cover = m_reader->cover_page(coverEntry);
        if (coverIsPlaceholder(*m_reader, coverEntry)) {
            const pair_list_t spine = m_reader->spine();
            if (!spine.empty())
                firstPage = spine.front().first;
        }
    }
    if (!firstPage.empty()) {
        // A dot for a cover: the book opens at its first page instead.
        TF_LOG(LOG_INFO, "the cover picture is too small to show; the first page stands for it");
        const auto before = document();
        load_uri(URI::entryAddress(type, firstPage));
        if (document() != before)
            return;
    }
    load_string(cover, String(type + "://"));
}

bool BookWidget::coverIsPlaceholder(BaseReader& reader, const std::string& coverEntry) {
    if (coverEntry.empty())
        return false;
    const int type = URI(String(coverEntry)).rtype();
    if (type == URI::RT_HTML || type == URI::RT_XML || type == URI::RT_SVG)
        return false;
    std::string data;
    reader.get_entry(coverEntry, data);
    std::string mime, decoded;
    if (isDataBase64Encoded(data, mime, decoded))
        data.swap(decoded);
    int w = 0, h = 0;
    return Image::pictureSize(data, w, h) && Image::tooSmallForCover(w, h);
}

bool BookWidget::isDataBase64Encoded(const std::string& text, std::string& mime, std::string& data) {
    static const char kPrefix[] = "data64:";
    const size_t prefixLength = sizeof(kPrefix) - 1;
    if (text.size() <= prefixLength || text.compare(0, prefixLength, kPrefix) != 0)
        return false;
    size_t colon = text.find(':', prefixLength);
    if (colon == std::string::npos)
        return false;
    mime = text.substr(prefixLength, colon - prefixLength);
    data = base64_decode(text.substr(colon + 1));
    return true;
}

// ---- tasks ------------------------------------------------------------------

void BookWidget::queueTask(const std::string& name, const String& param) {
    std::lock_guard<std::mutex> lock(m_taskMutex);
    m_tasks.push_back(task_t{name, param, false});
}

void BookWidget::processTask(const std::string& name) {
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        m_task = name;
    }
    runTasks(name);
}

void BookWidget::callThread(BookWidget* widget) {
    if (!widget)
        return;
    std::string name;
    {
        std::lock_guard<std::mutex> lock(widget->m_taskMutex);
        name = widget->m_task;
    }
    widget->runTasks(name);
}

void BookWidget::runTasks(const std::string& name) {
    std::vector<task_t> due;
    {
        std::lock_guard<std::mutex> lock(m_taskMutex);
        for (auto& task : m_tasks) {
            if (!task.done && task.name == name) {
                task.done = true; // claimed: no other caller runs it again
                due.push_back(task);
            }
        }
        m_tasks.erase(std::remove_if(m_tasks.begin(), m_tasks.end(), [](const task_t& t) { return t.done; }),
                      m_tasks.end());
    }
    // Unlocked: a task may start a load or queue further tasks.
    for (const auto& task : due)
        finishTask(task.name, task.param);
}

size_t BookWidget::pendingTaskCount() const {
    std::lock_guard<std::mutex> lock(m_taskMutex);
    return m_tasks.size();
}

// ---- text range -------------------------------------------------------------

BookWidget::BoxKey BookWidget::keyOf(const litehtml::position& pos) {
    return BoxKey(pos.x, pos.y, pos.width, pos.height);
}

void BookWidget::setMarked(TextNode& node, bool marked) {
    if (node.marked == marked)
        return;
    node.marked = marked;
    const BoxKey key = keyOf(node.pos);
    if (marked) {
        ++m_markedBoxes[key];
    } else {
        auto it = m_markedBoxes.find(key);
        if (it != m_markedBoxes.end() && --it->second <= 0)
            m_markedBoxes.erase(it);
        m_markedParts.erase(key);
    }
}

int BookWidget::createTextRange() {
    auto lock = lockDocument();
    if (!m_html)
        return static_cast<int>(m_textRange.size());
    return create_range(m_html, m_textRange);
}

void BookWidget::clearTextRangeLocked() {
    m_textRange.clear();
    m_markedBoxes.clear();
    m_markedParts.clear();
}

void BookWidget::clearTextRange() {
    auto lock = lockDocument();
    clearTextRangeLocked();
}

void BookWidget::on_document_changed() {
    clearTextRangeLocked();
}

size_t BookWidget::textRangeSize() const {
    auto lock = lockDocument();
    return m_textRange.size();
}

void BookWidget::markRuns(size_t first, size_t last, bool marked) {
    auto lock = lockDocument();
    if (m_textRange.empty() || first > last || first >= m_textRange.size())
        return;
    last = std::min(last, m_textRange.size() - 1);
    for (size_t i = first; i <= last; ++i)
        setMarked(m_textRange[i], marked);
}

void BookWidget::markRunPart(size_t index, long from, long to) {
    auto lock = lockDocument();
    if (index >= m_textRange.size() || from < 0 || to <= from)
        return;
    setMarked(m_textRange[index], true);
    m_markedParts[keyOf(m_textRange[index].pos)] = {from, to};
}

bool BookWidget::isRunMarked(size_t index) const {
    auto lock = lockDocument();
    return index < m_textRange.size() && m_textRange[index].marked;
}

int BookWidget::runAt(int x, int y) const {
    auto lock = lockDocument();
    for (size_t i = m_textRange.size(); i-- > 0;)
        if (m_textRange[i].pos.is_point_inside(x, y))
            return static_cast<int>(i);
    return -1;
}

std::string BookWidget::markedText() const {
    auto lock = lockDocument();
    std::string text;
    for (const auto& node : m_textRange)
        if (node.marked)
            text += run_text(node);
    return text;
}

bool BookWidget::isMarkedDrawnRun(const litehtml::position& drawn) const {
    std::pair<long, long> part;
    return isMarkedDrawnRun(drawn, part);
}

bool BookWidget::isMarkedDrawnRun(const litehtml::position& drawn, std::pair<long, long>& part) const {
    part = {-1, -1};
    auto lock = lockDocument();
    if (m_markedBoxes.empty())
        return false;
    const litehtml::position origin = draw_origin();
    litehtml::position box = drawn;
    box.x -= origin.x;
    box.y -= origin.y;
    const BoxKey key = keyOf(box);
    if (m_markedBoxes.count(key) == 0)
        return false;
    auto it = m_markedParts.find(key);
    if (it != m_markedParts.end())
        part = it->second;
    return true;
}

} // namespace tf
