/*
 * A popup strip for marking text, with one button per mark style showing a drawn swatch, a Note
 * button and a Remove button; each click hides the strip and emits styleChosen, noteWanted or
 * removeWanted. showFor records the mark id the strip acts on, shows Remove only for a positive
 * id, and places the strip above the pointer within the screen. inkOf and noteInkOf derive display
 * colours from a style's hue and the page colour.
 */
#include "MarkBar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QToolButton>

namespace tf {

namespace {

// Styles without a case of their own get the default hue.
QColor hueOf(Mark::Style style) {
    switch (style) {
    case Mark::GREEN: return QColor(0x5c, 0xd6, 0x5c);
    case Mark::BLUE: return QColor(0x5c, 0xa8, 0xff);
    case Mark::PINK: return QColor(0xff, 0x6f, 0xa8);
    case Mark::PURPLE: return QColor(0xb0, 0x7c, 0xff);
    case Mark::UNDERLINE: return QColor(0xe0, 0x40, 0x30);
    default: return QColor(0xff, 0xe0, 0x3c);
    }
}

} // namespace

// Underline keeps its hue, lightened on dark pages, while the other styles blend page and hue per
// channel. For example, on a light page with share 0.55, a page red of 255 and a hue red of 0x5c
// (92) give 255*0.45 + 92*0.55 + 0.5 = 165.85, which truncates to 165, so the + 0.5 rounds to the
// nearest value.
QColor MarkBar::inkOf(Mark::Style style, const QColor& page) {
    const QColor hue = hueOf(style);
    if (style == Mark::UNDERLINE)
        return page.lightness() < 128 ? hue.lighter(130) : hue;
    // Light pages take more of the hue than dark ones, where light text must stay readable.
    const double share = page.lightness() < 128 ? 0.38 : 0.55;
    auto mix = [&](int a, int b) { return static_cast<int>(a * (1 - share) + b * share + 0.5); };
    return QColor(mix(page.red(), hue.red()), mix(page.green(), hue.green()), mix(page.blue(), hue.blue()));
}

// The pure hue on dark pages (lightness below 128), and a darker hue on light ones.
QColor MarkBar::noteInkOf(Mark::Style style, const QColor& page) {
    const QColor hue = hueOf(style);
    return page.lightness() < 128 ? hue : hue.darker(125);
}

MarkBar::MarkBar(QWidget* parent) : QFrame(parent, Qt::Popup) {
    setObjectName("markBar");
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    // The array is indexed by the style's number, so it must follow the order of Mark::Style and
    // hold STYLE_COUNT entries.
    static const char* const kNames[] = {"Yellow", "Green", "Blue", "Pink", "Purple", "Underline"};
    for (int i = 0; i < Mark::STYLE_COUNT; ++i) {
        const auto style = static_cast<Mark::Style>(i);
        auto* button = new QToolButton(this);
        button->setObjectName(QString("markStyle_%1").arg(Mark::styleName(style)));
        button->setToolTip(kNames[i]);
        QPixmap swatch(16, 16);
        swatch.fill(Qt::transparent);
        QPainter painter(&swatch);
        if (style == Mark::UNDERLINE) {
            painter.setPen(QPen(hueOf(style), 2));
            painter.drawText(QRect(0, 0, 16, 14), Qt::AlignCenter, "U");
            painter.drawLine(2, 14, 14, 14);
        } else {
            painter.setBrush(hueOf(style));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QRect(1, 1, 14, 14));
        }
        // The painter is ended before the pixmap becomes the icon.
        painter.end();
        button->setIcon(QIcon(swatch));
        button->setAutoRaise(true);
        // The popup hides before it emits, so it is gone by the time the receiver acts.
        connect(button, &QToolButton::clicked, this, [this, style] {
            hide();
            emit styleChosen(style);
        });
        layout->addWidget(button);
    }
    auto* note = new QToolButton(this);
    note->setObjectName("markNote");
    note->setText("Note\u2026");
    note->setAutoRaise(true);
    connect(note, &QToolButton::clicked, this, [this] {
        hide();
        emit noteWanted();
    });
    layout->addWidget(note);
    m_remove = new QToolButton(this);
    m_remove->setObjectName("markRemove");
    m_remove->setText("Remove");
    m_remove->setAutoRaise(true);
    connect(m_remove, &QToolButton::clicked, this, [this] {
        hide();
        emit removeWanted();
    });
    layout->addWidget(m_remove);
}

void MarkBar::showFor(const QPoint& globalPos, long long id) {
    m_id = id;
    // Remove applies only to an existing mark, meaning an id above zero.
    m_remove->setVisible(id > 0);
    adjustSize();
    // Above the pointer, inside the screen.
    QPoint at = globalPos - QPoint(width() / 2, height() + 8);
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // std::max keeps the clamp's upper bound from falling below its lower bound when the strip
        // is wider than the screen.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        // When there is no room above the pointer, the strip goes 16 pixels below it instead.
        if (at.y() < area.top())
            at.setY(globalPos.y() + 16);
    }
    move(at);
    show();
}

} // namespace tf
