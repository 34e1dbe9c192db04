/*
 * Asks the desktop portal over D-Bus whether a dark colour scheme is preferred, and subscribes to
 * changes of that setting. The query blocks briefly and answers false whenever no clear answer
 * comes. A change notification carries no result to its callback, which has to query again. The
 * overloads without a bus argument use the session bus.
 */
#include "platform/os/theme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>

namespace {

// Receives the portal's SettingChanged signal; D-Bus needs a real slot for it.
class ThemeWatcher : public QObject
{
    Q_OBJECT

public:
    // The context becomes the parent, so the watcher and its subscription end with it and the
    // callback is not run after the context's QObject destructor has deleted its children.
    ThemeWatcher(QObject* context, std::function<void()> changed)
        : QObject(context)
        , m_changed(std::move(changed))
    { }

public slots:
    // The signal covers every portal setting, so other namespaces and keys are filtered out here.
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value)
    {
        Q_UNUSED(value)
        if (nameSpace == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
            m_changed();
    }

private:
    std::function<void()> m_changed;
};

// The theme is asked for on start and on every palette change; a portal that does
// not answer must not hold up the user interface for long.
const int kPortalTimeoutMs = 250;

} // namespace

bool osPrefersDarkTheme(const QDBusConnection& bus)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                       QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.portal.Settings"),
                                                       QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // The calling thread waits here without running its event loop, for at most the limit above.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kPortalTimeoutMs);
    // A timeout or a missing portal comes back as an error message, not as a reply, and counts as
    // not dark.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // Read answers a variant that older portals wrap in a second variant.
    QVariant value = reply.arguments().first();
    // A plain answer takes one pass to unwrap and a doubly wrapped one takes two. The bound of
    // four stops the loop on deeper nesting, where the conversion below then fails.
    for (int depth = 0; depth < 4 && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    // Just the value 1 means dark; 0, 2 or something that is not a number gives false.
    return ok && scheme == 1;
}

bool osPrefersDarkTheme()
{
    return osPrefersDarkTheme(QDBusConnection::sessionBus());
}

void osWatchThemeChanges(QObject* context, std::function<void()> changed)
{
    osWatchThemeChanges(QDBusConnection::sessionBus(), context, std::move(changed));
}

void osWatchThemeChanges(const QDBusConnection& bus, QObject* context, std::function<void()> changed)
{
    // Without a bus or a context nothing is subscribed, and the callback is dropped without being
    // called.
    if (!bus.isConnected() || !context)
        return;
    auto* watcher = new ThemeWatcher(context, std::move(changed));
    // connect() is not const, so it is called on a temporary copy. Copies share the underlying
    // connection, and the subscription outlasts the temporary.
    QDBusConnection(bus).connect(QStringLiteral("org.freedesktop.portal.Desktop"),
                                 QStringLiteral("/org/freedesktop/portal/desktop"),
                                 QStringLiteral("org.freedesktop.portal.Settings"),
                                 QStringLiteral("SettingChanged"),
                                 watcher,
                                 SLOT(settingChanged(QString, QString, QDBusVariant)));
}

#include "theme.moc"
