/*
 * Shows the library's books in a separate window as a column table or a cover grid, both views
 * sharing one LibraryModel that holds the full catalogue. Search words, the sort and filter menus
 * and one facet (author, series, language, format or collection) narrow that model; each change
 * reads a fresh Library from the DataHelper's store through catalogue(). Row actions (open, edit,
 * remove, shelve) change the catalogue and then reload or reapply the facet so the model matches
 * it. Folders are imported in the background by a LibraryImporter. Watched folders, kept in an INI
 * settings file, are followed with a QFileSystemWatcher and a two-second single-shot timer, so a
 * burst of changes leads to a single import.
 */
#include "LibraryView.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMimeData>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "LibraryImporter.h"
#include "LibraryModel.h"
#include "src/DataHelper.h"
#include "utility/log.h"

namespace tf {

namespace {

// Settings key under which the watched folders are stored as a string list; the read in
// watchedFolders() and the write in setWatchedFolders() both use it.
const char* const kWatchedKey = "library/watchedFolders";
// Folders watched at most (each takes one of the system's few watches).
const int kMaxWatchedFolders = 4000;

// Converts to UTF-8 bytes, the encoding the Library API takes for titles, names and search words.
std::string bytes(const QString& text) {
    return text.toUtf8().toStdString();
}

// The size is passed explicitly, so the whole string is converted, embedded zero bytes included.
QString text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The edit dialog: title, authors, series and its number.
bool editDialog(QWidget* parent, Library::Book& book) {
    // Runs modally on the stack. Every field is a child of the dialog, so all of them are freed
    // when this function returns.
    QDialog dialog(parent);
    dialog.setWindowTitle("Edit book");
    auto* form = new QFormLayout(&dialog);
    auto* title = new QLineEdit(text(book.title), &dialog);
    auto* authors = new QLineEdit(text(book.authors), &dialog);
    auto* series = new QLineEdit(text(book.series), &dialog);
    auto* number = new QDoubleSpinBox(&dialog);
    // Range 0 to 1e6 with one decimal, so an entry such as 2.5 is kept; 0 means "no number".
    number->setRange(0, 1e6);
    number->setDecimals(1);
    // A negative index (no number) is shown as 0.
    number->setValue(book.seriesIndex >= 0 ? book.seriesIndex : 0);
    form->addRow("Title:", title);
    form->addRow("Authors (comma-separated):", authors);
    form->addRow("Series:", series);
    form->addRow("Number in series:", number);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // simplified() trims the text and collapses runs of whitespace, so "  A   B " is stored as "A
    // B".
    book.title = bytes(title->text().simplified());
    book.authors = bytes(authors->text().simplified());
    book.series = bytes(series->text().simplified());
    // The number is kept only when there is a series and it is above 0. Example: an empty series
    // with 3 gives -1, and series "X" with 0 also gives -1.
    book.seriesIndex = book.series.empty() || number->value() <= 0 ? -1 : number->value();
    return true;
}

// Returns false when cancelled, and keepReading is then left untouched. Otherwise it holds the
// checkbox state, which starts out checked.
bool removeDialog(QWidget* parent, const Library::Book& book, bool& keepReading) {
    QMessageBox box(QMessageBox::Question, "Remove book",
                    QString("Remove \"%1\" from the library? The file stays on disk.").arg(text(book.title)),
                    QMessageBox::Yes | QMessageBox::Cancel, parent);
    // QMessageBox takes ownership of the checkbox through setCheckBox.
    auto* keep = new QCheckBox("Keep the marks and reading position (for when it is added again)", &box);
    keep->setChecked(true);
    box.setCheckBox(keep);
    if (box.exec() != QMessageBox::Yes)
        return false;
    keepReading = keep->isChecked();
    return true;
}

} // namespace

// Every child widget, the model, the importer, the watcher and the timer are parented to this
// widget, so Qt frees them with it.
LibraryView::LibraryView(DataHelper* library, const QString& settingsFile, QWidget* parent)
    : QWidget(parent),
      m_library(library),
      m_settingsFile(settingsFile),
      m_model(new LibraryModel(this)),
      m_importer(new LibraryImporter(this)),
      m_watcher(new QFileSystemWatcher(this)),
      m_rescan(new QTimer(this)) {
    setWindowTitle("Library — Orinel Reader");
    setObjectName("libraryView");
    // The default remove and edit actions are the modal dialogs; setRemoveConfirm() and
    // setEditor() replace them.
    m_confirmRemove = [this](const Library::Book& book, bool& keep) { return removeDialog(this, book, keep); };
    m_editor = [this](Library::Book& book) { return editDialog(this, book); };

    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText("Search title, author, series, subject, file name");
    m_search->setClearButtonEnabled(true);
    m_search->setObjectName("librarySearch");
    m_sort = new QComboBox(this);
    // The item order must match the Library::Sort enum order, because the combo index is cast
    // straight to that enum.
    m_sort->addItems({"Last read", "Added", "Title", "Author", "Series", "Progress"});
    m_filter = new QComboBox(this);
    // As with sort, this order must match Library::Filter.
    m_filter->addItems({"All", "Reading", "Unread", "Finished"});
    m_facet = new QComboBox(this);
    // Keeps the facet combo from widening to its longest entry, such as a long author name.
    m_facet->setMinimumContentsLength(16);
    m_facet->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_gridButton = new QPushButton("Grid", this);
    m_gridButton->setCheckable(true);
    m_folders = new QToolButton(this);
    m_folders->setText("Add folder…");
    m_folders->setPopupMode(QToolButton::MenuButtonPopup);
    bar->addWidget(m_search, 3);
    bar->addWidget(new QLabel("Sort:", this));
    bar->addWidget(m_sort);
    bar->addWidget(m_filter);
    bar->addWidget(m_facet, 1);
    bar->addWidget(m_gridButton);
    bar->addWidget(m_folders);
    layout->addLayout(bar);

    m_table = new QTableView(this);
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setDragEnabled(true);
    m_table->setDragDropMode(QAbstractItemView::DragOnly);
    m_table->setDefaultDropAction(Qt::CopyAction);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fixed row height of one text line plus 8 pixels, so rows stay the same height whatever their
    // cover icon.
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    m_table->setIconSize(QSize(14, 20));
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(LibraryModel::COL_TITLE, 320);
    m_table->setColumnWidth(LibraryModel::COL_AUTHOR, 200);
    m_table->setColumnWidth(LibraryModel::COL_SERIES, 160);
    m_table->setWordWrap(false);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    m_grid = new QListView(this);
    m_grid->setModel(m_model);
    m_grid->setViewMode(QListView::IconMode);
    // Grid icons use a 2:3 width-to-height ratio of the model's cover height.
    m_grid->setIconSize(QSize(LibraryModel::kCoverHeight * 2 / 3, LibraryModel::kCoverHeight));
    // Each grid cell leaves 20 pixels beside the cover and 48 below it for the wrapped title.
    m_grid->setGridSize(QSize(LibraryModel::kCoverHeight + 20, LibraryModel::kCoverHeight + 48));
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setMovement(QListView::Static);
    m_grid->setUniformItemSizes(true);
    m_grid->setWordWrap(true);
    // Batched layout lays out a large grid in steps instead of all at once.
    m_grid->setLayoutMode(QListView::Batched);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->setDragEnabled(true);
    m_grid->setDragDropMode(QAbstractItemView::DragOnly);
    m_grid->setDefaultDropAction(Qt::CopyAction);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    m_stack = new QStackedWidget(this);
    // Stack page 0 is the table and page 1 is the grid; gridShown() compares against m_grid.
    m_stack->addWidget(m_table);
    m_stack->addWidget(m_grid);
    m_shelves = new QListWidget(this);
    m_shelves->setObjectName("libraryShelves");
    m_shelves->setToolTip("Collections: drop books on one to put them on it");
    m_shelves->setMaximumWidth(200);
    m_shelves->setAcceptDrops(true);
    // Drops on the shelves are handled in eventFilter(), which sees the viewport's drag events
    // before the list does.
    m_shelves->viewport()->installEventFilter(this);
    // Shown by fillFacets() only once there is at least one collection.
    m_shelves->hide();
    auto* middle = new QHBoxLayout;
    middle->addWidget(m_shelves);
    middle->addWidget(m_stack, 1);
    layout->addLayout(middle, 1);

    auto* bottom = new QHBoxLayout;
    m_status = new QLabel(this);
    m_progress = new QProgressBar(this);
    m_progress->hide();
    m_cancel = new QPushButton("Cancel", this);
    m_cancel->hide();
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_progress, 1);
    bottom->addWidget(m_cancel);
    layout->addLayout(bottom);

