/*
 * Checks how the application gets its look: the dark or light choice read from the desktop's
 * settings portal, the palette, the style sheets, the icon sets, and also the parsing of the
 * system version. The portal tests start a private dbus-daemon and talk to it over two
 * connections, one playing the desktop and one the client. The style sheets are checked twice, as
 * text for single rules and as rendered pixels for what Qt makes of them. Theme flag, application
 * style sheet and message handler are shared by the whole process, so tests that change them put
 * them back or set them anew. initTestCase has to run first, because it cuts off the real session
 * bus and starts the log that applyStyleSheet reads.
 */
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "platform/appearance.h"
#include "platform/os/theme.h"
#include "support/contrastcheck.h"
#include "support/render.h"
#include "support/testhome.h"
#include "widgets/ricoloredbutton.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>
#include <QVBoxLayout>

// Lets the palette rows carry a role in a test column. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(QPalette::ColorRole)

namespace {

// An unreadable resource gives an empty text. Callers that expect a sheet check for that or
// compare with what the code under test returns.
QString resourceText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(f.readAll());
}

// Opens the log anew on each call, so it sees what was written up to then; empty if there is no
// file.
QString logText()
{
    QFile f(logFilePath());
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// Global because a Qt message handler is a plain function and cannot carry state of its own.
QStringList g_styleWarnings;

// Only collects: while it is installed, messages are not printed, so the handler before it has to
// be put back.
void collectStyleWarnings(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_styleWarnings.append(text);
}

// Compares channel by channel and ignores alpha. With tolerance 10, (203, 45, 50) is near (212,
// 40, 48), since the differences are 9, 5 and 2; a single channel off by 11 is enough to fail.
bool near(const QColor& a, const QColor& b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

QString colourText(const QColor& c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// The settings portal as a desktop offers it, on a private bus. It lives in its own
// thread so that it can answer while the caller blocks.
class FakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // The answer of the portal: 1 prefers dark, 2 prefers light, 0 has no preference. Unsigned, so
    // that it travels as the D-Bus type the setting has.
    uint scheme = 0;
    // Whether the value comes as a variant inside a variant or as a single one; the client has to
    // unpack both.
    bool wrapTwice = true;
    // The last request as "namespace/key". The test reads it once its blocking call has returned,
    // when the slot is done.
    QString asked;

public slots:
    // The slot's name is the method name on the bus, as the object is registered with all its
    // slots exported, so it must keep its capital letter.
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        asked = nameSpace + QLatin1Char('/') + key;
        const QVariant value = QVariant::fromValue(scheme);
        if (wrapTwice)
            return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
        return QDBusVariant(value);
    }
};

} // namespace

