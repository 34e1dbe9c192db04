/*
 * Turns decoded requests into replies for the reference server. handle() checks the request kind,
 * the login, the user field and the family, unpacks the payload and hands it to the family's
 * handler, which reads the scenario and the store and returns a Reply. A login has to come first,
 * because it puts the card, the connection field and the cipher key into the Session that the
 * later checks and the unpacking use. Refusals are Replies too, with a status and a text, and are
 * logged. A Reply just says whether its body is to be packed; nothing is packed or sent here.
 * Presence is worked out afresh from scenario and stored bookings whenever it is needed.
 */
#include "refservice.h"

#include "server/wire/booking.h"
#include "server/wire/codepage.h"
#include "server/wire/listreply.h"
#include "server/wire/records.h"
#include "server/wire/switchbody.h"

#include <QRegularExpression>
#include <algorithm>

namespace refserver {

namespace {

// Reply targets are the names that Faults::appliesTo() compares; replies to the request families
// use the family name instead.
const QString kTargetLogin = QStringLiteral("login");
const QString kTargetLogout = QStringLiteral("logout");

// The size test comes first because all_of() is true for an empty range and because callers pass
// mid() results, which may be shorter than asked for.
bool isDigits(const QByteArray& s, int count)
{
    if (s.size() != count)
        return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Accepts both cases, since login() lower-cases the number afterwards. The 16 digits stand for the
// 8 raw bytes that records() compares.
bool isHexCard(const QByteArray& s)
{
    if (s.size() != 16)
        return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// Trailing blanks and NULs go, but at the front blanks alone, so a leading NUL stays. A field of
// nothing but blanks ends up empty, which callers treat like a missing one.
QByteArray trimField(QByteArray f)
{
    while (!f.isEmpty() && (f.endsWith(' ') || f.endsWith('\0')))
        f.chop(1);
    while (!f.isEmpty() && f.startsWith(' '))
        f.remove(0, 1);
    return f;
}

// Latin-1 gives one character per byte, so the text keeps the length of the input. Control
// characters become dots, so a line break sent by a client cannot split a log line.
QString printable(const QByteArray& bytes)
{
    QString s = QString::fromLatin1(bytes);
    for (QChar& c : s) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('.');
    }
    return s;
}

// Wall clock, like the booking times; "HHmm" alone means today, "-HHmm" that long before
// the server started.
QDateTime sinceFromScenario(const QString& since, const QDate& today, const QDateTime& started)
{
    if (since.size() == 5 && since.startsWith(QLatin1Char('-'))) {
        // "-0130" with a server start at 08:15:40 gives 90 minutes and so 06:45:40, cut to 06:45
        // below. Shortly after midnight the result falls on the previous day.
        const int minutes = since.midRef(1, 2).toInt() * 60 + since.midRef(3, 2).toInt();
        const QDateTime at = started.addSecs(-60 * qint64(minutes));
        // The clock digits are kept and labelled UTC, like midnight in presenceOf(), so the two
        // can be compared directly.
        return QDateTime(at.date(), QTime(at.time().hour(), at.time().minute()), Qt::UTC);
    }
    if (since.size() == 4)
        return wallClockTime(today.toString(QStringLiteral("yyyyMMdd")) + since);
    // Any other length yields an invalid time, which presenceOf() takes as "start unknown".
    return since.size() == 12 ? wallClockTime(since) : QDateTime();
}

// Every code other than these two counts as absent, an empty one included.
bool isPresentCode(const QString& code)
{
    return code == QLatin1String("AN") || code == QLatin1String("AM");
}

// The sign is set apart because the division would lose it: -5 / 60 is 0, yet the result must read
// "-0:05". -75 gives "-1:15".
QString formatMinutes(int minutes)
{
    const QString sign = minutes < 0 ? QStringLiteral("-") : QString();
    const int m = std::abs(minutes);
    return QStringLiteral("%1%2:%3").arg(
        sign, QString::number(m / 60), QString::number(m % 60).rightJustified(2, QLatin1Char('0')));
}

} // namespace

// Matching runs over the original text and not over the result, so a value that itself contains
// "{name}", such as a field sent by the client, is inserted literally and not expanded again.
QString expandPlaceholders(const QString& text, const QHash<QString, QString>& values)
{
    static const QRegularExpression placeholder(QStringLiteral("\\{(\\w+)\\}"));
    QString result;
    result.reserve(text.size());
    int from = 0;
    QRegularExpressionMatchIterator it = placeholder.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const auto value = values.constFind(match.captured(1));
        // Since "from" does not move here, the unknown placeholder is copied with the next piece.
        // In "a{x}b{name}" with just "name" known, the match of {name} copies "a{x}b" from offset
        // 0, adds the value and sets "from" to 11.
        if (value == values.constEnd())
            continue; // unknown names stay as they are
        result += text.midRef(from, match.capturedStart() - from);
        result += value.value();
        from = match.capturedEnd();
    }
    result += text.midRef(from);
    return result;
}

// Splits a request text at commas; a field that starts with a quote may contain commas itself.
// "LBUCH,'4711',20240305" gives three fields. Callers read the result with value(), so a missing
// field looks like an empty one.
QList<QByteArray> requestFields(const QByteArray& e)
{
    QList<QByteArray> fields;
    const int n = e.size();
    int i = 0;
    // The bound includes n so that a trailing comma yields a last empty field: "A," gives "A" and
    // "". Empty input gives one empty field. Setting i to n + 1 is what ends the loop.
    while (i <= n) {
        QByteArray field;
        // A quote counts only as the very first byte of a field; after a leading blank it is
        // ordinary text and commas split again.
        if (i < n && e.at(i) == '\'') {
            const int close = e.indexOf('\'', i + 1);
            // Without a closing quote, the rest of the payload becomes the field.
            if (close < 0) {
                field = e.mid(i + 1);
                i = n + 1;
            } else {
                field = e.mid(i + 1, close - i - 1);
                // Whatever stands between the closing quote and the next comma is dropped. There
                // is no escape for a quote: 'a''b' gives a.
                const int comma = e.indexOf(',', close + 1);
                i = comma < 0 ? n + 1 : comma + 1;
            }
        } else {
            const int comma = e.indexOf(',', i);
            if (comma < 0) {
                field = e.mid(i);
                i = n + 1;
            } else {
                field = e.mid(i, comma - i);
                i = comma + 1;
            }
        }
        fields.append(trimField(field));
    }
    return fields;
}

// Members are initialised in the order the class declares them, not in the order of this list, so
// m_now has to be declared before m_started, which calls it.
RefService::RefService(const Scenario& scenario, RefStore& store, const QByteArray& keySuffix, LogFunction log)
    : m_scenario(scenario)
    , m_store(store)
    , m_keySuffix(keySuffix)
    , m_log(std::move(log))
    , m_now(wallClockNow)
    , m_started(m_now())
{ }

// An empty function brings back the wall clock. The start time is taken again from the new clock,
// because "-HHmm" entries of the scenario count back from it.
void RefService::setClock(std::function<QDateTime()> now)
{
    m_now = now ? std::move(now) : wallClockNow;
    m_started = m_now();
}

Reply RefService::refuse(const QString& target, qint8 status, const QString& text, bool packed)
{
    // This form of arg() fills the three places in one pass, so a "%1" inside the refusal text is
    // left alone.
    m_log(QStringLiteral("refused %1 (status %2): %3").arg(target, QString::number(status), text));
    Reply r;
    r.target = target;
    r.status = status;
    // The client reads the text of a refused record as UTF-8, every other one in the
    // code page it shares with the server.
    r.body = target == QLatin1String(wire::kFamilyDmsd) ? text.toUtf8() : wire::toCodePage(text);
    r.packed = packed;
    return r;
}

// The caller chooses "packed" because booking() must refuse in clear, while records() and dmsh()
// refuse packed.
Reply RefService::refuseUnknownCard(const QString& target, const QString& card, bool packed)
{
    return refuse(target,
                  kStatusUnknownCard,
                  QStringLiteral("%1 Karte %2 ist auf dem Host nicht vorhanden")
                      .arg(QLatin1String(wire::kUnknownCardMarker), card),
                  packed);
}

// Uses the same status and marker as an unknown card. It is packed without a choice, since dmsl()
// is the one caller. The number comes straight from the request, hence printable().
Reply RefService::refuseUnknownPersonnelNumber(const QString& target, const QByteArray& number)
{
    return refuse(target,
                  kStatusUnknownCard,
                  QStringLiteral("%1 Personalnummer %2 ist nicht vorhanden")
                      .arg(QLatin1String(wire::kUnknownCardMarker), printable(number)),
                  true);
}

// The body is still plain here; the flag merely asks for it to be packed later.
Reply RefService::packedReply(const QString& target, const QByteArray& body)
{
    Reply r;
    r.target = target;
    r.packed = true;
    r.body = body;
    return r;
}

// The checks run from general to particular, and the payload is unpacked last: the cipher is keyed
// by a login, and a request that does not belong to that login is turned away before its content
// is looked at.
Reply RefService::handle(Session& session,
                         const wire::RequestHeader& header,
                         const QByteArray& payload,
                         const Faults& faults,
                         QByteArray* plainPayload)
{
    // Cleared first and filled only after a successful unpacking, so the caller sees an empty
    // payload for logins, logouts and requests refused before that point.
    plainPayload->clear();
    if (header.requestKind == wire::kRequestLogin)
        return login(session, header, payload, faults);
    // Needs no login and gets no answer, as send is false. Card and key stay in the session, but
    // clearing loggedIn is enough to have further packed requests refused.
    if (header.requestKind == wire::kRequestLogout) {
        m_log(QStringLiteral("logout card %1").arg(session.card));
        session.loggedIn = false;
        session.locked = false;
        Reply r;
        r.target = kTargetLogout;
        r.send = false;
        return r;
    }
    const QString family = QString::fromLatin1(header.familyName);
    if (header.requestKind != wire::kRequestPacked)
        return refuse(
            family, kStatusBadData, QStringLiteral("Unbekannte Anfrageart %1").arg(header.requestKind), false);

    const bool knownFamily = header.familyName == wire::kFamilyDmsd || header.familyName == wire::kFamilyDmsh
        || header.familyName == wire::kFamilyDmsl || header.familyName == wire::kFamilyDmsm
        || header.familyName == wire::kFamilyBooking;
    // Refusals of the switch and booking families go out in clear: the client reads
    // their text without unpacking it.
    const bool packedRefusal = header.familyName != wire::kFamilyDmsm && header.familyName != wire::kFamilyBooking;
    // Goes out in clear for every family, because a client that has not logged in shares no key
    // with this session. A locked card ends up here too, since login() leaves loggedIn false for
    // it.
    if (!session.loggedIn)
        return refuse(family, kStatusNotLoggedIn, QStringLiteral("Nicht angemeldet"), false);
    // Tested before the family, so a wrong prefix is reported as such even when the family is
    // unknown as well.
    if (!header.userField.startsWith("Aent"))
        return refuse(family, kStatusBadData, QStringLiteral("Benutzerfeld ohne Aent"), packedRefusal);
    if (!knownFamily)
        return refuse(printable(header.familyName),
                      kStatusNotImplemented,
                      QStringLiteral("Familie %1 ist nicht vorhanden").arg(printable(header.familyName)),
                      true);
    // Record requests carry the login's field, the other families the card as bytes; a
    // client that mixes the two forms up must not pass.
    const QByteArray expectedField = header.familyName == wire::kFamilyDmsd
        ? session.connectionField
        : wire::requestUserField(session.card.toLatin1());
    if (header.userField != expectedField)
        return refuse(family,
                      kStatusBadData,
                      QStringLiteral("Benutzerfeld %1 passt nicht zur Anmeldung").arg(printable(header.userField)),
                      packedRefusal);

    QByteArray plain;
    const int rc = wire::unpackRequest(session.cipher, payload, &plain);
    if (rc != 0)
        return refuse(family,
                      kStatusBadData,
                      QStringLiteral("Entpacken fehlgeschlagen: %1").arg(wire::packingErrorArgument(rc)),
                      packedRefusal);
    *plainPayload = plain;

    if (header.familyName == wire::kFamilyDmsd)
        return records(session, plain);
    if (header.familyName == wire::kFamilyDmsh)
        return dmsh(session, plain);
    if (header.familyName == wire::kFamilyDmsl)
        return dmsl(session, plain);
    if (header.familyName == wire::kFamilyDmsm)
        return dmsm(session, plain);
    // No test is needed for the last family: knownFamily let five through, and four have been
    // dealt with above.
    return booking(session, plain);
}

Reply RefService::login(Session& session,
                        const wire::RequestHeader& header,
                        const QByteArray& payload,
                        const Faults& faults)
{
    // Dropped before any check, so a failed login also ends an earlier one on the same connection.
    session.loggedIn = false;
    session.locked = false;
    if (header.familyName != wire::kFamilyDmsd)
        return refuse(kTargetLogin,
                      kStatusBadData,
                      QStringLiteral("Anmeldung mit Familie %1").arg(printable(header.familyName)),
                      false);
    if (!payload.isEmpty())
        return refuse(kTargetLogin, kStatusBadData, QStringLiteral("Anmeldung mit Nutzdaten"), false);
    const QByteArray field = header.userField;
    // mid(4) takes everything after the prefix, so the field must be exactly 20 bytes: "Aent" and
    // 16 hex digits. One byte more fails the length test in isHexCard().
    if (!field.startsWith("Aent") || !isHexCard(field.mid(4)))
        return refuse(
            kTargetLogin, kStatusBadData, QStringLiteral("Falsche Kartennummer %1").arg(printable(field)), false);

    // Lower case is the form kept in the session, and so also the one stored with each booking.
    const QString card = QString::fromLatin1(field.mid(4)).toLower();
    // A card without an employee is not refused at login. The pointer stays null, and handlers
    // that need the employee answer with refuseUnknownCard() later.
    const Employee* employee = m_scenario.employeeByCard(card);
    Reply r;
    r.target = kTargetLogin;
    // A locked card is not treated as a refusal: the login record itself carries the lock. No key
    // is set and loggedIn stays false; the card is noted so that a logout can be logged with it.
    if (faults.locksCard(card) || (employee && employee->locked)) {
        session.locked = true;
        session.card = card;
        r.body = loginRecord(true);
        m_log(QStringLiteral("login card %1: locked").arg(card));
        return r;
    }
    // The field goes in as received, not the lower-cased card. loggedIn is set after this
    // succeeds, so handle() does not reach unpackRequest() with an unprepared cipher.
    if (!session.cipher.setKey(wire::buildKeyMaterial(field, m_keySuffix)))
        return refuse(kTargetLogin, kStatusBadData, QStringLiteral("Schlüssel nicht vorbereitet"), false);
    session.loggedIn = true;
    session.card = card;
    // Kept byte for byte, because record requests must repeat exactly this field.
    session.connectionField = field;
    r.body = loginRecord(false);
    // A status set by the faults changes the reply alone; the session counts as logged in all the
    // same.
    r.status = faults.loginStatus;
    m_log(QStringLiteral("login card %1: %2").arg(card, employee ? employee->name : QStringLiteral("unknown card")));
    return r;
}

// Locked and normal logins share this record and differ in the flag. The account prefix sent here
// is the one records() demands in a button list request.
QByteArray RefService::loginRecord(bool locked) const
{
    QList<QByteArray> codes;
    for (const QString& code : m_scenario.buttonListCodes)
        codes.append(code.toLatin1());
    return wire::buildLoginRecord(locked, m_scenario.accountPrefix.toLatin1(), codes);
}

const Employee* RefService::employeeOf(const Session& session) const
{
    return m_scenario.employeeByCard(session.card);
}

// An absent or empty number means the employee of the session's card. A number that is given but
// unknown yields null instead of falling back, so callers must test the result.
const Employee* RefService::employeeFromField(const Session& session, const QList<QByteArray>& fields, int index) const
{
    const QByteArray number = fields.value(index);
    if (number.isEmpty())
        return employeeOf(session);
    return m_scenario.employeeByPersonnelNumber(QString::fromLatin1(number));
}

// Starts from the scenario's state, lets the newest booking before today replace it, then replays
// today's bookings. presentFrom holds the start of the open stretch of presence and is invalid
// while absent. With absence at first, arrival 08:00, leaving 10:30, arrival 11:00 and now 12:00,
// the stretches add 150 and 60 minutes, together 210.
Presence RefService::presenceOf(const Employee& employee) const
{
    const QDateTime now = m_now();
    const QDateTime midnight(now.date(), QTime(0, 0), Qt::UTC);
    Presence p;
    p.code = employee.presence;
    p.since = sinceFromScenario(employee.since, now.date(), m_started);

    QString code = p.code;
    QDateTime since = p.since;
    // Only today's share counts: present since 22:00 yesterday starts at midnight, since 07:00
    // today at 07:00, and an unknown start is taken as midnight.
    QDateTime presentFrom = isPresentCode(code) ? std::max(since.isValid() ? since : midnight, midnight) : QDateTime();

    // Only the newest booking before today and today's own bookings matter, so the cost
    // of a status record does not grow with the card's history.
    const auto usable
        = [this](const StoredBooking& b) { return m_scenario.bookingKind(b.code) && b.bookingDateTime().isValid(); };
    const QString todayFrom = now.date().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("000000");
    StoredBooking before;
    // A stored booking overrides the scenario's code and start altogether. If it left the employee
    // present, today's stretch begins at midnight.
    if (m_store.newestBooking(employee.card, todayFrom, usable, &before)) {
        code = m_scenario.bookingKind(before.code)->presence;
        since = before.bookingDateTime();
        presentFrom = isPresentCode(code) ? midnight : QDateTime();
    }
    for (const StoredBooking& b : m_store.bookingsFrom(employee.card, todayFrom)) {
        // Skips codes the scenario does not know and unreadable times; without this the next line
        // would dereference a null booking kind.
        if (!usable(b))
            continue;
        const QString presence = m_scenario.bookingKind(b.code)->presence;
        const QDateTime at = b.bookingDateTime();
        // Both flags are needed before "code" is overwritten below, as a stretch opens or closes
        // only on a change between them. AN followed by AM, or a second AN, leaves the running
        // stretch untouched.
        const bool wasPresent = isPresentCode(code);
        const bool isPresent = isPresentCode(presence);
        if (wasPresent && !isPresent && presentFrom.isValid() && at > presentFrom && at <= now)
            p.todayMinutes += static_cast<int>(presentFrom.secsTo(at) / 60);
        if (isPresent && !wasPresent)
            presentFrom = std::max(at, midnight);
        if (!isPresent)
            presentFrom = QDateTime();
        code = presence;
        // Moves with every usable booking, even one that leaves the presence as it was.
        since = at;
    }
    // Closes the stretch still open at this moment; one that starts in the future adds nothing.
    // Whole minutes are cut per stretch, so two stretches of 90 seconds count 2, not 3.
    if (isPresentCode(code) && presentFrom.isValid() && presentFrom < now)
        p.todayMinutes += static_cast<int>(presentFrom.secsTo(now) / 60);
    p.code = code;
    p.since = since;
    return p;
}

// The record starts as NULs, so whatever is not written stays zero. The name is stored as UTF-8,
// the other texts as Latin-1.
QByteArray RefService::statusRecord(const Employee& e) const
{
    QByteArray rec(kStatusRecordSize, '\0');
    const Presence p = presenceOf(e);
    wire::setTextField(
        rec, wire::kStatusPersonnelNumberOffset, wire::kStatusPersonnelNumberSize, e.personnelNumber.toLatin1());
    wire::setTextField(rec, wire::kStatusTextWOffset, wire::kStatusTextWSize, e.fieldW.toLatin1());
    wire::setTextField(rec, wire::kStatusTextSOffset, wire::kStatusTextSSize, e.fieldS.toLatin1());
    wire::setTextField(rec, wire::kStatusNameOffset, wire::kStatusNameSize, e.name.toUtf8());
    wire::setTextField(rec, wire::kStatusPlannedCodesOffset, wire::kStatusPlannedCodeSize, e.plannedStatus.toLatin1());
    // The second planned code lies directly behind the first, hence the offset plus one field
    // size.
    wire::setTextField(rec,
                       wire::kStatusPlannedCodesOffset + wire::kStatusPlannedCodeSize,
                       wire::kStatusPlannedCodeSize,
                       e.plannedSubStatus.toLatin1());
    wire::setTextField(rec, wire::kStatusPlannedDateOffset, wire::kDateFieldSize, e.plannedDate.toLatin1());
    wire::setTextField(rec, wire::kStatusTextKOffset, wire::kStatusTextKSize, e.fieldK.toLatin1());
    wire::setTextField(rec, wire::kStatusValidUntilOffset, wire::kDateFieldSize, e.validUntil.toLatin1());
    wire::setInt32Field(rec, wire::kStatusBalanceOffset, e.balanceMinutes);
    wire::setTextField(rec, wire::kStatusPresenceOffset, wire::kStatusPresenceSize, p.code.toLatin1());
    // With an unknown start, date and time keep their NULs.
    if (p.since.isValid()) {
        wire::setTextField(rec,
                           wire::kStatusLastChangeDateOffset,
                           wire::kDateFieldSize,
                           p.since.toString(QStringLiteral("yyyyMMdd")).toLatin1());
        wire::setTextField(rec,
                           wire::kStatusLastChangeTimeOffset,
                           wire::kTimeFieldSize,
                           p.since.toString(QStringLiteral("HHmm")).toLatin1());
    }
    return rec;
}

QByteArray RefService::buttonListRecord(const ButtonList& list) const
{
    QByteArray rec(kButtonListRecordSize, '\0');
    wire::setTextField(rec, wire::kButtonListShortNameOffset, wire::kButtonListShortNameSize, list.shortName.toUtf8());
    wire::setTextField(rec, wire::kButtonListTitleOffset, wire::kButtonListTitleSize, list.title.toUtf8());
    wire::setTextField(rec, wire::kButtonListFOffset, wire::kButtonListFSize, list.reference.toLatin1());
    // Buttons beyond the record's fixed number of entries are dropped, and entries without a
    // button stay zero.
    for (int j = 0; j < list.buttons.size() && j < wire::kButtonEntryCount; ++j) {
        const Button& b = list.buttons.at(j);
        wire::ButtonEntry entry;
        entry.caption = b.caption;
        entry.actionLetter = b.action;
        entry.parameters = b.parameter;
        // The record has one byte for each number, so actionCode must lie in 0 to 255 and function
        // in -128 to 127 to arrive unchanged.
        entry.actionCode = static_cast<quint8>(b.actionCode);
        entry.functionNumber = static_cast<qint8>(b.function);
        wire::setButtonEntry(rec, j, entry);
    }
    return rec;
}

// Serves two record types, the employee's status and a button list. Each type is accepted only
// with its own code and sub-code, and every refusal is packed, as handle() does for this family.
Reply RefService::records(const Session& session, const QByteArray& payload)
{
    const QString target = QString::fromLatin1(wire::kFamilyDmsd);
    wire::RecordRequest req;
    if (!wire::parseRecordRequest(payload, &req))
        return refuse(
            target, kStatusBadData, QStringLiteral("Satzanfrage zu kurz (%1 Bytes)").arg(payload.size()), true);

    Reply r;
    r.target = target;
    r.packed = true;
    if (req.recordType == wire::kStatusRecordType) {
        if (req.code != wire::kStatusRecordCode || req.subCode != wire::kStatusRecordSubCode)
            return refuse(
                target,
                kStatusBadData,
                QStringLiteral("KA mit Code %1/%2").arg(QString::number(req.code), QString::number(req.subCode)),
                true);
        // The data must begin with the card as 8 raw bytes, so the session's 16 hex digits are
        // converted first: "1a2b..." becomes 1A 2B and so on. This keeps a client from asking for
        // another card's status.
        if (req.data.size() < 8 || req.data.left(8) != QByteArray::fromHex(session.card.toLatin1()))
            return refuse(
                target,
                kStatusBadData,
                QStringLiteral("KA für Karte %1 passt nicht zur Anmeldung").arg(QString::fromLatin1(req.data.toHex())),
                true);
        const Employee* e = employeeOf(session);
        if (!e)
            return refuseUnknownCard(target, session.card, true);
        r.body = statusRecord(*e);
        return r;
    }
    if (req.recordType == wire::kButtonListRecordType) {
        if (req.code != wire::kButtonListCode || req.subCode != wire::kButtonListSubCode)
            return refuse(
                target,
                kStatusBadData,
                QStringLiteral("TEVAK mit Code %1/%2").arg(QString::number(req.code), QString::number(req.subCode)),
                true);
        const QByteArray d = req.data;
        // The checks below read bytes 0-1 as "AK", 2-3 as the account prefix, 4-7 as the list code
        // and 8-15 as a date. Testing the size first ensures that every mid() returns its full
        // width.
        if (d.size() < 16 || !d.startsWith("AK"))
            return refuse(target, kStatusBadData, QStringLiteral("Fehler: TEVAK-Daten unvollständig"), true);
        if (d.mid(2, 2) != m_scenario.accountPrefix.toLatin1())
            return refuse(target,
                          kStatusBadData,
                          QStringLiteral("Fehler: Mandant %1 unbekannt").arg(printable(d.mid(2, 2))),
                          true);
        // Tests for eight digits only, not for a day that exists in the calendar.
        if (!isDigits(d.mid(8, 8), 8))
            return refuse(
                target, kStatusBadData, QStringLiteral("Fehler: Datum %1 ungültig").arg(printable(d.mid(8, 8))), true);
        QByteArray code = d.mid(4, 4);
        // A code shorter than four bytes may be ended by a NUL; what follows is not part of it. A
        // code that is blank after the cut is refused without a lookup.
        const int zero = code.indexOf('\0');
        if (zero >= 0)
            code.truncate(zero);
        const ButtonList* list = code.trimmed().isEmpty() ? nullptr : m_scenario.buttonList(QString::fromLatin1(code));
        if (!list)
            return refuse(target,
                          kStatusNotImplemented,
                          QStringLiteral("Fehler: Knopfliste %1 ist nicht vorhanden").arg(printable(code)),
                          true);
        r.body = buttonListRecord(*list);
        return r;
    }
    return refuse(target,
                  kStatusUnknownRecordType,
                  QStringLiteral("Satzart %1 ist nicht vorhanden").arg(printable(req.recordType)),
                  true);
}

// The first field names a text of the scenario, and the fields after it are available to that text
// as {field1} to {field9}. The result is packed in the code page, unlike the UTF-8 of a booking
// confirmation.
Reply RefService::dmsh(const Session& session, const QByteArray& payload)
{
    const QString target = QString::fromLatin1(wire::kFamilyDmsh);
    const QList<QByteArray> fields = requestFields(payload);
    const QString key = QString::fromLatin1(fields.value(0));
    if (!m_scenario.texts.contains(key))
        return refuse(target,
                      kStatusNotImplemented,
                      QStringLiteral("Text %1 ist nicht vorhanden").arg(printable(fields.value(0))),
                      true);
    const Employee* e = employeeOf(session);
    if (!e)
        return refuseUnknownCard(target, session.card, true);
    const Presence p = presenceOf(*e);
    const QDate today = QDate::currentDate();
    QHash<QString, QString> values{
        {QStringLiteral("name"), e->name},
        {QStringLiteral("personnelNumber"), e->personnelNumber},
        {QStringLiteral("department"), e->department},
        {QStringLiteral("balance"), formatMinutes(e->balanceMinutes)},
        {QStringLiteral("today"), formatMinutes(p.todayMinutes)},
        {QStringLiteral("date"), today.toString(QStringLiteral("dd.MM.yyyy"))},
        {QStringLiteral("year"), today.toString(QStringLiteral("yyyy"))},
        {QStringLiteral("month"), today.toString(QStringLiteral("MM"))},
    };
    // Missing fields are entered as empty strings. Left out, they would count as unknown names and
    // "{field7}" would appear in the text.
    for (int i = 1; i < 10; ++i)
        values.insert(QStringLiteral("field%1").arg(i), QString::fromLatin1(fields.value(i)));
    const QString text = expandPlaceholders(m_scenario.texts.value(key), values);

    return packedReply(target, wire::toCodePage(text));
}

// AN and AB have fixed words. Any other code takes the name of the first booking kind that leads
// to it, or shows the code itself if there is none.
QString RefService::presenceText(const QString& code) const
{
    if (code == QLatin1String("AN"))
        return QStringLiteral("anwesend");
    if (code == QLatin1String("AB"))
        return QStringLiteral("abwesend");
    for (const BookingKind& k : m_scenario.bookingKinds) {
        if (k.presence == code)
            return k.name;
    }
    return code.trimmed();
}

// The first field names the list; LBUCH and ZEIN read a personnel number from the second, and
// LBUCH a date from the third. Refusals return early, so the log line at the end is written for
// delivered lists alone.
Reply RefService::dmsl(const Session& session, const QByteArray& payload)
{
    const QString target = QString::fromLatin1(wire::kFamilyDmsl);
    const QList<QByteArray> fields = requestFields(payload);
    const QByteArray list = fields.value(0);
    const QDateTime now = m_now();
    wire::ListReplyWriter w;

    if (list == "ANWESEND") {
        // The cells of addRow() must keep the order of these columns; the same holds for the other
        // two lists.
        w.addFields(QStringLiteral("Anwesenheit %1").arg(now.toString(QStringLiteral("dd.MM.yyyy hh:mm"))),
                    {QStringLiteral("Name"),
                     QStringLiteral("Status"),
                     QStringLiteral("Seit"),
                     QStringLiteral("Telefon"),
                     QStringLiteral("Abteilung")});
        for (const Employee& e : m_scenario.employees) {
            // Queries the store for every employee, so the cost of this list grows with the staff.
            const Presence p = presenceOf(e);
            QString since;
            // A start today shows the time alone, an older one the day as well.
            if (p.since.isValid())
                since = p.since.toString(p.since.date() == now.date() ? QStringLiteral("hh:mm")
                                                                      : QStringLiteral("dd.MM. hh:mm"));
            w.addRow({e.name, presenceText(p.code), since, e.office1, e.department});
        }
    } else if (list == "LBUCH") {
        const Employee* e = employeeFromField(session, fields, 1);
        if (!e)
            return refuseUnknownPersonnelNumber(target, fields.value(1));
        QDate date = now.date();
        if (!fields.value(2).isEmpty()) {
            date = QDate::fromString(QString::fromLatin1(fields.value(2)), QStringLiteral("yyyyMMdd"));
            // Both tests count: one insists on eight ASCII digits, the other rejects days such as
            // 20240231. An empty field has already been taken as today.
            if (!isDigits(fields.value(2), 8) || !date.isValid())
                return refuse(
                    target, kStatusBadData, QStringLiteral("Datum %1 ungültig").arg(printable(fields.value(2))), true);
        }
        w.addFields(
            QStringLiteral("Buchungen %1 am %2").arg(e->name, date.toString(QStringLiteral("dd.MM.yyyy"))),
            {QStringLiteral("Datum"), QStringLiteral("Uhrzeit"), QStringLiteral("Buchung"), QStringLiteral("Art")});
        for (const StoredBooking& b : m_store.bookingsOn(e->card, date)) {
            // Unlike presenceOf(), the list keeps a booking whose code the scenario does not know
            // and shows the bare letter.
            const BookingKind* kind = m_scenario.bookingKind(b.code);
            const QDateTime at = b.bookingDateTime();
            w.addRow({at.toString(QStringLiteral("dd.MM.yyyy")),
                      at.toString(QStringLiteral("hh:mm:ss")),
                      kind ? kind->name : QString(QLatin1Char(b.code)),
                      b.isOffline() ? QStringLiteral("offline") : QStringLiteral("online")});
        }
    } else if (list == "ZEIN") {
        const Employee* e = employeeFromField(session, fields, 1);
        if (!e)
            return refuseUnknownPersonnelNumber(target, fields.value(1));
        w.addFields(QStringLiteral("Visitenkarte"),
                    {QStringLiteral("Name"),
                     QStringLiteral("Mobil"),
                     QStringLiteral("Telefon1"),
                     QStringLiteral("Telefon2"),
                     QStringLiteral("E-Mail"),
                     QStringLiteral("Abteilung")});
        w.addRow({e->name, e->mobile, e->office1, e->office2, e->email, e->department});
    } else {
        return refuse(
            target, kStatusNotImplemented, QStringLiteral("Liste %1 ist nicht vorhanden").arg(printable(list)), true);
    }
    m_log(QStringLiteral("list %1 card %2").arg(printable(list), session.card));
    return packedReply(target, w.data());
}

// Handles both steps of a switch: the query returns the state, the set request stores a new one.
// Refusals go out in clear, as handle() requires for this family.
Reply RefService::dmsm(const Session& session, const QByteArray& payload)
{
    const QString target = QString::fromLatin1(wire::kFamilyDmsm);
    wire::SwitchRequest req;
    if (!wire::parseSwitchBody(payload, &req))
        return refuse(
            target, kStatusBadData, QStringLiteral("Schalteranfrage mit %1 Bytes").arg(payload.size()), false);
    const QString name = QString::fromLatin1(req.name);
    int state = 0;
    // The switch must exist in the scenario and in the store. The lookup also loads the present
    // state, which the query returns and the set step logs as the old value.
    if (!m_scenario.switchDef(name) || !m_store.switchState(name, &state))
        return refuse(target,
                      kStatusNotImplemented,
                      QStringLiteral("Schalter %1 ist nicht vorhanden").arg(printable(req.name)),
                      false);

    Reply r;
    r.target = target;
    // A body without details counts as a query whatever its mode says. The state travels in r[0],
    // the same place the set step takes the new one from.
    if (!req.hasDetails || req.mode == wire::kSwitchQueryMode) {
        wire::SwitchRecord rec;
        rec.r[0] = state;
        r.packed = true;
        r.body = wire::switchReplyBody(rec);
        m_log(QStringLiteral("switch %1 queried by card %2: %3").arg(name, session.card, QString::number(state)));
        return r;
    }
    if (req.mode != wire::kSwitchSetMode)
        return refuse(target, kStatusBadData, QStringLiteral("Schaltermodus %1 unbekannt").arg(req.mode), false);
    QString error;
    if (!m_store.setSwitchState(name, req.record.r[0], &error))
        return refuse(
            target, kStatusBadData, QStringLiteral("Schalter %1 nicht gespeichert: %2").arg(name, error), false);
    m_log(QStringLiteral("switch %1 set by card %2: %3 -> %4 (sub-code %5)")
              .arg(name,
                   session.card,
                   QString::number(state),
                   QString::number(req.record.r[0]),
                   QString::number(req.subCode)));
    return r; // the client takes a bare header as the answer of the second step
}

// Nothing is stored until parsing, employee, time, offline mark and booking kind have all passed.
// Refusals are in clear, while the confirmation is packed.
Reply RefService::booking(const Session& session, const QByteArray& payload)
{
    const QString target = QString::fromLatin1(wire::kFamilyBooking);
    wire::BookingRequest req;
    QString error;
    if (!wire::parseBookingRequest(payload, &req, &error))
        return refuse(target, kStatusBadData, QStringLiteral("Buchung abgelehnt: %1").arg(error), false);
    const Employee* e = employeeOf(session);
    if (!e)
        return refuseUnknownCard(target, session.card, false);
    // Parsing can succeed with a time that does not exist, so validity is tested here, and the
    // refusal quotes the raw text.
    if (!req.bookingTime.isValid())
        return refuse(
            target, kStatusBadData, QStringLiteral("Buchungszeit %1 ungültig").arg(printable(req.time)), false);
    // The mark is the character '0' or '1', not the byte value 0 or 1.
    if (req.offlineMark != '0' && req.offlineMark != '1')
        return refuse(target,
                      kStatusBadData,
                      QStringLiteral("Offline-Kennung %1 ungültig").arg(printable(QByteArray(1, req.offlineMark))),
                      false);
    const BookingKind* kind = m_scenario.bookingKind(req.code);
    if (!kind)
        return refuse(target,
                      kStatusBadData,
                      QStringLiteral("Buchungsart %1 unbekannt").arg(printable(QByteArray(1, req.code))),
                      false);

    StoredBooking b;
    b.card = session.card;
    b.code = req.code;
    b.bookingTime = QString::fromLatin1(req.time);
    b.offlineMark = req.offlineMark;
    // This is the moment the server took the booking, while bookingTime is what the request
    // claims; for an offline booking the two can lie far apart.
    b.arrival = QDateTime::currentDateTime();
    b.parameters = req.parameters;
    if (!m_store.addBooking(b, &error))
        return refuse(target, kStatusWriteFailed, QStringLiteral("Buchung nicht gespeichert: %1").arg(error), false);

    // A kind named "Kommen" booked for 5 March 2024 at 07:02 reads "Kommen am 05.03.2024 um 07:02
    // Uhr gebucht", with " (offline)" added when the mark says so.
    const QString text = QStringLiteral("%1 am %2 um %3 Uhr gebucht%4")
                             .arg(kind->name,
                                  req.bookingTime.toString(QStringLiteral("dd.MM.yyyy")),
                                  req.bookingTime.toString(QStringLiteral("hh:mm")),
                                  b.isOffline() ? QStringLiteral(" (offline)") : QString());
    m_log(QStringLiteral("booking %1 card %2: %3").arg(QString::number(b.id), session.card, text));
    // The client shows the body from its second byte.
    return packedReply(target, QByteArray("0") + text.toUtf8());
}

} // namespace refserver
