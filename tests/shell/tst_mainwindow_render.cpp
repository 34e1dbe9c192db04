// Renders the real main window, logged in to the reference server, to PNG files for a
// look by eye: light and dark, at the start size and at a large window, the home screen,
// the open drawer and the pages. Written to RT750_RENDER_DIR, else to "render" in the
// build folder.
#include "core/catalogids.h"
#include "core/textcatalog.h"
#include "platform/appearance.h"
#include "server/sercom.h"
#include "shell/actionid.h"
#include "shell/appframe.h"
#include "shell/homescreenapps.h"
#include "shell/homescreenpage.h"
#include "shell/menubar.h"
#include "support/guifixture.h"
#include "support/render.h"
#include "support/testhome.h"
#include "widgets/ridrawer.h"

#include <QDir>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

using namespace rt750test;

class TestMainWindowRender : public QObject
{
    Q_OBJECT

private slots:
    void render();
};

namespace {

// The first button of the home page is on the picture, not only in the widget tree: after a
// theme change the rebuilt page takes a few turns of the event loop to be painted.
bool homeButtonsPainted(AppFrame* window)
{
    QWidget* apps = window->homePage()->apps();
    const QList<QPushButton*> buttons = apps->findChildren<QPushButton*>();
    for (QPushButton* button : buttons) {
        const QRect area(button->mapTo(apps, QPoint(0, 0)), button->size());
        if (!button->objectName().startsWith(QLatin1String("tevKnopf_")) || !button->isVisible()
            || !apps->rect().contains(area))
            continue;
        const QImage image = window->grab().toImage();
        const QPoint centre = button->mapTo(window, button->rect().center());
        return image.pixelColor(centre) != window->palette().color(QPalette::Window);
    }
    return false;
}

} // namespace

// One window for every picture: the theme changes as the desktop's would, at run time.
void TestMainWindowRender::render()
{
    auto* platform = new ThemePlatform;
    GuiFixture gui(platform);
    QVERIFY(gui.start());
    QVERIFY(gui.showAndLogin());
    AppFrame* window = gui.window();
    QTRY_COMPARE(window->menuBar()->title(), ptxSecond(kPtxOverview, true).arg(QStringLiteral("Jonas Keller")));

    const QStringList titles{QString(),
                             ptxFirst(kPtxProfileServerSettings),
                             ptxSecond(kPtxProfileServerSettings, true),
                             ptxSecond(kPtxProfileServerSettings, true),
                             ptxSecond(kPtxProfileServerSettings, true),
                             ptxFirst(kPtxAttendeesVideo),
                             ptxSecond(kPtxAttendeesVideo, true),
                             ptxFirst(kPtxCorrectionOfflineBookings),
                             ptxSecond(kPtxCorrectionOfflineBookings, true),
                             ptxFirst(kPtxInformationSettings),
                             ptxSecond(kPtxInformationSettings, true),
                             ptxFirst(kPtxMenuBusinessCard),
                             ptxSecond(kPtxInformationSettings, true)};
    const QList<QSize> sizes{QSize(480, 720), QSize(1280, 960)};
    for (bool dark : {false, true}) {
        platform->setDark(dark);
        QApplication::setPalette(platform->themePalette());
        for (const QSize& size : sizes) {
            window->resize(size);
            const QString prefix = rt750test::renderDir()
                + QStringLiteral("/%1-%2x%3-").arg(themeName(dark)).arg(size.width()).arg(size.height());
            auto save = [&](const QString& name) {
                QCoreApplication::processEvents();
                QImage image = window->grab().toImage();
                QCOMPARE(image.size(), size);
                // The drawer is a window of its own above the main window.
                QWidget* drawer = window->menuBar()->drawer();
                if (drawer && drawer->isVisible() && drawer->isWindow()) {
                    QPainter painter(&image);
                    painter.drawPixmap(window->mapFromGlobal(drawer->mapToGlobal(QPoint(0, 0))), drawer->grab());
                }
                QVERIFY(image.save(prefix + name + QStringLiteral(".png")));
            };
            // The refresh that going home asks for brings the same lists, which keep the
            // buttons: wait for it, then for the page on the picture.
            window->goHome();
            QTRY_COMPARE(window->menuBar()->title(), ptxSecond(kPtxOverview, true).arg(QStringLiteral("Jonas Keller")));
            QTRY_VERIFY(homeButtonsPainted(window));
            save(QStringLiteral("00-home"));
            window->menuBar()->openDrawer();
            QTRY_VERIFY(window->menuBar()->isDrawerOpen());
            save(QStringLiteral("00-drawer"));
            window->menuBar()->closeDrawer();
            for (int index = PAGE_PROFILE; index <= PAGE_BARCODE; ++index) {
                window->switchToPage(index, titles.at(index));
                save(QStringLiteral("%1-page").arg(index, 2, 10, QLatin1Char('0')));
            }
        }
    }
    gui.stop();
}

RT750_TEST_MAIN(TestMainWindowRender)
#include "tst_mainwindow_render.moc"
