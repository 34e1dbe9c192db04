// The real program as a screen reader meets it: the built rt750 on an X server of its own
// with the accessibility bus, against the built reference server, read and driven only
// through the accessibility tree (tests/support/atspi_tree.py). One start of the program
// serves every step; each step builds on the one before.
#include "support/atspisession.h"
#include "support/refserverfixture.h"
#include "support/testhome.h"
#include "support/xvfbdisplay.h"

#include "refstore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <functional>
#include <memory>

using namespace rt750test;

namespace {

const QString kPush = QStringLiteral("push button");
const QString kMenuItem = QStringLiteral("menu item");
// A checkable tool button, as Qt presents it.
const QString kTab = QStringLiteral("check box");

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100); // each round asks the accessibility bus in another process: not too often
    }
    return true;
}

// The objects below the first top-level object (depth 1) that matches, itself first.
QList<AtSpiNode> windowOf(const QList<AtSpiNode>& tree, const std::function<bool(const AtSpiNode&)>& match)
{
    QList<AtSpiNode> window;
    for (const AtSpiNode& node : tree) {
        if (!window.isEmpty() && node.depth <= 1)
            break;
        if (!window.isEmpty() || (node.depth == 1 && match(node)))
            window.append(node);
    }
    return window;
}

// The object matched and all below it, wherever it lies in the tree.
QList<AtSpiNode> subtreeOf(const QList<AtSpiNode>& tree, const std::function<bool(const AtSpiNode&)>& match)
{
    QList<AtSpiNode> subtree;
    for (const AtSpiNode& node : tree) {
        if (!subtree.isEmpty() && node.depth <= subtree.first().depth)
            break;
        if (!subtree.isEmpty() || match(node))
            subtree.append(node);
    }
    return subtree;
}

QList<AtSpiNode> mainWindow(const QList<AtSpiNode>& tree)
{
    return windowOf(tree, [](const AtSpiNode& n) { return n.role == QLatin1String("frame"); });
}

QStringList names(const QList<AtSpiNode>& nodes, const QString& role);

// A top-level dialog or message box of the program that asks something, if one is
// showing; not the busy veil, which has no buttons.
QList<AtSpiNode> openDialog(const QList<AtSpiNode>& tree)
{
    QList<AtSpiNode> dialog = windowOf(tree, [](const AtSpiNode& n) {
        return (n.role == QLatin1String("dialog") || n.role == QLatin1String("alert")) && n.has("showing")
            && n.name != QLatin1String("Bitte warten …");
    });
    return names(dialog, QStringLiteral("push button")).isEmpty() ? QList<AtSpiNode>() : dialog;
}

const AtSpiNode* find(const QList<AtSpiNode>& nodes, const QString& role, const QString& name)
{
    for (const AtSpiNode& node : nodes) {
        if (node.role == role && node.name == name && node.has("showing"))
            return &node;
    }
    return nullptr;
}

// Focusable, showing objects a screen reader could only call by their role. A table
// cell's name is its text, and a short row's cells are empty.
QStringList unnamed(const QList<AtSpiNode>& nodes)
{
    QStringList found;
    for (const AtSpiNode& node : nodes) {
        // Buttons that never take the focus (the band's indicators) are read all the same.
        const bool control = node.has("focusable") || node.role == QLatin1String("push button")
            || node.role == QLatin1String("toggle button") || node.role == QLatin1String("check box")
            || node.role == QLatin1String("menu item");
        if (control && node.has("showing") && node.name.trimmed().isEmpty() && node.role != QLatin1String("table cell"))
            found << QStringLiteral("%1 at %2,%3").arg(node.role).arg(node.extents.x()).arg(node.extents.y());
    }
    return found;
}

// The program's windows, for a failure message.
QString outline(const QList<AtSpiNode>& tree)
{
    QStringList lines;
    for (const AtSpiNode& node : tree) {
        if (node.depth <= 1)
            lines << QStringLiteral("%1 %2 \"%3\" [%4]")
                         .arg(node.depth)
                         .arg(node.role, node.name, node.states.join(QLatin1Char(',')));
    }
    return lines.join(QStringLiteral("; "));
}

QStringList names(const QList<AtSpiNode>& nodes, const QString& role)
{
    QStringList found;
    for (const AtSpiNode& node : nodes) {
        if (node.role == role && node.has("showing"))
            found << node.name;
    }
    return found;
}

