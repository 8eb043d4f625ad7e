/*
 * Asks before handing a link that leaves the book to the opener, and remembers for each book
 * whether the reader said always. Only one question is open at a time: m_box is a QPointer that
 * clears when the box deletes itself on closing.
 */
#include "ExternalLinks.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>

#include "utility/log.h"

namespace tf {

ExternalLinks::ExternalLinks(QWidget* window)
    : QObject(window), m_window(window), m_opener([](const QUrl& url) { QDesktopServices::openUrl(url); }) {}

// An invalid address never leaves the book, whatever its scheme.
bool ExternalLinks::leavesBook(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https" || scheme == "mailto");
}

QString ExternalLinks::question(const QUrl& url) {
    QString where;
    if (url.scheme().compare("mailto", Qt::CaseInsensitive) == 0) {
        where = url.path();
    } else {
        where = url.host();
        // The rest of the address is in the details; the host says where it goes.
        const QString rest = url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority);
        if (!rest.isEmpty() && rest != "/")
            where += QString::fromUtf8(" \u2026");
    }
    if (where.trimmed().isEmpty())
        where = url.toDisplayString().left(80);
    return "Open this link in your browser? " + where;
}

// Consent already given opens at once without a box. Closing an older box deletes it, since each
// is WA_DeleteOnClose. Only Open acts, and only then is the checkbox read; open() shows the box
// window-modal and returns at once.
void ExternalLinks::request(const QUrl& url, const QString& book) {
    if (!leavesBook(url)) {
        TF_LOG(LOG_WARN, "not a link out of the book: " << url.toString().toStdString());
        return;
    }
    if (m_always.contains(book)) {
        m_opener(url);
        return;
    }
    // One question at a time: a second link replaces the first question.
    if (m_box)
        m_box->close();
    auto* box = new QMessageBox(QMessageBox::Question, "Open link", question(url), QMessageBox::NoButton, m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(url.toDisplayString().left(300));
    QPushButton* open = box->addButton("Open", QMessageBox::AcceptRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(open);
    box->setCheckBox(new QCheckBox("Always for this book", box));
    connect(box, &QMessageBox::buttonClicked, this, [this, box, open, url, book](QAbstractButton* button) {
        if (button != open)
            return;
        if (box->checkBox() && box->checkBox()->isChecked())
            m_always.insert(book);
        m_opener(url);
    });
    m_box = box;
    box->open();
}

} // namespace tf
