/*
 * Imports book files into the library. findBooks walks a folder tree into a sorted list of paths
 * with book endings. addFiles hands each path to addFile, which settles it as a recorded path, as
 * a copy or moved file of a recorded book (by SHA-256), or as a new book whose metadata and cover
 * thumbnail are written. Before the loop, describePending fills in books recorded without a
 * description. When enabled, a Batch groups several books' writes into one store transaction that
 * is begun before each book and committed once it has been open long enough.
 */
#include "src/LibraryImport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <memory>
#include <set>
#include <unistd.h>
#include <cstdlib>
#include <sys/stat.h>
#include <utility>

#include "src/BookMetadata.h"
#include "src/DataHelper.h"
#include "src/Library.h"
#include "utility/DataStore.h"
#include "utility/File.h"
#include "utility/Image.h"
#include "utility/String.h"
#include "utility/log.h"
#include "utility/text.h"

namespace tf {

namespace {

// The ending is compared in lower case, and the name must be longer than the ending, so a file
// called just ".epub" is not taken. "x.fb2.zip" does not end in ".fb2", so it needs its own entry.
bool is_book_name(const std::string& name) {
    const std::string lower = str2lower(name);
    static const char* const kEndings[] = {".epub", ".fb2", ".fb2.zip", ".html", ".htm", ".xhtml", ".svg"};
    for (const char* ending : kEndings) {
        const std::string e(ending);
        if (lower.size() > e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0)
            return true;
    }
    return false;
}

// Appends regular book files depth first. stat, unlike lstat, follows symbolic links, so a link to
// a folder is entered. The (device, inode) set lets each folder be entered once, whether it is
// reached through a loop or through two links.
void walk(const std::string& folder, std::set<std::pair<dev_t, ino_t>>& seen, std::vector<std::string>& out) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    // A link back up the tree would lead round for ever.
    if (!seen.insert({st.st_dev, st.st_ino}).second)
        return;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) {
        TF_LOG(LOG_WARN, "the folder " << folder << " cannot be read");
        return;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string name = e->d_name;
        // Hidden files and folders (thumbnail caches, trash) hold no books of the reader's.
        if (name.empty() || name[0] == '.')
            continue;
        names.push_back(name);
    }
    // Sorting fixes the order of the import and its progress, whatever order readdir gives.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = folder + (folder.back() == '/' ? "" : "/") + name;
        struct stat entry;
        if (::stat(path.c_str(), &entry) != 0)
            continue;
        if (S_ISDIR(entry.st_mode))
            walk(path, seen, out);
        else if (S_ISREG(entry.st_mode) && is_book_name(name))
            out.push_back(path);
    }
}

bool looks_like_svg(const std::string& bytes) {
    // Only the first 2048 bytes are searched for "<svg"; data starting with either of the two
    // fixed byte prefixes counts as raster even if that text appears.
    const std::string head = bytes.substr(0, 2048);
    return head.find("<svg") != std::string::npos && head.compare(0, 4, "\x89PNG") != 0 &&
           head.compare(0, 2, "\xFF\xD8") != 0;
}

// getcwd with a null buffer and size 0 allocates the string that is freed below; if it fails, the
// relative path is returned unchanged.
std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    char* cwd = ::getcwd(nullptr, 0);
    std::string out = cwd ? std::string(cwd) + "/" + path : path;
    std::free(cwd);
    return out;
}

} // namespace

namespace {

// Books written in one transaction, committed after a while: a reader's
// place saved meanwhile waits no longer than that (the busy timeout is longer).
class Batch {
public:
    // With batching off the store pointer is null, so begin opens nothing and both commits do
    // nothing.
    Batch(DataStore* store, bool on) : m_store(on ? store : nullptr) {}
    ~Batch() { commit(); }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    void begin() {
        if (m_store && !m_open) {
            m_open = m_store->save("BEGIN IMMEDIATE");
            m_start = std::chrono::steady_clock::now();
        }
    }
    void commitWhenDue() {
        if (m_open && std::chrono::steady_clock::now() - m_start > std::chrono::milliseconds(kBatchMs))
            commit();
    }
    // A failed COMMIT is rolled back, undoing every book of the batch, and the batch is closed
    // either way; the destructor calls this so an early return still ends the transaction.
    void commit() {
        if (m_open && !m_store->save("COMMIT"))
            m_store->save("ROLLBACK");
        m_open = false;
    }

private:
    static constexpr int kBatchMs = 400;
    DataStore* m_store;
    bool m_open = false;
    std::chrono::steady_clock::time_point m_start;
};

} // namespace

