/*
 * Shows a book's contents as an indented tree with a filter box and, when the book has other
 * navigation lists, a combo box that swaps the tree for one of them. Each line carries its index
 * in the contents or the list under kLineRole, and picking a line sends lineChosen or
 * listLineChosen with it. Once watch hands it the view, scrolls and new pages restart a short
 * single-shot timer whose follow finds the chapter and section being read, marks them and moves
 * the tree's current line to them without sending lineChosen. setBook starts with clear, which
 * drops the previous book's lines, lists, filter and marks.
 */
#include "ContentsTree.h"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_set>

#include "HtmlWindow.h"
#include "src/ContentsPosition.h"
#include "utility/URI.h"

namespace tf {

namespace {

// Items hold their index under this role; their row and nesting differ from it, the index does
// not.
constexpr int kLineRole = Qt::UserRole;
// The timer is restarted on each scroll, so a burst of scrolling leads to one follow after it
// stops.
constexpr int kFollowDelayMs = 60;

} // namespace

ContentsTree::ContentsTree(QWidget* parent) : QWidget(parent) {
    setObjectName("contentsTree");
    m_filter = new QLineEdit(this);
    m_filter->setObjectName("contentsFilter");
    m_filter->setPlaceholderText("Filter contents");
    m_filter->setClearButtonEnabled(true);
    // Typed into only after a click: reading keys must not land here when the window gets the focus.
    m_filter->setFocusPolicy(Qt::ClickFocus);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName("contentsList");
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setUniformRowHeights(true);
    // Long labels end in an ellipsis (the whole label is the line's tool tip).
    m_tree->setTextElideMode(Qt::ElideRight);
    m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tree->setIndentation(14);
    // A click picks a line and leaves the keys with the page; Tab still reaches
    // the tree for a reader who walks it with the keyboard.
    m_tree->setFocusPolicy(Qt::TabFocus);

    m_choice = new QComboBox(this);
    m_choice->setObjectName("contentsChoice");
    m_choice->setToolTip("Contents or another list of the book");
    // Hidden until setLists is given at least one list.
    m_choice->setVisible(false);
    m_choice->setFocusPolicy(Qt::TabFocus);
    m_listTree = new QTreeWidget(this);
    m_listTree->setObjectName("navList");
    m_listTree->setHeaderHidden(true);
    m_listTree->setColumnCount(1);
    m_listTree->setUniformRowHeights(true);
    m_listTree->setTextElideMode(Qt::ElideRight);
    m_listTree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listTree->setIndentation(14);
    m_listTree->setVisible(false);
    m_listTree->setFocusPolicy(Qt::TabFocus);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_choice);
    layout->addWidget(m_filter);
    layout->addWidget(m_tree, 1);
    layout->addWidget(m_listTree, 1);

    // Item data is -1 for the contents and the list's index otherwise, so showList gets the index
    // directly.
    connect(m_choice, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (index >= 0)
            showList(m_choice->itemData(index).toInt());
    });
    // A list line is sent as soon as it becomes current, not only on activation; nothing is sent
    // while the contents tree is shown (m_shown below 0).
    auto chosenInList = [this](QTreeWidgetItem* item) {
        if (item && m_shown >= 0)
            emit listLineChosen(m_shown, item->data(0, kLineRole).toInt());
    };
    connect(m_listTree, &QTreeWidget::currentItemChanged, this, chosenInList);
    connect(m_listTree, &QTreeWidget::itemActivated, this, chosenInList);

    m_followTimer = new QTimer(this);
    m_followTimer->setSingleShot(true);
    m_followTimer->setInterval(kFollowDelayMs);
    connect(m_followTimer, &QTimer::timeout, this, &ContentsTree::follow);

    connect(m_filter, &QLineEdit::textChanged, this, &ContentsTree::applyFilter);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // A change made with a mouse button down is remembered, so the click that follows does not
        // send the same line a second time.
        m_changedTo = QApplication::mouseButtons() != Qt::NoButton ? item : nullptr;
        if (item)
            emit lineChosen(item->data(0, kLineRole).toInt());
    });
    connect(m_tree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        if (item)
            emit lineChosen(item->data(0, kLineRole).toInt());
    });
    // After a click the reading keys go to the page again, even from the filter.
    auto pageFocus = [this] {
        if (m_view)
            m_view->setFocus(Qt::MouseFocusReason);
    };
    // A click on the line already current (the one being read) goes to it
    // again: back to the chapter's start after scrolling down in it.
    connect(m_tree, &QTreeWidget::itemClicked, this, [this, pageFocus](QTreeWidgetItem* item) {
        // Cleared after each click, so a second click on the same line sends it.
        if (item && item != m_changedTo)
            emit lineChosen(item->data(0, kLineRole).toInt());
        m_changedTo = nullptr;
        pageFocus();
    });
    connect(m_listTree, &QTreeWidget::itemClicked, this, pageFocus);
    connect(m_choice, qOverload<int>(&QComboBox::activated), this, pageFocus);
}

