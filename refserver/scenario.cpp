/*
 * Reads a server scenario from JSON, checks it and answers lookups in the result. Both loaders,
 * one for a file and one for the resource built into the program, hand their bytes to
 * parseScenario. That function walks the document section by section with a Reader, which does the
 * field checks and keeps the first error message. Later sections use the lookup methods on the
 * half-built scenario to find duplicates and dangling references, so the order of the sections
 * matters. The caller's Scenario is assigned only once everything has passed.
 */
#include "scenario.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cstdio>

// Resources of a static library register only when asked to.
static void initRefserverResources()
{
    // The macro declares an external function, so it has to be expanded outside any namespace;
    // this helper therefore stands before refserver is opened.
    Q_INIT_RESOURCE(refserver);
}

namespace refserver {

namespace {

// parseScenario refuses more codes than this and pads a shorter list with empty ones, so a parsed
// scenario has exactly this many slots.
constexpr int kButtonListSlots = 8;
constexpr int kButtonsPerList = 19;

// Field checks that share one error text. Each check returns false once it has failed, which lets
// callers chain them with && or || and stop at the first problem. Output arguments are filled
// along the way, so after a false result they may be half written and the object must be
// discarded.
class Reader
{
public:
    QString error;

    // Only the first message is kept, because later failures are often consequences of it. The
    // constant false result lets a check report and leave in one return statement.
    bool fail(const QString& where, const QString& what)
    {
        if (error.isEmpty())
            error = where + QStringLiteral(": ") + what;
        return false;
    }

    // A text member that must fit a record field of maxBytes bytes in the given encoding.
    bool text(const QJsonObject& o,
              const QString& where,
              const char* key,
              QString& out,
              int maxBytes,
              bool required = false,
              bool utf8 = false)
    {
        // A missing key reads as undefined; an explicit null is treated the same way.
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) {
            if (required)
                return fail(where, QStringLiteral("\"%1\" is missing").arg(QLatin1String(key)));
            // Unlike integer(), which leaves its output alone, an absent optional text overwrites
            // whatever the caller had there.
            out.clear();
            return true;
        }
        if (!v.isString())
            return fail(where, QStringLiteral("\"%1\" must be a string").arg(QLatin1String(key)));
        out = v.toString();
        if (required && out.isEmpty())
            return fail(where, QStringLiteral("\"%1\" is empty").arg(QLatin1String(key)));
        // Latin-1 stores one byte per character, so once every character is known to fit, the
        // character count below is also the byte count. UTF-8 text must be encoded to be measured:
        // "Müller" has 6 characters but takes 7 bytes.
        if (!utf8) {
            for (const QChar c : qAsConst(out)) {
                if (c.unicode() > 0xFF)
                    return fail(where, QStringLiteral("\"%1\" is not Latin-1 text").arg(QLatin1String(key)));
            }
        }
        const int bytes = utf8 ? out.toUtf8().size() : out.size();
        if (bytes > maxBytes)
            return fail(
                where,
                QStringLiteral("\"%1\" is longer than %2 bytes").arg(QLatin1String(key), QString::number(maxBytes)));
        return true;
    }

    bool integer(const QJsonObject& o, const QString& where, const char* key, int& out, int low, int high)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        // An absent number is accepted and keeps the value the caller's object already holds,
        // which acts as the default.
        if (v.isUndefined() || v.isNull())
            return true;
        // JSON numbers arrive as doubles. Casting to an integer and back exposes fractions: 1.5
        // becomes 1 and no longer matches. Both limits are inclusive.
        const double d = v.toDouble(1e300);
        if (!v.isDouble() || d != static_cast<double>(static_cast<qint64>(d)) || d < low || d > high)
            return fail(where,
                        QStringLiteral("\"%1\" must be a whole number from %2 to %3")
                            .arg(QLatin1String(key), QString::number(low), QString::number(high)));
        out = static_cast<int>(d);
        return true;
    }

    bool digits(const QString& where, const char* key, const QString& value, int count)
    {
        // Empty means the optional field was left out; text() has already dealt with required
        // ones.
        if (value.isEmpty())
            return true;
        static const QRegularExpression allDigits(QStringLiteral("^[0-9]+$"));
        if (value.size() != count || !allDigits.match(value).hasMatch())
            return fail(where,
                        QStringLiteral("\"%1\" must be %2 digits").arg(QLatin1String(key), QString::number(count)));
        return true;
    }