LibraryImport::LibraryImport(DataHelper& library, SvgThumbnail svg, bool batched)
    : m_library(library), m_svg(std::move(svg)), m_batched(batched) {}

std::vector<std::string> LibraryImport::findBooks(const std::string& folder) {
    std::vector<std::string> out;
    std::set<std::pair<dev_t, ino_t>> seen;
    // Strips trailing slashes but keeps "/" itself: "/books//" becomes "/books", so walk's joins
    // give single separators.
    std::string root = absolute(folder);
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    walk(root, seen, out);
    return out;
}

std::string LibraryImport::contentHash(const std::string& path) {
    return file_sha256(path);
}

// Returns the path of cover.png in the book's directory, or "" when there is no cover, no
// directory or nothing was written. An existing cover.png is returned without decoding again.
std::string LibraryImport::thumbnail(const std::string& path, const BookInfo& info) {
    if (info.cover.empty())
        return std::string();
    const std::string directory = m_library.bookDirectory(path, info.title);
    if (directory.empty())
        return std::string();
    const std::string target = directory + "/cover.png";
    if (File(String(target)).exist())
        return target;
    bool written = false;
    if (looks_like_svg(info.cover)) {
        written = m_svg && m_svg(info.cover, kThumbnailHeight, target);
    } else {
        written = m_library.iconFromData(Image::getType(String(info.coverEntry)),
                                         reinterpret_cast<const unsigned char*>(info.cover.data()),
                                         static_cast<int>(info.cover.size()), kThumbnailHeight, String(target));
    }
    return written ? target : std::string();
}

// Checks in this order: recorded path, then content hash, then a full read. An unchanged recorded
// file is settled by one stat, without hashing. Returns 1 added, 0 known, -1 refused with why set.
int LibraryImport::addFile(const std::string& given, std::string& why, bool* moved) {
    if (moved)
        *moved = false;
    DataStore* store = m_library.getStore();
    if (!store) {
        why = "The library is not available.";
        return -1;
    }
    Library library(*store);
    const std::string path = absolute(given);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "The file is missing.";
        return -1;
    }
    const long long size = static_cast<long long>(st.st_size);
    const long long mtime = static_cast<long long>(st.st_mtime);

    const long long id = library.idOf(path);
    if (id > 0) {
        std::string hash;
        long long knownSize = -1, knownTime = -1;
        // The same recorded size and modification time count as unchanged; only the missing flag
        // is cleared.
        if (library.fileState(id, hash, knownSize, knownTime) && knownSize == size && knownTime == mtime) {
            library.setMissing(id, false);
            return 0;
        }
        BookInfo info;
        std::string unread;
        // A changed file is described again with a fresh hash. If it no longer parses, the old
        // description stays and only the missing flag is cleared.
        if (BookMetadata::read(path, info, unread))
            library.describe(id, info, contentHash(path), size, mtime);
        else
            library.setMissing(id, false);
        return 0;
    }

    const std::string hash = contentHash(path);
    if (hash.empty()) {
        why = "The file cannot be read.";
        return -1;
    }
    // Candidates are taken in the order withHash gives. The first whose file still exists makes
    // this a duplicate, so nothing is recorded. The first gone one that moveBook accepts is moved
    // to this path. If every move fails, the file is added as new.
    for (const auto& same : library.withHash(hash)) {
        struct stat old;
        if (::stat(same.second.c_str(), &old) == 0)
            return 0; // a copy of a book already there
        // The recorded file is gone: this is that book, moved or renamed.
        if (library.moveBook(same.first, path)) {
            // The read's success is not checked; whatever it filled into info is stored with the
            // hash, size and time.
            library.describe(same.first, [&] {
                BookInfo info;
                std::string unread;
                BookMetadata::read(path, info, unread);
                return info;
            }(), hash, size, mtime);
            if (moved)
                *moved = true;
            return 0;
        }
    }

    BookInfo info;
    if (!BookMetadata::read(path, info, why))
        return -1;
    const std::string cover = thumbnail(path, info);
    if (!m_library.addNewFile(String(path), String(info.title), String(cover))) {
        why = "The library refused the book.";
        return -1;
    }
    // addNewFile gives no id, so the new row is looked up by its path before the description is
    // stored.
    const long long added = library.idOf(path);
    if (added <= 0 || !library.describe(added, info, hash, size, mtime)) {
        why = "The library could not store what the book says.";
        return -1;
    }
    return 1;
}

