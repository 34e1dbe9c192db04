// The real program as a user meets it: the built rt750 on an X server of its own with a
// window manager, against the built reference server, driven with xdotool. Where a
// widget has to be found, the window's picture is read (the band is the first strip
// below the top bar that stands out from the background, the buttons the boxes below
// it), so nothing depends on the focus chain, which changes with every widget the
// window gains.
#include "support/refserverfixture.h"
#include "support/testhome.h"
#include "support/xvfbdisplay.h"

#include "data/queuejournal.h"
#include "refstore.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>

#include <functional>
#include <memory>

#include <csignal>
#include <unistd.h>

using namespace rt750test;

namespace {

// Why the test cannot run here; empty when its X server and window manager are up.
QString g_skipReason;

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50); // each round grabs the X screen or asks another program: not too often
    }
    return true;
}

// Presence as the band's colour shows it (the style sheets colour the band by the code).
enum class BandColour
{
    None,
    Green, // "AN": present
    Red, // "AB" and offline
    Other
};

bool coloured(QRgb pixel)
{
    const QColor colour(pixel);
    return colour.hsvSaturationF() > 0.35 && colour.valueF() > 0.2;
}

// Rows [top, bottom) in which most pixels between x0 and x1 stand out from the window's
// background, taken at the row's left edge (the home page's margin).
struct Strip
{
    int top = 0;
    int bottom = 0;
    int height() const { return bottom - top; }
};

bool standsOut(QRgb pixel, QRgb background)
{
    return qAbs(qRed(pixel) - qRed(background)) + qAbs(qGreen(pixel) - qGreen(background))
        + qAbs(qBlue(pixel) - qBlue(background))
        > 60;
}

QList<Strip> strips(const QImage& image, int x0, int x1)
{
    QList<Strip> found;
    int start = -1;
    for (int y = 0; y <= image.height(); ++y) {
        int count = 0;
        if (y < image.height()) {
            const QRgb background = image.pixel(2, y);
            for (int x = x0; x < x1; ++x)
                count += standsOut(image.pixel(x, y), background) ? 1 : 0;
        }
        const bool inside = count * 2 > x1 - x0;
        if (inside && start < 0)
            start = y;
        if (!inside && start >= 0) {
            found.append({start, y});
            start = -1;
        }
    }
    return found;
}

BandColour bandColour(const QImage& image)
{
    const QList<Strip> band = strips(image, image.width() / 10, image.width() * 9 / 10);
    if (band.isEmpty())
        return BandColour::None;
    int green = 0;
    int red = 0;
    int other = 0;
    for (int y = band.first().top; y < band.first().bottom; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!coloured(image.pixel(x, y)))
                continue;
            const int hue = QColor(image.pixel(x, y)).hsvHue();
            if (hue >= 70 && hue <= 170)
                ++green;
            else if (hue <= 20 || hue >= 340)
                ++red;
            else
                ++other;
        }
    }
    if (green > red + other)
        return BandColour::Green;
    if (red > green + other)
        return BandColour::Red;
    return BandColour::Other;
}

// The home screen's button boxes in the left or right column, below the band; a button
// is at least 32 pixels high, which tells it from the band's message line.
QList<Strip> buttonBoxes(const QImage& image, bool rightColumn)
{
    const int half = image.width() / 2;
    const int x0 = rightColumn ? half + image.width() / 20 : image.width() / 10;
    const int x1 = rightColumn ? image.width() * 9 / 10 : half - image.width() / 20;
    const QList<Strip> found = strips(image, x0, x1);
    QList<Strip> boxes;
    for (int i = 1; i < found.size(); ++i) {
        if (found.at(i).height() >= 32)
            boxes.append(found.at(i));
    }
    return boxes;
}

