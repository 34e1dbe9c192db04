/*
 * Builds and reads the bodies of the two-step switch exchange. The client side turns
 * comma-separated parameter text into a 32-byte name, followed where needed by 40 bytes of mode,
 * flags and record integers; the server side parses these bodies and builds the reply. The record
 * in the step-1 reply supplies the old state from which step 2 works out the new one, so the reply
 * has to be read before the set body is built. The functions share no state.
 */
#include "switchbody.h"

#include <QtEndian>

namespace wire {

namespace {

// Yields a null character past the end, so short or empty fields need no length check; the index
// must not be negative.
QChar charAt(const QString& text, int index)
{
    return index < text.size() ? text.at(index) : QChar(0);
}

// '7' gives 7. Any other character, including the null from charAt, gives -1, which
// parseSwitchBody reads back as 255.
char digitByte(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return char(c.unicode() - '0');
    return char(-1);
}

void appendInt32(QByteArray& out, qint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// Cuts or pads to exactly 32 bytes, because the later fields sit at fixed offsets behind the name.
QByteArray switchName(const QString& f0)
{
    return f0.toLatin1().left(kSwitchNameSize).leftJustified(kSwitchNameSize, ' ');
}

} // namespace

QStringList switchFields(const QString& parameterText)
{
    QString text = parameterText;
    text.remove(QLatin1Char('\''));
    QStringList fields = text.trimmed().split(QLatin1Char(','));
    // Callers read f0 to f4 by index without a size check, so the list must have at least five
    // entries.
    while (fields.size() < 5)
        fields.append(QString());
    return fields;
}

QByteArray switchQueryBody(const QString& parameterText, const SwitchRecord& record)
{
    const QStringList f = switchFields(parameterText);
    QByteArray body = switchName(f.at(0));
    if (!f.at(1).startsWith(QLatin1Char('s')))
        return body;
    body.append(char(kSwitchQueryMode));
    body.append('\0');
    body.append(digitByte(charAt(f.at(3), 2)));
    // Zeros at offsets 35 to 38 and a 1 at 39 bring the integers to offset 40, where
    // parseSwitchBody expects them.
    body.append(4, '\0');
    body.append(char(1));
    for (qint32 value : record.r)
        appendInt32(body, value);
    return body;
}

// "T" gives 1 and "t" gives 0. "a", "o" and "z" toggle r[0], but differ beyond 0 and 1: an old
// state of 5 becomes 0 with "a" and 1 with "z".
void switchNewState(const QString& f2, const SwitchRecord& record, qint32* state, quint8* subCode)
{
    qint32 v = 0;
    quint8 c = 0;
    const QChar first = charAt(f2, 0);
    if (first == QLatin1Char('T') || first == QLatin1Char('t')) {
        v = first == QLatin1Char('T') ? 1 : 0;
        // "Tx3" gives sub-code 3; a text of any other length gives 10.
        c = f2.size() == 3 ? quint8(f2.at(2).unicode() - '0') : 10;
    } else if (first == QLatin1Char('a') || first == QLatin1Char('o')) {
        v = record.r[0] == 0 ? 1 : 0;
    } else if (first == QLatin1Char('z')) {
        v = record.r[0] == 1 ? 0 : 1;
    }
    if (state)
        *state = v;
    if (subCode)
        *subCode = c;
}

QByteArray switchSetBody(const QString& parameterText, const SwitchRecord& record)
{
    const QStringList f = switchFields(parameterText);
    qint32 state = 0;
    quint8 subCode = 0;
    switchNewState(f.at(2), record, &state, &subCode);
    QByteArray body = switchName(f.at(0));
    body.append(char(kSwitchSetMode));
    body.append(char(1));
    body.append(digitByte(charAt(f.at(4), 2)));
    body.append(char(subCode));
    body.append(3, '\0');
    body.append(char(1));
    appendInt32(body, state);
    // The new state has taken the place of r[0]; the other seven integers go back unchanged.
    for (int i = 1; i < 8; ++i)
        appendInt32(body, record.r[i]);
    return body;
}

bool switchRecordFromReply(const QByteArray& body, SwitchRecord* record)
{
    // The record needs 80 + 32 = 112 bytes; a longer body is accepted and its rest ignored.
    if (!record || body.size() < kSwitchRecordOffset + kSwitchRecordSize)
        return false;
    for (int i = 0; i < 8; ++i)
        record->r[i] = qFromLittleEndian<qint32>(body.constData() + kSwitchRecordOffset + 4 * i);
    return true;
}

bool parseSwitchBody(const QByteArray& body, SwitchRequest* request)
{
    if (!request || (body.size() != kSwitchNameSize && body.size() != kSwitchBodySize))
        return false;
    *request = SwitchRequest();
    QByteArray name = body.left(kSwitchNameSize);
    while (name.endsWith(' '))
        name.chop(1);
    request->name = name;
    if (body.size() == kSwitchNameSize)
        return true;
    const char* p = body.constData();
    request->hasDetails = true;
    request->mode = quint8(p[32]);
    request->flag = quint8(p[33]);
    request->digit = quint8(p[34]);
    request->subCode = quint8(p[35]);
    for (int i = 0; i < 8; ++i)
        request->record.r[i] = qFromLittleEndian<qint32>(p + 40 + 4 * i);
    return true;
}

QByteArray switchReplyBody(const SwitchRecord& record)
{
    QByteArray body(kSwitchRecordOffset, '\0');
    for (qint32 value : record.r)
        appendInt32(body, value);
    return body;
}

} // namespace wire