// The band's value under a caption: the value labels carry their caption as description.
QString bandValue(const QList<AtSpiNode>& nodes, const QString& caption)
{
    for (const AtSpiNode& node : nodes) {
        if (node.role == QLatin1String("label") && node.description == caption)
            return node.name;
    }
    return QString();
}

// The texts of the alerts among a walker's events.
QStringList alerts(const QStringList& events)
{
    QStringList texts;
    for (const QString& event : events) {
        if (event.startsWith(QLatin1String("alert\t")))
            texts << event.section(QLatin1Char('\t'), 1);
    }
    return texts;
}

// "ROLE NAME" of the objects that took the focus, in order.
QStringList focusChanges(const QStringList& events)
{
    QStringList changes;
    for (const QString& event : events) {
        if (event.startsWith(QLatin1String("focus\t")))
            changes << event.section(QLatin1Char('\t'), 1, 1) + QLatin1Char(' ') + event.section(QLatin1Char('\t'), 2);
    }
    return changes;
}

} // namespace

class TestAccessibilityAtSpi : public QObject
{
    Q_OBJECT

private:
    QString buildDir() const { return qEnvironmentVariable("RT750_BUILD_DIR"); }
    QString userHome() const { return home().path() + QStringLiteral("/user"); }

    QProcessEnvironment programEnvironment() const
    {
        QProcessEnvironment env = m_bus.environment(m_x.environment());
        env.insert(QStringLiteral("HOME"), userHome());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), userHome() + QStringLiteral("/.config"));
        return env;
    }

    QString serverLog()
    {
        if (m_server)
            m_serverLog += QString::fromLocal8Bit(m_server->process().readAllStandardError());
        return m_serverLog;
    }

    QList<refserver::StoredBooking> storedBookings() const
    {
        refserver::RefStore store;
        QString error;
        if (!store.open(m_database, &error))
            return {};
        return store.bookings();
    }

    // The tree once condition holds for it; the last tree read otherwise.
    QList<AtSpiNode> treeWhen(const std::function<bool(const QList<AtSpiNode>&)>& condition, int timeoutMs = 15000)
    {
        QList<AtSpiNode> tree;
        waitUntil(
            [&] {
                tree = m_tree.dump();
                return condition(tree);
            },
            timeoutMs);
        return tree;
    }

    // Opens the drawer with the menu button and chooses the entry from the keyboard; answers
    // a message the entry brings up after checking that its controls have names.
    void chooseDrawerEntry(const QString& entry)
    {
        QVERIFY2(m_tree.press(kPush, m_menuName), qPrintable(m_tree.lastError()));
        QList<AtSpiNode> tree = treeWhen([&](const QList<AtSpiNode>& t) { return find(t, kMenuItem, entry); });
        // Nothing in the drawer is a stop a reader could only call by its role.
        const QList<AtSpiNode> drawer = subtreeOf(
            tree, [&](const AtSpiNode& n) { return n.name == m_menuName && n.role != kPush && n.has("showing"); });
        QVERIFY2(!drawer.isEmpty() && unnamed(drawer).isEmpty(),
                 qPrintable(QStringLiteral("drawer: ") + unnamed(drawer).join(QStringLiteral("; "))));
        // As a keyboard user chooses: the open drawer holds the focus at its first entry,
        // Down walks to the entry, Return chooses it. Each time it opens, not only the first.
        const QStringList entries = names(drawer, kMenuItem);
        const int index = entries.indexOf(entry);
        QVERIFY2(index >= 0, qPrintable(entry));
        for (int step = 0; step <= index; ++step) {
            if (step > 0)
                key(QStringLiteral("Down"));
            const QStringList changes = focusChanges(eventsUntilFocusMoves());
            QVERIFY2(!changes.isEmpty() && changes.last() == kMenuItem + QLatin1Char(' ') + entries.at(step),
                     qPrintable(entry + QStringLiteral(": in the drawer the focus went to ")
                                + changes.join(QStringLiteral(", "))));
        }
        key(QStringLiteral("Return"));
        tree = treeWhen([](const QList<AtSpiNode>& t) { return !find(t, kMenuItem, QStringLiteral("Hilfe")); });
        QVERIFY2(!find(tree, kMenuItem, QStringLiteral("Hilfe")), "the drawer stayed open");
        // A message (the entry is not available, no profile yet) is answered.
        tree = treeWhen([](const QList<AtSpiNode>& t) { return !openDialog(t).isEmpty(); }, 400);
        const QList<AtSpiNode> dialog = openDialog(tree);
        m_dialogAnswered = !dialog.isEmpty();
        if (!dialog.isEmpty()) {
            QVERIFY2(!dialog.first().name.isEmpty(), "a dialog without a title");
            QVERIFY2(unnamed(dialog).isEmpty(), qPrintable(unnamed(dialog).join(QStringLiteral("; "))));
            const QStringList buttons = names(dialog, kPush);
            QVERIFY(!buttons.isEmpty());
            QVERIFY(m_tree.press(kPush, buttons.first()));
            treeWhen([](const QList<AtSpiNode>& t) { return openDialog(t).isEmpty(); });
        }
    }

    // The window manager gives the main window the activation, as a click on it would: focus
    // changes inside an inactive window reach no reader.
    void activateMainWindow()
    {
        QProcess xdotool;
        xdotool.setProcessEnvironment(programEnvironment());
        xdotool.start(QStringLiteral("xdotool"),
                      {QStringLiteral("search"),
                       QStringLiteral("--sync"),
                       QStringLiteral("--onlyvisible"),
                       QStringLiteral("--pid"),
                       QString::number(m_program.processId()),
                       QStringLiteral("--name"),
                       QStringLiteral("^TEV Online$"),
                       QStringLiteral("windowactivate"),
                       QStringLiteral("--sync")});
        QVERIFY(xdotool.waitForFinished(10000));
        QCOMPARE(xdotool.exitCode(), 0);
    }

    // A key as the keyboard gives it, to the window that has the focus.
    void key(const QString& keys)
    {
        QProcess xdotool;
        xdotool.setProcessEnvironment(programEnvironment());
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
        QVERIFY(xdotool.waitForFinished(10000));
        QCOMPARE(xdotool.exitCode(), 0);
    }

    // The events a screen reader got once the next focus change has come (or none has).
    QStringList eventsUntilFocusMoves(int timeoutMs = 3000)
    {
        QStringList events;
        waitUntil(
            [&] {
                events << m_tree.events();
                return !focusChanges(events).isEmpty();
            },
            timeoutMs);
        return events;
    }

    // Tab (or Shift+Tab) from the page's first control until the top bar's menu button has
    // the focus: every page lets the keyboard out.
    void checkTabReachesTheMenu(const QString& where, bool back)
    {
        const QString menu = kPush + QLatin1Char(' ') + m_menuName;
        QStringList visited;
        m_tree.events();
        for (int press = 0; press < 40; ++press) {
            key(back ? QStringLiteral("shift+Tab") : QStringLiteral("Tab"));
            const QStringList changes = focusChanges(eventsUntilFocusMoves());
            if (changes.isEmpty())
                break;
            visited << changes.last();
            if (changes.last() == menu)
                return;
        }
        QFAIL(qPrintable(where
                         + (back ? QStringLiteral(": Shift+Tab never reached the menu: ")
                                 : QStringLiteral(": Tab never reached the menu: "))
                         + visited.join(QStringLiteral(", "))));
    }

    void checkMainWindowNames(const QString& where)
    {
        // Widgets that are still being shown may not be named yet for a moment.
        const QList<AtSpiNode> tree
            = treeWhen([](const QList<AtSpiNode>& t) { return unnamed(mainWindow(t)).isEmpty(); }, 3000);
        const QList<AtSpiNode> window = mainWindow(tree);
        QVERIFY2(!window.isEmpty(), qPrintable(where + QStringLiteral(": ") + outline(tree)));
        QVERIFY2(unnamed(window).isEmpty(),
                 qPrintable(where + QStringLiteral(": ") + unnamed(window).join(QStringLiteral("; "))));
    }

    // The card's values are read as the screen shows them, each with its caption.
    void checkBusinessCard(const QList<AtSpiNode>& tree)
    {
        const QList<AtSpiNode> window = mainWindow(tree);
        bool name = false;
        for (const AtSpiNode& node : window)
            name = name || (node.name == QLatin1String("Jonas Keller") && node.description == QLatin1String("Name"));
        QVERIFY2(name, "the card's name is not read as \"Jonas Keller\" with its caption");
    }

    // The tab shown is the checked one of the bar's buttons, also after another was chosen.
    void checkSettingsTabs(const QList<AtSpiNode>& tree)
    {
        const auto checkedTabs = [](const QList<AtSpiNode>& t) {
            QStringList checked;
            for (const AtSpiNode& node : mainWindow(t)) {
                if (node.role == kTab && node.has("checked") && node.has("showing"))
                    checked << node.name;
            }
            return checked;
        };
        QCOMPARE(checkedTabs(tree), QStringList{QStringLiteral("Einstellungen")});
        const QString colours = QStringLiteral("Farben");
        QVERIFY(m_tree.press(kTab, colours));
        const QList<AtSpiNode> after
            = treeWhen([&](const QList<AtSpiNode>& t) { return checkedTabs(t) == QStringList{colours}; });
        QCOMPARE(checkedTabs(after), QStringList{colours});
        QVERIFY(m_tree.press(kTab, QStringLiteral("Einstellungen")));
        treeWhen(
            [&](const QList<AtSpiNode>& t) { return checkedTabs(t) == QStringList{QStringLiteral("Einstellungen")}; });
    }

    XvfbDisplay m_x;
    AtSpiSession m_bus;
    AtSpiTree m_tree;
    QProcess m_program;
    std::unique_ptr<RefServerProcess> m_server;
    QString m_database;
    QString m_serverLog;
    QString m_menuName;
    int m_step = 0;
    bool m_dialogAnswered = false; // the last drawer entry brought up a message

