#pragma once

#include "core/appevents.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <initializer_list>

namespace rt750test {

// Stands in for the main window: records every application event posted to it (or, with
// watch, to another object, as that object's event filter) with what the event carried.
// The events themselves are gone after delivery, so their payloads are copied.
class EventRecorder : public QObject
{
public:
    struct Entry
    {
        int type = 0;
        QObject* sender = nullptr; // EventError
        QString text; // EventError, EventServerStatusMessage, EventLogin's server name
        int displayValue = 0; // EventError
        int port = 0; // EventLogin
        int state = 0; // EventState
        double fraction = 0; // EventProgress
        RecordPtr record; // EventData
        RecordList records; // EventTEVAKData
        QByteArray bytes; // EventData: the carried record or text
        bool null = false; // EventData without bytes
    };

    explicit EventRecorder(QObject* parent = nullptr);
    ~EventRecorder() override;

    // Records what is posted to watched too; the events still reach it.
    void watch(QObject* watched);

    // Delivers what is still posted to this recorder and to the watched objects.
    void flush();
    // Delivers, then forgets everything recorded so far.
    void clear();

    const QList<Entry>& entries() const { return m_entries; }
    QList<Entry> ofType(int type) const;
    int count(int type) const;
    // Event types in order; with a list, only those types.
    QList<int> types(std::initializer_list<int> among = {}) const;
    // Event types in order, with a TransferState shown as its state value.
    QList<int> sequence() const;
    QStringList errors() const; // texts of the error events, empty ones included
    QStringList messages() const; // texts of the server status messages
    QList<int> states() const; // values of the transfer states
    QList<double> fractions() const; // values of the download progress events
    // The bytes the data events of these types carried, in order.
    QList<QByteArray> bytes(std::initializer_list<int> among) const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void record(QEvent* event);

    QList<Entry> m_entries;
    QList<QPointer<QObject>> m_watched;
};

} // namespace rt750test
