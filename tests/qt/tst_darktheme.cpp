// The window around the page in the Dark theme: the tool bar's pictures stand
// out from the dark bar, and Preferences comes up dark too; Light keeps the
// desktop's look and the pictures as drawn.

#include <QAction>
#include <QComboBox>
#include <QToolBar>
#include <QtTest>

#include <cmath>

#include "MainFrameTestSupport.h"
#include "PreferencesDialog.h"

using test::Session;

namespace {

double luminance(QColor c) {
    auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double contrast(QColor a, QColor b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The share of a picture's visible pixels that stand out from `background`
// (contrast 3:1 or more): the dark slate outlines of our pictures do not.
double standingOut(const QIcon& icon, QColor background) {
    const QImage image = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    int visible = 0, distinct = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 200)
                continue;
            ++visible;
            distinct += contrast(c, background) >= 3.0;
        }
    return visible ? static_cast<double>(distinct) / visible : 0;
}

const int kTools[] = {tf::MainFrame::CMD_FILE_OPEN,   tf::MainFrame::CMD_FILE_CLOSE, tf::MainFrame::CMD_TOGGLE_PANEL,
                      tf::MainFrame::CMD_CHAPTER_PREV, tf::MainFrame::CMD_CHAPTER_NEXT, tf::MainFrame::CMD_GO_START,
                      tf::MainFrame::CMD_GO_END,       tf::MainFrame::CMD_SEARCH,     tf::MainFrame::CMD_ZOOM_IN,
                      tf::MainFrame::CMD_ZOOM_OUT,     tf::MainFrame::CMD_ZOOM_FULL,  tf::MainFrame::CMD_PREFERENCES,
                      tf::MainFrame::CMD_APP_ABOUT};

} // namespace

class DarkThemeTest : public QObject {
    Q_OBJECT
private slots:
    void toolPicturesAndPreferencesFollowTheTheme() {
        Session s;
        std::map<int, QImage> light;
        for (int id : kTools)
            light[id] = s.frame->action(id)->icon().pixmap(32, 32).toImage();

        tf::ThemeStyle dark;
        dark.theme = tf::ThemeStyle::THEME_DARK;
        s.frame->setReadingStyle(dark);
        const QColor bar = s.frame->getToolSet()->palette().color(QPalette::Window);
        QVERIFY(luminance(bar) < 0.1);
        for (int id : kTools) {
            const double share = standingOut(s.frame->action(id)->icon(), bar);
            QVERIFY2(share >= 0.9, qPrintable(QString("%1: %2 of its pixels stand out")
                                                  .arg(s.frame->action(id)->text())
                                                  .arg(share)));
        }
        // Preferences, a window of its own, in the same colours.
        {
            tf::PreferencesDialog dialog(dark, s.frame.get());
            QCOMPARE(dialog.palette().color(QPalette::Window), s.frame->palette().color(QPalette::Window));
            QCOMPARE(dialog.themeBox()->palette().color(QPalette::Base), s.frame->palette().color(QPalette::Base));
            QVERIFY(contrast(dialog.palette().color(QPalette::WindowText), dialog.palette().color(QPalette::Window)) >= 4.5);
        }

        // Back to Light: the pictures as they were, Preferences as the desktop has it.
        tf::ThemeStyle back;
        s.frame->setReadingStyle(back);
        for (int id : kTools)
            QVERIFY2(s.frame->action(id)->icon().pixmap(32, 32).toImage() == light[id],
                     qPrintable(s.frame->action(id)->text()));
        tf::PreferencesDialog dialog(back, s.frame.get());
        QCOMPARE(dialog.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
    }
};

QTEST_MAIN(DarkThemeTest)
#include "tst_darktheme.moc"
