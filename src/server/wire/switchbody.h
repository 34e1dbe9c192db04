#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Bodies of the two-step switch requests of family "DMSM".
namespace wire {

constexpr int kSwitchNameSize = 32;
constexpr int kSwitchBodySize = 72;
constexpr int kSwitchRecordOffset = 80; // in the step-1 reply body
constexpr int kSwitchRecordSize = 32;
constexpr quint8 kSwitchQueryMode = 10;
constexpr quint8 kSwitchSetMode = 20;

// Eight signed 32-bit integers, little-endian on the wire; r[0] is the current state.
struct SwitchRecord
{
    qint32 r[8] = {};
};

// Five fields f0 to f4: apostrophes removed, trimmed, split at commas; missing
// fields are empty.
QStringList switchFields(const QString& parameterText);

// Step 1: the 32-byte name, and the rest (mode 10) only when f1 begins with "s".
QByteArray switchQueryBody(const QString& parameterText, const SwitchRecord& record = SwitchRecord());
// Step 2: mode 20, new state and sub-code from f2 and r0.
QByteArray switchSetBody(const QString& parameterText, const SwitchRecord& record);
// The new state and sub-code that step 2 sends.
void switchNewState(const QString& f2, const SwitchRecord& record, qint32* state, quint8* subCode);

// Record from bytes 80 to 111 of a step-1 reply; false (record untouched) when the
// body is shorter.
bool switchRecordFromReply(const QByteArray& body, SwitchRecord* record);

// Server side.
struct SwitchRequest
{
    QByteArray name; // blanks at the end removed
    bool hasDetails = false; // false: only the name was sent
    quint8 mode = 0; // 10 query, 20 set
    quint8 flag = 0; // offset 33
    quint8 digit = 0; // offset 34
    quint8 subCode = 0; // offset 35
    SwitchRecord record; // r[0] is the old state (query) or the new state (set)
};
// False when the body is not 32 or 72 bytes long.
bool parseSwitchBody(const QByteArray& body, SwitchRequest* request);
// A 112-byte step-1 reply body with the record at offset 80.
QByteArray switchReplyBody(const SwitchRecord& record);

} // namespace wire
