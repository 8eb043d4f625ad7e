/*
 * Fills a two-column tree of marks grouped under headings and hides the rows that fail a text or
 * colour filter. setMarks rebuilds the tree and keeps a folded search string for each row in
 * m_folded, indexed by the line's position, then runs applyFilter. applyFilter runs again whenever
 * the filter text or the colour choice changes. Each mark row stores its id, line index, colour
 * category and note flag in item data roles. The filter, clicks, context menu and key handler read
 * those roles back. Heading rows carry no id, so every id lookup on them yields 0 and is ignored.
 */
#include "MarksPanel.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "MarkBar.h"
#include "utility/FoldedText.h"

namespace tf {

namespace {

// Column 0 holds the mark id under this role; column 1 reuses it for the has-note flag.
constexpr int kIdRole = Qt::UserRole + 1;
// Column 0 holds the row's index into the lines passed to setMarks; column 1 reuses it for the
// colour category.
constexpr int kLineRole = Qt::UserRole + 2;
// The colour filter's entries after "All": the styles, then bookmarks and notes.
constexpr int kBookmarks = Mark::STYLE_COUNT;
constexpr int kNotes = Mark::STYLE_COUNT + 1;

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Bookmarks get a blue flag polygon; every other mark gets a 12-pixel square in its style's ink
// with a faint outline.
QIcon swatch(const Mark& mark) {
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    if (mark.kind == Mark::BOOKMARK) {
        painter.setBrush(QColor(0x40, 0x70, 0xd0));
        painter.setPen(Qt::NoPen);
        const QPoint flag[] = {{2, 0}, {10, 0}, {10, 12}, {6, 8}, {2, 12}};
        painter.drawPolygon(flag, 5);
    } else {
        painter.setBrush(MarkBar::inkOf(mark.style, Qt::white));
        painter.setPen(QColor(0, 0, 0, 60));
        painter.drawRect(0, 0, 11, 11);
    }
    return QIcon(pixmap);
}

} // namespace

MarksPanel::MarksPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("marksPanel");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* bar = new QHBoxLayout();
    m_filter = new QLineEdit(this);
    m_filter->setObjectName("marksFilter");
    m_filter->setPlaceholderText("Filter marks");
    m_filter->setClearButtonEnabled(true);
    m_colours = new QComboBox(this);
    m_colours->setObjectName("marksColour");
    m_colours->addItem("All");
    for (const char* name : {"Yellow", "Green", "Blue", "Pink", "Purple", "Underline", "Bookmarks", "Notes"})
        m_colours->addItem(name);
    m_menu = new QToolButton(this);
    m_menu->setObjectName("marksMenu");
    m_menu->setText("\u2026");
    // InstantPopup opens the export and import menu on press, as the button has no action of its
    // own.
    m_menu->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_menu);
    menu->addAction("Export as Markdown\u2026", this, [this] { emit exportWanted("markdown"); });
    menu->addAction("Export as JSON (Web Annotations)\u2026", this, [this] { emit exportWanted("json"); });
    menu->addAction("Import JSON\u2026", this, [this] { emit importWanted(); });
    m_menu->setMenu(menu);
    bar->addWidget(m_filter, 1);
    bar->addWidget(m_colours);
    bar->addWidget(m_menu);
    layout->addLayout(bar);
    m_list = new QTreeWidget(this);
    m_list->setObjectName("marksList");
    m_list->setColumnCount(2);
    m_list->setHeaderHidden(true);
    m_list->setRootIsDecorated(false);
    m_list->setWordWrap(true);
    m_list->setUniformRowHeights(false);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // Lets eventFilter see the list's key presses for Delete and F2.
    m_list->installEventFilter(this);
    layout->addWidget(m_list, 1);

    connect(m_filter, &QLineEdit::textChanged, this, &MarksPanel::applyFilter);
    connect(m_colours, qOverload<int>(&QComboBox::currentIndexChanged), this, &MarksPanel::applyFilter);
    // A click on a heading gives id 0 and emits nothing.
    connect(m_list, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (const long long id = idOf(item))
            emit picked(id);
    });
    connect(m_list, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        if (const long long id = idOf(item))
            emit picked(id);
    });
    connect(m_list, &QTreeWidget::customContextMenuRequested, this, &MarksPanel::showMenu);
}

// A null item or an item without id data (a heading) gives 0.
long long MarksPanel::idOf(const QTreeWidgetItem* item) const {
    return item ? item->data(0, kIdRole).toLongLong() : 0;
}

