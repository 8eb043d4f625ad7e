#pragma once

#include <QObject>
#include <QString>

class QLabel;
class QProgressBar;
class QStatusBar;
class QWidget;

namespace tf {

class SearchBox;

// The window's status bar: the search box at its start, the status text (the
// open book's title, the workflow's word) with passing messages over it that
// give way to it again, the progress bar of a load and the zoom.
// Window thread, except setProgress (any thread).
class StatusArea : public QObject {
    Q_OBJECT
public:
    // Fills `bar`; `focusable` takes the focus when the search box hides.
    StatusArea(QStatusBar* bar, QWidget* focusable);

    SearchBox* searchBox() const { return m_searchBox; }
    QProgressBar* progressBar() const { return m_progressBar; }
    QLabel* zoomLabel() const { return m_zoomLabel; }

    // The status text, shown again after each passing message.
    void setStatus(const QString& text);
    // A passing message (a search that found nothing, a failed open).
    void showMessage(const QString& text);
    // The status text again.
    void restore();
    QString text() const;

    // A load's progress, 0 hiding the bar. The view reports it from inside
    // its paint: the latest value is shown once the paint is over.
    void setProgress(int value);
    // The zoom in percent while it is not 100 (0: hidden).
    void showZoom(int percent);

private:
    void showProgress(int value);

    QStatusBar* m_bar;
    SearchBox* m_searchBox;
    QLabel* m_label;
    QProgressBar* m_progressBar;
    QLabel* m_zoomLabel;
    QString m_status;
    int m_pendingProgress = 0;
    bool m_progressQueued = false;
};

} // namespace tf