    connect(m_search, &QLineEdit::textChanged, this, &LibraryView::search);
    connect(m_sort, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int i) { m_model->setSort(static_cast<Library::Sort>(i)); });
    connect(m_filter, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int i) { m_model->setFilter(static_cast<Library::Filter>(i)); });
    // activated fires only on a user choice. The programmatic setCurrentIndex in fillFacets()
    // therefore does not trigger it, and reload() calls applyFacet() itself.
    connect(m_facet, qOverload<int>(&QComboBox::activated), this, [this](int) { applyFacet(); });
    connect(m_gridButton, &QPushButton::toggled, this, &LibraryView::showGrid);
    connect(m_shelves, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { chooseFacet("Collection: " + item->text()); });
    connect(m_table, &QTableView::activated, this, [this](const QModelIndex& i) { openRow(i.row()); });
    connect(m_grid, &QListView::activated, this, [this](const QModelIndex& i) { openRow(i.row()); });
    connect(m_table, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { contextMenu(p, m_table->viewport()); });
    connect(m_grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { contextMenu(p, m_grid->viewport()); });
    connect(m_folders, &QToolButton::clicked, this, [this] { chooseFolder(false); });
    auto* foldersMenu = new QMenu(m_folders);
    // The menu is rebuilt on each opening, so it always lists the folders currently saved in the
    // settings.
    connect(foldersMenu, &QMenu::aboutToShow, this, [this, foldersMenu] {
        foldersMenu->clear();
        foldersMenu->addAction("Add folder…", this, [this] { chooseFolder(false); });
        foldersMenu->addAction("Watch a folder…", this, [this] { chooseFolder(true); });
        const QStringList watched = watchedFolders();
        if (!watched.isEmpty())
            foldersMenu->addSection("Watched folders (uncheck to stop)");
        for (const QString& folder : watched) {
            QAction* act = foldersMenu->addAction(folder);
            act->setCheckable(true);
            act->setChecked(true);
            // Unchecking drops this folder from the saved list. setWatchedFolders() then rewrites
            // the settings and recomputes the watches.
            connect(act, &QAction::toggled, this, [this, folder](bool on) {
                QStringList now = watchedFolders();
                if (!on)
                    now.removeAll(folder);
                setWatchedFolders(now);
            });
        }
    });
    m_folders->setMenu(foldersMenu);
    connect(m_cancel, &QPushButton::clicked, this, &LibraryView::cancelImport);
    connect(m_importer, &LibraryImporter::progress, this, &LibraryView::onImportProgress);
    connect(m_importer, &LibraryImporter::finished, this, &LibraryView::onImportFinished);
    // A watched folder changed: its new books come in a moment later (a copy takes a while).
    m_rescan->setSingleShot(true);
    // Each directoryChanged restarts this single-shot timer, so a burst of changes gives a single
    // scan two seconds after the last one.
    m_rescan->setInterval(2000);
    connect(m_rescan, &QTimer::timeout, this, &LibraryView::scanWatched);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_rescan->start(); });
    if (!watchedFolders().isEmpty()) {
        // A zero-delay single shot runs the scan once the event loop is running, after
        // construction has finished.
        watchTrees();
        // At start: books added while the reader was closed.
        QTimer::singleShot(0, this, &LibraryView::scanWatched);
    }
    resize(1000, 640);
}