ContentsTree::~ContentsTree() = default;

// items gets one entry per label in label order, so items[i] is line i; a line with no depth given
// counts as depth 0.
void ContentsTree::fill(QTreeWidget* tree, std::vector<QTreeWidgetItem*>& items, const std::vector<QString>& labels,
                        const std::vector<unsigned>& depths) {
    // The last item at each depth: a line hangs under the last one less deep.
    std::vector<QTreeWidgetItem*> parents;
    QList<QTreeWidgetItem*> top;
    items.reserve(labels.size());
    for (size_t i = 0; i < labels.size(); ++i) {
        const QString& label = labels[i];
        unsigned depth = std::min(i < depths.size() ? depths[i] : 0u, kMaxDepth);
        // A line cannot be deeper than one below the line before it.
        depth = std::min(depth, static_cast<unsigned>(parents.size()));
        parents.resize(depth);
        auto* item = depth == 0 ? new QTreeWidgetItem() : new QTreeWidgetItem(parents.back());
        item->setText(0, label);
        item->setToolTip(0, label);
        item->setData(0, kLineRole, static_cast<int>(i));
        if (depth == 0)
            top.append(item);
        parents.push_back(item);
        items.push_back(item);
    }
    // Children are attached through their parent's constructor; only the top lines need adding
    // here.
    tree->addTopLevelItems(top);
}

void ContentsTree::setBook(const pair_list_t& toc, const std::vector<unsigned>& depths, const pair_list_t& spine) {
    clear();
    // Held for filling and filtering, so loading a book chooses no line.
    const QSignalBlocker blocker(m_tree);
    // Pairs the contents with the reading order; follow needs it to place the view in the
    // contents.
    m_position = std::make_unique<ContentsPosition>(toc, spine);
    std::vector<QString> labels;
    labels.reserve(toc.size());
    for (const auto& line : toc)
        labels.push_back(QString::fromUtf8(line.second.data(), static_cast<qsizetype>(line.second.size())));
    fill(m_tree, m_items, labels, depths);
    applyFilter();
    // Not now: the caller may hold the reader's lock, and following takes the page's.
    m_followTimer->start();
}

void ContentsTree::clear() {
    // A filter typed for one book would hide the next one's lines.
    m_filter->clear();
    // Empties the lists too, which shows the contents tree again.
    setLists({});
    const QSignalBlocker blocker(m_tree);
    m_tree->clear();
    m_items.clear();
    m_changedTo = nullptr;
    m_position.reset();
    // readingLineChanged(-1) is sent only when a line was marked, so a second clear sends nothing.
    const bool wasReading = m_chapter >= 0 || m_section >= 0;
    m_chapter = m_section = -1;
    // Forgetting the page drops follow's cached anchor positions, so the next book's page is
    // walked afresh.
    m_anchorsOf.reset();
    m_anchors.clear();
    if (wasReading)
        emit readingLineChanged(-1);
}

void ContentsTree::setLists(const std::vector<type_navlist>& lists) {
    m_lists = lists;
    {
        const QSignalBlocker blocker(m_choice);
        m_choice->clear();
        // The contents entry is first, with data -1.
        m_choice->addItem("Contents", -1);
        for (size_t i = 0; i < m_lists.size(); ++i)
            m_choice->addItem(listName(m_lists[i]), static_cast<int>(i));
        m_choice->setCurrentIndex(0);
    }
    m_choice->setVisible(!m_lists.empty());
    // Back to the contents, with the list tree emptied.
    showList(-1);
}

const type_navlist* ContentsTree::list(int index) const {
    return index >= 0 && index < listCount() ? &m_lists[static_cast<size_t>(index)] : nullptr;
}