// Rows of x0..x1 that hold anything standing out, joined across gaps of a few pixels:
// the drawer's entry icons, one run per entry.
QList<Strip> inkRuns(const QImage& image, int x0, int x1)
{
    QList<Strip> runs;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        const QRgb background = image.pixel(1, y);
        for (int x = x0; x < x1 && !ink; ++x)
            ink = standsOut(image.pixel(x, y), background);
        if (!ink)
            continue;
        if (!runs.isEmpty() && y - runs.last().bottom <= 4)
            runs.last().bottom = y + 1;
        else
            runs.append({y, y + 1});
    }
    QList<Strip> entries;
    for (const Strip& run : runs) {
        if (run.height() >= 8)
            entries.append(run);
    }
    return entries;
}

// The middle between the first and the last pixel of row y, x0..x1, that stand out.
int inkCentre(const QImage& image, int y, int x0, int x1)
{
    int left = -1;
    int right = -1;
    for (int x = x0; x < x1; ++x) {
        if (standsOut(image.pixel(x, y), image.pixel(1, y))) {
            right = x;
            if (left < 0)
                left = x;
        }
    }
    return (left + right) / 2;
}

// Rows of the offline bookings list: runs in the window's right part that hold three
// separate blobs side by side (a row's three icon buttons).
QList<Strip> iconRows(const QImage& image)
{
    const int x0 = image.width() / 2;
    const int x1 = image.width() - 4;
    QList<Strip> rows;
    for (const Strip& run : inkRuns(image, x0, x1)) {
        if (run.height() < 12 || run.height() > 80)
            continue;
        const int y = (run.top + run.bottom) / 2;
        int blobs = 0;
        bool inBlob = false;
        int gap = 0;
        for (int x = x0; x < x1; ++x) {
            bool ink = false;
            for (int dy = -5; dy <= 5 && !ink; ++dy)
                ink = standsOut(image.pixel(x, y + dy), image.pixel(1, y + dy));
            if (ink) {
                if (!inBlob)
                    ++blobs;
                inBlob = true;
                gap = 0;
            } else if (++gap > 4) {
                inBlob = false;
            }
        }
        if (blobs == 3)
            rows.append(run);
    }
    return rows;
}

