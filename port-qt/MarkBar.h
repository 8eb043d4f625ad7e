#pragma once

#include <QFrame>

#include "src/Mark.h"

class QToolButton;

namespace tf {

// The small bar shown next to a selection or a clicked highlight: five
// colours and an underline, a note, and (for a highlight) its removal.
class MarkBar : public QFrame {
    Q_OBJECT
public:
    explicit MarkBar(QWidget* parent);

    // Shown at `globalPos` for a new highlight of the selection, or for the
    // stored highlight `id` (then "Remove" is offered too).
    void showFor(const QPoint& globalPos, long long id);
    long long markId() const { return m_id; }

    // The colour of a style on a page of colour `page`: mixed into it, so
    // that text of any theme stays readable over it.
    static QColor inkOf(Mark::Style style, const QColor& page);
    // The colour of a note's mark in the margin (no text over it: the hue itself, deeper on light pages).
    static QColor noteInkOf(Mark::Style style, const QColor& page);

signals:
    void styleChosen(tf::Mark::Style style);
    void noteWanted();
    void removeWanted();

private:
    QToolButton* m_remove = nullptr;
    long long m_id = 0;
};

} // namespace tf