// Known list types get fixed names; any other uses its title, else its type, with whitespace
// collapsed, else a generic name.
QString ContentsTree::listName(const type_navlist& list) {
    static const struct {
        const char* type;
        const char* name;
    } kNames[] = {{"landmarks", "Landmarks"}, {"page-list", "Pages"}, {"loi", "Illustrations"},
                  {"lot", "Tables"},         {"loa", "Audio"},      {"lov", "Video"}};
    for (const auto& known : kNames)
        if (list.type == known.type)
            return known.name;
    const std::string& own = list.title.empty() ? list.type : list.title;
    const QString name = QString::fromUtf8(own.data(), static_cast<qsizetype>(own.size())).simplified();
    return name.isEmpty() ? QString("Other list") : name;
}

void ContentsTree::showList(int index) {
    if (!list(index))
        index = -1;
    // The list tree is rebuilt only when another list is picked; -1 always empties it, so a list
    // picked again after the contents is rebuilt.
    if (index != m_shown || index < 0) {
        const QSignalBlocker blocker(m_listTree);
        m_listTree->clear();
        m_listItems.clear();
        if (const type_navlist* shown = list(index)) {
            std::vector<QString> labels;
            std::vector<unsigned> depths;
            for (const type_navmap& item : shown->items) {
                labels.push_back(QString::fromUtf8(item.label.data(), static_cast<qsizetype>(item.label.size())));
                depths.push_back(item.depth);
            }
            fill(m_listTree, m_listItems, labels, depths);
        }
    }
    m_shown = index;
    {
        const QSignalBlocker blocker(m_choice);
        // findData gives -1 for an index it does not hold; max then shows Contents.
        m_choice->setCurrentIndex(std::max(0, m_choice->findData(index)));
    }
    m_tree->setVisible(index < 0);
    m_listTree->setVisible(index >= 0);
    // The filter text is kept and now applies to the tree just shown.
    applyFilter();
}

int ContentsTree::pageListIndex() const {
    for (int i = 0; i < listCount(); ++i)
        if (m_lists[static_cast<size_t>(i)].type == "page-list")
            return i;
    return -1;
}

// Empty for an out-of-range list or line, the same as a line with no target.
std::string ContentsTree::listTarget(int index, int line) const {
    const type_navlist* shown = list(index);
    if (!shown || line < 0 || line >= static_cast<int>(shown->items.size()))
        return std::string();
    return shown->items[static_cast<size_t>(line)].src;
}

QTreeWidgetItem* ContentsTree::listItemOf(int line) const {
    return line >= 0 && line < static_cast<int>(m_listItems.size()) ? m_listItems[static_cast<size_t>(line)] : nullptr;
}

QString ContentsTree::label(int line) const {
    QTreeWidgetItem* item = itemOf(line);
    return item ? item->text(0) : QString();
}

// Counts parents up to the top; 0 also for a line that does not exist.
int ContentsTree::depth(int line) const {
    int depth = 0;
    for (QTreeWidgetItem* item = itemOf(line); item && item->parent(); item = item->parent())
        ++depth;
    return depth;
}

QTreeWidgetItem* ContentsTree::itemOf(int line) const {
    return line >= 0 && line < count() ? m_items[static_cast<size_t>(line)] : nullptr;
}

int ContentsTree::currentLine() const {
    QTreeWidgetItem* item = m_tree->currentItem();
    return item ? item->data(0, kLineRole).toInt() : -1;
}

// Out-of-range lines are ignored.
void ContentsTree::setCurrentLine(int line) {
    QTreeWidgetItem* item = itemOf(line);
    if (!item)
        return;
    // The line may be current already (marked as being read); it is chosen all the same.
    if (m_tree->currentItem() == item)
        emit lineChosen(line);
    else
        m_tree->setCurrentItem(item);
    m_changedTo = nullptr;
}

void ContentsTree::watch(HtmlWindow* view) {
    m_view = view;
    // A scroll, and a new page (its scroll range changes with it), move the marks.
    auto later = [this] { m_followTimer->start(); };
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, later);
    connect(view->verticalScrollBar(), &QScrollBar::rangeChanged, this, later);
    connect(view, &HtmlWindow::progressChanged, this, [this, later](int percent) {
        if (percent == 0)
            later();
    });
}