LibraryImport::Result LibraryImport::addFiles(const std::vector<std::string>& files, const std::atomic<bool>* cancel,
                                              const Progress& progress) {
    const auto start = std::chrono::steady_clock::now();
    Result result;
    // Books recorded by an older version have no hash yet: read them first, so
    // that a copy of one is known.
    describePending(1 << 30, cancel);
    // Opened before each file and committed when due after it, so one transaction spans several
    // files; the commit after the loop closes the rest, also on cancel.
    Batch batch(m_library.getStore(), m_batched);
    const int total = static_cast<int>(files.size());
    for (int i = 0; i < total; ++i) {
        if (cancel && cancel->load()) {
            result.cancelled = true;
            break;
        }
        // done is the index of the file about to be read, running 0 to total-1; it reaches total
        // only in the final call below.
        if (progress)
            progress(i, total, files[i]);
        // A cancel pressed while the last book was read stops before the next.
        if (cancel && cancel->load()) {
            result.cancelled = true;
            break;
        }
        std::string why;
        bool moved = false;
        batch.begin();
        const int outcome = addFile(files[i], why, &moved);
        batch.commitWhenDue();
        if (outcome > 0) {
            ++result.added;
        } else if (outcome == 0) {
            ++result.known;
            result.moved += moved;
        } else {
            result.refused.push_back({files[i], why});
        }
    }
    batch.commit();
    if (progress && !result.cancelled)
        progress(total, total, std::string());
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    TF_LOG(LOG_INFO, "library import: " << result.added << " added, " << result.known << " known ("
                                        << result.moved << " moved), " << result.refused.size() << " refused in "
                                        << result.seconds << " s" << (result.cancelled ? " (cancelled)" : ""));
    return result;
}

LibraryImport::Result LibraryImport::addFolder(const std::string& folder, const std::atomic<bool>* cancel,
                                               const Progress& progress) {
    return addFiles(findBooks(folder), cancel, progress);
}

int LibraryImport::describePending(int limit, const std::atomic<bool>* cancel) {
    DataStore* store = m_library.getStore();
    if (!store)
        return 0;
    Library library(*store);
    Batch batch(store, m_batched);
    int done = 0;
    while (done < limit) {
        // At most 64 per round, and no more than the limit leaves: a limit of 100 asks for 64,
        // then 36.
        const auto pending = library.undescribed(std::min(limit - done, 64));
        if (pending.empty())
            break;
        for (const auto& book : pending) {
            if (cancel && cancel->load())
                return done;
            batch.commitWhenDue();
            batch.begin();
            BookInfo info;
            std::string why;
            struct stat st;
            if (::stat(book.second.c_str(), &st) != 0 || !BookMetadata::read(book.second, info, why)) {
                // Gone or unreadable: known by what the older tables said; not read again each time.
                library.setUnreadable(book.first);
                // A second stat tells a gone file from one present but unparseable; only the gone
                // one is flagged missing.
                if (::stat(book.second.c_str(), &st) != 0)
                    library.setMissing(book.first, true);
                ++done;
                continue;
            }
            library.describe(book.first, info, contentHash(book.second), static_cast<long long>(st.st_size),
                             static_cast<long long>(st.st_mtime));
            ++done;
        }
    }
    return done;
}

} // namespace tf
