/*
 * Builds the Preferences form from a ThemeStyle, each combo box carrying its value as item data,
 * and style() reads a new ThemeStyle back from the current items and boxes. A line spacing or font
 * family in the given style that no listed item holds is appended as an extra item, so it shows
 * selected and comes back unchanged on OK. The open-last-book box is not part of the style.
 */
#include "PreferencesDialog.h"

#include "EmbeddedFonts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tf {

namespace {

// Line spacings offered, in percent; 0 is the item that leaves the book's spacing.
const int kSpacings[] = {0, 120, 150, 180, 200};

} // namespace

PreferencesDialog::PreferencesDialog(const ThemeStyle& style, QWidget* parent) : QDialog(parent) {
    setObjectName("preferencesDialog");
    setWindowTitle("Preferences");
    // A window of its own: it takes the reader's theme only when told to.
    if (parent)
        setPalette(parent->palette());

    m_theme = new QComboBox(this);
    m_theme->setObjectName("themeBox");
    m_theme->addItem("Light", ThemeStyle::THEME_LIGHT);
    m_theme->addItem("Sepia", ThemeStyle::THEME_SEPIA);
    m_theme->addItem("Dark", ThemeStyle::THEME_DARK);
    m_theme->setCurrentIndex(m_theme->findData(style.theme));

    m_width = new QComboBox(this);
    m_width->setObjectName("widthBox");
    m_width->addItem("Narrow", ThemeStyle::WIDTH_NARROW);
    m_width->addItem("Medium", ThemeStyle::WIDTH_MEDIUM);
    m_width->addItem("Wide", ThemeStyle::WIDTH_WIDE);
    m_width->addItem("Full window", ThemeStyle::WIDTH_FULL);
    m_width->setCurrentIndex(m_width->findData(style.lineWidth));

    m_margin = new QSpinBox(this);
    m_margin->setObjectName("marginBox");
    // Limits come from ThemeStyle; a stored margin outside them is clamped by the spin box.
    m_margin->setRange(ThemeStyle::kMinMargin, ThemeStyle::kMaxMargin);
    m_margin->setSuffix(" px");
    m_margin->setValue(style.margin);

    m_spacing = new QComboBox(this);
    m_spacing->setObjectName("spacingBox");
    for (int spacing : kSpacings)
        m_spacing->addItem(spacing == 0 ? QString("As the book sets it") : QString("%1 %").arg(spacing), spacing);
    // A stored spacing not in the list, for example 130, is appended as "130 %" and chosen as the
    // last item.
    const int spacingIndex = m_spacing->findData(style.lineSpacing);
    if (spacingIndex < 0)
        m_spacing->addItem(QString("%1 %").arg(style.lineSpacing), style.lineSpacing);
    m_spacing->setCurrentIndex(spacingIndex >= 0 ? spacingIndex : m_spacing->count() - 1);

    m_font = new QComboBox(this);
    m_font->setObjectName("fontBox");
    // Its empty data reaches style() as an empty fontFamily.
    m_font->addItem("The reader's default", QString());
    // The system's fonts: a font a book brought is gone with the book.
    for (const QString& family : EmbeddedFonts::systemFamilies())
        m_font->addItem(family, family);
    const QString family = QString::fromStdString(style.fontFamily);
    int fontIndex = m_font->findData(family);
    // A family in the style but not among the system's is appended so it stays selected.
    if (fontIndex < 0) {
        m_font->addItem(family, family);
        fontIndex = m_font->count() - 1;
    }
    // An empty family always selects the default item at index 0, whatever findData returned.
    m_font->setCurrentIndex(family.isEmpty() ? 0 : fontIndex);

    m_override = new QCheckBox("Use my font and line spacing in books that set their own", this);
    m_override->setObjectName("overrideBox");
    m_override->setChecked(style.overrideBook);

    auto* form = new QFormLayout;
    form->addRow("Theme:", m_theme);
    form->addRow("Line width:", m_width);
    form->addRow("Margin:", m_margin);
    form->addRow("Line spacing:", m_spacing);
    form->addRow("Font:", m_font);
    form->addRow(QString(), m_override);
    m_lastBook = new QCheckBox("Open the book read last when the reader starts", this);
    m_lastBook->setObjectName("openLastBook");
    // Starts checked whatever the style holds: style() ignores it, and only lastBookBox() exposes
    // it.
    m_lastBook->setChecked(true);
    form->addRow(QString(), m_lastBook);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// Starts from a default ThemeStyle and sets each field the dialog shows from its current item or
// value.
ThemeStyle PreferencesDialog::style() const {
    ThemeStyle style;
    // Item data converts back through int to the enum values stored at construction.
    style.theme = static_cast<ThemeStyle::Theme>(m_theme->currentData().toInt());
    style.lineWidth = static_cast<ThemeStyle::LineWidth>(m_width->currentData().toInt());
    style.margin = m_margin->value();
    style.lineSpacing = m_spacing->currentData().toInt();
    style.fontFamily = m_font->currentData().toString().toStdString();
    style.overrideBook = m_override->isChecked();
    return style;
}

} // namespace tf