LibraryView::~LibraryView() = default;

// Builds a new Library on the helper's store on each call, owned by the caller. Returns null when
// there is no helper or the helper has no store.
std::unique_ptr<Library> LibraryView::catalogue() const {
    DataStore* store = m_library ? m_library->getStore() : nullptr;
    return store ? std::make_unique<Library>(*store) : nullptr;
}

void LibraryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Books opened or recorded since it was last shown are in the list.
    reload();
}

void LibraryView::reload() {
    // Marks the model as filled, so onImportFinished() reloads it even while the window is hidden.
    m_loaded = true;
    std::unique_ptr<Library> lib = catalogue();
    if (!lib) {
        m_model->setBooks({});
        m_status->setText("The library is not available.");
        return;
    }
    lib->checkMissing();
    // The model sorts the books itself.
    Library::Query all;
    // Unordered, because the model sorts by the sort menu's choice itself.
    all.ordered = false;
    m_model->setBooks(lib->list(all));
    // Order matters: facets are rebuilt from the new catalogue, then reapplied, then the search
    // words are matched again. The status count is written last, by search(), so it reflects both.
    fillFacets();
    applyFacet();
    search(m_search->text());
}

void LibraryView::search(const QString& words) {
    // Whitespace-only input counts as empty and clears the matches instead of searching.
    const QString trimmed = words.simplified();
    std::unique_ptr<Library> lib = catalogue();
    if (trimmed.isEmpty() || !lib)
        m_model->clearMatches();
    else
        m_model->setMatches(lib->match(bytes(trimmed)));
    // Status reads "shown of total", for example "12 of 340 books" after filtering.
    m_status->setText(QString("%1 of %2 books").arg(m_model->rowCount()).arg(m_model->bookCount()));
}