// Slots ending in _data fill the rows for the test of the same name, which Qt Test then runs once
// for each row.
class TestAppearance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // No desktop answers in this process: the session bus points nowhere.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(rt750test::home().path()) + "/no-bus");
        // The bus address is set before anything else because Qt connects to the session bus on
        // first use and then keeps that connection.
        QVERIFY(loadCatalogs());
        startLog();
    }

    // The style sheet belongs to the application and not to one test, so it is cleared before the
    // process ends.
    void cleanupTestCase()
    {
        stopLog();
        qApp->setStyleSheet(QString());
    }

    void themeFallsBackToLightWithoutBus()
    {
        QVERIFY(!osPrefersDarkTheme());
        // Set to dark on purpose: the next call has to turn the flag back itself, which the check
        // of darkTheme() after it proves. Swapping the two checks would break the test.
        setDarkTheme(true);
        QCOMPARE(appearanceIsDarkTheme(), false);
        QCOMPARE(darkTheme(), false);
        QCOMPARE(appearanceIconPath(QStringLiteral("ic_menu")), QStringLiteral(":/etc/ico/material/black/ic_menu.png"));
        QCOMPARE(themeStyleSheetName(darkTheme()), QStringLiteral("default"));
    }

    void themeFromSettingsPortal_data()
    {
        QTest::addColumn<uint>("scheme");
        QTest::addColumn<bool>("wrapTwice");
        QTest::addColumn<bool>("dark");

        // clang-format off
        QTest::newRow("prefer dark")               << 1u << true  << true;
        // Same value without the outer variant; the result must not depend on the wrapping.
        QTest::newRow("prefer dark, single wrap")  << 1u << false << true;
        QTest::newRow("no preference")             << 0u << true  << false;
        QTest::newRow("prefer light")              << 2u << true  << false;
        // clang-format on
    }

    void themeFromSettingsPortal()
    {
        QFETCH(uint, scheme);
        QFETCH(bool, wrapTwice);
        QFETCH(bool, dark);

        // The test needs a real bus. A machine without the daemon skips it and does not fail.
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            QSKIP("dbus-daemon is not installed");
        QProcess bus;
        // The daemon stays in the foreground so that it remains this QProcess's child and can be
        // killed below. It prints its address on standard output, where the test reads it.
        bus.start(daemon,
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY(bus.waitForStarted());
        // Waits for a complete line, so that the address is not read in part.
        QTRY_VERIFY(bus.canReadLine());
        const QString address = QString::fromUtf8(bus.readLine()).trimmed();

        // Declared before the portal, so the portal is destroyed first and the thread object after
        // it.
        QThread portalThread;
        FakePortal portal;
        // The fields are set while the portal still belongs to this thread; afterwards the slot
        // reads them in the other one.
        portal.scheme = scheme;
        portal.wrapTwice = wrapTwice;
        portal.moveToThread(&portalThread);
        portalThread.start();

        {
            // Two connections under different names, so that the request really crosses the bus.
            // On a single connection Qt would deliver it within the process.
            QDBusConnection desktop = QDBusConnection::connectToBus(address, QStringLiteral("desktop"));
            QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("client"));
            QVERIFY(desktop.isConnected());
            QVERIFY(client.isConnected());
            // The object is registered before the service name, so whoever finds the name finds an
            // object that answers.
            QVERIFY(desktop.registerObject(
                QStringLiteral("/org/freedesktop/portal/desktop"), &portal, QDBusConnection::ExportAllSlots));
            QVERIFY(desktop.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

            QCOMPARE(osPrefersDarkTheme(client), dark);
            // Shows that the client asked for this very setting; the fake would have given the
            // same answer for any other key.
            QCOMPARE(portal.asked, QStringLiteral("org.freedesktop.appearance/color-scheme"));

            // Taken off the bus while its thread still runs, so no call can arrive for a thread
            // that has ended.
            desktop.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        }
        // Outside the block, because a connection closes only when its last QDBusConnection copy
        // is gone. The next row uses the same names with a new daemon, and connectToBus would hand
        // it the old connection if the name were still taken.
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        // Ends the thread's event loop; the wait is needed because a QThread must not be destroyed
        // while it runs.
        portalThread.quit();
        QVERIFY(portalThread.wait());
        portal.moveToThread(thread());
        // Waiting after the kill keeps the QProcess from being destroyed with its child still
        // running.
        bus.kill();
        bus.waitForFinished();
    }

    // Uses signals only, so no portal object is registered. The connection names differ from those
    // of the test before.
    void themeChangeSignalIsWatched()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            QSKIP("dbus-daemon is not installed");
        QProcess bus;
        bus.start(daemon,
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY(bus.waitForStarted());
        QTRY_VERIFY(bus.canReadLine());
        const QString address = QString::fromUtf8(bus.readLine()).trimmed();
        {
            QDBusConnection desktop = QDBusConnection::connectToBus(address, QStringLiteral("desktop-signal"));
            QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("client-signal"));
            // The sender owns the portal's service name, so a client that matches signals by that
            // name receives them as well.
            QVERIFY(desktop.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

            QObject context;
            int changes = 0;
            osWatchThemeChanges(client, &context, [&changes]() { ++changes; });
            // Sends SettingChanged as the portal would, from its path and interface. The arguments
            // are namespace, key and value.
            auto emitSetting = [&desktop](const QString& nameSpace, const QString& key) {
                QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                                 QStringLiteral("org.freedesktop.portal.Settings"),
                                                                 QStringLiteral("SettingChanged"));
                // QDBusVariant makes the value a variant on the bus; a bare 1u would change the
                // signature of the signal, and a client connected for the real one would not get
                // it.
                signal << nameSpace << key << QVariant::fromValue(QDBusVariant(1u));
                QVERIFY(desktop.send(signal));
            };
            // Other settings of the portal change nothing; signals arrive in order, so once
            // the second has been seen the first has been handled too.
            emitSetting(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"));
            emitSetting(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"));
            QTRY_VERIFY(changes >= 1);
            QCOMPARE(changes, 1);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop-signal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client-signal"));
        bus.kill();
        bus.waitForFinished();
    }

    void palette_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QPalette::ColorRole>("role");
        QTest::addColumn<QColor>("expected");

        // The starting palette has Dark (100, 100, 100) and Shadow (10, 20, 30);
        // darker() with a factor below 100 lightens: 25 -> 400 %, 50 -> 200 %, 75 -> 133 %.
        // clang-format off
        QTest::newRow("light Base")            << false << QPalette::Base            << QColor(202, 202, 202);
        QTest::newRow("light Window")          << false << QPalette::Window          << QColor(212, 212, 212);
        QTest::newRow("light AlternateBase")   << false << QPalette::AlternateBase   << QColor(212, 212, 212);
        QTest::newRow("light ToolTipText")     << false << QPalette::ToolTipText     << QColor(35, 35, 35);
        QTest::newRow("light Link")            << false << QPalette::Link            << QColor(42, 130, 218);
        QTest::newRow("light HighlightedText") << false << QPalette::HighlightedText << QColor(0, 0, 0);
        // 400 % of 100 would be 400, which is cut off at 255.
        QTest::newRow("light Midlight")        << false << QPalette::Midlight        << QColor(255, 255, 255);
        // 200 % of 100.
        QTest::newRow("light Mid")             << false << QPalette::Mid             << QColor(200, 200, 200);
        // 133 % of 100.
        QTest::newRow("light Dark")            << false << QPalette::Dark            << QColor(133, 133, 133);
        // Passed through from the starting palette, which is why that palette has so unusual a
        // Shadow.
        QTest::newRow("light Shadow")          << false << QPalette::Shadow          << QColor(10, 20, 30);
        QTest::newRow("dark Base")             << true  << QPalette::Base            << QColor(35, 35, 35);
        QTest::newRow("dark Button")           << true  << QPalette::Button          << QColor(53, 53, 53);
        QTest::newRow("dark BrightText")       << true  << QPalette::BrightText      << QColor(202, 202, 202);
        QTest::newRow("dark Highlight")        << true  << QPalette::Highlight       << QColor(42, 130, 218);
        // A fixed grey in the dark palette, not the lightened Dark of the light one.
        QTest::newRow("dark Midlight")         << true  << QPalette::Midlight        << QColor(212, 212, 212);
        QTest::newRow("dark Dark")             << true  << QPalette::Dark            << QColor(133, 133, 133);
        // clang-format on
    }

    void palette()
    {
        QFETCH(bool, dark);
        QFETCH(QPalette::ColorRole, role);
        QFETCH(QColor, expected);

        QPalette start;
        // Only these two roles are given known colours, since the expected values that are not
        // fixed come from them. The other roles must not depend on the desktop's palette.
        start.setColor(QPalette::Dark, QColor(100, 100, 100));
        start.setColor(QPalette::Shadow, QColor(10, 20, 30));
        const QPalette p = appearancePalette(dark, start);
        // All three groups, so that inactive windows and disabled widgets do not keep colours of
        // the starting palette.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            QCOMPARE(p.color(group, role), expected);
            // A brush can report the right colour and still paint nothing if its style is not
            // solid.
            QCOMPARE(p.brush(group, role).style(), Qt::SolidPattern);
        }
    }

    void styleSheetRules_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("rule");
        QTest::addColumn<bool>("present");

        // Template for a gradient rule from top to bottom, including the closing brace. With "219,
        // 219, 85" as first argument it yields "stop: 0 rgb(219, 219, 85)"; the second argument
        // fills the lower stop.
        const QString grad = QStringLiteral(
            "background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 rgb(%1), stop: 1 rgb(%2)); }");
        const QString light = QStringLiteral("default");
        const QString dark = QStringLiteral("default-dark");
        // clang-format off
        QTest::newRow("light card")
            << light << "*[CardView=\"true\"] { border-radius: 1em; background-color: rgb(212, 212, 212); }" << true;
        QTest::newRow("dark card")
            << dark << "*[CardView=\"true\"] { border-radius: 1em; background-color: rgb(35, 35, 35); }" << true;
        QTest::newRow("light status I")
            << light << "*[Status=\"I \"] { " + grad.arg("219, 219, 85", "180, 180, 160") << true;
        QTest::newRow("dark status AN")
            << dark << "*[Status=\"AN\"] { " + grad.arg("42, 130, 38", "41, 99, 38") << true;
        QTest::newRow("dark status AM")
            << dark << "*[Status=\"AM\"] { " + grad.arg("0, 180, 230", "0, 135, 170") << true;
        QTest::newRow("light transparent")
            << light << "*[Transparent=\"true\"] { border: none; background-color: transparent; }" << true;
        QTest::newRow("dark transparent")
            << dark << "*[Transparent=\"true\"] { border: none; background-color: rgba(0, 0, 0, 0); }" << true;
        QTest::newRow("dark dialogs")
            << dark << "QDialog, QMessageBox { background-color: rgb(35, 35, 35); }" << true;
        // Only the selector is given, so the row fails whatever such a rule contains.
        QTest::newRow("no dialog rule in light")
            << light << "QDialog, QMessageBox" << false;
        QTest::newRow("dark push buttons")
            << dark << "QPushButton { height: 2em; border: 1px solid rgb(53, 53, 53); background-color: rgb(35, 35, 35); }" << true;
        QTest::newRow("light button v")
            << light << "QPushButton#tevKnopf_v { " + grad.arg("7, 132, 181", "27, 152, 201") << true;
        QTest::newRow("dark button v")
            << dark << "QPushButton#tevKnopf_v { " + grad.arg("78, 54, 186", "41, 28, 97") << true;
        QTest::newRow("light line edit")
            << light << "QLineEdit, QLineEdit:hover { border: none; border-bottom: 1px solid #000000; color: #000000; background-color: transparent; }" << true;
        QTest::newRow("dark focused line edit, readable")
            << dark << "QLineEdit:focus { border-bottom: 2px solid #00695c; color: #eeeeee; }" << true;
        QTest::newRow("selected tab")
            << dark << "QTabBar::tab:selected { margin-bottom: -1px; }" << true;
        // clang-format on
    }

    // The order of the card and status rules is checked for each row: both selectors are equally
    // specific, so Qt lets the later one win.
    void styleSheetRules()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, rule);
        QFETCH(bool, present);
        // Line breaks and indentation become single blanks, so the rows can write a rule on one
        // line however the sheet is laid out.
        const QString text = resourceText(styleSheetResourcePath(sheet)).simplified();
        QVERIFY2(!text.isEmpty(), qPrintable(sheet));
        // Comparing with the flag covers the rules that must be there and the one that must not.
        QVERIFY2(text.contains(rule) == present, qPrintable(rule));
        // A card that has a status must show the status colour.
        QVERIFY(text.indexOf(QStringLiteral("*[CardView=")) < text.indexOf(QStringLiteral("*[Status=")));
    }

    // The colours are those at the upper and lower edge; for a plain background both are the same.
    // The kind chooses which widget is built.
    void styleSheetsPaint_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QColor>("top");
        QTest::addColumn<QColor>("bottom");

        // clang-format off
        QTest::newRow("light status AN")      << "default"      << "frame"  << "" << "AN" << QColor(219, 252, 217) << QColor(89, 212, 83);
        QTest::newRow("dark status I")        << "default-dark" << "frame"  << "" << "I " << QColor(128, 51, 0)    << QColor(77, 31, 0);
        // Both rules match this card, and the status colour has to win.
        QTest::newRow("light card with AB")   << "default"      << "card"   << "" << "AB" << QColor(212, 40, 48)   << QColor(140, 10, 30);
        QTest::newRow("dark card")            << "default-dark" << "card"   << "" << ""   << QColor(35, 35, 35)    << QColor(35, 35, 35);
        // Differs from the next row only in the case of the last letter: object names in selectors
        // are case-sensitive, so both have colours of their own.
        QTest::newRow("light button V")       << "default"      << "button" << "tevKnopf_V" << "" << QColor(212, 36, 109) << QColor(112, 19, 58);
        QTest::newRow("light button v")       << "default"      << "button" << "tevKnopf_v" << "" << QColor(7, 132, 181)  << QColor(27, 152, 201);
        QTest::newRow("dark button v")        << "default-dark" << "button" << "tevKnopf_v" << "" << QColor(78, 54, 186)  << QColor(41, 28, 97);
        QTest::newRow("dark button g")        << "default-dark" << "button" << "tevKnopf_g" << "" << QColor(112, 112, 112) << QColor(43, 43, 43);
        QTest::newRow("dark plain button")    << "default-dark" << "button" << "" << "" << QColor(35, 35, 35) << QColor(35, 35, 35);
        QTest::newRow("error label")          << "default"      << "label"  << "error" << "" << QColor(255, 0, 0) << QColor(255, 0, 0);
        QTest::newRow("dark message label")   << "default-dark" << "label"  << "message" << "" << QColor(144, 238, 144) << QColor(144, 238, 144);
        // clang-format on
    }

    // Rendered, so that a selector or value Qt cannot read shows up.
    void styleSheetsPaint()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, kind);
        QFETCH(QString, objectName);
        QFETCH(QString, status);
        QFETCH(QColor, top);
        QFETCH(QColor, bottom);

        // The list is global and may still hold the messages of the row before.
        g_styleWarnings.clear();
        // Installed before the sheet is applied, since Qt may complain both when it reads the
        // sheet and when it first styles a widget.
        const QtMessageHandler previous = qInstallMessageHandler(collectStyleWarnings);
        QVERIFY(appearanceApplyStyleSheet(sheet));

        QScopedPointer<QWidget> w;
        if (kind == QLatin1String("button"))
            w.reset(new QPushButton(QStringLiteral(" ")));
        else if (kind == QLatin1String("label"))
            w.reset(new QLabel(QStringLiteral(" ")));
        else
            w.reset(new QFrame);
        // Properties and name are set before the widget is first painted. Qt evaluates the
        // selectors then and would not restyle it for a later property change.
        if (kind == QLatin1String("card"))
            w->setProperty("CardView", true);
        if (!status.isEmpty())
            w->setProperty("Status", status);
        w->setObjectName(objectName);
        w->resize(120, 100);
        // Paints the widget into a picture without showing it.
        const QImage image = w->grab().toImage();
        // Put back before the checks, so that their own messages are printed again.
        qInstallMessageHandler(previous);
        QVERIFY2(g_styleWarnings.isEmpty(), qPrintable(g_styleWarnings.join(QLatin1Char('\n'))));

        // Middle column, a few pixels from the edge, to keep clear of borders and rounded corners.
        // The gradient has moved on a little there: for light AN, red falls from 219 to 89 over
        // 100 rows, so row 3 is about 5 lower, within the tolerance of 10.
        const QColor seenTop = image.pixelColor(image.width() / 2, 3);
        const QColor seenBottom = image.pixelColor(image.width() / 2, image.height() - 4);
        QVERIFY2(near(seenTop, top, 10), qPrintable(colourText(seenTop)));
        QVERIFY2(near(seenBottom, bottom, 10), qPrintable(colourText(seenBottom)));
    }

    void textOnColoursReadable_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("height");

        // Every action letter a server may send, the ones without a colour of their own
        // included; buttons low and tall, since the text then lies on another part of the
        // gradient. Then the presence colours of the status band and the cards.
        const QString letters = QStringLiteral(" abdghklmpruvzVxQ");
        // 17 letters in two heights and 4 states make 38 rows for each theme.
        for (bool dark : {false, true}) {
            const QString theme = rt750test::themeName(dark);
            for (QChar letter : letters) {
                for (int height : {40, 160}) {
                    QTest::newRow(qPrintable(QStringLiteral("%1 button '%2' %3 px").arg(theme).arg(letter).arg(height)))
                        << dark << QStringLiteral("tevKnopf_") + letter << QString() << height;
                }
            }
            for (const char* status : {"AN", "I ", "AB", "AM"}) {
                QTest::newRow(qPrintable(QStringLiteral("%1 status '%2'").arg(theme, QLatin1String(status))))
                    << dark << QString() << QString::fromLatin1(status) << 60;
            }
        }
    }

    // Measured on the picture, as the render test does for the whole window.
    void textOnColoursReadable()
    {
        QFETCH(bool, dark);
        QFETCH(QString, objectName);
        QFETCH(QString, status);
        QFETCH(int, height);

        // The theme is set before any widget exists, so they are all built with its sheet and
        // palette.
        QVERIFY(rt750test::applyTheme(dark));
        QWidget window;
        window.resize(200, height);
        auto* layout = new QVBoxLayout(&window);
        if (status.isEmpty()) {
            auto* button = new QPushButton(QStringLiteral("Kommen"), &window);
            button->setObjectName(objectName);
            button->setProperty("tevKnopf", true);
            keepTextReadable(button);
            layout->addWidget(button);
            // A push button does not grow with its layout, so the height has to be forced: 20 or
            // 140 pixels, with the remaining 20 left for the margins.
            button->setMinimumHeight(height - 20);
        } else {
            // The labels have no status themselves; their text lies on the gradient of the band
            // behind them.
            auto* band = new QFrame(&window);
            band->setProperty("Status", status);
            band->setProperty("StatusBar", true);
            auto* bandLayout = new QHBoxLayout(band);
            bandLayout->addWidget(new QLabel(QStringLiteral("Status:"), band));
            bandLayout->addWidget(new QLabel(QStringLiteral("02:00"), band));
            layout->addWidget(band);
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // One of the two strings is empty in every row, so the sum names the button or the state
        // being checked.
        const QList<rt750test::LayoutFinding> findings = rt750test::checkContrast(&window, objectName + status);
        // Reset before the result is checked, so that a finding does not leave the theme to the
        // following rows.
        rt750test::resetTheme();
        QVERIFY2(findings.isEmpty(), qPrintable(rt750test::joinFindings(findings)));
    }

    void applyStyleSheet()
    {
        // The capital letter is deliberate: the name is put in lower case to find default.qss.
        QVERIFY(appearanceApplyStyleSheet(QStringLiteral("Default")));
        const QString light = resourceText(QStringLiteral(":/qss/default.qss"));
        QCOMPARE(qApp->styleSheet(), light);

        // An unknown name is refused and logged, and the sheet in use stays as it was.
        QVERIFY(!appearanceApplyStyleSheet(QStringLiteral("NoSuchSheet")));
        QCOMPARE(qApp->styleSheet(), light);
        QVERIFY(logText().contains(QStringLiteral("Stylesheet NoSuchSheet ist nicht vorhanden")));

        for (const char* variant : {"android", "android-dark", "ios", "ios-dark"})
            QVERIFY2(QFile::exists(styleSheetResourcePath(QLatin1String(variant))), variant);

        // No name is not an error: it removes the sheet and reports success.
        QVERIFY(appearanceApplyStyleSheet(QString()));
        QVERIFY(qApp->styleSheet().isEmpty());
    }

    void styleSheetTextCache()
    {
        // The cache belongs to the caller and starts empty, so the first request has to read the
        // resource.
        StyleSheetCache cache;
        const QString dark = resourceText(QStringLiteral(":/qss/default-dark.qss"));
        QCOMPARE(appearanceStyleSheetText(QStringLiteral("default-dark"), cache), dark);
        QCOMPARE(cache.name, QStringLiteral("default-dark"));

        // A repeated name is served from the cache, without reading the resource.
        cache.text = QStringLiteral("cached");
        QCOMPARE(appearanceStyleSheetText(QStringLiteral("default-dark"), cache), QStringLiteral("cached"));

        // The name compares as given, the resource is found in lower case.
        QCOMPARE(appearanceStyleSheetText(QStringLiteral("DEFAULT-dark"), cache), dark);
        // The name is kept as it was spelled, so asking again in small letters would read the
        // resource anew.
        QCOMPARE(cache.name, QStringLiteral("DEFAULT-dark"));

        // A missing sheet has no text; it must not hand out the cached sheet's.
        QCOMPARE(appearanceStyleSheetText(QStringLiteral("missing"), cache), QString());
        // The failed request leaves the cache with its former entry.
        QCOMPARE(cache.name, QStringLiteral("DEFAULT-dark"));
    }

    void iconSets_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QColor>("ink");
        QTest::newRow("light theme, black set") << false << ":/etc/ico/material/black/" << QColor(Qt::black);
        QTest::newRow("dark theme, white set") << true << ":/etc/ico/material/white/" << QColor(Qt::white);
    }

    void iconSets()
    {
        QFETCH(bool, dark);
        QFETCH(QString, folder);
        QFETCH(QColor, ink);

        // Sets the flag directly, without asking the desktop; the icon path follows it.
        setDarkTheme(dark);
        // Only the folder depends on the theme, the file name is the same in both sets.
        QCOMPARE(appearanceIconPath(QStringLiteral("ic_menu")), folder + QStringLiteral("ic_menu.png"));

        const QStringList names = {
            "ic_arrow",
            "ic_delete_forever",
            "ic_file_download",
            "ic_file_upload",
            "ic_gps_fixed",
            "ic_gps_not_fixed",
            "ic_gps_off",
            "ic_help_outline",
            "ic_info_outline",
            "ic_looks_1",
            "ic_looks_2",
            "ic_looks_3",
            "ic_looks_4",
            "ic_looks_5",
            "ic_looks_6",
            "ic_menu",
            "ic_message",
            "ic_mode_edit",
            "ic_phonelink_ring",
            "ic_profile",
            "ic_profile_add",
            "ic_qrcode",
            "ic_question_answer",
            "ic_search",
            "ic_settings",
            "ic_settings_ethernet",
            "ic_share",
            "ic_signal_cellular_off",
            "ic_sort",
            "ic_stars",
            "ic_system_update",
            "ic_today",
            "ic_view_agenda",
            "ic_view_column",
        };
        for (const QString& name : names) {
            // A missing or unreadable file gives a null image, so each name listed must exist in
            // both sets.
            const QImage image(appearanceIconPath(name));
            QVERIFY2(!image.isNull(), qPrintable(name));
            // Every drawn pixel is of the set's colour.
            bool inked = false;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Faint pixels at the smoothed edges are left out, as their colour is less
                    // exact.
                    if (c.alpha() > 128) {
                        inked = true;
                        QVERIFY2(near(c, ink, 8), qPrintable(name + QLatin1Char(' ') + colourText(c)));
                    }
                }
            }
            // Without this an entirely transparent icon would pass, as no pixel of it would have
            // been compared.
            QVERIFY2(inked, qPrintable(name));
        }
        // A path is built for an unknown name too; it just leads to no image.
        QVERIFY(QImage(appearanceIconPath(QStringLiteral("ic_nothing"))).isNull());
        // Back to light for the tests that follow.
        setDarkTheme(false);
    }

    void pageImages()
    {
        // A picture that is not built into the resources or cannot be decoded loads as a null
        // image.
        for (const char* path : {":tev.png", ":profileFree.png", ":profileBusiness.png", ":profileEnterprise.png"})
            QVERIFY2(!QImage(QLatin1String(path)).isNull(), path);
    }

    void osVersion_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("minor");

        // The version before each row is 7.1.2.
        // clang-format off
        QTest::newRow("major only")          << "12"          << "12.0.0"      << "0";
        // The parts stay text: as a number, "04" would lose its zero.
        QTest::newRow("major and minor")     << "22.04"       << "22.04.0"     << "04";
        QTest::newRow("three parts")         << "10.0.19045"  << "10.0.19045"  << "0";
        // The gap between the two dots is dropped, so the 1 moves up to second place and a 0 fills
        // the third.
        QTest::newRow("empty parts skipped") << "6..1"        << "6.1.0"       << "1";
        // 5.15 is refused and the former version stays, while the 6 of the row above is still
        // accepted.
        QTest::newRow("below minimum")       << "5.15"        << "7.1.2"       << "1";
        QTest::newRow("not a number")        << "unknown"     << "7.1.2"       << "1";
        QTest::newRow("empty")               << ""            << "7.1.2"       << "1";
        // clang-format on
    }

    void osVersion()
    {
        QFETCH(QString, product);
        QFETCH(QString, text);
        QFETCH(QString, minor);
        // Sets a known version first, so that a refused text can be told from an accepted one: it
        // leaves 7.1.2 in place.
        applyOsVersionText(QStringLiteral("7.1.2"));
        applyOsVersionText(product);
        // The leading colons are needed because this slot has the same name and would hide the
        // function.
        QCOMPARE(::osVersion().text, text);
        QCOMPARE(::osVersion().minor, minor);
        // The major part is what stands before the first dot of the expected text, such as 22 for
        // 22.04.0.
        QCOMPARE(::osVersion().major, text.section(QLatin1Char('.'), 0, 0));
    }
};

// The include below adds the generated meta-object code. It has to come after the classes because
// they are defined in this source file and not in a header.
RT750_TEST_MAIN(TestAppearance)
#include "tst_appearance.moc"