private slots:
    void initTestCase();
    void cleanupTestCase();
    void identityDialogIsNamedAndTakesTheEntries();
    void everyPageOfTheDrawerNamesItsControls();
    void bookingPressedInTheTreeReachesTheServerAndTheBandSaysSo();
    void attendeesTableIsPartOfTheWindow();
};

void TestAccessibilityAtSpi::initTestCase()
{
    for (const char* program : {"Xvfb", "openbox", "xprop"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(program))));
    }
    for (const char* built : {"/src/rt750", "/tools/rt750-seed-demo", "/refserver/rt750-refserver"}) {
        if (!QFile::exists(buildDir() + QString::fromLatin1(built)))
            QSKIP(qPrintable(QStringLiteral("%1 is not built").arg(QString::fromLatin1(built))));
    }
    XvfbDisplay::Options options;
    // The window manager also keeps the X server from resetting, which would drop the
    // bus address from the root window.
    options.windowManager = true;
    if (!m_x.start(options)) {
        if (!m_x.missing().isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(m_x.missing())));
        QFAIL(qPrintable(m_x.error()));
    }
    if (!m_bus.start(m_x.environment())) {
        if (!m_bus.missing().isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(m_bus.missing())));
        QFAIL(qPrintable(m_bus.error()));
    }

    m_database = home().path() + QStringLiteral("/server.sqlite");
    m_server = std::make_unique<RefServerProcess>();
    QVERIFY2(m_server->start({QStringLiteral("--db"), m_database}), qPrintable(m_server->listeningLine()));

    QVERIFY(QDir().mkpath(userHome() + QStringLiteral("/.config")));
    QProcess seed;
    seed.setProcessEnvironment(programEnvironment());
    seed.start(buildDir() + QStringLiteral("/tools/rt750-seed-demo"),
               {QStringLiteral("--host"),
                QStringLiteral("127.0.0.1"),
                QStringLiteral("--port"),
                QString::number(m_server->port())});
    QVERIFY(seed.waitForFinished(20000));
    QCOMPARE(seed.exitCode(), 0);

    m_program.setProcessEnvironment(programEnvironment());
    m_program.setProcessChannelMode(QProcess::ForwardedChannels);
    m_program.start(buildDir() + QStringLiteral("/src/rt750"), QStringList());
    QVERIFY(m_program.waitForStarted(10000));
    if (!m_tree.start(m_program.processId(), programEnvironment()))
        QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(m_tree.missing())));
}