void LibraryView::fillFacets() {
    // The previous label is remembered so the same facet stays chosen after the list is rebuilt.
    const QString current = m_facet->currentText();
    m_facet->clear();
    m_facet->addItem("Any author, series, …");
    m_shelves->clear();
    std::unique_ptr<Library> lib = catalogue();
    if (lib) {
        for (const auto& c : lib->collections()) {
            // Collections carry their id as item data; applyFacet() reads it back instead of
            // matching by name.
            m_facet->addItem("Collection: " + text(c.second), QVariant::fromValue<qlonglong>(c.first));
            auto* shelf = new QListWidgetItem(text(c.second), m_shelves);
            shelf->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(c.first));
        }
        for (const std::string& a : lib->authors())
            m_facet->addItem("Author: " + text(a));
        for (const std::string& s : lib->seriesNames())
            m_facet->addItem("Series: " + text(s));
        for (const std::string& l : lib->languages())
            m_facet->addItem("Language: " + text(l));
        for (const std::string& f : lib->formats())
            m_facet->addItem("Format: " + text(f));
    }
    m_shelves->setVisible(m_shelves->count() > 0);
    // Index 0 is "Any…". When the earlier label no longer exists (-1) or was "Any" (0), the choice
    // falls back to index 0.
    const int again = m_facet->findText(current);
    m_facet->setCurrentIndex(again > 0 ? again : 0);
}

// Needs an exact label match, such as "Series: X". Returns false and leaves the facet unchanged
// when there is none.
bool LibraryView::chooseFacet(const QString& label) {
    const int index = m_facet->findText(label);
    if (index < 0)
        return false;
    m_facet->setCurrentIndex(index);
    applyFacet();
    return true;
}

void LibraryView::applyFacet() {
    Library::Query facet;
    std::vector<long long> shelf;
    const QString label = m_facet->currentText();
    // The text before the first ": " is the kind and the rest is the value. Example: "Series:
    // Dune" gives colon 6, kind "Series" and value "Dune".
    const int colon = label.indexOf(": ");
    // Index 0 ("Any…") or a label without ": " leaves the query empty, so no facet is applied.
    if (m_facet->currentIndex() > 0 && colon > 0) {
        const QString kind = label.left(colon);
        const std::string value = bytes(label.mid(colon + 2));
        if (kind == "Author")
            facet.author = value;
        else if (kind == "Series")
            facet.series = value;
        else if (kind == "Language")
            facet.language = value;
        else if (kind == "Format")
            facet.format = value;
        else if (kind == "Collection") {
            facet.collection = m_facet->currentData().toLongLong();
            std::unique_ptr<Library> lib = catalogue();
            if (lib) {
                // Lists the collection's books so the model gets their ids along with the query.
                Library::Query q;
                q.collection = facet.collection;
                for (const Library::Book& b : lib->list(q))
                    shelf.push_back(b.id);
            }
        }
    }
    m_model->setFacet(facet, shelf);
    m_status->setText(QString("%1 of %2 books").arg(m_model->rowCount()).arg(m_model->bookCount()));
}

