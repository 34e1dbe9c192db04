/*
 * Reads and writes fields at fixed offsets in the login, status and button-list records, and packs
 * and unpacks the requests for the latter two. The general field functions check their bounds
 * through inside(); the functions for each record build on them and add the offset and the text
 * encoding. The account prefix and the codes read from a login record have the widths
 * buttonListRequest() puts into its request.
 */
#include "records.h"

#include "codepage.h"

#include <QtEndian>

namespace wire {

namespace {

bool inside(const QByteArray& record, int offset, int size)
{
    // Comparing with the space left, instead of adding offset and size, avoids integer overflow.
    // An empty field right at the end of the record still counts as inside.
    return offset >= 0 && size >= 0 && offset <= record.size() && size <= record.size() - offset;
}

} // namespace

QByteArray textField(const QByteArray& record, int offset, int size)
{
    if (!inside(record, offset, size))
        return QByteArray();
    const char* p = record.constData() + offset;
    int length = 0;
    // A field filled to its last byte has no zero byte, so the size limit ends the text.
    while (length < size && p[length] != '\0')
        ++length;
    return QByteArray(p, length);
}

QByteArray rawField(const QByteArray& record, int offset, int size)
{
    if (!inside(record, offset, size))
        return QByteArray();
    return record.mid(offset, size);
}

qint32 int32Field(const QByteArray& record, int offset)
{
    if (!inside(record, offset, 4))
        return 0;
    // Reads from an address that need not be aligned, and gives the same value on a host of either
    // byte order.
    return qFromLittleEndian<qint32>(record.constData() + offset);
}

void setTextField(QByteArray& record, int offset, int size, const QByteArray& text)
{
    if (!inside(record, offset, size))
        return;
    const int length = qMin(size, text.size());
    char* p = record.data() + offset;
    // Runs over the full width, so nothing of a longer earlier text remains. A text that fills the
    // field gets no closing zero byte.
    for (int i = 0; i < size; ++i)
        p[i] = i < length ? text.at(i) : '\0';
}

void setInt32Field(QByteArray& record, int offset, qint32 value)
{
    if (!inside(record, offset, 4))
        return;
    qToLittleEndian(value, record.data() + offset);
}

bool loginLocked(const QByteArray& login)
{
    // The empty test comes first because at() needs an existing byte.
    return login.isEmpty() || login.at(kLoginLockOffset) != '\0';
}

QByteArray accountPrefix(const QByteArray& login)
{
    return rawField(login, kLoginAccountPrefixOffset, 2);
}

bool buttonListCodeSet(const QByteArray& login, int i)
{
    if (i < 0 || i >= kButtonListCount)
        return false;
    const int offset = kLoginButtonCodesOffset + kButtonListCodeSize * i;
    // The field runs to the end of the record: for list 7 it starts at 3 + 4 * 7 = 31 and spans 33
    // bytes of a 64-byte record. Four blanks followed directly by a filled code therefore count as
    // set. In a record ending before the offset the size is negative, which reads as empty.
    return !textField(login, offset, login.size() - offset).trimmed().isEmpty();
}

QByteArray buttonListCode(const QByteArray& login, int i)
{
    if (i < 0 || i >= kButtonListCount)
        return QByteArray();
    return rawField(login, kLoginButtonCodesOffset + kButtonListCodeSize * i, kButtonListCodeSize);
}

QByteArray buildLoginRecord(bool locked, const QByteArray& prefix, const QList<QByteArray>& codes)
{
    QByteArray login(kLoginRecordSize, '\0');
    login[kLoginLockOffset] = locked ? char(1) : char(0);
    // A prefix shorter than 2 bytes leaves the rest at the zero the record was filled with.
    for (int i = 0; i < 2 && i < prefix.size(); ++i)
        login[kLoginAccountPrefixOffset + i] = prefix.at(i);
    for (int i = 0; i < codes.size() && i < kButtonListCount; ++i)
        setTextField(login, kLoginButtonCodesOffset + kButtonListCodeSize * i, kButtonListCodeSize, codes.at(i));
    return login;
}

QByteArray recordRequestPayload(const RecordRequest& request)
{
    QByteArray payload(2 + kRecordTypeSize, '\0');
    payload[0] = char(request.code);
    payload[1] = char(request.subCode);
    setTextField(payload, 2, kRecordTypeSize, request.recordType);
    // The data follows without a length of its own; the reader takes whatever comes after byte 22.
    // A button-list request has 16 data bytes, so its payload is 38 bytes long.
    return payload + request.data;
}

bool parseRecordRequest(const QByteArray& payload, RecordRequest* request)
{
    // On failure the request is left untouched.
    if (!request || payload.size() < 2 + kRecordTypeSize)
        return false;
    request->code = quint8(payload.at(0));
    request->subCode = quint8(payload.at(1));
    request->recordType = textField(payload, 2, kRecordTypeSize);
    request->data = payload.mid(2 + kRecordTypeSize);
    return true;
}

RecordRequest statusRecordRequest(const QByteArray& deviceId)
{
    RecordRequest request;
    request.code = kStatusRecordCode;
    request.subCode = kStatusRecordSubCode;
    request.recordType = kStatusRecordType;
    // Turns the digits into bytes, so "0A1B" is sent as the two bytes 0x0A and 0x1B.
    request.data = QByteArray::fromHex(deviceId);
    return request;
}

RecordRequest buttonListRequest(const QByteArray& prefix, const QByteArray& code, const QByteArray& date)
{
    RecordRequest request;
    request.code = kButtonListCode;
    request.subCode = kButtonListSubCode;
    request.recordType = kButtonListRecordType;
    QByteArray data("AK");
    // Each part is cut and then padded to its width, so a short or empty one does not shift those
    // after it.
    data += prefix.left(2).leftJustified(2, '\0');
    data += code.left(kButtonListCodeSize).leftJustified(kButtonListCodeSize, '\0');
    data += date.left(kDateFieldSize).leftJustified(kDateFieldSize, '\0');
    request.data = data;
    return request;
}

// Gives 1280 for "KA", 2048 for "TEVAK" and 0 for other types; the whole type must match.
int recordCapacity(const QByteArray& recordType)
{
    if (recordType == kStatusRecordType)
        return kStatusRecordSize;
    if (recordType == kButtonListRecordType)
        return kButtonListRecordSize;
    return 0;
}

QString statusEmployeeName(const QByteArray& record)
{
    return QString::fromUtf8(textField(record, kStatusNameOffset, kStatusNameSize));
}

qint32 statusBalanceMinutes(const QByteArray& record)
{
    return int32Field(record, kStatusBalanceOffset);
}

QString buttonListShortName(const QByteArray& record)
{
    return QString::fromUtf8(textField(record, kButtonListShortNameOffset, kButtonListShortNameSize));
}

QString buttonListTitle(const QByteArray& record)
{
    return QString::fromUtf8(textField(record, kButtonListTitleOffset, kButtonListTitleSize)).trimmed();
}

ButtonEntry buttonEntry(const QByteArray& record, int j)
{
    ButtonEntry entry;
    if (j < 0 || j >= kButtonEntryCount)
        return entry;
    // Entry 2 starts at 96 + 100 * 2 = 296; the last one, 18, ends at 1996 and so fits the
    // 2048-byte record.
    const int base = kButtonEntriesOffset + kButtonEntrySize * j;
    if (!inside(record, base, kButtonEntrySize))
        return entry;
    // The check above covers all 100 bytes of the entry, so the single-byte reads through p need
    // none of their own.
    const char* p = record.constData() + base;
    entry.caption = fromCodePage(textField(record, base, kButtonCaptionSize)).trimmed();
    entry.actionLetter = p[kButtonActionLetterOffset];
    entry.parameters = QString::fromLatin1(textField(record, base + kButtonParameterOffset, kButtonParameterSize));
    entry.actionCode = quint8(p[kButtonActionCodeOffset]);
    entry.functionNumber = qint8(p[kButtonFunctionNumberOffset]);
    return entry;
}

// Writing a default ButtonEntry clears the button, since its empty caption and blank letter read
// back as no button. The entry's bytes from 87 on are left as they were.
void setButtonEntry(QByteArray& record, int j, const ButtonEntry& entry)
{
    if (j < 0 || j >= kButtonEntryCount)
        return;
    const int base = kButtonEntriesOffset + kButtonEntrySize * j;
    // Checked for the whole entry first, because the direct byte writes below have no bounds check
    // as setTextField() does; an entry is thus written completely or not at all.
    if (!inside(record, base, kButtonEntrySize))
        return;
    setTextField(record, base, kButtonCaptionSize, toCodePage(entry.caption));
    record[base + kButtonActionLetterOffset] = entry.actionLetter;
    setTextField(record, base + kButtonParameterOffset, kButtonParameterSize, entry.parameters.toLatin1());
    record[base + kButtonActionCodeOffset] = char(entry.actionCode);
    record[base + kButtonFunctionNumberOffset] = char(entry.functionNumber);
}

} // namespace wire
