#pragma once

#include "frame.h"

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QtGlobal>

// Fixed-size server records (status record, button lists) are byte buffers. They are
// shared between the connection and the events that carry them, so a queued event
// never sees a record that was released or refilled.
using RecordPtr = QSharedPointer<QByteArray>;
using RecordList = QList<RecordPtr>;

constexpr int kStatusRecordSize = 1280;
constexpr int kButtonListRecordSize = 2048;

// Readers take any buffer: a field that does not lie wholly inside it reads as empty
// (or 0). Writers grow nothing: a field outside the buffer is not written.
namespace wire {

// Bytes from offset up to the first zero byte, at most size bytes.
QByteArray textField(const QByteArray& record, int offset, int size);
// Exactly size bytes from offset, or empty when they are not all inside the record.
QByteArray rawField(const QByteArray& record, int offset, int size);
qint32 int32Field(const QByteArray& record, int offset); // little-endian
// Text cut to size and zero-filled up to size.
void setTextField(QByteArray& record, int offset, int size, const QByteArray& text);
void setInt32Field(QByteArray& record, int offset, qint32 value);

// ---- Login reply record (64 bytes) ----
constexpr int kLoginLockOffset = 0;
constexpr int kLoginAccountPrefixOffset = 1;
constexpr int kLoginButtonCodesOffset = 3;
constexpr int kButtonListCount = 8;
constexpr int kButtonListCodeSize = 4;

// Missing or any value but 0: locked.
bool loginLocked(const QByteArray& login);
QByteArray accountPrefix(const QByteArray& login); // 2 bytes, or empty
// Whether button list i is fetched: the text from its code up to the first zero byte
// (it may run on into the following codes) is not blank.
bool buttonListCodeSet(const QByteArray& login, int i);
QByteArray buttonListCode(const QByteArray& login, int i); // its 4 bytes, or empty
// Server side: codes are cut to 4 bytes and zero-filled; at most eight are used.
QByteArray buildLoginRecord(bool locked, const QByteArray& accountPrefix, const QList<QByteArray>& codes);

// ---- Record requests (family "DMSD", kind 11) ----
constexpr int kRecordTypeSize = 20;
constexpr quint8 kStatusRecordCode = 4;
constexpr quint8 kStatusRecordSubCode = 12;
constexpr quint8 kButtonListCode = 26;
constexpr quint8 kButtonListSubCode = 1;
constexpr char kStatusRecordType[] = "KA";
constexpr char kButtonListRecordType[] = "TEVAK";

struct RecordRequest
{
    quint8 code = 0;
    quint8 subCode = 0;
    QByteArray recordType; // up to its first zero byte
    QByteArray data;
};

// code, sub-code, record type zero-filled to 20 bytes, data
QByteArray recordRequestPayload(const RecordRequest& request);
// False when the payload is shorter than the 22 bytes before the data.
bool parseRecordRequest(const QByteArray& payload, RecordRequest* request);
// 4, 12, "KA", the device identity as hexadecimal digit pairs
RecordRequest statusRecordRequest(const QByteArray& deviceId);
// 26, 1, "TEVAK", "AK" + account prefix (2) + code (4) + date YYYYMMDD (8)
RecordRequest buttonListRequest(const QByteArray& accountPrefix, const QByteArray& code, const QByteArray& date);
// 0 when the request asks for a record type we know, with its reply capacity.
int recordCapacity(const QByteArray& recordType);

// ---- Status record "KA" (1280 bytes, integers little-endian) ----
constexpr int kStatusPersonnelNumberOffset = 80; // 12; "$f" first 5, "$P" last 7
constexpr int kStatusPersonnelNumberSize = 12;
constexpr int kStatusTextWOffset = 92; // 12, "$W" "$a" "$w"
constexpr int kStatusTextWSize = 12;
constexpr int kStatusTextSOffset = 104; // 10, "$s"
constexpr int kStatusTextSSize = 10;
constexpr int kStatusNameOffset = 114;
constexpr int kStatusNameSize = 40;
constexpr int kStatusPlannedCodesOffset = 200; // 2 + 2
constexpr int kStatusPlannedCodeSize = 2;
constexpr int kStatusPlannedDateOffset = 204; // 8, YYYYMMDD
constexpr int kStatusTextKOffset = 241; // 4, "$k"
constexpr int kStatusTextKSize = 4;
constexpr int kStatusValidUntilOffset = 308; // 8, YYYYMMDD
constexpr int kStatusBalanceOffset = 316; // signed 32-bit minutes
constexpr int kStatusPresenceOffset = 370; // 2, "AN", "AB", ...
constexpr int kStatusPresenceSize = 2;
constexpr int kStatusLastChangeDateOffset = 372; // 8, YYYYMMDD
constexpr int kStatusLastChangeTimeOffset = 380; // 4, HHMM
constexpr int kDateFieldSize = 8;
constexpr int kTimeFieldSize = 4;

QString statusEmployeeName(const QByteArray& record); // UTF-8
qint32 statusBalanceMinutes(const QByteArray& record);

// ---- Button-list record "TEVAK" (2048 bytes) ----
constexpr int kButtonListShortNameOffset = 4;
constexpr int kButtonListShortNameSize = 4;
constexpr int kButtonListTitleOffset = 16;
constexpr int kButtonListTitleSize = 40;
constexpr int kButtonListFOffset = 56; // 5, "$F"
constexpr int kButtonListFSize = 5;
constexpr int kButtonEntriesOffset = 96;
constexpr int kButtonEntrySize = 100;
constexpr int kButtonEntryCount = 19;
constexpr int kButtonCaptionSize = 20;
constexpr int kButtonActionLetterOffset = 20;
constexpr int kButtonParameterOffset = 21;
constexpr int kButtonParameterSize = 64;
constexpr int kButtonActionCodeOffset = 85;
constexpr int kButtonFunctionNumberOffset = 86;

struct ButtonEntry
{
    QString caption; // local 8-bit, trimmed; empty: no button
    char actionLetter = ' '; // ' ': no button
    QString parameters; // Latin-1, untrimmed
    quint8 actionCode = 0;
    qint8 functionNumber = 0;

    bool isButton() const { return !caption.isEmpty() && actionLetter != ' '; }
};

QString buttonListShortName(const QByteArray& record); // UTF-8
QString buttonListTitle(const QByteArray& record); // UTF-8, trimmed
// Entry j (0 to 18); an entry outside the record reads as no button.
ButtonEntry buttonEntry(const QByteArray& record, int j);
// Server side: caption local 8-bit and parameters Latin-1, both cut and zero-filled.
void setButtonEntry(QByteArray& record, int j, const ButtonEntry& entry);

} // namespace wire
