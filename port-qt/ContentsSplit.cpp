#include "ContentsSplit.h"

#include <QSplitter>
#include <QTimer>

#include <algorithm>

namespace tf {

ContentsSplit::ContentsSplit(QSplitter* bar) : QObject(bar), m_bar(bar), m_settle(new QTimer(this)) {
    m_settle->setSingleShot(true);
    m_settle->setInterval(40);
    connect(m_settle, &QTimer::timeout, this, &ContentsSplit::settled);
    connect(bar, &QSplitter::splitterMoved, this, [this] {
        if (m_bar->sizes().value(0) > 0)
            m_width = m_bar->sizes().value(0);
        m_settle->start();
    });
}

void ContentsSplit::dropSettled() {
    m_settle->stop();
}

int ContentsSplit::barPosition() const {
    const QList<int> sizes = m_bar->sizes();
    if (sizes.size() < 2 || sizes[0] <= 0)
        return 0;
    const int total = sizes[0] + sizes[1];
    if (total <= 0)
        return 0;
    return std::max(1, (sizes[0] * 100 + total / 2) / total);
}

void ContentsSplit::setBarPosition(int percent) {
    percent = std::clamp(percent, 0, 100);
    int total = m_bar->width();
    if (total <= 0)
        total = 100;
    const int first = total * percent / 100;
    m_bar->setSizes({first, total - first});
}

void ContentsSplit::forBook(bool book, bool fullScreen) {
    QWidget* panel = m_bar->widget(0);
    if (panel->isHidden() != book)
        return;
    if (!book) {
        m_homeHiddenWidth = m_bar->sizes().value(0);
        panel->setVisible(false);
        return;
    }
    // Shown again as the reader left it (show() records that meanwhile);
    // in full screen only once the window leaves it.
    panel->setVisible(true);
    if (fullScreen) {
        m_beforeFullScreen = m_beforeFullScreen || m_homeHiddenWidth > 0;
        show(false);
        return;
    }
    show(m_homeHiddenWidth > 0);
}

bool ContentsSplit::toggle() {
    // On the home page the choice waits for the next book.
    if (m_bar->widget(0)->isHidden()) {
        show(m_homeHiddenWidth == 0);
        return false;
    }
    show(barPosition() == 0);
    return true;
}

void ContentsSplit::show(bool shown) {
    m_pending = false;
    if (m_bar->widget(0)->isHidden()) {
        // The home page: kept for the next book.
        m_homeHiddenWidth = shown ? std::max(m_width, 1) : 0;
        return;
    }
    if (!shown) {
        if (m_bar->sizes().value(0) > 0)
            m_width = m_bar->sizes().value(0);
        setBarPosition(0);
        return;
    }
    const int total = m_bar->width();
    // The width it had when last shown, while it leaves the page most of the window.
    if (m_width > 0 && total > 0 && m_width < total * 3 / 4)
        m_bar->setSizes({m_width, total - m_width});
    else
        setBarPosition(20);
}

void ContentsSplit::enterFullScreen() {
    m_beforeFullScreen = barPosition() > 0;
    if (m_beforeFullScreen)
        show(false);
}

void ContentsSplit::leaveFullScreen() {
    if (m_beforeFullScreen)
        show(true);
    m_beforeFullScreen = false;
}

void ContentsSplit::restore(int width, bool shown) {
    m_width = width;
    m_pending = shown;
}

bool ContentsSplit::showPending() {
    if (!m_pending)
        return false;
    m_pending = false;
    show(true);
    return true;
}

int ContentsSplit::shownWidth() const {
    // Hidden on the home page, the panel is remembered as it was with the last book.
    return m_bar->widget(0)->isHidden() ? m_homeHiddenWidth : m_bar->sizes().value(0);
}

bool ContentsSplit::rememberShown() const {
    return shownWidth() > 0 || m_pending || m_beforeFullScreen;
}

int ContentsSplit::rememberWidth() const {
    const int width = shownWidth();
    return width > 0 ? width : m_width;
}

} // namespace tf
