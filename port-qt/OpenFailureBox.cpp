/*
 * Shows the open-failure warning as one box per window that does not block: a box already shown
 * takes the new text instead of a second box opening.
 */
#include "OpenFailureBox.h"

#include <QMessageBox>

namespace tf {

void OpenFailureBox::show(QWidget* window, const QString& text, std::function<void()> closed) {
    // Found by the object name each new box is given.
    if (auto* shown = window->findChild<QMessageBox*>("openFailedBox")) {
        shown->setText(text);
        shown->raise();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, "Could not open the book", text, QMessageBox::Ok, window);
    box->setObjectName("openFailedBox");
    // Deleted when closed, so the next failure makes a fresh box.
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, window, [closed = std::move(closed)] {
        if (closed)
            closed();
    });
    box->open();
}

} // namespace tf