bool LibraryView::gridShown() const {
    return m_stack->currentWidget() == m_grid;
}

void LibraryView::showGrid(bool grid) {
    m_stack->setCurrentWidget(grid ? static_cast<QWidget*>(m_grid) : m_table);
    // Keeps the grid button's checked state in step when the switch comes from code. The check
    // avoids re-emitting toggled when the states already agree.
    if (m_gridButton->isChecked() != grid)
        m_gridButton->setChecked(grid);
}

void LibraryView::setSort(Library::Sort sort) {
    m_sort->setCurrentIndex(static_cast<int>(sort));
}

void LibraryView::setFilter(Library::Filter filter) {
    m_filter->setCurrentIndex(static_cast<int>(filter));
}

int LibraryView::currentRow() const {
    const QModelIndex index = gridShown() ? m_grid->currentIndex() : m_table->currentIndex();
    // Returns -1 when the shown view has no current item.
    return index.isValid() ? index.row() : -1;
}

void LibraryView::openRow(int row) {
    const Library::Book* book = m_model->bookAt(row);
    if (!book)
        return;
    // The stored filename bytes are decoded as a local file name. A missing file only sets the
    // status, and openRequested is not emitted.
    const QString path = QFile::decodeName(QByteArray::fromStdString(book->filename));
    if (!QFileInfo::exists(path)) {
        m_status->setText("The file is missing: " + path);
        return;
    }
    emit openRequested(path);
}

void LibraryView::showRowInFolder(int row) {
    const Library::Book* book = m_model->bookAt(row);
    if (!book)
        return;
    const QFileInfo file(QFile::decodeName(QByteArray::fromStdString(book->filename)));
    // Opens the folder that contains the file, through the desktop's file handler.
    QDesktopServices::openUrl(QUrl::fromLocalFile(file.absolutePath()));
}

void LibraryView::removeRow(int row) {
    const Library::Book* book = m_model->bookAt(row);
    std::unique_ptr<Library> lib = catalogue();
    if (!book || !lib)
        return;
    // The book is copied before the dialog runs, because `book` points into the model, which
    // reload() replaces.
    const Library::Book chosen = *book;
    // Starts true; the confirm callback sets it to the reader's choice when it returns true.
    bool keep = true;
    if (!m_confirmRemove(chosen, keep))
        return;
    lib->remove(chosen.id, keep);
    reload();
}

void LibraryView::editRow(int row) {
    const Library::Book* book = m_model->bookAt(row);
    std::unique_ptr<Library> lib = catalogue();
    if (!book || !lib)
        return;
    // Edits a copy. The model changes only through reload() after the catalogue is updated.
    Library::Book edited = *book;
    if (!m_editor(edited))
        return;
    lib->edit(edited.id, edited.title, edited.authors, edited.series, edited.seriesIndex);
    reload();
}

void LibraryView::shelveRow(int row, const QString& collection, bool on) {
    const Library::Book* book = m_model->bookAt(row);
    std::unique_ptr<Library> lib = catalogue();
    if (!book || !lib || collection.isEmpty())
        return;
    // The collection id comes from addCollection() for the given name. This path serves the menu's
    // existing collections and newly named ones alike.
    const long long id = lib->addCollection(bytes(collection));
    lib->shelve(id, book->id, on);
    // Facets are rebuilt because a new collection adds both a facet entry and a shelf;
    // applyFacet() updates the shown books if that collection is the current facet.
    fillFacets();
    applyFacet();
}

