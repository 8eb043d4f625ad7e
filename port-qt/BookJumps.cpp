/*
 * Turns picks in the contents panel, the book's other navigation lists and a typed page label into
 * jump requests for the open book. Each path ends in jump(), which prefixes the target with the
 * view's book type and emits jumpRequested. The contents index picked last is remembered in
 * m_tocIndex, so a call with no current line reopens it. goToPage matches the panel's page list
 * first by label and then by number, and reports failure through the message signal.
 */
#include "BookJumps.h"

#include <QInputDialog>

#include <algorithm>

#include "ContentsTree.h"
#include "HtmlWindow.h"
#include "OpenBook.h"

namespace tf {

BookJumps::BookJumps(const OpenBook* book, ContentsTree* tree, HtmlWindow* view, QWidget* window)
    : QObject(window), m_book(book), m_tree(tree), m_view(view), m_window(window) {
    connect(tree, &ContentsTree::lineChosen, this, &BookJumps::openChosenLine);
    connect(tree, &ContentsTree::listLineChosen, this, &BookJumps::openListLine);
}

void BookJumps::jump(const std::string& target) {
    const std::string type = m_view->bookType();
    // An empty target, or no book type, means no book address can be built, so nothing is emitted.
    if (target.empty() || type.empty())
        return;
    // Entry names are the book's bytes; the view takes addresses byte for byte.
    emit jumpRequested(String(type + "://" + target));
}

void BookJumps::openChosenLine() {
    const int index = m_tree->currentLine();
    // A negative current line leaves the last pick in place.
    if (index >= 0)
        m_tocIndex = index;
    const pair_list_t& toc = m_book->contents().toc;
    // A book with no chapters ignores the first line and any line not yet picked.
    if (m_book->chapterCount() == 0 && m_tocIndex <= 0)
        return;
    // Keeps the index inside the table of contents, for example after a change of book.
    if (m_tocIndex < 0 || m_tocIndex >= static_cast<int>(toc.size()))
        return;
    jump(toc[static_cast<size_t>(m_tocIndex)].first);
}

void BookJumps::openListLine(int list, int line) {
    jump(m_tree->listTarget(list, line));
}

void BookJumps::askForPage() {
    const tf::type_navlist* pages = m_tree->list(m_tree->pageListIndex());
    // Without a page list the user gets a status message instead of a dialog.
    if (!pages || pages->items.empty()) {
        emit message("This book has no page numbers to go to");
        return;
    }
    auto text = [](const std::string& label) {
        return QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())).simplified();
    };
    // Not modal to the program: a test or a load meanwhile does not wait on it.
    auto* dialog = new QInputDialog(m_window);
    dialog->setObjectName("goToPageDialog");
    dialog->setWindowTitle("Go to page");
    dialog->setLabelText(
        QString("Page (%1 to %2):").arg(text(pages->items.front().label), text(pages->items.back().label)));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog's chosen text goes to goToPage, which reports any miss itself.
    connect(dialog, &QInputDialog::textValueSelected, this, [this](const QString& page) { goToPage(page); });
    dialog->open();
}

bool BookJumps::goToPage(const QString& page) {
    const int index = m_tree->pageListIndex();
    const tf::type_navlist* pages = m_tree->list(index);
    const QString wanted = page.simplified();
    if (!pages || wanted.isEmpty())
        return false;
    int line = -1;
    // A label matches when it equals the wanted text after simplifying whitespace, ignoring case,
    // so "xii" finds "XII". The first match wins.
    for (size_t i = 0; i < pages->items.size() && line < 0; ++i) {
        const std::string& label = pages->items[i].label;
        if (QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())).simplified().compare(
                wanted, Qt::CaseInsensitive) == 0)
            line = static_cast<int>(i);
    }
    // A number the list skips (pages without a mark of their own): the last numbered page before it.
    bool number = false;
    const long n = wanted.toLong(&number);
    // Example: labels 1, 5 and 9 with wanted 7 pick the line of 5. Wanted 12 is above the highest,
    // 9, so nothing is picked. Wanted 0 finds no value at or below it and also fails.
    if (line < 0 && number) {
        long best = -1, highest = -1;
        for (size_t i = 0; i < pages->items.size(); ++i) {
            bool ok = false;
            const std::string& label = pages->items[i].label;
            const long value = QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())).trimmed().toLong(&ok);
            // Labels that are not whole numbers, such as roman ones, are skipped here.
            if (!ok)
                continue;
            highest = std::max(highest, value);
            if (value <= n && value > best) {
                best = value;
                line = static_cast<int>(i);
            }
        }
        if (n > highest)
            line = -1;
    }
    if (line < 0) {
        emit message(QString("No page %1 in this book").arg(wanted));
        return false;
    }
    openListLine(index, line);
    return true;
}

} // namespace tf
