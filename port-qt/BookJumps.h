#pragma once

#include <QObject>
#include <QString>

#include "utility/String.h"

class QWidget;

namespace tf {

class ContentsTree;
class HtmlWindow;
class OpenBook;

// Jumps within the open book: a line of the contents panel, a line of the
// book's other lists (landmarks, pages, ...), a printed page number (Ctrl+G).
// It reads the open book's contents and the panel's lists, and asks for the
// jump by its signal; what a jump leaves behind (Back) is the window's.
// Window thread only.
class BookJumps : public QObject {
    Q_OBJECT
public:
    // `window` holds the go-to-page dialog.
    BookJumps(const OpenBook* book, ContentsTree* tree, HtmlWindow* view, QWidget* window);

    // The contents line chosen in the panel (or picked last).
    void openChosenLine();
    // A line of one of the book's other navigation lists.
    void openListLine(int list, int line);
    // Asks for a printed page number ("goToPageDialog") when the book has a page list.
    void askForPage();
    // Opens the printed page with this number (its label, or the last numbered one
    // before it); false, with a message, when the book has no such page.
    bool goToPage(const QString& page);

signals:
    // Show this address of the open book.
    void jumpRequested(const tf::String& address);
    // A message for the status bar (no such page).
    void message(const QString& text);

private:
    void jump(const std::string& target);

    const OpenBook* m_book;
    ContentsTree* m_tree;
    HtmlWindow* m_view;
    QWidget* m_window;
    // The contents line picked last.
    int m_tocIndex = 0;
};

} // namespace tf
