/*
 * Shows book search results as a summary label over a list of two-line rows: a small chapter
 * title, then the match in bold between its context. Each row stores its title, context before,
 * match and context after in item roles. RichRowDelegate rebuilds the HTML from those roles
 * through fittedHtml at the width it paints, so text is cut to one line rather than wrapped. All
 * rows share one size, and picked reports a clicked or activated row by its index.
 */
#include "BookSearchPanel.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace tf {

namespace {

// Item data roles for the four parts that fittedHtml fits to the row.
constexpr int kTitleRole = Qt::UserRole + 1;
constexpr int kBeforeRole = Qt::UserRole + 2;
constexpr int kMatchRole = Qt::UserRole + 3;
constexpr int kAfterRole = Qt::UserRole + 4;
constexpr int kMargin = 3;

QString rowHtmlOf(const QModelIndex& index, const QFont& font, int width) {
    return BookSearchPanel::fittedHtml(index.data(kTitleRole).toString(), index.data(kBeforeRole).toString(),
                                       index.data(kMatchRole).toString(), index.data(kAfterRole).toString(), font,
                                       width);
}

// Draws a row's rich text (QListWidget shows plain text only).
class RichRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // The text is cleared so the style draws only the row's background, selection and focus,
        // and the HTML is drawn over them.
        opt.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

        QTextDocument doc;
        setUp(doc, rowHtmlOf(index, option.font, option.rect.width()), option);
        QAbstractTextDocumentLayout::PaintContext context;
        // Selected rows draw their text in the palette's highlighted text colour so it stays
        // readable on the selection.
        if (option.state & QStyle::State_Selected)
            context.palette.setColor(QPalette::Text, option.palette.color(QPalette::HighlightedText));
        painter->save();
        // The document lays out from its own origin, so it is moved to the row's corner and
        // clipped to the row.
        painter->translate(option.rect.topLeft());
        painter->setClipRect(QRect(QPoint(0, 0), option.rect.size()));
        doc.documentLayout()->draw(painter, context);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QTextDocument doc;
        // The height of two lines; the width is the panel's, whatever the context.
        setUp(doc, rowHtmlOf(index, option.font, 200), option);
        // Without wrapping, idealWidth is the width of the longer line, and the height is that of
        // two lines plus the margins.
        return QSize(static_cast<int>(doc.idealWidth()), static_cast<int>(doc.size().height()));
    }

private:
    static void setUp(QTextDocument& doc, const QString& html, const QStyleOptionViewItem& option) {
        doc.setDefaultFont(option.font);
        doc.setDocumentMargin(kMargin);
        doc.setHtml(html);
        // One line each for the title and the context, fitted to the panel:
        // rows of one height keep a list of thousands of results quick.
        doc.setTextWidth(-1);
    }
};

QString fromUtf8(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

} // namespace

