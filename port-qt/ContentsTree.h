#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "readers/BaseReader.h"

class QComboBox;
class QLineEdit;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace litehtml {
class document;
}

namespace tf {

class ContentsPosition;
class HtmlWindow;

// The contents panel: the book's contents as a tree nested by depth, with a
// filter box above it. Lines are counted in the order of the book's contents
// (BaseReader::toc()); choosing one (click, Enter, or setCurrentLine) sends
// lineChosen. It follows the reading position of a view it watches: the
// lines of the chapter and the section being read are marked, their branches
// opened and the section kept in view. Neither the filter nor the tree takes
// the focus from the page unless the reader clicks into the filter or tabs
// into the tree; a click on a line gives the focus back to the page. The
// book's other navigation lists (landmarks, printed pages, illustrations, ...)
// are offered by a choice above the filter, which shows only when the book
// has any; a line of one of them sends listLineChosen. Window thread only.
class ContentsTree : public QWidget {
    Q_OBJECT
public:
    // Deeper contents are shown at this depth (books' nesting is untrusted).
    static constexpr unsigned kMaxDepth = 12;

    explicit ContentsTree(QWidget* parent = nullptr);
    ~ContentsTree() override;

    // Fills the tree; `depths` holds the depth of each line (missing: 0), `spine` the reading order.
    void setBook(const pair_list_t& toc, const std::vector<unsigned>& depths, const pair_list_t& spine);
    void clear();

    int count() const { return static_cast<int>(m_items.size()); }
    QString label(int line) const;
    int depth(int line) const;
    QTreeWidgetItem* itemOf(int line) const;
    // The line chosen last, or -1.
    int currentLine() const;
    // Chooses a line as a click does (lineChosen follows).
    void setCurrentLine(int line);

    // Follows `view`: the marks move as it scrolls and shows other pages.
    void watch(HtmlWindow* view);
    // Marks the lines of the place `view` shows now.
    void follow();
    // The marked chapter and section lines (-1: none).
    int readingChapter() const { return m_chapter; }
    int readingSection() const { return m_section; }

    // The keyboard focus is in the panel (the filter or the tree).
    bool hasFocusInside() const;

    // Emptied by clear() and setBook(): each book starts unfiltered.
    // The book's other navigation lists; the contents are shown again.
    void setLists(const std::vector<type_navlist>& lists);
    int listCount() const { return static_cast<int>(m_lists.size()); }
    const type_navlist* list(int index) const;
    // What the choice calls a list: "Landmarks", "Pages", "Illustrations", "Tables", ... or its own heading.
    static QString listName(const type_navlist& list);
    // Shows the list at `index`, or the contents for -1.
    void showList(int index);
    // The list shown, -1 for the contents.
    int shownList() const { return m_shown; }
    // The printed pages' list (its index; -1 when the book has none).
    int pageListIndex() const;
    // The target (entry name, maybe with a fragment) of a line of a list; "" when there is none.
    std::string listTarget(int index, int line) const;
    QComboBox* listChoice() const { return m_choice; }
    QTreeWidget* listTree() const { return m_listTree; }
    // The line of the shown list's tree (lines in the list's order), null when out of range.
    QTreeWidgetItem* listItemOf(int line) const;

    void setFilter(const QString& text);
    QLineEdit* filterBox() const { return m_filter; }
    QTreeWidget* tree() const { return m_tree; }

signals:
    void lineChosen(int line);
    // The line being read changed: the marked section, else the chapter (-1: none).
    void readingLineChanged(int line);
    void listLineChosen(int list, int line);

private:
    void mark(int line, bool on);
    void applyFilter();
    // Fills `tree` with labelled lines nested by depth; `items` gets them in order.
    static void fill(QTreeWidget* tree, std::vector<QTreeWidgetItem*>& items, const std::vector<QString>& labels,
                     const std::vector<unsigned>& depths);

    QComboBox* m_choice = nullptr;
    QLineEdit* m_filter = nullptr;
    QTreeWidget* m_tree = nullptr;
    QTreeWidget* m_listTree = nullptr;
    std::vector<type_navlist> m_lists;
    std::vector<QTreeWidgetItem*> m_listItems;
    int m_shown = -1;
    QTimer* m_followTimer = nullptr;
    // The line a press made current, so that the click ending it is not a second choice.
    QTreeWidgetItem* m_changedTo = nullptr;
    HtmlWindow* m_view = nullptr;
    std::vector<QTreeWidgetItem*> m_items;
    std::unique_ptr<ContentsPosition> m_position;
    int m_chapter = -1;
    int m_section = -1;
    // Where the ids the contents point at lie in the page shown, found once per page.
    std::weak_ptr<litehtml::document> m_anchorsOf;
    std::string m_anchorsEntry;
    std::unordered_map<std::string, int> m_anchors;
};

} // namespace tf
