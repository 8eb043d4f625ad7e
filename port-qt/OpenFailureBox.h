#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace tf {

// The box that says a book could not be opened ("openFailedBox"). One at a
// time: a later failure takes the place of the text shown. Not modal to the
// program, so loads, tests and a second failure do not wait on it.
class OpenFailureBox {
public:
    // Shows `text` over `window`; `closed` runs when the reader closes the box.
    static void show(QWidget* window, const QString& text, std::function<void()> closed);
};

} // namespace tf