    // A presence start: YYYYMMDDHHMM, HHMM, or -HHMM (a time span before the server's start).
    bool sinceText(const QString& where, const QString& value)
    {
        // The length picks the form: "0830" is checked as four digits, and any other length must
        // be twelve, so "083" is refused. An empty value passes through digits() as not given.
        if (!value.startsWith(QLatin1Char('-')))
            return digits(where, "since", value, value.size() == 4 ? 4 : 12);
        // Hours run from 00 to 99 and minutes from 00 to 59: "-0130" is an hour and a half before
        // the start, while "-0160" is refused.
        static const QRegularExpression span(QStringLiteral("^-[0-9]{2}[0-5][0-9]$"));
        if (!span.match(value).hasMatch())
            return fail(where, QStringLiteral("\"since\" before the start must be -HHMM"));
        return true;
    }

    bool letter(const QJsonObject& o, const QString& where, const char* key, char& out)
    {
        QString s;
        // Passing required makes text() refuse an empty string, so at(0) below has a character to
        // read.
        if (!text(o, where, key, s, 1, true))
            return false;
        if (s.at(0).unicode() < 0x20 || s.at(0).unicode() > 0x7E)
            return fail(where, QStringLiteral("\"%1\" must be a printable ASCII character").arg(QLatin1String(key)));
        out = s.at(0).toLatin1();
        return true;
    }

    bool button(const QJsonValue& v, const QString& where, Button& b)
    {
        if (!v.isObject())
            return fail(where, QStringLiteral("must be an object"));
        const QJsonObject o = v.toObject();
        // The chain stops at the first failing member, and its message is the one reported.
        return text(o, where, "caption", b.caption, 20, true) && letter(o, where, "action", b.action)
            && text(o, where, "parameter", b.parameter, 64) && integer(o, where, "actionCode", b.actionCode, 0, 255)
            && integer(o, where, "function", b.function, -128, 127);
    }

    bool buttonList(const QJsonValue& v, const QString& where, ButtonList& list)
    {
        if (!v.isObject())
            return fail(where, QStringLiteral("must be an object"));
        const QJsonObject o = v.toObject();
        if (!text(o, where, "code", list.code, 4, true) || !text(o, where, "shortName", list.shortName, 4, false, true)
            || !text(o, where, "title", list.title, 40, false, true) || !text(o, where, "reference", list.reference, 5))
            return false;
        // toArray() yields an empty array when the member is missing or is not an array, so such a
        // list is accepted without buttons.
        const QJsonArray buttons = o.value(QLatin1String("buttons")).toArray();
        if (buttons.size() > kButtonsPerList)
            return fail(where, QStringLiteral("more than %1 buttons").arg(kButtonsPerList));
        // Positions in the messages count from 0, here and in the other sections.
        for (int i = 0; i < buttons.size(); ++i) {
            Button b;
            if (!button(buttons.at(i), where + QStringLiteral(" button %1").arg(i), b))
                return false;
            list.buttons.append(b);
        }
        return true;
    }

    bool employee(const QJsonValue& v, const QString& where, Employee& e)
    {
        if (!v.isObject())
            return fail(where, QStringLiteral("must be an object"));
        const QJsonObject o = v.toObject();
        if (!text(o, where, "card", e.card, 16, true))
            return false;
        static const QRegularExpression hex16(QStringLiteral("^[0-9a-fA-F]{16}$"));
        if (!hex16.match(e.card).hasMatch())
            return fail(where, QStringLiteral("\"card\" must be 16 hexadecimal digits"));
        // employeeByCard lowers the text it searches for and compares exactly, so stored cards
        // must be lower case.
        e.card = e.card.toLower();
        // Only a missing member defaults to false here. An explicit null is refused, although
        // text() and integer() take null as absent.
        const QJsonValue locked = o.value(QLatin1String("locked"));
        if (!locked.isUndefined() && !locked.isBool())
            return fail(where, QStringLiteral("\"locked\" must be true or false"));
        e.locked = locked.toBool(false);
        // text() must come before digits() or sinceText() for the same field, since it is what
        // fills the value they examine.
        if (!text(o, where, "personnelNumber", e.personnelNumber, 12, true)
            || !text(o, where, "name", e.name, 40, true, true)
            || !integer(o, where, "balanceMinutes", e.balanceMinutes, -10000000, 10000000)
            || !text(o, where, "validUntil", e.validUntil, 8) || !digits(where, "validUntil", e.validUntil, 8)
            || !text(o, where, "plannedStatus", e.plannedStatus, 2)
            || !text(o, where, "plannedSubStatus", e.plannedSubStatus, 2)
            || !text(o, where, "plannedDate", e.plannedDate, 8) || !digits(where, "plannedDate", e.plannedDate, 8)
            || !text(o, where, "presence", e.presence, 2) || !text(o, where, "since", e.since, 12)
            || !sinceText(where, e.since) || !text(o, where, "mobile", e.mobile, 80, false, true)
            || !text(o, where, "office1", e.office1, 80, false, true)
            || !text(o, where, "office2", e.office2, 80, false, true)
            || !text(o, where, "email", e.email, 80, false, true)
            || !text(o, where, "department", e.department, 80, false, true) || !text(o, where, "fieldW", e.fieldW, 12)
            || !text(o, where, "fieldS", e.fieldS, 10) || !text(o, where, "fieldK", e.fieldK, 4))
            return false;
        // An employee without a stated presence starts as "AB".
        if (e.presence.isEmpty())
            e.presence = QStringLiteral("AB");
        return true;
    }
};

} // namespace