void LibraryView::shelveBooks(long long collection, const std::vector<long long>& ids) {
    std::unique_ptr<Library> lib = catalogue();
    // Ids of 0 or below are not collections and are ignored.
    if (!lib || collection <= 0)
        return;
    for (long long id : ids)
        lib->shelve(collection, id, true);
    applyFacet();
}

bool LibraryView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_shelves->viewport())
        return QWidget::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    // Only drag enter, move and drop on the shelves' viewport are handled here; everything else
    // goes to the base class.
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QWidget::eventFilter(watched, event);
    auto* drop = static_cast<QDropEvent*>(event);
    QListWidgetItem* shelf = m_shelves->itemAt(drop->position().toPoint());
    const std::vector<long long> ids = LibraryModel::booksOf(drop->mimeData());
    // Drag enter is accepted anywhere once the data carries books, so that move events keep
    // arriving. Move and drop are accepted only over a shelf.
    if (ids.empty() || (type != QEvent::DragEnter && !shelf)) {
        drop->ignore();
        return true;
    }
    // Copy action, so the books stay in the source view.
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop)
        shelveBooks(shelf->data(Qt::UserRole).toLongLong(), ids);
    // Returns true for each handled drag event, so the list widget's own drop handling never sees
    // them.
    return true;
}

void LibraryView::contextMenu(const QPoint& where, QWidget* from) {
    // `where` is in the shown view's viewport coordinates; `from` is that viewport, used to map
    // the point to the screen.
    QAbstractItemView* view = gridShown() ? static_cast<QAbstractItemView*>(m_grid) : m_table;
    const QModelIndex index = view->indexAt(where);
    if (!index.isValid())
        return;
    const int row = index.row();
    // The clicked row becomes current, so the reader sees which book the menu acts on.
    view->setCurrentIndex(index);
    const Library::Book* book = m_model->bookAt(row);
    std::unique_ptr<Library> lib = catalogue();
    if (!book || !lib)
        return;
    QMenu menu(this);
    // Open is disabled for a book the model marks as missing.
    menu.addAction("Open", this, [this, row] { openRow(row); })->setEnabled(!book->missing);
    menu.addAction("Show in folder", this, [this, row] { showRowInFolder(row); });
    menu.addAction("Edit title, author, series…", this, [this, row] { editRow(row); });
    QMenu* shelves = menu.addMenu("Collections");
    // Ids of the collections holding this book, used to pre-check each entry. Toggling an entry
    // shelves or unshelves the book by that collection's name.
    const std::vector<long long> on = lib->collectionsOf(book->id);
    for (const auto& c : lib->collections()) {
        QAction* act = shelves->addAction(text(c.second));
        act->setCheckable(true);
        act->setChecked(std::find(on.begin(), on.end(), c.first) != on.end());
        const QString name = text(c.second);
        connect(act, &QAction::toggled, this, [this, row, name](bool put) { shelveRow(row, name, put); });
    }
    shelves->addSeparator();
    shelves->addAction("New collection…", this, [this, row] {
        bool ok = false;
        const QString name =
            QInputDialog::getText(this, "New collection", "Name of the collection:", QLineEdit::Normal, QString(), &ok)
                .simplified();
        if (ok && !name.isEmpty())
            shelveRow(row, name, true);
    });
    menu.addSeparator();
    menu.addAction("Remove from library…", this, [this, row] { removeRow(row); });
    menu.exec(from->mapToGlobal(where));
}

QStringList LibraryView::watchedFolders() const {
    if (m_settingsFile.isEmpty())
        return {};
    // Each call reopens the INI file. An empty settings path means no watched folders.
    return QSettings(m_settingsFile, QSettings::IniFormat).value(kWatchedKey).toStringList();
}

void LibraryView::setWatchedFolders(const QStringList& folders) {
    if (!m_settingsFile.isEmpty())
        QSettings(m_settingsFile, QSettings::IniFormat).setValue(kWatchedKey, folders);
    // Without a settings file nothing is written, and watchTrees() then reads an empty list and
    // removes all watches.
    watchTrees();
}