// Headings follow runs of equal group names, so the lines must arrive grouped: groups A, A, B, A
// produce three headings, A, B and A again.
void MarksPanel::setMarks(const std::vector<Line>& lines) {
    m_list->clear();
    m_folded.clear();
    QTreeWidgetItem* group = nullptr;
    QString groupName;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Mark& mark = lines[i].mark;
        if (!group || lines[i].group != groupName) {
            groupName = lines[i].group;
            group = new QTreeWidgetItem(m_list, QStringList{groupName});
            QFont bold = group->font(0);
            bold.setBold(true);
            group->setFont(0, bold);
            // Enabled but not selectable, so a heading cannot become the current mark.
            group->setFlags(Qt::ItemIsEnabled);
            group->setFirstColumnSpanned(true);
        }
        // A bookmark with a label shows its label; every other mark shows its quote.
        QString text = fromUtf8(mark.kind == Mark::BOOKMARK && !mark.label.empty() ? mark.label : mark.quote);
        text.replace('\n', ' ');
        // A 250-character quote shows its first 200 characters plus an ellipsis; the note appended
        // below is not cut.
        if (text.size() > 200)
            text = text.left(200) + "\u2026";
        if (mark.kind == Mark::BOOKMARK)
            text = "Bookmark: " + text;
        else
            text = "\u201c" + text + "\u201d";
        if (!mark.note.empty())
            text += "\n" + fromUtf8(mark.note);
        const QString date =
            mark.created > 0 ? QDateTime::fromSecsSinceEpoch(mark.created).toString("yyyy-MM-dd") : QString();
        auto* item = new QTreeWidgetItem(group, QStringList{text, date});
        item->setIcon(0, swatch(mark));
        item->setData(0, kIdRole, mark.id);
        // This index links the row to m_folded[i], which is pushed in the same order below.
        item->setData(0, kLineRole, static_cast<int>(i));
        // Bookmarks get kBookmarks whatever their style, so picking a colour never shows
        // bookmarks.
        item->setData(1, kLineRole, mark.kind == Mark::BOOKMARK ? kBookmarks : static_cast<int>(mark.style));
        item->setData(1, kIdRole, !mark.note.empty());
        item->setToolTip(0, fromUtf8(mark.quote) + (mark.note.empty() ? QString() : "\n\n" + fromUtf8(mark.note)));
        m_folded.push_back(FoldedText(FoldedText::decode(mark.quote + "\n" + mark.note + "\n" + mark.label),
                                      FoldedText::LOOSE)
                               .text());
        // Block breaks count as spaces here: a filter may span them.
        for (char32_t& c : m_folded.back())
            if (c == U'\n')
                c = U' ';
    }
    applyFilter();
}

void MarksPanel::applyFilter() {
    // The query is folded the same LOOSE way as the stored strings; an empty query matches every
    // row.
    const std::u32string wanted = FoldedText::query(m_filter->text().toUtf8().toStdString(), FoldedText::LOOSE);
    // Index 0 ("All") becomes -1, and the later entries line up with the style numbers, kBookmarks
    // and kNotes.
    const int colour = m_colours->currentIndex() - 1; // -1: all
    for (int g = 0; g < m_list->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = m_list->topLevelItem(g);
        int shown = 0;
        for (int k = 0; k < group->childCount(); ++k) {
            QTreeWidgetItem* item = group->child(k);
            const size_t line = static_cast<size_t>(item->data(0, kLineRole).toInt());
            // The bounds check keeps a row with a stale index from reading past m_folded; such a
            // row shows only when the query is empty.
            bool show = wanted.empty() || (line < m_folded.size() && m_folded[line].find(wanted) != std::u32string::npos);
            // The Notes choice keeps rows whose note flag is set, rather than matching a category.
            if (colour == kNotes)
                show = show && item->data(1, kIdRole).toBool();
            else if (colour >= 0)
                show = show && item->data(1, kLineRole).toInt() == colour;
            item->setHidden(!show);
            shown += show ? 1 : 0;
        }
        // A heading with no visible rows is hidden, and every heading is re-expanded.
        group->setHidden(shown == 0);
        group->setExpanded(true);
    }
}

// Counts visible mark rows only; headings are not counted.
int MarksPanel::shownCount() const {
    int shown = 0;
    for (int g = 0; g < m_list->topLevelItemCount(); ++g)
        for (int k = 0; k < m_list->topLevelItem(g)->childCount(); ++k)
            shown += m_list->topLevelItem(g)->child(k)->isHidden() ? 0 : 1;
    return shown;
}

void MarksPanel::showMenu(const QPoint& pos) {
    // A right-click on a heading or on empty space opens no menu.
    const long long id = idOf(m_list->itemAt(pos));
    if (!id)
        return;
    QMenu menu(this);
    QAction* go = menu.addAction("Go to");
    QAction* edit = menu.addAction("Edit\u2026");
    QAction* remove = menu.addAction("Delete");
    // pos is in viewport coordinates, hence the mapping from the viewport; exec blocks until the
    // menu closes.
    QAction* chosen = menu.exec(m_list->viewport()->mapToGlobal(pos));
    if (chosen == go)
        emit picked(id);
    else if (chosen == edit)
        emit editWanted(id);
    else if (chosen == remove)
        emit removeWanted(id);
}

// Delete and F2 are consumed only when the current item is a mark; all other events go to the base
// filter.
bool MarksPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const long long id = idOf(m_list->currentItem());
        if (id && key->key() == Qt::Key_Delete) {
            emit removeWanted(id);
            return true;
        }
        if (id && key->key() == Qt::Key_F2) {
            emit editWanted(id);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tf