// A point in the top bar's title, where the mouse rests between clicks.
constexpr int kTitleX = 240;
constexpr int kTitleY = 10;

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private:
    QString buildDir() const { return qEnvironmentVariable("RT750_BUILD_DIR"); }
    QString userHome() const { return home().path() + QStringLiteral("/user"); }

    QProcessEnvironment programEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), userHome());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), userHome() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (!m_leakSuppressions.isEmpty())
            env.insert(QStringLiteral("LSAN_OPTIONS"), m_leakSuppressions);
        return env;
    }

    // Output of a helper program (xdotool, xprop); empty when it failed.
    QString tool(const QString& program, const QStringList& arguments) const
    {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(5000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return QString();
        return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    }

    QList<WId> visibleWindows() const
    {
        QList<WId> windows;
        const QString ids = tool(QStringLiteral("xdotool"),
                                 {QStringLiteral("search"),
                                  QStringLiteral("--onlyvisible"),
                                  QStringLiteral("--pid"),
                                  QString::number(m_program.processId())});
        for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            windows.append(WId(id.toULongLong()));
        return windows;
    }

    // A window of the program that asks something: a framed dialog that takes the
    // keyboard. The busy indicator and the drawer are frameless dialogs.
    WId openQuestion() const
    {
        for (WId window : visibleWindows()) {
            const QString props = tool(QStringLiteral("xprop"),
                                       {QStringLiteral("-id"),
                                        QString::number(window),
                                        QStringLiteral("_NET_WM_WINDOW_TYPE"),
                                        QStringLiteral("WM_HINTS")});
            if (props.contains(QLatin1String("_NET_WM_WINDOW_TYPE_DIALOG"))
                && !props.contains(QLatin1String("_KDE_NET_WM_WINDOW_TYPE_OVERRIDE"))
                && !props.contains(QLatin1String("input or input focus: False")))
                return window;
        }
        return 0;
    }

    // The drawer lies over the main window's left part, its header band (a twentieth of the
    // height, 32 px at least) over the top bar's menu button: open while the button is hidden.
    WId openDrawer() const
    {
        const QImage image = grab(m_window);
        if (image.isNull())
            return 0;
        const int header = qMax(image.height() * 5 / 100, 32) - 4;
        const QImage corner = image.copy(0, 0, image.width() / 6, header);
        return inkRuns(corner, 0, corner.width()).isEmpty() ? m_window : 0;
    }

    WId findMainWindow() const
    {
        for (WId window : visibleWindows()) {
            const QString props
                = tool(QStringLiteral("xprop"),
                       {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_WM_WINDOW_TYPE")});
            if (props.contains(QLatin1String("_NET_WM_WINDOW_TYPE_NORMAL"))
                && !props.contains(QLatin1String("_NET_WM_WINDOW_TYPE_DIALOG")))
                return window;
        }
        return 0;
    }

    void xdotool(const QStringList& arguments) const { tool(QStringLiteral("xdotool"), arguments); }

    void activate(WId window) const
    {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});
    }

    void clickAt(WId window, int x, int y) const
    {
        xdotool({QStringLiteral("mousemove"),
                 QStringLiteral("--window"),
                 QString::number(window),
                 QString::number(x),
                 QString::number(y),
                 QStringLiteral("click"),
                 QStringLiteral("1")});
        // Away from what was clicked, into the top bar's title, so that no hover
        // highlight remains in the picture.
        xdotool({QStringLiteral("mousemove"),
                 QStringLiteral("--window"),
                 QString::number(window),
                 QString::number(kTitleX),
                 QString::number(kTitleY)});
    }

    void answer(WId question, const QStringList& keys) const
    {
        activate(question);
        for (const QString& key : keys)
            xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key});
    }

    QImage grab(WId window) const { return QGuiApplication::primaryScreen()->grabWindow(window).toImage(); }

    // A picture of the whole screen at a main step, beside the test executable.
    void screenshot(const QString& name) const
    {
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/endtoend");
        if (QDir().mkpath(folder))
            QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QLatin1Char('/') + name
                                                                 + QStringLiteral(".png"));
    }

    // The home screen's picture once no question and no busy indicator covers it and its
    // buttons stand still (a rebuild or a page switch is not in the middle of its way).
    QImage homeScreen() const
    {
        QImage image;
        QList<int> before;
        waitUntil(
            [&] {
                if (visibleWindows().size() != 1)
                    return false;
                image = grab(m_window);
                QList<int> edges;
                for (bool right : {false, true}) {
                    for (const Strip& box : buttonBoxes(image, right))
                        edges << box.top << box.bottom;
                }
                const bool still = !edges.isEmpty() && edges == before;
                before = edges;
                return still;
            },
            10000);
        return image;
    }

    // Presses the first button of the left or right column (the first page's first two
    // buttons: "Kommen" and "Gehen" in the demo).
    bool pressFirstButton(bool rightColumn)
    {
        const QImage image = homeScreen();
        const QList<Strip> boxes = buttonBoxes(image, rightColumn);
        if (boxes.isEmpty())
            return false;
        const int x = rightColumn ? image.width() * 3 / 4 : image.width() / 4;
        clickAt(m_window, x, (boxes.first().top + boxes.first().bottom) / 2);
        return true;
    }

    void clickBand() const
    {
        const QImage image = grab(m_window);
        const QList<Strip> band = strips(image, image.width() / 10, image.width() * 9 / 10);
        if (!band.isEmpty())
            clickAt(m_window, image.width() / 2, (band.first().top + band.first().bottom) / 2);
    }

    QString serverLog()
    {
        if (m_server)
            m_serverLog += QString::fromLocal8Bit(m_server->process().readAllStandardError());
        return m_serverLog;
    }

    int bookingLines() { return serverLog().count(QStringLiteral(" booking ")); }

    QList<refserver::StoredBooking> storedBookings() const
    {
        refserver::RefStore store;
        QString error;
        if (!store.open(m_database, &error))
            return {};
        return store.bookings();
    }

    QList<BuchungEntry> queuedBookings() const
    {
        QList<BuchungEntry> queue;
        qint64 serial = 0;
        QString error;
        QueueJournal(userHome() + QStringLiteral("/RT750/queue.dat")).read(&queue, &serial, &error);
        return queue;
    }

    QString protocolLog() const
    {
        const QString folder = userHome() + QStringLiteral("/RT750/prt");
        const QStringList logs = QDir(folder).entryList(QDir::Files);
        if (logs.size() != 1)
            return QString();
        QFile file(folder + QLatin1Char('/') + logs.first());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool startServer(quint16 port)
    {
        m_server = std::make_unique<RefServerProcess>();
        QStringList arguments{QStringLiteral("--db"), m_database};
        if (port != 0)
            arguments << QStringLiteral("--port") << QString::number(port);
        return m_server->start(arguments);
    }

    void stopServer()
    {
        serverLog();
        if (m_server)
            m_server->terminate();
    }

    // The home screen again: its first page's left column and the band's presence.
    bool homeShown(BandColour band) const
    {
        return waitUntil(
            [&] {
                const QImage image = homeScreen();
                return buttonBoxes(image, false).size() == 4 && bandColour(image) == band;
            },
            5000);
    }

    // Clicks the menu button (what stands out in the top bar's left corner, above the
    // band) and waits for the drawer's nine entries, one icon each.
    bool openDrawerEntries(WId* drawer, QImage* picture, QList<Strip>* entries)
    {
        const QImage home = homeScreen();
        const int bandTop = strips(home, home.width() / 10, home.width() * 9 / 10).value(0).top;
        const QList<Strip> menuRows = inkRuns(home.copy(0, 0, home.width() / 6, bandTop), 0, home.width() / 6);
        if (menuRows.isEmpty()) {
            qWarning("no menu button in the top bar");
            return false;
        }
        const int menuY = (menuRows.first().top + menuRows.first().bottom) / 2;
        clickAt(m_window, inkCentre(home, menuY, 0, home.width() / 6), menuY);
        if (!waitUntil([&] { return (*drawer = openDrawer()) != 0; }, 5000)) {
            qWarning("the drawer did not open");
            return false;
        }
        const bool complete = waitUntil(
            [&] {
                *picture = grab(*drawer);
                *entries = inkRuns(*picture, picture->width() * 3 / 100, picture->width() * 15 / 100);
                return entries->size() == 10;
            },
            5000);
        if (!complete)
            qWarning("%d drawer entries", int(entries->size()));
        return complete;
    }

    // Each step builds on the one before; after a failure the later ones say so instead
    // of failing in confusing ways.
    bool stepReached(int step) const { return m_step == step; }

    // Under the leak checker: the program on a real X server also loads libraries whose
    // leaks are not ours (D-Bus, the flick gesture recogniser Qt keeps after an ungrab).
    void suppressForeignLeaks()
    {
        const QString options = qEnvironmentVariable("LSAN_OPTIONS");
        const QRegularExpressionMatch given
            = QRegularExpression(QStringLiteral("(?:^|:)suppressions=([^:]*)")).match(options);
        if (!given.hasMatch())
            return;
        QFile inherited(given.captured(1));
        QByteArray rules = inherited.open(QIODevice::ReadOnly) ? inherited.readAll() : QByteArray();
        rules += "\nleak:libdbus-1.so\nleak:QScroller::grabGesture\n";
        const QString path = home().path() + QStringLiteral("/lsan.supp");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(rules) != rules.size())
            return;
        m_leakSuppressions = QString(options).replace(given.capturedStart(1), given.capturedLength(1), path);
    }

    QString m_leakSuppressions;
    QProcess m_program;
    std::unique_ptr<RefServerProcess> m_server;
    QString m_database;
    QString m_serverLog;
    QString m_card;
    quint16 m_port = 0;
    WId m_window = 0;
    int m_step = 0;
    QDateTime m_offlinePress;
    QDateTime m_serverBack;
    QByteArray m_queuedTime;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void firstStartAsksForPersonnelNumberAndPin();
    void homeScreenShowsTheServersButtonsAndPresence();
    void bookingWithoutServerGoesToTheQueue();
    void drawerShowsTheQueuedBookingAsOneRow();
    void queueIsOfferedAfterTheNextLoginAndDeliveredWithItsTime();
    void kommenBooksAndTheBandTurnsPresent();
    void attendeesButtonShowsTheServersListAndGoesHome();
    void drawerLeadsToTheInfoPageAndItsButtonBackHome();
    void escapeAsksAndYesEndsTheProgram();
};