void LibraryView::watchTrees() {
    // A book copied into a folder below a watched one comes in as well.
    QStringList trees;
    for (const QString& root : watchedFolders()) {
        // Roots that no longer exist or are not directories are skipped but stay in the settings.
        if (!QFileInfo(root).isDir())
            continue;
        trees << root;
        // Symbolic links are not followed, so a link pointing back up the tree adds no folders.
        QDirIterator below(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDirIterator::Subdirectories);
        // The cap counts folders across all roots. A later root is still added itself even after
        // the cap is reached; only its subfolders are left out.
        while (below.hasNext() && trees.size() < kMaxWatchedFolders)
            trees << below.next();
    }
    if (trees.size() >= kMaxWatchedFolders)
        TF_LOG(LOG_WARN, "only the first " << kMaxWatchedFolders
                                           << " watched folders are looked at while the reader runs");
    const QStringList now = m_watcher->directories();
    // Only the difference is applied. Example: watching {A, A/x} while {A, A/y} is wanted removes
    // A/x, adds A/y and leaves A as it is.
    const QSet<QString> wanted(trees.begin(), trees.end()), watched(now.begin(), now.end());
    QStringList gone, added;
    for (const QString& folder : now)
        if (!wanted.contains(folder))
            gone << folder;
    for (const QString& folder : trees)
        if (!watched.contains(folder))
            added << folder;
    if (!gone.isEmpty())
        m_watcher->removePaths(gone);
    if (!added.isEmpty())
        m_watcher->addPaths(added);
}

void LibraryView::chooseFolder(bool watch) {
    const QString folder = QFileDialog::getExistingDirectory(this, watch ? "Watch a folder" : "Add folder");
    if (folder.isEmpty())
        return;
    if (watch) {
        QStringList folders = watchedFolders();
        // Duplicates are not added. The folder is imported right away, whether or not it is
        // watched.
        if (!folders.contains(folder))
            folders << folder;
        setWatchedFolders(folders);
    }
    importFolders({folder});
}

void LibraryView::scanWatched() {
    const QStringList folders = watchedFolders();
    if (folders.isEmpty())
        return;
    // One import at a time: a change during an import is looked at after it.
    if (!importFolders(folders))
        m_rescan->start();
}

bool LibraryView::importFolders(const QStringList& folders) {
    if (!m_importer->start(folders))
        return false;
    // Range 0..0 shows a busy bar until the first progress report sets a real range.
    m_progress->setRange(0, 0);
    m_progress->show();
    m_cancel->show();
    m_status->setText("Adding books…");
    return true;
}

bool LibraryView::importRunning() const {
    return m_importer->isRunning();
}

void LibraryView::cancelImport() {
    m_importer->cancel();
}

void LibraryView::onImportProgress(int done, int total, const QString& path) {
    m_progress->setRange(0, total);
    m_progress->setValue(done);
    if (!path.isEmpty())
        m_status->setText(QString("Adding %1 of %2: %3").arg(done + 1).arg(total).arg(QFileInfo(path).fileName()));
}

void LibraryView::onImportFinished(int added, int known, const QStringList& refused, bool cancelled) {
    m_progress->hide();
    m_cancel->hide();
    m_lastRefused = refused;
    // Folders made below the watched ones meanwhile are watched too.
    if (!watchedFolders().isEmpty() || !m_watcher->directories().isEmpty())
        watchTrees();
    // The library is read again only for a view that has been filled or is shown.
    if (m_loaded || isVisible())
        reload();
    QString summary = QString("%1 added, %2 already there, %3 could not be read%4")
                          .arg(added)
                          .arg(known)
                          .arg(refused.size())
                          .arg(cancelled ? " (cancelled)" : "");
    m_status->setText(summary);
    if (!refused.isEmpty() && isVisible()) {
        // Damaged books are named, not dropped silently.
        auto* box = new QMessageBox(QMessageBox::Warning, "Add folder", summary + ".", QMessageBox::Ok, this);
        QString details;
        for (const QString& line : refused)
            details += line.section('\t', 0, 0) + ": " + line.section('\t', 1) + "\n";
        box->setDetailedText(details);
        // Opened without blocking and freed when closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    // Emitted last, after the status and the model are current.
    emit importFinished(added, known, refused, cancelled);
}

} // namespace tf
