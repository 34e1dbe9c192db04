/*
 * Collects application events, those of type QEvent::User and above, into one list in the order of
 * their delivery. Events sent to the recorder arrive through event() and end there; those of
 * watched objects pass through eventFilter() and travel on. Both paths use record(), which copies
 * the payload into an Entry, and the query methods filter that list. Posted events show up only
 * once delivered, so call flush() or run the event loop before querying.
 */
#include "support/eventrecorder.h"

#include <QCoreApplication>

#include <algorithm>

namespace rt750test {

EventRecorder::EventRecorder(QObject* parent)
    : QObject(parent)
{ }

EventRecorder::~EventRecorder()
{
    // A watched object may have been destroyed meanwhile; its QPointer is then null and is
    // skipped.
    for (const QPointer<QObject>& watched : qAsConst(m_watched))
        if (watched)
            watched->removeEventFilter(this);
}

void EventRecorder::watch(QObject* watched)
{
    if (!watched || m_watched.contains(watched))
        return;
    m_watched.append(watched);
    watched->installEventFilter(this);
}

void EventRecorder::flush()
{
    // Delivers the recorder's own events first and then those of each watched object, so events
    // posted to different objects may be recorded in another order than they were posted.
    QCoreApplication::sendPostedEvents(this);
    for (const QPointer<QObject>& watched : qAsConst(m_watched))
        if (watched)
            QCoreApplication::sendPostedEvents(watched);
}

void EventRecorder::clear()
{
    // Without this, events posted before the call would turn up later among the new entries.
    flush();
    m_entries.clear();
}

QList<EventRecorder::Entry> EventRecorder::ofType(int type) const
{
    QList<Entry> result;
    for (const Entry& e : m_entries)
        if (e.type == type)
            result.append(e);
    return result;
}

int EventRecorder::count(int type) const
{
    return ofType(type).size();
}

QList<int> EventRecorder::types(std::initializer_list<int> among) const
{
    QList<int> result;
    // An empty list lets each type through here, whereas in bytes() it matches nothing.
    for (const Entry& e : m_entries)
        if (among.size() == 0 || std::find(among.begin(), among.end(), e.type) != among.end())
            result.append(e.type);
    return result;
}

QList<int> EventRecorder::sequence() const
{
    QList<int> result;
    // A transfer state of value 3 appears as 3. Recorded types start at QEvent::User, which is
    // 1000, so smaller state values cannot be mistaken for a type.
    for (const Entry& e : m_entries)
        result.append(e.type == EventTypes::TransferState ? e.state : e.type);
    return result;
}

QStringList EventRecorder::errors() const
{
    QStringList result;
    for (const Entry& e : ofType(EventTypes::Error))
        result.append(e.text);
    return result;
}

QStringList EventRecorder::messages() const
{
    QStringList result;
    for (const Entry& e : ofType(EventTypes::ServerStatusMessage))
        result.append(e.text);
    return result;
}

QList<int> EventRecorder::states() const
{
    QList<int> result;
    for (const Entry& e : ofType(EventTypes::TransferState))
        result.append(e.state);
    return result;
}

QList<double> EventRecorder::fractions() const
{
    QList<double> result;
    for (const Entry& e : ofType(EventTypes::DownloadProgress))
        result.append(e.fraction);
    return result;
}

QList<QByteArray> EventRecorder::bytes(std::initializer_list<int> among) const
{
    QList<QByteArray> result;
    // An event of a listed type that carried no bytes still adds an empty array, so positions
    // match those of the events.
    for (const Entry& e : m_entries)
        if (std::find(among.begin(), among.end(), e.type) != among.end())
            result.append(e.bytes);
    return result;
}

bool EventRecorder::event(QEvent* event)
{
    // Qt's own events, such as timers and deferred deletion, must still reach QObject to work.
    if (event->type() < QEvent::User)
        return QObject::event(event);
    record(event);
    return true;
}

bool EventRecorder::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() >= QEvent::User)
        record(event);
    // The base returns false, which lets the watched object receive the event.
    return QObject::eventFilter(watched, event);
}

void EventRecorder::record(QEvent* event)
{
    // The event's class decides which fields are filled, not its type number. An event of none of
    // these classes is still appended, with its type alone.
    Entry entry;
    entry.type = event->type();
    if (auto* e = dynamic_cast<EventError*>(event)) {
        // A plain pointer, which does not keep the sender alive.
        entry.sender = e->sender();
        entry.text = e->text();
        entry.displayValue = e->displayValue();
    } else if (auto* e = dynamic_cast<EventLogin*>(event)) {
        entry.text = e->serverName();
        entry.port = e->port();
    } else if (auto* e = dynamic_cast<EventState*>(event)) {
        entry.state = e->state();
    } else if (auto* e = dynamic_cast<EventProgress*>(event)) {
        entry.fraction = e->fraction();
    } else if (auto* e = dynamic_cast<EventData*>(event)) {
        entry.record = e->record();
        entry.null = e->isNull();
        if (!entry.null)
            entry.bytes = QByteArray(e->data(), e->size());
    } else if (auto* e = dynamic_cast<EventTEVAKData*>(event)) {
        entry.records = e->records();
    } else if (auto* e = dynamic_cast<EventServerStatusMessage*>(event)) {
        entry.text = e->text();
    }
    m_entries.append(entry);
}

} // namespace rt750test