void TestEndToEnd::initTestCase()
{
    if (!g_skipReason.isEmpty())
        QSKIP(qPrintable(g_skipReason));
    for (const char* program : {"openbox", "xdotool", "xprop"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(program))));
    }
    for (const char* built : {"/src/rt750", "/tools/rt750-seed-demo", "/refserver/rt750-refserver"}) {
        if (!QFile::exists(buildDir() + QString::fromLatin1(built)))
            QSKIP(qPrintable(QStringLiteral("%1 is not built").arg(QString::fromLatin1(built))));
    }

    suppressForeignLeaks();

    m_database = home().path() + QStringLiteral("/server.sqlite");
    QVERIFY2(startServer(0), qPrintable(m_server->listeningLine()));
    m_port = m_server->port();

    QVERIFY(QDir().mkpath(userHome() + QStringLiteral("/.config")));
    QProcess seed;
    seed.setProcessEnvironment(programEnvironment());
    seed.start(
        buildDir() + QStringLiteral("/tools/rt750-seed-demo"),
        {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(m_port)});
    QVERIFY(seed.waitForFinished(20000));
    QCOMPARE(seed.exitCode(), 0);
}

void TestEndToEnd::cleanupTestCase()
{
    if (m_program.state() != QProcess::NotRunning) {
        m_program.kill();
        m_program.waitForFinished(5000);
    }
    if (m_server)
        m_server->terminate();
}

