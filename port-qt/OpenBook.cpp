#include "OpenBook.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <QThread>

#include <limits>

#include "HtmlWindow.h"
#include "ImageCache.h"
#include "LibraryCommands.h"
#include "PngWriter.h"
#include "ReadingTracker.h"
#include "Settings.h"
#include "src/DataHelper.h"
#include "src/LibraryImport.h"
#include "utility/File.h"
#include "utility/Image.h"
#include "utility/URI.h"
#include "utility/log.h"

namespace tf {

namespace {

constexpr int kThumbnailHeight = 120;

// The picture library decodes no SVG: such covers are drawn by Qt's renderer.
void svgThumbnail(const std::string& svg, int height, const String& path) {
    const std::string bytes = path.str();
    const QString file = QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (QFileInfo::exists(file))
        return;
    const QImage image = ImageCache::svgOnWhite(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())), height,
                                                DataHelper::kMaxThumbnailAspect * height);
    QString why;
    if (image.isNull())
        TF_LOG(LOG_WARN, "The cover picture could not be decoded for " << path.str());
    else if (!PngWriter::write(image, file, &why))
        TF_LOG(LOG_WARN, "Could not write the thumbnail " << path.str() << ": " << why.toStdString());
}

// Every address whose lookup opens a book file rather than a page of the open one.
bool opensBook(const String& address) {
    URI uri(address);
    if (!uri.is("file"))
        return false;
    switch (uri.rtype()) {
    case URI::RT_EPUB:
    case URI::RT_FB2:
    case URI::RT_HTML:
    case URI::RT_SVG:
        return true;
    default:
        return false;
    }
}

} // namespace

OpenBook::OpenBook(HtmlWindow* view, ReadingTracker* tracker, Settings* settings, QObject* parent)
    : QObject(parent), m_view(view), m_tracker(tracker), m_settings(settings) {}

OpenBook::~OpenBook() {
    stop();
}

void OpenBook::stop() {
    m_worker.stop();
    m_recorder.stop();
}

String OpenBook::pathToString(const QString& path) {
    return String(QFile::encodeName(path).toStdString());
}

QString OpenBook::droppedBook(const QMimeData* data) {
    if (!data || !data->hasUrls())
        return QString();
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return QString();
}

String OpenBook::openBookFile() const {
    return String(m_view->bookFilename());
}

bool OpenBook::activate() {
    if (m_activated)
        return false;
    m_activated = true;
    m_library = std::make_unique<DataHelper>();
    m_tracker->setLibrary(m_library.get());
    emit activated();
    homePage();
    return true;
}

void OpenBook::homePage() {
    emit homePageShown();
    m_view->resetFontSize();
    m_view->load_home_page(m_library ? m_library->getHomePage() : std::string());
}

void OpenBook::open(const QString& path) {
    if (path.isEmpty())
        return;
    activate(); // the library records the book once it has loaded
    // The contents stay the open book's until the new one is shown: it may fail to open.
    m_bookPath = pathToString(QFileInfo(path).absoluteFilePath());
    loadURI(m_bookPath);
}

bool OpenBook::openLast() {
    if (!m_settings || !m_settings->openLastBook())
        return false;
    const QString path = m_settings->lastBook();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    open(path);
    return true;
}

void OpenBook::openFromOutside(const QString& path) {
    if (!path.isEmpty() && pathToString(QFileInfo(path).absoluteFilePath()) != openBookFile())
        open(path);
}

bool OpenBook::saveReadingState() {
    if (!m_library || !m_view->isBookOpen())
        return false;
    if (openBookFile().empty())
        return false;
    // The designed columns and the text anchor, in one transaction.
    return m_tracker->saveNow(true);
}

void OpenBook::loadURI(const String& address) {
    if (QThread::currentThread() != thread()) {
        postToWindow([this, address] { loadURI(address); });
        return;
    }
    Request request;
    request.address = address;
    request.chosen = !m_bookPath.empty() && address == m_bookPath;
    if (opensBook(address))
        emit bookAsked();
    if (opensBook(address) && m_view->isBookOpen()) {
        if (address == openBookFile()) {
            request.refresh = true;
        } else {
            // Another book takes the open one's place: keep the open one's position first.
            saveReadingState();
        }
    }
    load(request);
}

void OpenBook::relayout() {
    m_tracker->keepPlace();
    // The page asked for last is the one on screen, and no load waits: the
    // worker is busy with a window or the next chapter's top. Asking for that
    // address again would only scroll back to its fragment (an old link's
    // target), not lay the page out at the new size.
    const URI asked(m_pendingUri), shown(m_view->current_address());
    if (!m_worker.busy() ||
        (!m_worker.hasPending() && asked.m_protocol == shown.m_protocol && asked.m_path == shown.m_path)) {
        m_view->load_refresh();
        return;
    }
    // A chapter still on its way is the page to show at the new size; reloading
    // the page on screen instead would drop it. A book being opened lays out
    // its first page at the size current by then.
    if (!opensBook(m_pendingUri))
        loadURI(m_pendingUri);
}