// Chapter and section stay -1 when there is no view, no contents, no open book, or the shown
// address is not epub or fb2, which clears the marks.
void ContentsTree::follow() {
    int chapter = -1, section = -1;
    URI shown;
    if (m_view && m_position && !m_items.empty() && m_view->isBookOpen() && m_view->current_uri(shown) &&
        (shown.is("epub") || shown.is("fb2"))) {
        const std::string entry = shown.member().str();
        const auto document = m_view->document();
        const int height = m_view->documentSize().height();
        // The ids are looked up in one walk of the page, again only when the page or its layout changes.
        if (m_anchorsOf.lock() != document || m_anchorsEntry != entry + "@" + std::to_string(height)) {
            m_anchors.clear();
            m_anchorsOf = document;
            m_anchorsEntry = entry + "@" + std::to_string(height);
            const std::vector<std::string> wanted = m_position->fragmentsOf(entry);
            if (document && !wanted.empty()) {
                const std::unordered_set<std::string> ids(wanted.begin(), wanted.end());
                // The document is locked while its elements are read.
                auto lock = m_view->lockDocument();
                // Depth-first with an explicit stack; children are pushed last to first so they
                // come off in document order, and the first element with a given id keeps its
                // place.
                std::vector<litehtml::element::ptr> stack{document->root()};
                while (!stack.empty()) {
                    auto el = std::move(stack.back());
                    stack.pop_back();
                    if (!el)
                        continue;
                    const char* id = el->get_attr("id");
                    if (id && ids.count(id) && !m_anchors.count(id))
                        m_anchors.emplace(id, el->get_placement().y);
                    for (size_t i = el->get_children_count(); i-- > 0;)
                        stack.push_back(el->get_child(static_cast<int>(i)));
                }
            }
        }
        // A section counts as read from when its start reaches the upper third of the page.
        const int top = m_view->scrollPosition() + m_view->pageSize() / 3;
        // An id not found on the page gives placeOf -1.
        const ContentsPosition::Place place = m_position->placeOf(entry, top, [this](const std::string& id) {
            auto it = m_anchors.find(id);
            return it == m_anchors.end() ? -1 : it->second;
        });
        chapter = place.chapter;
        section = place.section;
    }
    // While chapter and section stay the same, nothing changes and nothing is sent.
    if (chapter == m_chapter && section == m_section)
        return;
    mark(m_chapter, false);
    mark(m_section, false);
    m_chapter = chapter;
    m_section = section;
    mark(m_chapter, true);
    mark(m_section, true);
    // The section when there is one, else the chapter; -1 when neither.
    emit readingLineChanged(m_section >= 0 ? m_section : m_chapter);
    if (QTreeWidgetItem* item = itemOf(m_section >= 0 ? m_section : m_chapter)) {
        // Its parents are opened so the line can show, but a line hidden by the filter is not
        // scrolled to.
        for (QTreeWidgetItem* up = item->parent(); up; up = up->parent())
            up->setExpanded(true);
        if (!item->isHidden())
            m_tree->scrollToItem(item);
        // A line picked earlier must not stay highlighted beside the one being read.
        if (m_tree->currentItem() != item) {
            const QSignalBlocker blocker(m_tree);
            // Blocked, so following the reading sends no lineChosen.
            m_tree->setCurrentItem(item);
        }
    }
}

// Lines out of range, -1 among them, are skipped.
void ContentsTree::mark(int line, bool on) {
    QTreeWidgetItem* item = itemOf(line);
    if (!item)
        return;
    QFont font = item->font(0);
    font.setBold(on);
    item->setFont(0, font);
    // The section being read stands out more than its chapter.
    if (on && line == m_section)
        item->setBackground(0, palette().color(QPalette::Highlight).lighter(170));
    else
        item->setBackground(0, QBrush());
}

bool ContentsTree::hasFocusInside() const {
    // When the application reports no focus widget, the window's own one is asked.
    const QWidget* focus = QApplication::focusWidget();
    if (!focus && window())
        focus = window()->focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

void ContentsTree::setFilter(const QString& text) {
    m_filter->setText(text);
}

// The trimmed text is matched, ignoring case, against whichever tree is shown.
void ContentsTree::applyFilter() {
    const QString text = m_filter->text().trimmed();
    const std::vector<QTreeWidgetItem*>& items = m_shown >= 0 ? m_listItems : m_items;
    // Children before parents: a branch stays visible when any line under it matches.
    for (size_t i = items.size(); i-- > 0;) {
        QTreeWidgetItem* item = items[i];
        bool visible = text.isEmpty() || item->text(0).contains(text, Qt::CaseInsensitive);
        for (int c = 0; !visible && c < item->childCount(); ++c)
            visible = !item->child(c)->isHidden();
        item->setHidden(!visible);
        // Matching branches are opened while a filter is typed; clearing it closes none of them.
        if (!text.isEmpty() && visible && item->childCount() > 0)
            item->setExpanded(true);
    }
}

} // namespace tf