void TestEndToEnd::firstStartAsksForPersonnelNumberAndPin()
{
    m_program.setProcessEnvironment(programEnvironment());
    m_program.setProcessChannelMode(QProcess::ForwardedChannels);
    m_program.start(buildDir() + QStringLiteral("/src/rt750"), QStringList());
    QVERIFY(m_program.waitForStarted(10000));

    WId question = 0;
    QVERIFY2(waitUntil([&] { return (question = openQuestion()) != 0; }, 30000), "no identity dialog appeared");
    screenshot(QStringLiteral("1-identity"));
    activate(question);
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("1002")});
    xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("1234")});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});

    // The demo employee's card logs in; the all-zero card never does.
    QVERIFY2(waitUntil([&] { return serverLog().contains(QStringLiteral(": Jonas Keller")); }, 30000),
             qPrintable(serverLog()));
    QVERIFY2(!serverLog().contains(QStringLiteral("login card 0000000000000000")), qPrintable(serverLog()));
    const QRegularExpressionMatch login
        = QRegularExpression(QStringLiteral("login card ([0-9a-f]{16}): Jonas Keller")).match(serverLog());
    QVERIFY(login.hasMatch());
    m_card = login.captured(1);
    m_step = 1;
}

void TestEndToEnd::homeScreenShowsTheServersButtonsAndPresence()
{
    QVERIFY2(stepReached(1), "an earlier step failed");
    QVERIFY2(waitUntil([&] { return (m_window = findMainWindow()) != 0; }, 10000), "no main window");

    // A fresh home has no stored lists: the buttons came from the server, eight on the
    // first page in two columns, and the demo employee is present since the morning.
    QImage image;
    const bool shown = waitUntil(
        [&] {
            image = homeScreen();
            return buttonBoxes(image, false).size() == 4 && buttonBoxes(image, true).size() == 4
                && bandColour(image) == BandColour::Green;
        },
        15000);
    screenshot(QStringLiteral("2-home"));
    QVERIFY2(shown,
             qPrintable(QStringLiteral("left %1, right %2 buttons, band %3")
                            .arg(buttonBoxes(image, false).size())
                            .arg(buttonBoxes(image, true).size())
                            .arg(int(bandColour(image)))));

    // The navigation bar below the buttons leads to the second page ("Info": eleven
    // buttons, the last one across both columns) and back.
    const auto pageShown = [&](int left, int right) {
        return waitUntil(
            [&] {
                image = homeScreen();
                return buttonBoxes(image, false).size() == left && buttonBoxes(image, true).size() == right;
            },
            5000);
    };
    const int navigationBar = (buttonBoxes(image, false).last().bottom + image.height()) / 2;
    clickAt(m_window, image.width() * 3 / 4, navigationBar);
    QVERIFY2(pageShown(6, 6), "the navigation bar did not show the second page");
    screenshot(QStringLiteral("2-second-page"));
    clickAt(m_window, image.width() / 4, navigationBar);
    QVERIFY2(pageShown(4, 4), "the navigation bar did not lead back to the first page");
    m_step = 2;
}

