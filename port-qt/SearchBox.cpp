/*
 * A line edit that holds the keyword of a search, with two checkable actions at its trailing end:
 * one for exact matching and one for searching the whole book. show() and hide() wrap the widget's
 * own visibility. Showing gives the box the focus; hiding empties the text and passes the focus
 * on; each asks the parent to lay out again. Escape, Enter, Ctrl+A and Ctrl+F are handled here,
 * with Enter passed on as a signal carrying the event. searchPos is kept by callers; toggle() and
 * reset() set it to zero.
 */
#include "SearchBox.h"

#include <algorithm>

#include <QAction>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>

namespace tf {

namespace {

// A toggle's picture: its short label, framed while it is on.
QIcon toggleIcon(const QString& label, bool on) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (on) {
        painter.setPen(QPen(QColor(40, 90, 200), 2));
        painter.setBrush(QColor(40, 90, 200, 50));
        painter.drawRoundedRect(QRectF(1, 1, 30, 30), 5, 5);
    }
    QFont font;
    // Labels longer than two characters get the smaller font: "All" is drawn at 11 px and "Aa" at
    // 15 px, so both fit the 32 px square.
    font.setPixelSize(label.size() > 2 ? 11 : 15);
    font.setBold(on);
    painter.setFont(font);
    painter.setPen(on ? QColor(20, 50, 140) : QColor(110, 110, 110));
    painter.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, label);
    return QIcon(pixmap);
}

// The action belongs to the box, and its icon is redrawn from the label on each toggle, framed and
// bold while checked.
QAction* makeToggle(SearchBox* box, const QString& label, const QString& tip, const char* name) {
    auto* action = new QAction(toggleIcon(label, false), tip, box);
    action->setObjectName(name);
    action->setCheckable(true);
    action->setToolTip(tip);
    QObject::connect(action, &QAction::toggled, box,
                     [action, label](bool on) { action->setIcon(toggleIcon(label, on)); });
    box->addAction(action, QLineEdit::TrailingPosition);
    return action;
}

} // namespace

SearchBox::SearchBox(QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(tr("Search"));
    setClearButtonEnabled(false);
    m_exact = makeToggle(this, "Aa", tr("Exact: case and accents must match"), "searchExact");
    m_wholeBook = makeToggle(this, "All", tr("Whole book: search every chapter (Ctrl+Shift+F)"), "searchWholeBook");
    // The box starts hidden through the base setter, so nothing is cleared, no focus moves and
    // closed() is not emitted.
    QWidget::setVisible(false);
}

bool SearchBox::wholeBook() const {
    return m_wholeBook->isChecked();
}

void SearchBox::setWholeBook(bool on) {
    m_wholeBook->setChecked(on);
}

bool SearchBox::exact() const {
    return m_exact->isChecked();
}

void SearchBox::setExact(bool on) {
    m_exact->setChecked(on);
}

void SearchBox::setFocusable(QWidget* widget) {
    focusable = widget;
}

void SearchBox::show() {
    if (isVisible())
        return;
    QWidget::setVisible(true);
    setFocus(Qt::ShortcutFocusReason);
    // The parent re-lays out so its layout makes room for the box, or takes the room back in
    // hide().
    if (parentWidget())
        parentWidget()->updateGeometry();
}

void SearchBox::hide() {
    if (!isVisible())
        return;
    // The text is emptied before hiding, so the next show() starts with an empty keyword.
    setText(QString());
    QWidget::setVisible(false);
    // focusable is a QPointer: once that widget is deleted it reads null, and the focus falls back
    // to the parent.
    QWidget* next = focusable ? focusable.data() : parentWidget();
    if (next)
        next->setFocus(Qt::OtherFocusReason);
    if (parentWidget())
        parentWidget()->updateGeometry();
    // Emitted last, after the focus has moved and the parent has re-laid out.
    emit closed();
}

void SearchBox::reset() {
    setText(QString());
    searchPos = 0;
}

bool SearchBox::toggle() {
    if (isVisible()) {
        hide();
        // Only hiding forgets the position; showing keeps it.
        searchPos = 0;
        return false;
    }
    show();
    return true;
}

QSize SearchBox::sizeHint() const {
    QSize hint = QLineEdit::sizeHint();
    // At least 220 px wide, whatever the line edit asks for.
    return QSize(std::max(hint.width(), 220), hint.height());
}

void SearchBox::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Escape:
        hide();
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit Enter(event);
        event->accept();
        return;
    case Qt::Key_A:
        if (ctrl) {
            selectAll();
            event->accept();
            return;
        }
        break;
    case Qt::Key_F:
        if (ctrl) {
            // Each of the two keys switches to its search, or hides the box when that is on already.
            const bool forBook = event->modifiers() & Qt::ShiftModifier;
            // Example: with the whole-book toggle on, Ctrl+F gives forBook false, which differs,
            // so the toggle turns off and the box stays open; Ctrl+Shift+F in the same state hides
            // the box.
            if (forBook != wholeBook())
                setWholeBook(forBook);
            else
                hide();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    // Keys not taken above, including A and F without Ctrl, are typed as usual.
    QLineEdit::keyPressEvent(event);
}

} // namespace tf
