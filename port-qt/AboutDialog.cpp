/*
 * Builds the About or Keys dialog from a static table of keys and their actions. The constructor
 * lays out the table as a two-column grid, with a version line and heading in About mode only. The
 * dialog is sized to its contents. openOver shows a window-modal dialog that deletes itself when
 * closed.
 */
#include "AboutDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tf {

const char* const AboutDialog::kVersion = "v0.8.9";

// Rows appear in this order, with the key text in the first column and the action in the second.
const AboutDialog::KeyLine AboutDialog::kKeys[] = {
    {"Up/Down", "Scroll"},
    {"Left/Right", "Page scroll"},
    {"Space, PageDown", "Next screen (on into the next chapter)"},
    {"Shift+Space, PageUp", "Previous screen"},
    {"Home/End", "Start / end of the chapter"},
    {"Ctrl+Up/Down", "Font size"},
    {"Ctrl+Plus/Minus", "Font size"},
    {"Ctrl+0", "Default font size"},
    {"Ctrl+Left/Right", "Step chapter"},
    {"Alt+Left, Backspace", "Back"},
    {"Alt+Right", "Forward"},
    {"Ctrl+F", "Search the page"},
    {"Ctrl+Shift+F", "Search the whole book"},
    {"F3/Shift+F3", "Next / previous match"},
    {"Ctrl+T", "Table of contents"},
    {"Ctrl+G", "Go to a printed page"},
    {"Ctrl+O", "Open a book"},
    {"Ctrl+W", "Close the book"},
    {"Ctrl+C", "Copy the selection"},
    {"H", "Highlight the selection"},
    {"Ctrl+D", "Bookmark the place (again: remove it)"},
    {"Ctrl+Shift+M", "Marks: highlights, notes, bookmarks"},
    {"Ctrl+Q", "Quit"},
    {"F11", "Full screen"},
    {"Escape", "Hide the search box, leave full screen"},
    {"F1", "Keys"},
};
// Taken from the array size, so a row added to kKeys shows without any other change.
const int AboutDialog::kKeyCount = static_cast<int>(sizeof(kKeys) / sizeof(kKeys[0]));

AboutDialog::AboutDialog(QWidget* parent, Contents contents) : QDialog(parent) {
    // Each mode gets its own object name, so the two dialogs can be found apart.
    setObjectName(contents == About ? "aboutDialog" : "keysDialog");
    setWindowTitle(contents == About ? "About OrinelReader" : "Keys");

    auto* layout = new QVBoxLayout(this);
    // KeysOnly skips the version and heading and starts straight at the key grid.
    if (contents == About) {
        layout->addWidget(new QLabel(QString("Version: ") + kVersion, this));
        layout->addSpacing(8);
        layout->addWidget(new QLabel("Hot Keys", this));
    }

    // Key and action in two columns where the original lined them up with tabs.
    auto* keys = new QGridLayout();
    keys->setContentsMargins(8, 0, 0, 0);
    keys->setHorizontalSpacing(24);
    keys->setVerticalSpacing(2);
    for (int row = 0; row < kKeyCount; ++row) {
        keys->addWidget(new QLabel(kKeys[row].keys, this), row, 0);
        keys->addWidget(new QLabel(kKeys[row].action, this), row, 1);
    }
    layout->addLayout(keys);
    layout->addSpacing(8);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // As the default button, OK also answers Enter.
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // The dialog takes the size of its layout and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

AboutDialog* AboutDialog::openOver(QWidget* window, Contents contents) {
    auto* dialog = new AboutDialog(window, contents);
    // openOver returns at once, and the dialog frees itself when closed, so callers must not keep
    // the pointer past that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

} // namespace tf