void TestEndToEnd::bookingWithoutServerGoesToTheQueue()
{
    QVERIFY2(stepReached(2), "an earlier step failed");
    stopServer();

    // "Gehen" while the server is away: the program says the booking was kept offline.
    m_offlinePress = QDateTime::currentDateTime();
    QVERIFY(pressFirstButton(true));
    WId message = 0;
    QVERIFY2(waitUntil([&] { return (message = openQuestion()) != 0; }, 15000), "no offline message");
    screenshot(QStringLiteral("3-offline"));
    answer(message, {QStringLiteral("Return")});
    QVERIFY(waitUntil([&] { return openQuestion() == 0; }, 5000));

    QList<BuchungEntry> queue;
    QVERIFY2(waitUntil(
                 [&] {
                     queue = queuedBookings();
                     return queue.size() == 1;
                 },
                 5000),
             "the booking is not in the queue file");
    const QByteArray request = queue.first().request;
    QVERIFY(request.size() >= 25);
    QCOMPARE(request.at(10), 'E');
    QCOMPARE(request.at(8), '1');
    m_queuedTime = request.mid(11, 14);
    const QDateTime booked = QDateTime::fromString(QString::fromLatin1(m_queuedTime), QStringLiteral("yyyyMMddHHmmss"));
    QVERIFY2(qAbs(booked.secsTo(m_offlinePress)) <= 60, m_queuedTime.constData());
    m_step = 3;
}

void TestEndToEnd::drawerShowsTheQueuedBookingAsOneRow()
{
    QVERIFY2(stepReached(3), "an earlier step failed");
    WId drawer = 0;
    QImage picture;
    QList<Strip> entries;
    // The eighth entry leads to the offline bookings, the first one home.
    QVERIFY(openDrawerEntries(&drawer, &picture, &entries));
    clickAt(drawer, picture.width() / 2, (entries.at(7).top + entries.at(7).bottom) / 2);
    QImage page;
    QList<Strip> rows;
    const bool shown = waitUntil(
        [&] {
            if (openDrawer() != 0)
                return false;
            page = grab(m_window);
            rows = iconRows(page);
            return buttonBoxes(page, false).size() != 4 && rows.size() == 1;
        },
        5000);
    screenshot(QStringLiteral("3-offline-bookings"));
    QVERIFY2(shown, qPrintable(QStringLiteral("%1 rows of three icons").arg(rows.size())));
    QCOMPARE(queuedBookings().size(), 1);

    QVERIFY(openDrawerEntries(&drawer, &picture, &entries));
    clickAt(drawer, picture.width() / 2, (entries.at(0).top + entries.at(0).bottom) / 2);
    QVERIFY2(homeShown(BandColour::Red), "the drawer's first entry did not lead home");
    QCOMPARE(queuedBookings().size(), 1);
    m_step = 4;
}

