/*
 * Table model over a list of books kept in three stages. m_all holds the books as given; order()
 * fills m_order with indices of m_all in sort order; refilter() keeps in m_rows, in that order,
 * the indices that pass the search, the reading filter and the facet. Each setter wraps its change
 * in beginResetModel/endResetModel and reruns only the stages it affects: a sort change reruns
 * order and refilter, while filter, search and facet changes rerun refilter only. Rows map to
 * books through m_rows. Covers load lazily into a QCache keyed by book id, and drags carry ids as
 * newline-separated text under kBooksMime.
 */
#include "LibraryModel.h"

#include <algorithm>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QSet>
#include <QPalette>

namespace tf {

namespace {

QString text(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Zero or negative means never, which gives an empty cell.
QString when(long long ms) {
    if (ms <= 0)
        return QString();
    return QDateTime::fromMSecsSinceEpoch(ms).toString("yyyy-MM-dd");
}

// Whole values print without decimals: 3.0 gives "3" and 2.5 gives "2.5".
QString number(double n) {
    return n == static_cast<long long>(n) ? QString::number(static_cast<long long>(n)) : QString::number(n);
}

} // namespace

// Each cover is inserted at the default cost of 1, so up to 400 are kept.
LibraryModel::LibraryModel(QObject* parent) : QAbstractTableModel(parent), m_covers(400) {}

void LibraryModel::setBooks(std::vector<Library::Book> books) {
    beginResetModel();
    m_all = std::move(books);
    order();
    // Cleared so that no pixmap from the previous list is reused for the new one.
    m_covers.clear();
    refilter();
    endResetModel();
}

void LibraryModel::setMatches(const std::vector<long long>& ids) {
    beginResetModel();
    m_matches = std::unordered_set<long long>(ids.begin(), ids.end());
    // Searching is tracked apart from m_matches, so a search matching nothing shows no rows while
    // clearMatches() shows every row.
    m_searching = true;
    refilter();
    endResetModel();
}

void LibraryModel::clearMatches() {
    beginResetModel();
    m_matches.clear();
    m_searching = false;
    refilter();
    endResetModel();
}

void LibraryModel::setSort(Library::Sort sort) {
    beginResetModel();
    m_sort = sort;
    // refilter must follow because m_rows is taken in m_order's order.
    order();
    refilter();
    endResetModel();
}

void LibraryModel::setFilter(Library::Filter filter) {
    beginResetModel();
    m_filter = filter;
    refilter();
    endResetModel();
}

void LibraryModel::setFacet(const Library::Query& facet, const std::vector<long long>& collectionBooks) {
    beginResetModel();
    m_facet = facet;
    m_collection = std::unordered_set<long long>(collectionBooks.begin(), collectionBooks.end());
    refilter();
    endResetModel();
}

bool LibraryModel::passes(const Library::Book& b) const {
    if (m_searching && !m_matches.count(b.id))
        return false;
    switch (m_filter) {
    case Library::FILTER_READING:
        // Reading means started (has progress or a last-read time) and below kFinishedPercent;
        // progress -1 with a last-read time counts as reading.
        if (!((b.progress >= 0 || b.lastRead > 0) && b.progress < Library::kFinishedPercent))
            return false;
        break;
    case Library::FILTER_UNREAD:
        if (b.progress >= 0 || b.lastRead > 0)
            return false;
        break;
    case Library::FILTER_FINISHED:
        // A progress of -1 (never opened) is always below the threshold.
        if (b.progress < Library::kFinishedPercent)
            return false;
        break;
    case Library::FILTER_ALL:
        break;
    }
    if (!m_facet.author.empty()) {
        // Padding with ", " matches whole names only: "Ann" is found in ", Ann, Bob, " but not in
        // ", Anna, Bob, ".
        const std::string list = ", " + b.authors + ", ";
        if (list.find(", " + m_facet.author + ", ") == std::string::npos)
            return false;
    }
    if (!m_facet.series.empty() && b.series != m_facet.series)
        return false;
    if (!m_facet.language.empty() && b.language != m_facet.language)
        return false;
    if (!m_facet.format.empty() && b.format != m_facet.format)
        return false;
    // Only a positive collection id filters, using the ids passed to setFacet.
    if (m_facet.collection > 0 && !m_collection.count(b.id))
        return false;
    return true;
}

void LibraryModel::order() {
    m_order.resize(m_all.size());
    for (size_t i = 0; i < m_order.size(); ++i)
        m_order[i] = static_cast<int>(i);
    const Library::Sort sort = m_sort;
    // std::sort is not stable, so books that rank equal may come out in any order.
    std::sort(m_order.begin(), m_order.end(), [this, sort](int a, int b) {
        return Library::sortsBefore(m_all[static_cast<size_t>(a)], m_all[static_cast<size_t>(b)], sort);
    });
}

void LibraryModel::refilter() {
    m_rows.clear();
    m_rows.reserve(m_order.size());
    for (int i : m_order) {
        if (passes(m_all[static_cast<size_t>(i)]))
            m_rows.push_back(i);
    }
}

const Library::Book* LibraryModel::bookAt(int row) const {
    // An out-of-range row gives nullptr.
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? &m_all[static_cast<size_t>(m_rows[row])] : nullptr;
}

// A linear scan over the shown rows; -1 when the book is filtered out or absent.
int LibraryModel::rowOf(long long id) const {
    for (size_t r = 0; r < m_rows.size(); ++r) {
        if (m_all[static_cast<size_t>(m_rows[r])].id == id)
            return static_cast<int>(r);
    }
    return -1;
}

int LibraryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int LibraryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COL_COUNT;
}

QPixmap LibraryModel::cover(const Library::Book& book) const {
    if (QPixmap* known = m_covers.object(book.id))
        return *known;
    QPixmap pixmap;
    if (!book.cover.empty()) {
        QImage image(QFile::decodeName(QByteArray::fromStdString(book.cover)));
        if (!image.isNull())
            pixmap = QPixmap::fromImage(image.height() > kCoverHeight ? image.scaledToHeight(kCoverHeight) : image);
    }
    if (pixmap.isNull()) {
        // A plain card where the book has no thumbnail yet.
        pixmap = QPixmap(kCoverHeight * 2 / 3, kCoverHeight);
        pixmap.fill(QColor(0xE0, 0xDD, 0xD5));
    }
    // The cache takes ownership of the heap copy, and the caller gets its own copy.
    m_covers.insert(book.id, new QPixmap(pixmap));
    return pixmap;
}

QVariant LibraryModel::data(const QModelIndex& index, int role) const {
    const Library::Book* b = index.isValid() ? bookAt(index.row()) : nullptr;
    if (!b)
        return QVariant();
    switch (role) {
    case IdRole:
        return QVariant::fromValue<qlonglong>(b->id);
    case PathRole:
        return QFile::decodeName(QByteArray::fromStdString(b->filename));
    case Qt::DecorationRole:
        // Only the title column shows a cover.
        return index.column() == COL_TITLE ? QVariant(cover(*b)) : QVariant();
    case Qt::ForegroundRole:
        return b->missing ? QVariant(QPalette().color(QPalette::Disabled, QPalette::Text)) : QVariant();
    case Qt::ToolTipRole:
        return b->missing ? QString("The file is missing: %1").arg(QFile::decodeName(QByteArray::fromStdString(b->filename)))
                          : QFile::decodeName(QByteArray::fromStdString(b->filename));
    case Qt::DisplayRole:
        switch (index.column()) {
        case COL_TITLE:
            return text(b->title) + (b->missing ? QString(" (missing)") : QString());
        case COL_AUTHOR:
            return text(b->authors);
        case COL_SERIES:
            return b->series.empty() ? QString()
                                     : text(b->series) + (b->seriesIndex >= 0 ? " #" + number(b->seriesIndex) : "");
        case COL_PROGRESS:
            return b->progress >= 0 ? QString("%1 %").arg(b->progress) : QString();
        case COL_LAST_READ:
            return when(b->lastRead);
        case COL_ADDED:
            return when(b->added);
        case COL_FORMAT:
            // Any format other than epub or fb2 is labelled HTML.
            return b->format == "epub" ? QString("EPUB") : b->format == "fb2" ? QString("FB2") : QString("HTML");
        default:
            return QVariant();
        }
    default:
        return QVariant();
    }
}

QVariant LibraryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    static const char* const kNames[] = {"Title", "Author", "Series", "Progress", "Last read", "Added", "Format"};
    // kNames follows the Column enum order; sections outside it give no value.
    return section >= 0 && section < COL_COUNT ? QString(kNames[section]) : QVariant();
}

