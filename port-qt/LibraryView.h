#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

#include "src/Library.h"

class QComboBox;
class QFileSystemWatcher;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableView;
class QTimer;
class QToolButton;

namespace tf {

class DataHelper;
class LibraryImporter;
class LibraryModel;

// The library as a window of its own: every book as a list with columns or a
// grid of covers, found as the reader types (every word, folded), sorted,
// filtered by reading state and by an author, series, language, format or
// collection. A book is opened, shown in its folder, put on shelves, edited
// or removed from here; folders are added (off the window thread, with a
// progress bar and a cancel) and watched (the setting "library/watchedFolders":
// their new books come in at start and while the reader runs).
class LibraryView : public QWidget {
    Q_OBJECT
public:
    // What the reader decides when asked to remove a book: false to keep it;
    // `keepReading` to keep its place and marks.
    using RemoveConfirm = std::function<bool(const Library::Book& book, bool& keepReading)>;
    // The reader's edit of a book: false when cancelled.
    using Editor = std::function<bool(Library::Book& book)>;

    LibraryView(DataHelper* library, const QString& settingsFile, QWidget* parent = nullptr);
    ~LibraryView() override;

    // Reads the books again (after a book was opened or recorded elsewhere).
    void reload();
    // Imports `folders` in the background; false when an import is running.
    bool importFolders(const QStringList& folders);
    bool importRunning() const;
    void cancelImport();
    QStringList watchedFolders() const;
    void setWatchedFolders(const QStringList& folders);

    // For tests and scripts: the dialogs' stand-ins.
    void setRemoveConfirm(RemoveConfirm confirm) { m_confirmRemove = std::move(confirm); }
    void setEditor(Editor editor) { m_editor = std::move(editor); }

    LibraryModel* model() const { return m_model; }
    QLineEdit* searchBox() const { return m_search; }
    QTableView* table() const { return m_table; }
    QListView* grid() const { return m_grid; }
    // The collections, beside the books: books dropped on one are put on it;
    // a click shows its books. Hidden while there is none.
    QListWidget* shelves() const { return m_shelves; }
    bool gridShown() const;
    void showGrid(bool grid);
    void setSort(Library::Sort sort);
    void setFilter(Library::Filter filter);
    // One facet of the filter menu by its label ("Author: Lewis Carroll",
    // "Collection: Favourites", ...); false when there is none such.
    bool chooseFacet(const QString& label);
    // The refused files of the last import ("path\treason").
    QStringList lastRefused() const { return m_lastRefused; }

    // Actions on the book of a row (of the model).
    void openRow(int row);
    void removeRow(int row);
    void editRow(int row);
    void showRowInFolder(int row);
    void shelveRow(int row, const QString& collection, bool on);
    // Puts the books of `ids` on the collection `collection` (an id).
    void shelveBooks(long long collection, const std::vector<long long>& ids);

signals:
    void openRequested(const QString& path);
    void importFinished(int added, int known, const QStringList& refused, bool cancelled);

protected:
    void showEvent(QShowEvent* event) override;
    // Drops of books on the collections' list.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void search(const QString& text);
    void applyFacet();
    void fillFacets();
    void contextMenu(const QPoint& where, QWidget* from);
    void onImportProgress(int done, int total, const QString& path);
    void onImportFinished(int added, int known, const QStringList& refused, bool cancelled);
    void chooseFolder(bool watch);
    void scanWatched();
    // Watches the watched folders and every folder below them.
    void watchTrees();
    int currentRow() const;
    // The catalogue on the library's connection; null without a library.
    std::unique_ptr<Library> catalogue() const;

    DataHelper* m_library;
    QString m_settingsFile;
    LibraryModel* m_model;
    QLineEdit* m_search;
    QComboBox* m_sort;
    QComboBox* m_filter;
    QComboBox* m_facet;
    QToolButton* m_folders;
    QPushButton* m_gridButton;
    QStackedWidget* m_stack;
    QListWidget* m_shelves;
    QTableView* m_table;
    QListView* m_grid;
    QProgressBar* m_progress;
    QPushButton* m_cancel;
    QLabel* m_status;
    LibraryImporter* m_importer;
    QFileSystemWatcher* m_watcher;
    QTimer* m_rescan;
    bool m_loaded = false;
    QStringList m_lastRefused;
    RemoveConfirm m_confirmRemove;
    Editor m_editor;
};

} // namespace tf