void TestEndToEnd::queueIsOfferedAfterTheNextLoginAndDeliveredWithItsTime()
{
    QVERIFY2(stepReached(4), "an earlier step failed");
    QVERIFY2(startServer(m_port), qPrintable(m_server->listeningLine()));
    QCOMPARE(m_server->port(), m_port);
    m_serverBack = QDateTime::currentDateTime();

    // A click on the band asks for the status, which connects again.
    const int logins = serverLog().count(QStringLiteral(": Jonas Keller"));
    QElapsedTimer sinceClick;
    WId question = 0;
    QVERIFY2(waitUntil(
                 [&] {
                     if ((question = openQuestion()) != 0)
                         return true;
                     if (serverLog().count(QStringLiteral(": Jonas Keller")) == logins
                         && (!sinceClick.isValid() || sinceClick.elapsed() > 1000)) {
                         clickBand();
                         sinceClick.start();
                     }
                     return false;
                 },
                 20000),
             "the program did not offer to send the queue");
    screenshot(QStringLiteral("4-send-queue"));
    answer(question, {QStringLiteral("Return")});

    QVERIFY2(waitUntil([&] { return bookingLines() == 1; }, 10000), qPrintable(serverLog()));
    QVERIFY2(serverLog().contains(QStringLiteral("Gehen am ")) && serverLog().contains(QStringLiteral("(offline)")),
             qPrintable(serverLog()));
    const QList<refserver::StoredBooking> stored = storedBookings();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().card, m_card);
    QCOMPARE(stored.first().code, 'E');
    QCOMPARE(stored.first().offlineMark, '1');
    // The time of the press, not of the delivery.
    QCOMPARE(stored.first().bookingTime, QString::fromLatin1(m_queuedTime));
    const QDateTime booked = QDateTime::fromString(stored.first().bookingTime, QStringLiteral("yyyyMMddHHmmss"));
    QVERIFY(qAbs(booked.secsTo(m_offlinePress)) <= 60);
    QVERIFY(booked <= m_serverBack);

    QVERIFY2(waitUntil([&] { return queuedBookings().isEmpty(); }, 5000), "the delivered booking stayed queued");
    // The newest booking is "Gehen": the band shows the employee absent.
    QVERIFY2(waitUntil([&] { return bandColour(homeScreen()) == BandColour::Red; }, 10000),
             "the band does not show the delivered booking");
    m_step = 5;
}

void TestEndToEnd::kommenBooksAndTheBandTurnsPresent()
{
    QVERIFY2(stepReached(5), "an earlier step failed");
    const QDateTime pressed = QDateTime::currentDateTime();
    QVERIFY(pressFirstButton(false));
    QVERIFY2(waitUntil([&] { return bookingLines() == 2; }, 10000), qPrintable(serverLog()));
    const QList<refserver::StoredBooking> stored = storedBookings();
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored.last().card, m_card);
    QCOMPARE(stored.last().code, 'B');
    QCOMPARE(stored.last().offlineMark, '0');
    const QDateTime booked = QDateTime::fromString(stored.last().bookingTime, QStringLiteral("yyyyMMddHHmmss"));
    QVERIFY(qAbs(booked.secsTo(pressed)) <= 60);

    QVERIFY2(waitUntil([&] { return bandColour(homeScreen()) == BandColour::Green; }, 10000),
             "the band did not turn present");
    screenshot(QStringLiteral("5-present"));
    QVERIFY(queuedBookings().isEmpty());
    m_step = 6;
}

void TestEndToEnd::attendeesButtonShowsTheServersListAndGoesHome()
{
    QVERIFY2(stepReached(6), "an earlier step failed");
    // "Anwesende": the first page's third button on the left.
    QImage image = homeScreen();
    QList<Strip> boxes = buttonBoxes(image, false);
    QCOMPARE(boxes.size(), 4);
    clickAt(m_window, image.width() / 4, (boxes.at(2).top + boxes.at(2).bottom) / 2);
    // The list comes only from the server's reply: the page opens once the exchange
    // succeeded. Its table: a header line and the demo's six attendees, one text line
    // each in the name column, above the navigation bar (the tallest run, its icons).
    QImage page;
    QList<Strip> lines;
    const bool shown = waitUntil(
        [&] {
            if (visibleWindows().size() != 1)
                return false;
            page = grab(m_window);
            if (buttonBoxes(page, false).size() == 4)
                return false;
            lines = inkRuns(page, page.width() * 7 / 100, page.width() * 22 / 100);
            while (!lines.isEmpty() && lines.last().height() < 20)
                lines.removeLast();
            if (lines.isEmpty())
                return false;
            lines.removeLast();
            return lines.size() == 7;
        },
        10000);
    screenshot(QStringLiteral("5-attendees"));
    QVERIFY2(shown, qPrintable(QStringLiteral("%1 text lines in the attendees table").arg(lines.size())));
    QVERIFY2(waitUntil([&] { return serverLog().contains(QStringLiteral("list ANWESEND card ") + m_card); }, 5000),
             qPrintable(serverLog()));

    // "TEV Online", the navigation bar's first button, leads home.
    const QList<Strip> navigation = inkRuns(page, page.width() * 5 / 100, page.width() * 35 / 100);
    QVERIFY(!navigation.isEmpty());
    Strip icon;
    for (const Strip& run : navigation) {
        if (run.height() >= 20)
            icon = run;
    }
    QVERIFY(icon.height() >= 20);
    const int iconY = (icon.top + icon.bottom) / 2;
    clickAt(m_window, inkCentre(page, iconY, page.width() * 5 / 100, page.width() * 35 / 100), iconY);
    QVERIFY2(homeShown(BandColour::Green), "the attendees page's first navigation button did not lead home");
    m_step = 7;
}