void TestAccessibilityAtSpi::cleanupTestCase()
{
    if (m_program.state() != QProcess::NotRunning) {
        m_program.terminate();
        if (!m_program.waitForFinished(5000)) {
            m_program.kill();
            m_program.waitForFinished(5000);
        }
    }
    if (m_server)
        m_server->terminate();
    m_bus.stop();
    m_x.stop();
}

void TestAccessibilityAtSpi::identityDialogIsNamedAndTakesTheEntries()
{
    // The first start asks for personnel number and PIN: a titled dialog whose fields
    // are called by their captions.
    const QString title = QStringLiteral("Neue Geräte-ID erzeugen");
    const QList<AtSpiNode> tree = treeWhen(
        [&](const QList<AtSpiNode>& t) {
            return !windowOf(t, [&](const AtSpiNode& n) { return n.name == title; }).isEmpty();
        },
        30000);
    const QList<AtSpiNode> dialog = windowOf(tree, [&](const AtSpiNode& n) { return n.name == title; });
    QVERIFY2(!dialog.isEmpty(), qPrintable(m_tree.lastError()));
    QVERIFY2(unnamed(dialog).isEmpty(), qPrintable(unnamed(dialog).join(QStringLiteral("; "))));
    QVERIFY(find(dialog, kPush, QStringLiteral("Ok")));

    QVERIFY(m_tree.setText(QStringLiteral("Personal Nr."), QStringLiteral("1002")));
    QVERIFY(m_tree.setText(QStringLiteral("PIN"), QStringLiteral("1234")));
    QVERIFY(m_tree.press(kPush, QStringLiteral("Ok")));

    // The demo employee's card logs in.
    QVERIFY2(waitUntil([&] { return serverLog().contains(QStringLiteral(": Jonas Keller")); }, 30000),
             qPrintable(serverLog()));
    m_step = 1;
}

