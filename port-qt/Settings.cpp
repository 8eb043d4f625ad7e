/*
 * Keeps the reader's choices in one INI file. Each getter and setter opens a fresh QSettings on
 * that file, so no store is held between calls and each read sees what the last write left there.
 * Getters check the value they get back and use the default when it is missing, unparsable or out
 * of range. Setters sync at once, and some of them log when the write fails.
 */
#include "Settings.h"

#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

#include "utility/log.h"

namespace tf {

namespace {

// Upper bound for a stored panel width in pixels: wider values are clamped on write, and a wider
// value found in the file reads as 0.
constexpr int kMaxPanelWidth = 4000;

} // namespace

Settings::Settings() {
    // The folder is resolved once, here; a later change to the environment does not move the file.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    m_file = folder + "/OrinelReader/settings.conf";
}

ThemeStyle Settings::readingStyle() const {
    QSettings store(m_file, QSettings::IniFormat);
    ThemeStyle style;
    ThemeStyle::themeFromName(store.value("reading/theme").toString().toStdString(), style.theme);
    ThemeStyle::widthFromName(store.value("reading/lineWidth").toString().toStdString(), style.lineWidth);
    // ok is set anew by each toInt call, so the one flag serves both numbers.
    bool ok = false;
    const int margin = store.value("reading/margin").toInt(&ok);
    // A margin outside the ThemeStyle bounds keeps the margin of a default-built ThemeStyle.
    if (ok && margin >= ThemeStyle::kMinMargin && margin <= ThemeStyle::kMaxMargin)
        style.margin = margin;
    const int spacing = store.value("reading/lineSpacing").toInt(&ok);
    // 0 is accepted as well as the range; any other value outside it keeps the default.
    if (ok && (spacing == 0 || (spacing >= ThemeStyle::kMinLineSpacing && spacing <= ThemeStyle::kMaxLineSpacing)))
        style.lineSpacing = spacing;
    const std::string family = store.value("reading/fontFamily").toString().toStdString();
    // A family name longer than the ThemeStyle limit is ignored and the default kept.
    if (family.size() <= ThemeStyle::kMaxFontFamily)
        style.fontFamily = family;
    style.overrideBook = store.value("reading/overrideBook", false).toBool();
    return style;
}

void Settings::setReadingStyle(const ThemeStyle& style) {
    QSettings store(m_file, QSettings::IniFormat);
    store.setValue("reading/theme", ThemeStyle::themeName(style.theme));
    store.setValue("reading/lineWidth", ThemeStyle::widthName(style.lineWidth));
    store.setValue("reading/margin", style.margin);
    store.setValue("reading/lineSpacing", style.lineSpacing);
    store.setValue("reading/fontFamily", QString::fromStdString(style.fontFamily));
    store.setValue("reading/overrideBook", style.overrideBook);
    // sync() forces the write now, so status() tells whether it reached the file.
    store.sync();
    if (store.status() != QSettings::NoError)
        TF_LOG(LOG_WARN, "the settings could not be written: " << m_file.toStdString());
}

QByteArray Settings::windowGeometry() const {
    return QSettings(m_file, QSettings::IniFormat).value("window/geometry").toByteArray();
}

QByteArray Settings::windowState() const {
    return QSettings(m_file, QSettings::IniFormat).value("window/state").toByteArray();
}

void Settings::setWindow(const QByteArray& geometry, const QByteArray& state) {
    QSettings store(m_file, QSettings::IniFormat);
    store.setValue("window/geometry", geometry);
    store.setValue("window/state", state);
    store.sync();
    if (store.status() != QSettings::NoError)
        TF_LOG(LOG_WARN, "the settings could not be written: " << m_file.toStdString());
}

bool Settings::panelShown() const {
    return QSettings(m_file, QSettings::IniFormat).value("panel/shown", false).toBool();
}

int Settings::panelWidth() const {
    bool ok = false;
    const int width = QSettings(m_file, QSettings::IniFormat).value("panel/width").toInt(&ok);
    // Missing, unparsable, zero, negative or above the limit all give 0. Example: 5000 in the file
    // reads as 0.
    return ok && width > 0 && width <= kMaxPanelWidth ? width : 0;
}

void Settings::setPanel(bool shown, int width) {
    QSettings store(m_file, QSettings::IniFormat);
    store.setValue("panel/shown", shown);
    // A width of 0 or less leaves the stored width as it was; 5000 is stored as 4000.
    if (width > 0)
        store.setValue("panel/width", std::min(width, kMaxPanelWidth));
    store.sync();
}

bool Settings::openLastBook() const {
    // On when the key is missing.
    return QSettings(m_file, QSettings::IniFormat).value("startup/openLastBook", true).toBool();
}

void Settings::setOpenLastBook(bool on) {
    QSettings store(m_file, QSettings::IniFormat);
    store.setValue("startup/openLastBook", on);
    store.sync();
}

QString Settings::lastBook() const {
    return QSettings(m_file, QSettings::IniFormat).value("startup/lastBook").toString();
}

void Settings::setLastBook(const QString& path) {
    QSettings store(m_file, QSettings::IniFormat);
    // The same path as stored means no write at all, so reopening the same book leaves the file
    // untouched.
    if (store.value("startup/lastBook").toString() == path)
        return;
    store.setValue("startup/lastBook", path);
    store.sync();
    if (store.status() != QSettings::NoError)
        TF_LOG(LOG_WARN, "the settings could not be written: " << m_file.toStdString());
}

} // namespace tf