// Fits one row into width pixels. The match is kept whole when it fits, and the context around it
// is cut.
QString BookSearchPanel::fittedHtml(const QString& title, const QString& before, const QString& match,
                                    const QString& after, const QFont& font, int width) {
    QFont bold = font;
    bold.setBold(true);
    QFont small = font;
    // Fonts given in pixels have no point size, so the pixel size is scaled instead. For example,
    // 13 px becomes 11 px, and never less than 1.
    if (small.pointSizeF() > 0)
        small.setPointSizeF(small.pointSizeF() * 0.85);
    else
        small.setPixelSize(std::max(1, font.pixelSize() * 85 / 100));
    const QFontMetricsF plain(font), strong(bold);
    // Room for the text, less the document's margins and a little for rounding.
    const qreal room = std::max<qreal>(0, width - 2 * kMargin - 6);
    QString b = before, m = match, a = after;
    const qreal matchWidth = strong.horizontalAdvance(m);
    // A match at least as wide as the room is cut on the right, and the context is dropped.
    if (matchWidth >= room) {
        m = strong.elidedText(m, Qt::ElideRight, room);
        b.clear();
        a.clear();
    } else {
        // The match stays whole; the context around it gives way, each side keeping half if it needs it.
        const qreal left = room - matchWidth;
        const qreal beforeWidth = plain.horizontalAdvance(b), afterWidth = plain.horizontalAdvance(a);
        // Example: a room of 200 (width 212) and a match of 40 leave 160. With before 30 and after
        // 200, before keeps all 30 and after is cut to 130. With before 120 and after 50, before
        // is cut on the left to 110 and after keeps what remains.
        if (beforeWidth + afterWidth > left) {
            qreal forBefore = left / 2;
            if (beforeWidth < forBefore)
                forBefore = beforeWidth;
            else if (afterWidth < left / 2)
                forBefore = left - afterWidth;
            b = plain.elidedText(b, Qt::ElideLeft, forBefore);
            a = plain.elidedText(a, Qt::ElideRight, left - plain.horizontalAdvance(b));
        }
    }
    // The title is cut only to the width less the margins, since it sits on its own line.
    const QString t = QFontMetricsF(small).elidedText(title, Qt::ElideRight, std::max<qreal>(0, width - 2 * kMargin));
    // Each part is escaped, so markup characters in book text show as text.
    return "<small>" + t.toHtmlEscaped() + "</small><br/>" + b.toHtmlEscaped() + "<b>" + m.toHtmlEscaped() +
           "</b>" + a.toHtmlEscaped();
}

BookSearchPanel::BookSearchPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("bookSearchPanel");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    m_summary = new QLabel(this);
    m_summary->setObjectName("bookSearchSummary");
    m_summary->setTextFormat(Qt::PlainText);
    m_list = new QListWidget(this);
    m_list->setObjectName("bookSearchResults");
    m_list->setItemDelegate(new RichRowDelegate(m_list));
    // With uniform sizes, the view asks the first row for its size and uses it for all rows.
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_summary);
    layout->addWidget(m_list, 1);
    // Both activation and a click report the row index, which matches the order hits were added
    // in.
    connect(m_list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { emit picked(m_list->row(item)); });
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { emit picked(m_list->row(item)); });
}

void BookSearchPanel::clear() {
    m_list->clear();
    m_summary->clear();
}

void BookSearchPanel::setSummary(const QString& text) {
    m_summary->setText(text);
}

QString BookSearchPanel::summary() const {
    return m_summary->text();
}

void BookSearchPanel::addHit(const QString& chapterTitle, const BookSearch::Hit& hit) {
    auto* item = new QListWidgetItem(m_list);
    // The plain text serves tool tips, accessibility and keyboard search.
    item->setText(chapterTitle + ": " + fromUtf8(hit.before + hit.match + hit.after));
    item->setData(kTitleRole, chapterTitle);
    item->setData(kBeforeRole, fromUtf8(hit.before));
    item->setData(kMatchRole, fromUtf8(hit.match));
    item->setData(kAfterRole, fromUtf8(hit.after));
}

int BookSearchPanel::count() const {
    return m_list->count();
}

void BookSearchPanel::setCurrentRow(int row) {
    // The list's signals are blocked while the row is set from code, so moving the selection this
    // way emits nothing from the list.
    const QSignalBlocker blocker(m_list);
    m_list->setCurrentRow(row);
    if (QListWidgetItem* item = m_list->item(row))
        m_list->scrollToItem(item);
}

int BookSearchPanel::currentRow() const {
    return m_list->currentRow();
}

QString BookSearchPanel::rowHtml(int row) const {
    QListWidgetItem* item = m_list->item(row);
    // Built with the list's font at the viewport's current width, as the delegate would paint it;
    // an out-of-range row gives an empty string.
    return item ? fittedHtml(item->data(kTitleRole).toString(), item->data(kBeforeRole).toString(),
                             item->data(kMatchRole).toString(), item->data(kAfterRole).toString(), m_list->font(),
                             m_list->viewport()->width())
                : QString();
}

} // namespace tf
