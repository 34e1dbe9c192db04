#pragma once

#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

namespace rt750test {

// What a screen reader needs besides the program: a session D-Bus and the accessibility
// bus, whose address the bus launcher publishes on the X display's root window
// (AT_SPI_BUS), switched on as a running screen reader switches it on (the bus's
// org.a11y.Status). Qt's bridge looks for both when the program starts, so start this
// before the program. The X server must keep the property: a server that resets
// when its last client leaves loses it (a window manager on it keeps it alive).
class AtSpiSession
{
public:
    AtSpiSession() = default;
    ~AtSpiSession();
    AtSpiSession(const AtSpiSession&) = delete;
    AtSpiSession& operator=(const AtSpiSession&) = delete;

    // base must carry DISPLAY (XvfbDisplay::environment). True once the property is
    // on the root window. Otherwise missing() names what is not installed (the caller
    // skips) or error() says what did not start.
    bool start(const QProcessEnvironment& base);
    void stop();

    QString missing() const { return m_missing; }
    QString error() const { return m_error; }
    QString sessionBusAddress() const { return m_sessionBus; }

    // base with the session bus, on the X platform that carries the bridge; nothing forces
    // Qt's accessibility on.
    QProcessEnvironment environment(QProcessEnvironment base) const;

    static QString busLauncher();

private:
    bool fail(const QString& error);

    QProcess m_dbus;
    QProcess m_launcher;
    QString m_sessionBus;
    QString m_missing;
    QString m_error;
};

// One object of the tree as tests/support/atspi_tree.py prints it.
struct AtSpiNode
{
    int depth = 0;
    QString role;
    QString name;
    QString description;
    QStringList states;
    QRect extents;
    QStringList actions;

    bool has(const char* state) const { return states.contains(QLatin1String(state)); }
};

// The tree walker (a python process talking to the accessibility bus) for one program.
class AtSpiTree
{
public:
    AtSpiTree() = default;
    ~AtSpiTree();
    AtSpiTree(const AtSpiTree&) = delete;
    AtSpiTree& operator=(const AtSpiTree&) = delete;

    // False when the interpreter or its bindings are missing (missing() says which).
    bool start(qint64 programPid, const QProcessEnvironment& environment);
    QString missing() const { return m_missing; }

    // The visible objects of the program, parents before their children; empty while
    // the program is not (yet) on the bus. The last error line is in lastError().
    QList<AtSpiNode> dump();
    // The first action of the first showing object with this role and name.
    bool press(const QString& role, const QString& name);
    bool setText(const QString& name, const QString& text);
    // What a screen reader was told since the last call, in order: "focus\tROLE\tNAME"
    // when an object took the focus, "alert\tNAME" when an alert showed.
    QStringList events();
    QString lastError() const { return m_lastError; }

    static QString script();

private:
    QStringList command(const QString& line);

    QProcess m_process;
    QString m_missing;
    QString m_lastError;
};

} // namespace rt750test