void OpenBook::reloadPageFile() {
    // A single page file: read again, as nothing else holds its markup.
    if (!m_bookPath.empty() && m_view->current_address() == m_bookPath)
        loadURI(m_bookPath);
}

void OpenBook::load(const Request& request) {
    m_pendingUri = request.address;
    // Any other load takes the place of a flow still on its way.
    if (!request.flow && request.following.empty())
        m_view->cancelFlow();
    m_worker.post([this, request] { loadOnLoader(request); });
    // A window job still waiting was replaced by this load: the next scroll asks again.
    emit loadsDropped();
}

void OpenBook::loadOnLoader(const Request& request) {
    showPage(request);
    // A flow whose page could not be shown is not waited for.
    if ((request.flow || !request.following.empty()) &&
        URI(m_view->current_address()).member() != URI(request.address).member())
        postToWindow([this, address = request.address] { m_view->cancelFlow(address); });
    // The top of the next chapter, to be painted below this one; a page that
    // reading flowed back into has it already.
    if (request.following.empty() && m_afterLoad)
        m_afterLoad();
}

void OpenBook::showPage(const Request& request) {
    HtmlWindow* view = m_view;
    DataHelper* library = m_library.get();

    if (request.atEnd) {
        // The chapter it flows back from first, so that the page arrives with it below.
        if (!request.following.empty())
            view->buildFollowing(request.following, request.address);
        // Whole at once, so its end is there to be shown (a long chapter: its
        // last window); the scroll waits for its size.
        view->want_text_offset(std::numeric_limits<long>::max());
        if (request.following.empty())
            view->queueTask("scroll.set", String(std::to_string(std::numeric_limits<int>::max() / 2)));
        view->load_uri(request.address, false);
        return;
    }
    if (request.placeOffset >= 0 || request.placeY >= 0) {
        // Back or forward: whole at once, shown at the place as a saved place is.
        if (request.placeOffset >= 0) {
            ReadingPositions::Anchor anchor;
            anchor.entry = URI(request.address).member().str();
            anchor.offset = request.placeOffset;
            m_tracker->expectAnchor(anchor);
            view->want_text_offset(anchor.offset);
        } else {
            view->queueTask("scroll.set", String(std::to_string(request.placeY)));
        }
        view->load_uri(request.address, false);
        return;
    }
    if (request.flow) {
        // Its top is on screen already, painted below the chapter before.
        view->load_uri(request.address, false);
        return;
    }
    if (request.refresh && (view->bookType() == "epub" || view->bookType() == "fb2")) {
        // The cover page of the open book at a new size or zoom: built from
        // the book as it is open. Opening the file anew would announce it as
        // a new book, and the window would start over its contents, its
        // place and a whole-book search under way.
        view->showCoverPage();
        return;
    }

    // A book opened anew starts at its top, not at the place of the page it replaces.
    const bool newBook = !request.refresh && opensBook(request.address);
    if (newBook)
        view->showNextPageFromTop(true);
    if (!view->load_uri(request.address)) {
        if (newBook)
            view->showNextPageFromTop(false);
        if (request.chosen) {
            const String address = request.address;
            postToWindow([this, address] { loadFailed(address); });
        }
        return;
    }
    if (request.refresh) {
        view->showCoverPage();
        return;
    }

    const String filename(view->bookFilename(true));
    if (filename.empty())
        return;
    String address = view->current_address();
    int position = 0;
    int zoom = 0;
    if (library && library->fetchReadState(filename, address, position, zoom)) {
        TF_LOG(LOG_INFO, "restore reading pos: " << address.str());
        if (zoom >= BookWidget::kMinFontSize && zoom <= BookWidget::kMaxFontSize)
            view->setFontSize(zoom);
        // The text anchor holds across zoom, width and style; the pixel offset when there is none.
        ReadingPositions::Anchor anchor;
        if (m_tracker->fetchAnchor(filename.str(), anchor) && anchor.entry == URI(address).member().str()) {
            m_tracker->expectAnchor(anchor);
            // A long chapter is laid out around the saved place first.
            view->want_text_offset(anchor.offset);
        }
        else
            view->queueTask("scroll.set", String(std::to_string(position)));
        const auto before = view->document();
        // Whole at once: a first screen from the top would be replaced by the saved place a moment later.
        view->load_uri(address, false);
        // A chapter that is gone from the book: its cover rather than the page of another book.
        if (view->document() == before) {
            TF_LOG(LOG_WARN, "the saved chapter could not be shown: " << address.str());
            view->showCoverPage();
        }
    } else {
        view->showCoverPage();
    }
}

