#include "core/catalogids.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "core/xtextids.h"
#include "data/deviceidentity.h"
#include "pages/barcodepage.h"
#include "shell/appframe.h"
#include "support/pagewindow.h"
#include "support/render.h"
#include "support/testhome.h"
#include "support/testplatform.h"
#include "ui/actionid.h"

#include <QCamera>
#include <QCameraInfo>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

namespace {

struct Window : rt750test::PageWindow<BarCodePage>
{
    Window()
        : PageWindow(PAGE_BARCODE, ptxSecond(kPtxInformationSettings, true))
    { }
};

// The media back end's plug-ins this process has loaded so far.
QStringList loadedMediaPlugins()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("/proc/self/maps unreadable")};
    QStringList found;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        if (line.contains("/mediaservice/") || line.contains("libgstreamer") || line.contains("gstreamer-1.0/")) {
            const QString path = QString::fromLocal8Bit(line.mid(line.indexOf('/')));
            if (!found.contains(path))
                found << path;
        }
    }
    return found;
}

QString protocolLog()
{
    QFile file(logFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestBarCodePage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(loadCatalogs(CatalogEdition::English));
        storeDeviceId(QStringLiteral("899edc5f821145a9"));
        // Standard error goes into the log file from here on, as in the program.
        startLog();
    }

    // Runs first: nothing before it in this process has touched the media back end.
    void startUpLeavesTheMediaBackEndAlone()
    {
        QVERIFY2(loadedMediaPlugins().isEmpty(), qPrintable(loadedMediaPlugins().join('\n')));
        const int before = protocolLog().size();
        {
            Window w;
            w.frame.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w.frame));
            QCoreApplication::processEvents();
            QVERIFY(w.page());
            QVERIFY(!w.page()->camera());
        }
        std::fflush(stderr);
        const QStringList media = protocolLog()
                                      .mid(before)
                                      .split(QLatin1Char('\n'))
                                      .filter(QRegularExpression(QStringLiteral("camera|gst|multimedia|media|alsa"),
                                                                 QRegularExpression::CaseInsensitiveOption));
        QVERIFY2(media.isEmpty(), qPrintable(media.join('\n')));
        QVERIFY2(loadedMediaPlugins().isEmpty(), qPrintable(loadedMediaPlugins().join('\n')));
    }

    // There is no camera on the machines these tests run on: the default camera is the
    // null one and starting it fails. The page opens all the same, creates its camera on
    // the first show and stops it when it is hidden.
    void opensWithoutACamera()
    {
        QCOMPARE(QCameraInfo::availableCameras().size(), 0);
        Window w;
        QVERIFY(w.showPage());
        QCamera* camera = w.page()->camera();
        QVERIFY(camera);
        QVERIFY(w.page()->isVisible());
        QVERIFY(camera->error() != QCamera::NoError);
        QTRY_VERIFY(protocolLog().contains(QStringLiteral("QCamera::ServiceMissingError QCamera::UnavailableStatus")));
        // In words, not a blank page.
        QVERIFY(w.page()->noCameraLabel()->isVisible());
        QCOMPARE(w.page()->noCameraLabel()->text(), QStringLiteral("No camera was found."));

        w.frame.switchToPage(PAGE_HOME, QString());
        QVERIFY(camera->state() != QCamera::ActiveState);
        QVERIFY(w.showPage());
        QCOMPARE(w.page()->camera(), camera);
    }

    void noCameraNoticeFollowsThePresence_data()
    {
        QTest::addColumn<bool>("present");
        QTest::newRow("a camera") << true;
        QTest::newRow("no camera") << false;
    }

    // Asked on every visit: a camera plugged in or out between visits counts.
    void noCameraNoticeFollowsThePresence()
    {
        QFETCH(bool, present);
        BarCodePage::setCameraProbe(present ? +[]() { return true; } : +[]() { return false; });
        Window w;
        QVERIFY(w.showPage());
        QCOMPARE(w.page()->noCameraLabel()->isVisible(), !present);

        BarCodePage::setCameraProbe(present ? +[]() { return false; } : +[]() { return true; });
        w.frame.switchToPage(PAGE_HOME, QString());
        QVERIFY(w.showPage());
        QCOMPARE(w.page()->noCameraLabel()->isVisible(), present);
        BarCodePage::setCameraProbe(nullptr);
    }

    // The camera's media element comes with a package the program only recommends;
    // without it the page names that package, even with a camera there.
    void missingCameraPackageIsNamed()
    {
        QTemporaryDir plugins;
        QVERIFY(plugins.isValid());
        qputenv("GST_PLUGIN_SYSTEM_PATH_1_0", plugins.path().toLocal8Bit());
        BarCodePage::setCameraProbe(+[]() { return true; });
        Window w;
        QVERIFY(w.showPage());
        QVERIFY(w.page()->noCameraLabel()->isVisible());
        QCOMPARE(w.page()->noCameraLabel()->text(),
                 QStringLiteral("The camera needs the package gstreamer1.0-plugins-bad, which is not installed."));
        QTRY_VERIFY(protocolLog().contains(QStringLiteral("Kamera: Paket gstreamer1.0-plugins-bad fehlt")));

        // Installed meanwhile: the next visit says nothing of it.
        QFile plugin(plugins.filePath(QStringLiteral("libgstcamerabin.so")));
        QVERIFY(plugin.open(QIODevice::WriteOnly));
        plugin.close();
        w.frame.switchToPage(PAGE_HOME, QString());
        QVERIFY(w.showPage());
        QVERIFY(!w.page()->noCameraLabel()->isVisible());
        BarCodePage::setCameraProbe(nullptr);
        qunsetenv("GST_PLUGIN_SYSTEM_PATH_1_0");
    }

    void escapeStaysCancelGoesHome()
    {
        Window w;
        w.checkEscapeStaysCancelGoesHome(QStringLiteral("barcodeCancelButton"));
        QVERIFY(w.page()->camera()->state() != QCamera::ActiveState);
    }

    void render()
    {
        for (bool dark : {false, true}) {
            QVERIFY(rt750test::applyTheme(dark));
            {
                Window w;
                QVERIFY(w.showPage());
                QVERIFY(rt750test::saveRender(&w.frame,
                                              QStringLiteral("barcodepage-%1.png").arg(rt750test::themeName(dark))));
            }
            rt750test::resetTheme();
        }
    }
};

RT750_TEST_MAIN(TestBarCodePage)
#include "tst_barcodepage.moc"