void TestAccessibilityAtSpi::everyPageOfTheDrawerNamesItsControls()
{
    QVERIFY2(m_step == 1, "an earlier step failed");
    QList<AtSpiNode> tree
        = treeWhen([](const QList<AtSpiNode>& t) { return find(t, kPush, QStringLiteral("Kommen")); });
    QVERIFY2(find(tree, kPush, QStringLiteral("Kommen")), "the server's buttons did not appear");
    checkMainWindowNames(QStringLiteral("home screen"));

    // The top bar's menu button opens the drawer.
    m_menuName = QStringLiteral("Menü");
    QVERIFY2(m_tree.press(kPush, m_menuName), qPrintable(m_tree.lastError()));
    tree = treeWhen([](const QList<AtSpiNode>& t) { return find(t, kMenuItem, QStringLiteral("Hilfe")); });
    const QStringList entries = names(tree, kMenuItem);
    QVERIFY2(entries.size() >= 9, qPrintable(entries.join(QStringLiteral(", "))));
    // Closed again from the keyboard's side: the drawer's own close.
    QVERIFY(m_tree.press(kMenuItem, entries.first()));
    treeWhen([](const QList<AtSpiNode>& t) { return !find(t, kMenuItem, QStringLiteral("Hilfe")); });

    activateMainWindow();
    if (QTest::currentTestFailed())
        return;

    // Escape closes it and gives the keyboard back to the button that opened it.
    m_tree.events();
    QVERIFY(m_tree.press(kPush, m_menuName));
    QVERIFY(find(treeWhen([](const QList<AtSpiNode>& t) { return find(t, kMenuItem, QStringLiteral("Hilfe")); }),
                 kMenuItem,
                 QStringLiteral("Hilfe")));
    QVERIFY(!focusChanges(eventsUntilFocusMoves()).isEmpty());
    key(QStringLiteral("Escape"));
    QVERIFY(!find(treeWhen([](const QList<AtSpiNode>& t) { return !find(t, kMenuItem, QStringLiteral("Hilfe")); }),
                  kMenuItem,
                  QStringLiteral("Hilfe")));
    const QStringList closed = focusChanges(eventsUntilFocusMoves());
    QVERIFY2(!closed.isEmpty() && closed.last() == kPush + QLatin1Char(' ') + m_menuName,
             qPrintable(QStringLiteral("Escape: the focus went to ") + closed.join(QStringLiteral(", "))));

    // Help opens the browser and Update asks about a download: not pages.
    for (const QString& entry : entries) {
        if (entry == QLatin1String("Hilfe") || entry == QLatin1String("Update"))
            continue;
        m_tree.events();
        chooseDrawerEntry(entry);
        if (QTest::currentTestFailed())
            return;
        checkMainWindowNames(entry);
        if (QTest::currentTestFailed())
            return;
        // An entry that only says it is not available changes no page.
        if (m_dialogAnswered)
            continue;
        // The focus has left the menu for the page shown: a reader says where the user is,
        // in the words of the screen.
        QStringList changes;
        waitUntil(
            [&] {
                changes << focusChanges(m_tree.events());
                return !changes.isEmpty() && !changes.last().startsWith(kMenuItem)
                    && changes.last() != kPush + QLatin1Char(' ') + m_menuName;
            },
            5000);
        QVERIFY2(!changes.isEmpty() && changes.last() != kPush + QLatin1Char(' ') + m_menuName,
                 qPrintable(entry + QStringLiteral(": the focus stayed on the menu: ")
                            + changes.join(QStringLiteral(", "))));
        tree = m_tree.dump();
        bool onPage = false;
        for (const AtSpiNode& node : mainWindow(tree)) {
            onPage = onPage
                || (node.has("showing") && !node.name.trimmed().isEmpty()
                    && node.role + QLatin1Char(' ') + node.name == changes.last());
        }
        QVERIFY2(onPage, qPrintable(entry + QStringLiteral(": the focus went to ") + changes.last()));
        // Said once, not again by a second hand-over.
        QVERIFY2(changes.count(changes.last()) == 1,
                 qPrintable(entry + QStringLiteral(": heard ") + changes.join(QStringLiteral(", "))));
        if (entry == QLatin1String("Visitenkarte"))
            checkBusinessCard(tree);
        if (entry == QLatin1String("Einstellungen"))
            checkSettingsTabs(tree);
        checkTabReachesTheMenu(entry, false);
        checkTabReachesTheMenu(entry, true);
        if (QTest::currentTestFailed())
            return;
    }
    chooseDrawerEntry(entries.first());
    m_step = 2;
}