void OpenBook::loadFailed(const String& address) {
    if (address != m_bookPath)
        return;
    // Nothing of it was recorded; a book opened later from a link must not take its path.
    m_bookPath.clear();
    // Not tried again at every start.
    if (m_settings && pathToString(m_settings->lastBook()) == address)
        m_settings->setLastBook(QString());
    // The book being read stays open; without one, the home page is what there is to show.
    const bool noBook = m_view->bookFilename(true).empty();
    if (noBook && !m_view->isHomePageShown()) {
        emit cleared();
        m_chapterCount = 0;
        homePage();
    } else if (m_view->isHomePageShown()) {
        emit homePageShown();
    }
    const QString name = QFileInfo(QFile::decodeName(QByteArray::fromStdString(address.str()))).fileName();
    const QString why = QString::fromStdString(m_view->openError());
    const QString text = why.isEmpty() ? QString("Could not open %1").arg(name)
                                       : QString("Could not open %1: %2").arg(name, why);
    emit openFailed(text, why.isEmpty() ? text : QString("Could not open %1.\n\n%2").arg(name, why), noBook);
}

void OpenBook::fileLoaded() {
    BookWidget::Contents book;
    if (!m_view->bookContents(book, true))
        return;
    m_contents = std::move(book);
    m_chapterCount = static_cast<int>(m_contents.spine.size());
    emit opened();

    // The book to open at the next start.
    if (m_settings)
        m_settings->setLastBook(QFile::decodeName(QByteArray::fromStdString(openBookFile().str())));

    if (!m_library)
        return;
    // Any book of the library opened comes first in its lists now (one job:
    // the recorder replaces a job still waiting by the next one). Only a book
    // chosen by the user is recorded. Decoding and scaling its cover takes a
    // while: that runs on the recorder, not on this thread.
    HtmlWindow* shown = m_view;
    DataHelper* catalogue = m_library.get();
    const String file(m_view->bookFilename());
    const std::string authors = m_view->bookAuthors();
    const String path = m_bookPath;
    m_recorder.post([shown, catalogue, file, authors, path] {
        catalogue->noteRead(file, authors);
        if (!path.empty())
            recordBook(shown, catalogue, path);
    });
}

void OpenBook::recordBook(HtmlWindow* view, DataHelper* library, const String& path) {
    if (!library)
        return;
    std::string title, coverEntry, data;
    // Only under its own path: another book may have taken its place meanwhile.
    if (!view->bookCover(path.str(), title, coverEntry, data))
        return;
    std::string mime, decoded;
    FREE_IMAGE_FORMAT format = FIF_UNKNOWN;
    if (view->isDataBase64Encoded(data, mime, decoded)) {
        data.swap(decoded);
        format = Image::getTypeFromMimeType(mime);
    } else {
        format = Image::getType(String(coverEntry));
    }

    const std::string directory = library->bookDirectory(path.str(), title);
    String coverPath;
    if (!directory.empty()) {
        coverPath = String(directory) + File::separator + String("cover.png");
        if (ImageCache::looksLikeSvg(data))
            svgThumbnail(data, kThumbnailHeight, coverPath);
        else
            library->iconFromData(format, reinterpret_cast<const unsigned char*>(data.data()),
                                  static_cast<int>(data.size()), kThumbnailHeight, coverPath);
    }
    library->addNewFile(path, String(title), coverPath);
    // The catalogue reads what the book says about itself (once per version of the file).
    std::string refused;
    LibraryImport(*library, &LibraryCommands::svgThumbnail).addFile(path.str(), refused);
}

bool OpenBook::close() {
    if (!m_view->isBookOpen())
        return false;
    // A load still under way would show its page after the home page.
    waitForLoads();
    saveReadingState();
    emit closing();
    m_bookPath.clear();
    m_view->close();
    emit cleared();
    m_contents = BookWidget::Contents();
    // Closed on purpose: the next start shows the home page.
    if (m_settings)
        m_settings->setLastBook(QString());
    homePage();
    m_chapterCount = 0;
    return true;
}

void OpenBook::removeEntry(const std::string& path) {
    if (m_library)
        m_library->removeFile(String(path));
    homePage();
}

void OpenBook::removeAll() {
    if (m_library)
        m_library->removeFileAll();
    homePage();
}

std::string OpenBook::content() const {
    // Read once; a function-local static is safe to start from any thread.
    static const std::string placeholder = [] {
        QFile file(":/content/no-cover.png");
        if (!file.open(QIODevice::ReadOnly)) {
            TF_LOG(LOG_ERROR, "the placeholder cover is missing from the resources");
            return std::string();
        }
        return file.readAll().toStdString();
    }();
    return placeholder;
}

void OpenBook::postToWindow(std::function<void()> fn) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_postedMutex);
        wake = m_posted.empty();
        m_posted.push_back(std::move(fn));
    }
    if (wake)
        QMetaObject::invokeMethod(this, "runPosted", Qt::QueuedConnection);
}

void OpenBook::runPosted() {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard<std::mutex> lock(m_postedMutex);
        due.swap(m_posted);
    }
    for (auto& fn : due)
        fn();
}

void OpenBook::waitForLoads() {
    m_worker.cancelPending();
    emit loadsDropped(); // a window wanted is asked for again by the next scroll
    m_worker.waitIdle();
    m_recorder.waitIdle();
}

bool OpenBook::busy() const {
    return m_worker.busy() || m_recorder.busy();
}

} // namespace tf
