#pragma once

#include "data/desktopsettings.h"
#include "server/wire/records.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTime>
#include <QTimer>

#include <functional>

// The opt-in reminder of a forgotten leaving booking: while the status record says
// present, once per presence, at a chosen time of day or a chosen number of hours after
// the presence began. It only asks (bookRequested when the user takes its action); it
// never books on its own.
class Reminder : public QObject
{
    Q_OBJECT

public:
    explicit Reminder(QObject* parent = nullptr);
    ~Reminder() override;

    void setSettings(const DesktopSettings& settings);
    // Null: not logged in, which counts as not present.
    void setStatusRecord(const RecordPtr& record);
    // Replaceable so that tests need not depend on the wall clock.
    void setClock(std::function<QDateTime()> now);
    void setCheckInterval(int ms);

    bool isPresent() const { return m_present; }
    // When the reminder of the current presence is due; invalid when none is.
    QDateTime dueTime() const;
    // Checks now (the timer calls it); true when the reminder was raised.
    bool check();

signals:
    // Present since `since` (local time); the receiver shows the question.
    void due(const QDateTime& since);
    // No longer present: a question still shown is obsolete.
    void presenceEnded();

private:
    DesktopSettings m_settings;
    std::function<QDateTime()> m_now;
    QTimer m_timer;
    bool m_present = false;
    QDateTime m_since; // start of the current presence
    QDateTime m_remindedFor; // the presence the reminder was raised for
};

// A status record's presence: the code "AN" counts as present.
bool statusIsPresent(const QByteArray& record);
// The time of the record's last presence change; invalid when unreadable.
QDateTime statusSince(const QByteArray& record);
