/*
 * Decides when to remind a user who is still marked present. Status records set the start of the
 * presence, settings choose the rule, and dueTime combines both into a moment that check compares
 * with the clock, from the timer or on a direct call. The start time also identifies the presence:
 * once a reminder is raised for it, check stays quiet until the start or the chosen rule changes.
 */
#include "shell/reminder.h"

namespace {

constexpr int kDefaultCheckMs = 30000;

} // namespace

bool statusIsPresent(const QByteArray& record)
{
    return wire::rawField(record, wire::kStatusPresenceOffset, wire::kStatusPresenceSize) == "AN";
}

// Date and time are adjacent digits once joined, so one format reads both. A short or non-numeric
// field makes the result invalid, which setStatusRecord handles.
QDateTime statusSince(const QByteArray& record)
{
    const QByteArray stamp = wire::rawField(record, wire::kStatusLastChangeDateOffset, wire::kDateFieldSize)
        + wire::rawField(record, wire::kStatusLastChangeTimeOffset, wire::kTimeFieldSize);
    return QDateTime::fromString(QString::fromLatin1(stamp), QStringLiteral("yyyyMMddHHmm"));
}

Reminder::Reminder(QObject* parent)
    : QObject(parent)
    , m_now([] { return QDateTime::currentDateTime(); })
{
    m_timer.setInterval(kDefaultCheckMs);
    connect(&m_timer, &QTimer::timeout, this, &Reminder::check);
}

Reminder::~Reminder() = default;

void Reminder::setSettings(const DesktopSettings& settings)
{
    const bool changed = settings.reminderMode != m_settings.reminderMode
        || settings.reminderTime != m_settings.reminderTime || settings.reminderHours != m_settings.reminderHours;
    m_settings = settings;
    // A changed choice may be due again for the same presence.
    if (changed)
        m_remindedFor = QDateTime();
    // The timer runs just while a reminder is chosen. A running timer is left alone, so saving
    // settings repeatedly does not keep postponing the next check.
    if (m_settings.reminderMode == DesktopSettings::ReminderOff)
        m_timer.stop();
    else if (!m_timer.isActive())
        m_timer.start();
}

void Reminder::setClock(std::function<QDateTime()> now)
{
    m_now = now ? std::move(now) : [] { return QDateTime::currentDateTime(); };
}

void Reminder::setCheckInterval(int ms)
{
    m_timer.setInterval(ms);
}

void Reminder::setStatusRecord(const RecordPtr& record)
{
    const bool present = record && statusIsPresent(*record);
    if (!present) {
        const bool ended = m_present;
        m_present = false;
        m_since = QDateTime();
        // Emitted after the members are reset, so a receiver that asks isPresent() or dueTime()
        // sees the ended state. Repeated absent records emit nothing.
        if (ended)
            emit presenceEnded();
        return;
    }
    QDateTime since = statusSince(*record);
    // An unreadable stamp keeps the start already known. Taking the current time on each such
    // record would look like a new presence and raise the reminder again.
    if (!since.isValid())
        since = m_present && m_since.isValid() ? m_since : m_now();
    m_present = true;
    m_since = since;
}

QDateTime Reminder::dueTime() const
{
    if (!m_present || !m_since.isValid())
        return QDateTime();
    switch (m_settings.reminderMode) {
    case DesktopSettings::ReminderAtTime: {
        // The first such time after the presence began: coming in after it asks the next day.
        QDateTime due(m_since.date(), m_settings.reminderTime);
        // With 18:00 chosen, a start at 08:00 is due the same day; a start at 18:00 or 18:30 is
        // due at 18:00 the next day.
        if (due <= m_since)
            due = due.addDays(1);
        return due;
    }
    case DesktopSettings::ReminderAfterHours:
        // Widened before multiplying so that a large hour count cannot overflow. Eight hours from
        // 09:15 is 17:15.
        return m_since.addSecs(qint64(m_settings.reminderHours) * 3600);
    default:
        return QDateTime();
    }
}

bool Reminder::check()
{
    const QDateTime dueAt = dueTime();
    if (!dueAt.isValid() || m_remindedFor == m_since || m_now() < dueAt)
        return false;
    // Noted before the signal: a receiver that opens a dialog runs an event loop in which the
    // timer can call check again.
    m_remindedFor = m_since;
    emit due(m_since);
    return true;
}
