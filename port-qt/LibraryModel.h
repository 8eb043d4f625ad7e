#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QCache>
#include <QPixmap>

#include <unordered_set>
#include <vector>

#include "src/Library.h"

namespace tf {

// The library's books as rows of the library view: all of them held once
// (no covers), kept in the chosen order, and the rows shown those that pass
// the search and the filters. Covers are read when a row is painted and a few
// hundred kept. Window thread only.
class LibraryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { COL_TITLE, COL_AUTHOR, COL_SERIES, COL_PROGRESS, COL_LAST_READ, COL_ADDED, COL_FORMAT, COL_COUNT };
    // The book's id (qlonglong) and file path (QString) of a row.
    static constexpr int IdRole = Qt::UserRole + 1;
    static constexpr int PathRole = Qt::UserRole + 2;
    static constexpr int kCoverHeight = 120;
    // What a drag of books carries: their ids, one a line.
    static constexpr const char* kBooksMime = "application/x-orinel-books";
    // The book ids of a drag; none when it carries no books.
    static std::vector<long long> booksOf(const QMimeData* data);

    explicit LibraryModel(QObject* parent = nullptr);

    // Every book of the library (any order).
    void setBooks(std::vector<Library::Book> books);
    // The books that match the search, or every book.
    void setMatches(const std::vector<long long>& ids);
    void clearMatches();
    void setSort(Library::Sort sort);
    Library::Sort sort() const { return m_sort; }
    // The reading filter and one facet (an author, series, language, format
    // value; a collection's books by id); empty for none.
    void setFilter(Library::Filter filter);
    void setFacet(const Library::Query& facet, const std::vector<long long>& collectionBooks);

    const Library::Book* bookAt(int row) const;
    int rowOf(long long id) const;
    int bookCount() const { return static_cast<int>(m_all.size()); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Rows are dragged (onto a collection) as their books' ids.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

private:
    bool passes(const Library::Book& book) const;
    void refilter();
    QPixmap cover(const Library::Book& book) const;

    // Sorted as indices: a book is a dozen strings, too many to move about.
    void order();

    std::vector<Library::Book> m_all;   // as read
    std::vector<int> m_order;           // indices into m_all in the current order
    std::vector<int> m_rows;            // of those, the ones shown
    std::unordered_set<long long> m_matches;
    bool m_searching = false;
    Library::Sort m_sort = Library::SORT_LAST_READ;
    Library::Filter m_filter = Library::FILTER_ALL;
    Library::Query m_facet;
    std::unordered_set<long long> m_collection;
    mutable QCache<long long, QPixmap> m_covers;
};

} // namespace tf