void TestEndToEnd::drawerLeadsToTheInfoPageAndItsButtonBackHome()
{
    QVERIFY2(stepReached(7), "an earlier step failed");
    WId drawer = 0;
    QImage picture;
    QList<Strip> entries;
    // The fifth entry leads to the information page.
    QVERIFY(openDrawerEntries(&drawer, &picture, &entries));
    screenshot(QStringLiteral("6-drawer"));
    clickAt(drawer, picture.width() / 2, (entries.at(4).top + entries.at(4).bottom) / 2);
    QVERIFY2(waitUntil([&] { return openDrawer() == 0 && buttonBoxes(grab(m_window), false).size() != 4; }, 5000),
             "the information page did not replace the home screen");
    screenshot(QStringLiteral("7-info"));

    // Escape leaves this page alone; its back button, the last thing on it, leads home.
    const QImage info = grab(m_window);
    const QList<Strip> infoStrips = strips(info, info.width() / 10, info.width() * 9 / 10);
    QVERIFY(!infoStrips.isEmpty());
    clickAt(m_window, info.width() / 2, (infoStrips.last().top + infoStrips.last().bottom) / 2);
    QVERIFY2(homeShown(BandColour::Green), "the information page's back button did not lead home");
    QVERIFY(openQuestion() == 0);
    m_step = 8;
}

void TestEndToEnd::escapeAsksAndYesEndsTheProgram()
{
    QVERIFY2(stepReached(8), "an earlier step failed");
    activate(m_window);
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    WId question = 0;
    QVERIFY2(waitUntil([&] { return (question = openQuestion()) != 0; }, 10000), "Escape asked nothing");
    screenshot(QStringLiteral("8-quit"));
    // "No" is the question's default button; Tab moves to "Yes".
    answer(question, {QStringLiteral("Tab"), QStringLiteral("space")});
    QVERIFY2(m_program.waitForFinished(15000), "the program did not end");
    QCOMPARE(m_program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program.exitCode(), 0);
    const QStringList lines = protocolLog().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    QVERIFY2(lines.last().startsWith(QStringLiteral("I ")) && lines.last().endsWith(QStringLiteral(" Stop RT750")),
             qPrintable(lines.last()));
}

int main(int argc, char** argv)
{
    // Up before the application object connects, and gone after it.
    XvfbDisplay x;
    XvfbDisplay::Options options;
    options.windowManager = true;
    if (x.start(options))
        x.useInThisProcess();
    else if (!x.missing().isEmpty())
        g_skipReason = QStringLiteral("%1 is not installed").arg(x.missing());
    else
        g_skipReason = x.error();
    home();
    int result = 0;
    {
        // Gone before its X server is.
        QApplication app(argc, argv);
        setApplicationIdentity();
        TestEndToEnd tc;
        QTEST_SET_MAIN_SOURCE_PATH
        result = QTest::qExec(&tc, argc, argv);
    }
    x.stop();
    return result;
}

#include "tst_endtoend.moc"