Qt::ItemFlags LibraryModel::flags(const QModelIndex& index) const {
    const Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // The invalid root index keeps the base flags.
    return index.isValid() ? flags | Qt::ItemIsDragEnabled : flags;
}

QStringList LibraryModel::mimeTypes() const {
    return {QString(kBooksMime)};
}

QMimeData* LibraryModel::mimeData(const QModelIndexList& indexes) const {
    // A row comes once per column: each book once.
    QSet<long long> seen;
    QByteArray ids;
    for (const QModelIndex& index : indexes) {
        const Library::Book* b = bookAt(index.row());
        if (!b || seen.contains(b->id))
            continue;
        seen.insert(b->id);
        ids += QByteArray::number(b->id) + '\n';
    }
    // With no valid rows there is no drag data.
    if (ids.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setData(kBooksMime, ids);
    return data;
}

std::vector<long long> LibraryModel::booksOf(const QMimeData* data) {
    std::vector<long long> ids;
    if (!data || !data->hasFormat(kBooksMime))
        return ids;
    // The trailing empty piece after the last '\n' fails toLongLong and is skipped, as are zero
    // and negative ids.
    for (const QByteArray& line : data->data(kBooksMime).split('\n')) {
        bool ok = false;
        const long long id = line.toLongLong(&ok);
        if (ok && id > 0)
            ids.push_back(id);
    }
    return ids;
}

} // namespace tf