// The result points into the employees list, so it is good only while this Scenario lives and the
// list is unchanged. The other lookups return pointers on the same terms; null means not found.
const Employee* Scenario::employeeByCard(const QString& card) const
{
    const QString wanted = card.toLower();
    for (const Employee& e : employees) {
        if (e.card == wanted)
            return &e;
    }
    return nullptr;
}

// Surrounding blanks are ignored on both sides, so " 42 " finds "42", and a blank number matches
// nobody. If several employees share a number, the first in list order is returned; parseScenario
// demands unique cards, not unique personnel numbers.
const Employee* Scenario::employeeByPersonnelNumber(const QString& number) const
{
    const QString wanted = number.trimmed();
    if (wanted.isEmpty())
        return nullptr;
    for (const Employee& e : employees) {
        if (e.personnelNumber.trimmed() == wanted)
            return &e;
    }
    return nullptr;
}

// The comparison is exact, including case and blanks: "AB " does not find "AB".
const ButtonList* Scenario::buttonList(const QString& code) const
{
    for (const ButtonList& l : buttonLists) {
        if (l.code == code)
            return &l;
    }
    return nullptr;
}

const BookingKind* Scenario::bookingKind(char code) const
{
    for (const BookingKind& k : bookingKinds) {
        if (k.code == code)
            return &k;
    }
    return nullptr;
}

const SwitchDef* Scenario::switchDef(const QString& name) const
{
    for (const SwitchDef& s : switches) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}

