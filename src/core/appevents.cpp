/*
 * Implements the constructors and accessors of the posted events, whose payloads are set once at
 * construction. The type number goes to QEvent unchecked, so it must match the class the receiver
 * casts to.
 */
#include "appevents.h"

EventLogin::EventLogin(const QString& serverName, int port, int type)
    : QEvent(eventType(type))
    , m_serverName(serverName)
    , m_port(port)
{ }

EventLogin::~EventLogin() = default;

EventError::EventError(QObject* sender, const QString& text, int displayValue, int type)
    : QEvent(eventType(type))
    , m_sender(sender)
    , m_text(text)
    , m_displayValue(displayValue)
{ }

EventError::~EventError() = default;

EventData::EventData(const RecordPtr& record, int type)
    : QEvent(eventType(type))
    , m_record(record)
{ }

EventData::EventData(const QByteArray& text, int type)
    : QEvent(eventType(type))
    , m_text(text)
{ }

EventData::~EventData() = default;

const char* EventData::data() const
{
    // Each constructor fills one member and leaves the other null, so a set record decides.
    if (m_record)
        return m_record->constData();
    // constData() of a null QByteArray still returns a valid pointer, so isNull() depends on this
    // test. An empty but non-null text gives a pointer with size 0.
    return m_text.isNull() ? nullptr : m_text.constData();
}

int EventData::size() const
{
    if (m_record)
        return m_record->size();
    return m_text.size();
}

EventTEVAKData::EventTEVAKData(const RecordList& records, int type)
    : QEvent(eventType(type))
    , m_records(records)
{ }

EventTEVAKData::~EventTEVAKData() = default;

EventState::EventState(int state, int type)
    : QEvent(eventType(type))
    , m_state(state)
{ }

EventState::~EventState() = default;

EventProgress::EventProgress(double fraction, int type)
    : QEvent(eventType(type))
    , m_fraction(fraction)
{ }

EventProgress::~EventProgress() = default;

// Leading blanks count towards the limit: 10 blanks and 75 letters leave 70 letters.
EventServerStatusMessage::EventServerStatusMessage(const QString& text)
    : QEvent(eventType(EventTypes::ServerStatusMessage))
    , m_text(text.left(kMaxLength).trimmed())
{ }

EventServerStatusMessage::~EventServerStatusMessage() = default;

EventSwitchToPage::EventSwitchToPage(int type)
    : QEvent(eventType(type))
{ }

EventSwitchToPage::~EventSwitchToPage() = default;
