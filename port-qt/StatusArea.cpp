/*
 * Fills a status bar with the search box, a text label, a progress bar and a zoom label. It keeps
 * the label's lasting text apart from passing messages: setStatus() stores and shows it,
 * showMessage() only shows, and restore() shows the stored one again. Progress reports are moved
 * onto the object's thread and merged, so only one queued update is pending at a time.
 */
#include "StatusArea.h"

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QThread>

#include <algorithm>

#include "SearchBox.h"

namespace tf {

// Parented to the bar, so it is deleted along with the bar.
StatusArea::StatusArea(QStatusBar* bar, QWidget* focusable) : QObject(bar), m_bar(bar) {
    bar->setObjectName("statusBar");
    bar->setSizeGripEnabled(true);

    m_searchBox = new SearchBox(bar);
    m_searchBox->setObjectName("searchBox");
    m_searchBox->setFocusable(focusable);
    m_label = new QLabel("Orinel Reader", bar);
    m_label->setObjectName("statusLabel");
    // Plain text, so a title containing markup characters is shown as written.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setMinimumWidth(50);
    m_progressBar = new QProgressBar(bar);
    m_progressBar->setObjectName("progressBar");
    m_progressBar->setRange(0, 100);
    m_progressBar->setFixedSize(180, 18);
    m_progressBar->setTextVisible(false);

    bar->addWidget(m_searchBox);
    bar->addWidget(m_label, 1);
    bar->addPermanentWidget(m_progressBar);
    // Hidden after being added: the status bar shows what it gets unless told otherwise.
    m_searchBox->QWidget::setVisible(false);
    m_progressBar->setVisible(false);
    // As high as with the search box shown, so showing it does not shrink the page.
    bar->setMinimumHeight(bar->sizeHint().height() +
                          std::max(0, m_searchBox->sizeHint().height() - m_label->sizeHint().height()));
    // The label's first text is the status that restore() returns to until setStatus() is called.
    m_status = m_label->text();

    m_zoomLabel = new QLabel(bar);
    m_zoomLabel->setObjectName("zoomLabel");
    m_zoomLabel->setVisible(false);
    // Added after the progress bar, so it follows it among the permanent widgets.
    bar->addPermanentWidget(m_zoomLabel);
}

void StatusArea::setStatus(const QString& text) {
    m_status = text;
    m_label->setText(m_status);
}

void StatusArea::showMessage(const QString& text) {
    m_label->setText(text);
}

void StatusArea::restore() {
    m_label->setText(m_status);
}

QString StatusArea::text() const {
    return m_label->text();
}

void StatusArea::setProgress(int value) {
    if (QThread::currentThread() != thread()) {
        // Called from another thread: the call is re-sent to this object's thread with its value
        // and takes the path below there.
        QMetaObject::invokeMethod(this, [this, value] { setProgress(value); }, Qt::QueuedConnection);
        return;
    }
    // Showing or hiding a widget inside the view's paint re-lays out the
    // window under the painter (and crashes Qt on scaled screens).
    m_pendingProgress = value;
    // A queued call is already pending and will show the new value. Example: 10, 20 and 30
    // reported in one paint give a single update showing 30.
    if (m_progressQueued)
        return;
    m_progressQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_progressQueued = false;
            showProgress(m_pendingProgress);
        },
        Qt::QueuedConnection);
}

void StatusArea::showProgress(int value) {
    if (value > 0) {
        if (!m_progressBar->isVisible())
            m_progressBar->setVisible(true);
        // Values over 100 show a full bar.
        m_progressBar->setValue(std::min(value, 100));
    } else if (m_progressBar->isVisible()) {
        // A value of 0 or less hides the bar and rewinds it, so the next load starts empty.
        m_progressBar->setVisible(false);
        m_progressBar->setValue(0);
    }
}

void StatusArea::showZoom(int percent) {
    const bool shown = percent > 0;
    if (shown)
        m_zoomLabel->setText(QString("Zoom %1 %").arg(percent));
    // Visibility is checked against the bar rather than the screen, so the check holds while the
    // window itself is hidden, and the label is touched only on a change.
    if (m_zoomLabel->isVisibleTo(m_bar) != shown)
        m_zoomLabel->setVisible(shown);
}

} // namespace tf
