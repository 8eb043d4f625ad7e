#pragma once

#include <QString>
#include <QWidget>

#include <string>
#include <vector>

#include "src/Mark.h"

class QComboBox;
class QLineEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tf {

// The list of the open book's marks (a dock beside the contents): bookmarks,
// highlights and notes in reading order under the contents line each falls
// under, with the text, the note, the colour and the date. A filter by text
// (highlighted text and notes, case and accents aside, as the book search
// compares) and by colour; a click goes to the mark; edit and delete from
// the list's menu or keys. The panel only shows: its owner does the rest.
class MarksPanel : public QWidget {
    Q_OBJECT
public:
    struct Line {
        Mark mark;
        QString group; // the contents line, or "Not found in this edition"
    };

    explicit MarksPanel(QWidget* parent = nullptr);

    // The marks of the book, in reading order.
    void setMarks(const std::vector<Line>& lines);
    // Marks shown after filtering (tests).
    int shownCount() const;
    QTreeWidget* list() const { return m_list; }
    QLineEdit* filter() const { return m_filter; }
    QComboBox* colours() const { return m_colours; }

signals:
    void picked(long long id);
    void editWanted(long long id);
    void removeWanted(long long id);
    void exportWanted(const QString& format);
    void importWanted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyFilter();
    long long idOf(const QTreeWidgetItem* item) const;
    void showMenu(const QPoint& pos);

    QLineEdit* m_filter = nullptr;
    QComboBox* m_colours = nullptr;
    QToolButton* m_menu = nullptr;
    QTreeWidget* m_list = nullptr;
    std::vector<std::u32string> m_folded; // per mark line: its text and note folded for the filter
};

} // namespace tf