void TestAccessibilityAtSpi::bookingPressedInTheTreeReachesTheServerAndTheBandSaysSo()
{
    QVERIFY2(m_step == 2, "an earlier step failed");
    const QString status = QStringLiteral("Status:");
    QList<AtSpiNode> tree = treeWhen([&](const QList<AtSpiNode>& t) {
        return find(t, kPush, QStringLiteral("Dienstgang")) && !bandValue(t, status).isEmpty();
    });
    QVERIFY(find(tree, kPush, QStringLiteral("Dienstgang")));
    QVERIFY(bandValue(tree, status) != QLatin1String("AM"));
    const int before = storedBookings().size();

    m_tree.events();
    QVERIFY(m_tree.press(kPush, QStringLiteral("Dienstgang")));
    QVERIFY2(waitUntil([&] { return storedBookings().size() == before + 1; }, 15000), qPrintable(serverLog()));
    const refserver::StoredBooking booking = storedBookings().last();
    QCOMPARE(booking.code, 'D');
    QVERIFY(!booking.isOffline());

    // The fresh status record after the booking: the band says out of office.
    tree = treeWhen([&](const QList<AtSpiNode>& t) { return bandValue(t, status) == QLatin1String("AM"); });
    QCOMPARE(bandValue(tree, status), QStringLiteral("AM"));

    // A reader hears the result the band's message line shows and the new status, each
    // once, in the screen's words.
    const QString statusText = status + QStringLiteral(" AM");
    QStringList heard;
    waitUntil(
        [&] {
            heard << alerts(m_tree.events());
            return heard.contains(statusText);
        },
        5000);
    // The band's message line shows the server's answer for a while.
    QString line;
    for (const AtSpiNode& node : mainWindow(m_tree.dump())) {
        if (node.role == QLatin1String("label") && node.has("showing") && heard.contains(node.name))
            line = node.name;
    }
    QVERIFY2(!line.isEmpty(), qPrintable(heard.join(QStringLiteral(" | "))));
    QCOMPARE(heard.count(line), 1);
    QCOMPARE(heard.count(statusText), 1);
    m_step = 3;
}

void TestAccessibilityAtSpi::attendeesTableIsPartOfTheWindow()
{
    QVERIFY2(m_step == 3, "an earlier step failed");
    const QString table = QStringLiteral("table");
    QVERIFY(m_tree.press(kPush, QStringLiteral("Anwesende")));
    const QList<AtSpiNode> tree = treeWhen([&](const QList<AtSpiNode>& t) {
        for (const AtSpiNode& node : mainWindow(t)) {
            if (node.role == table && node.has("showing"))
                return true;
        }
        return false;
    });
    bool inWindow = false;
    for (const AtSpiNode& node : mainWindow(tree))
        inWindow = inWindow || (node.role == table && node.has("showing"));
    QVERIFY2(inWindow, "no table inside the main window");
    for (const AtSpiNode& node : tree)
        QVERIFY2(node.depth != 1 || node.role != table, "the table is a top-level object of its own");
    // Its cells are there to be read: the demo's attendees.
    bool cell = false;
    for (const AtSpiNode& node : mainWindow(tree))
        cell = cell || node.name == QLatin1String("Jonas Keller");
    QVERIFY(cell);
    checkMainWindowNames(QStringLiteral("attendees"));
}

RT750_TEST_MAIN(TestAccessibilityAtSpi)

#include "tst_accessibility_atspi.moc"