// Builds into a local Scenario and returns false with error set on failure, leaving the caller's
// scenario as it was. Checks made through the Reader may carry on after a failure; the test near
// the end catches them all.
bool parseScenario(const QByteArray& json, Scenario& scenario, QString& error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = QStringLiteral("scenario: %1 at offset %2")
                    .arg(parseError.errorString(), QString::number(parseError.offset));
        return false;
    }
    if (!doc.isObject()) {
        error = QStringLiteral("scenario: the document must be an object");
        return false;
    }
    const QJsonObject root = doc.object();
    Reader r;
    Scenario s;
    const QString top = QStringLiteral("scenario");

    if (!r.text(root, top, "accountPrefix", s.accountPrefix, 2, true)) {
        error = r.error;
        return false;
    }
    // text() has enforced the upper limit of two, so this catches a single character.
    if (s.accountPrefix.size() != 2) {
        error = QStringLiteral("scenario: \"accountPrefix\" must be two characters");
        return false;
    }

    const QJsonArray codes = root.value(QLatin1String("buttonListCodes")).toArray();
    if (codes.size() > kButtonListSlots)
        r.fail(top, QStringLiteral("more than eight button-list codes"));
    for (const QJsonValue& c : codes) {
        const QString code = c.toString();
        // Characters that Latin-1 lacks do not survive the round trip, so the comparison refuses
        // them. A zero character would survive it and needs its own test. An empty code is allowed
        // and leaves its slot unused.
        if (!c.isString() || code.size() > 4 || code.toLatin1().contains('\0')
            || code != QString::fromLatin1(code.toLatin1()))
            r.fail(top, QStringLiteral("a button-list code must be a text of at most 4 characters"));
        s.buttonListCodes.append(code);
    }
    // With three codes given, five empty ones follow; the given codes keep their positions.
    while (s.buttonListCodes.size() < kButtonListSlots)
        s.buttonListCodes.append(QString());

    const QJsonArray lists = root.value(QLatin1String("buttonLists")).toArray();
    // The loop ends at the first error, and does not start if the codes above already failed. The
    // sections for booking kinds, employees and switches work the same way.
    for (int i = 0; i < lists.size() && r.error.isEmpty(); ++i) {
        ButtonList list;
        if (r.buttonList(lists.at(i), QStringLiteral("button list %1").arg(i), list)) {
            // The lookup has to run before the append, or the list would find itself and count as
            // a duplicate.
            if (s.buttonList(list.code))
                r.fail(QStringLiteral("button list %1").arg(i),
                       QStringLiteral("code \"%1\" is used twice").arg(list.code));
            s.buttonLists.append(list);
        }
    }
    // This can only run once all lists are read. Blank codes are unused slots and need no list; a
    // list that no slot mentions is accepted.
    for (const QString& code : qAsConst(s.buttonListCodes)) {
        if (!code.trimmed().isEmpty() && !s.buttonList(code))
            r.fail(top, QStringLiteral("button-list code \"%1\" has no button list").arg(code));
    }

    const QJsonArray kinds = root.value(QLatin1String("bookingKinds")).toArray();
    for (int i = 0; i < kinds.size() && r.error.isEmpty(); ++i) {
        const QString where = QStringLiteral("booking kind %1").arg(i);
        // An entry that is not an object becomes an empty one here, so it is reported as a missing
        // "code".
        const QJsonObject o = kinds.at(i).toObject();
        BookingKind k;
        if (r.letter(o, where, "code", k.code) && r.text(o, where, "name", k.name, 40, true, true)
            && r.text(o, where, "presence", k.presence, 2, true)) {
            if (s.bookingKind(k.code))
                r.fail(where, QStringLiteral("code \"%1\" is used twice").arg(QLatin1Char(k.code)));
            s.bookingKinds.append(k);
        }
    }

    const QJsonArray employees = root.value(QLatin1String("employees")).toArray();
    for (int i = 0; i < employees.size() && r.error.isEmpty(); ++i) {
        Employee e;
        const QString where = QStringLiteral("employee %1").arg(i);
        if (r.employee(employees.at(i), where, e)) {
            // Reader::employee has already lowered the card, so two cards that differ only in
            // letter case count as the same.
            if (s.employeeByCard(e.card))
                r.fail(where, QStringLiteral("card %1 is used twice").arg(e.card));
            s.employees.append(e);
        }
    }

    const QJsonArray switches = root.value(QLatin1String("switches")).toArray();
    for (int i = 0; i < switches.size() && r.error.isEmpty(); ++i) {
        const QString where = QStringLiteral("switch %1").arg(i);
        const QJsonObject o = switches.at(i).toObject();
        SwitchDef sw;
        if (r.text(o, where, "name", sw.name, 32, true) && r.text(o, where, "caption", sw.caption, 80, false, true)
            && r.integer(o, where, "state", sw.state, -2147483647, 2147483647)) {
            if (s.switchDef(sw.name))
                r.fail(where, QStringLiteral("name \"%1\" is used twice").arg(sw.name));
            s.switches.append(sw);
        }
    }

    const QJsonObject texts = root.value(QLatin1String("texts")).toObject();
    // Any key is accepted. The loop runs on after a bad value, whose empty text is then stored,
    // but the error check below discards the whole result.
    for (auto it = texts.begin(); it != texts.end(); ++it) {
        if (!it.value().isString())
            r.fail(QStringLiteral("texts"), QStringLiteral("\"%1\" must be a string").arg(it.key()));
        s.texts.insert(it.key(), it.value().toString());
    }

    // The single gate for everything the Reader recorded; nothing reaches the caller's scenario
    // before it.
    if (!r.error.isEmpty()) {
        error = r.error;
        return false;
    }
    scenario = s;
    return true;
}

// Failures to open and oversized files are reported with the path, while errors from parseScenario
// carry only their place in the document. The size is tested before readAll() so that a huge file
// is never loaded into memory.
bool loadScenarioFile(const QString& path, Scenario& scenario, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("scenario %1: %2").arg(path, file.errorString());
        return false;
    }
    // A scenario is a small hand-written file; anything huge is a mistake.
    if (file.size() > 4 * 1024 * 1024) {
        error = QStringLiteral("scenario %1: file too large").arg(path);
        return false;
    }
    return parseScenario(file.readAll(), scenario, error);
}

QByteArray builtInScenarioJson()
{
    // Must come before the file is opened, because the ":/" path does not exist until the resource
    // is registered.
    initRefserverResources();
    QFile file(QStringLiteral(":/refserver/demo.json"));
    // The empty result is not valid JSON, so parseScenario turns it into an error.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// On failure the message goes to stderr and the caller gets a default-constructed Scenario, since
// parseScenario does not touch its output unless it succeeds.
Scenario builtInScenario()
{
    Scenario s;
    QString error;
    if (!parseScenario(builtInScenarioJson(), s, error))
        std::fprintf(stderr, "refserver: built-in scenario: %s\n", qPrintable(error));
    return s;
}

} // namespace refserver
