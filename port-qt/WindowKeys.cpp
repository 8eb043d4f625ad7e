/*
 * Maps key events to MainFrame command ids through two fixed tables: one is consulted before the
 * reading flow gets the key, the other after. Each row names a key, a modifier mask and the
 * modifiers required under that mask. The first matching row wins, and 0 means the key is not the
 * window's.
 */
#include "WindowKeys.h"

#include <QKeyEvent>

#include "MainFrame.h"

namespace tf {

namespace {

constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kAlt = Qt::AltModifier;
// kAll is the set of modifiers a row can demand or forbid; other flags, such as the keypad
// modifier, always pass the mask.
constexpr Qt::KeyboardModifiers kAll = kCtrl | kShift | kAlt;

// A row matches when the event's modifiers, masked, are `mods`: a mask of
// kAll asks for exactly those, a smaller one lets the others pass.
struct KeyRow {
    int key;
    Qt::KeyboardModifiers mask;
    Qt::KeyboardModifiers mods;
    int command;
};

// Example: Alt+Left masked with kAll is kAlt and runs CMD_BACK, while Ctrl+Alt+Left masks to
// kCtrl|kAlt and matches no row. A kNone mask, as for F11, accepts the key with any modifiers.
const KeyRow kBefore[] = {
    {Qt::Key_F11, kNone, kNone, MainFrame::CMD_ZOOM_FULL},
    {Qt::Key_Escape, kNone, kNone, MainFrame::CMD_ESCAPE},
    {Qt::Key_Left, kAll, kAlt, MainFrame::CMD_BACK},
    {Qt::Key_Right, kAll, kAlt, MainFrame::CMD_FORWARD},
    {Qt::Key_Backspace, kAll, kNone, MainFrame::CMD_BACK},
    {Qt::Key_F1, kNone, kNone, MainFrame::CMD_SHOW_KEYS},
    {Qt::Key_O, kAll, kCtrl, MainFrame::CMD_FILE_OPEN},
    {Qt::Key_W, kAll, kCtrl, MainFrame::CMD_FILE_CLOSE},
    // As closing the window: the place is kept, and work under way asks first.
    {Qt::Key_Q, kAll, kCtrl, MainFrame::CMD_QUIT},
    {Qt::Key_C, kAll, kCtrl, MainFrame::CMD_COPY},
};

// Order matters here: Ctrl+Shift+F must come before Ctrl+F, whose mask of kCtrl alone would also
// accept it, and Shift+F3 before F3, whose kNone mask accepts any modifiers.
const KeyRow kAfter[] = {
    {Qt::Key_Up, kCtrl, kCtrl, MainFrame::CMD_ZOOM_IN},
    {Qt::Key_Up, kNone, kNone, WindowKeys::kTaken},
    {Qt::Key_Down, kCtrl, kCtrl, MainFrame::CMD_ZOOM_OUT},
    {Qt::Key_Down, kNone, kNone, WindowKeys::kTaken},
    {Qt::Key_F, kCtrl | kShift, kCtrl | kShift, MainFrame::CMD_BOOK_SEARCH},
    {Qt::Key_F, kCtrl, kCtrl, MainFrame::CMD_SEARCH},
    {Qt::Key_F3, kShift, kShift, MainFrame::CMD_SEARCH_PREV},
    {Qt::Key_F3, kNone, kNone, MainFrame::CMD_SEARCH_NEXT},
    {Qt::Key_T, kCtrl, kCtrl, MainFrame::CMD_TOGGLE_PANEL},
    {Qt::Key_G, kCtrl, kCtrl, MainFrame::CMD_GO_TO_PAGE},
    {Qt::Key_Equal, kCtrl, kCtrl, MainFrame::CMD_ZOOM_IN},
    {Qt::Key_Plus, kCtrl, kCtrl, MainFrame::CMD_ZOOM_IN},
    {Qt::Key_Minus, kCtrl, kCtrl, MainFrame::CMD_ZOOM_OUT},
    {Qt::Key_0, kCtrl, kCtrl, MainFrame::CMD_ZOOM_RESET},
};

template <size_t N>
int find(const KeyRow (&rows)[N], const QKeyEvent& event) {
    for (const KeyRow& row : rows) {
        if (row.key == event.key() && (event.modifiers() & row.mask) == row.mods)
            return row.command;
    }
    // 0 tells the caller that no row of this stage matched.
    return 0;
}

} // namespace

int WindowKeys::command(const QKeyEvent& event, Stage stage) {
    return stage == BeforeReading ? find(kBefore, event) : find(kAfter, event);
}

} // namespace tf
