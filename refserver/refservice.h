#pragma once

#include "faults.h"
#include "refstore.h"
#include "scenario.h"

#include "server/wire/cipher.h"
#include "server/wire/frame.h"
#include "server/wire/statuscodes.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace refserver {

// Status bytes the server answers with, shared with the client, which shows the catalog
// entry of that id.
using wire::kStatusBadData;
using wire::kStatusNotImplemented;
using wire::kStatusNotLoggedIn;
using wire::kStatusOk;
using wire::kStatusReplyLongerThanRequested;
using wire::kStatusUnknownCard;
using wire::kStatusUnknownRecordType;
using wire::kStatusWriteFailed;

// Largest request payload the server takes; the client's are a few hundred bytes.
constexpr int kMaxRequestPayload = 65536;

// What the server knows about one TCP connection.
struct Session
{
    bool loggedIn = false;
    bool locked = false;
    QString card; // lower-case hexadecimal text from the login
    QByteArray connectionField;
    wire::PayloadCipher cipher;
};

struct Reply
{
    bool send = true;
    qint8 status = kStatusOk;
    QByteArray body; // plain; packed on the way out when packed is set
    bool packed = false;
    QString target; // "login", "logout" or the family name
};

struct Presence
{
    QString code; // "AN", "AB", ...
    QDateTime since; // wall clock (see wallClockTime); invalid when nothing is known
    int todayMinutes = 0; // present ("AN" or "AM") today up to now
};

// Replaces every {name} of text whose name is a key of values, in one pass: a value is
// never searched for further placeholders. Unknown names stay as they are.
QString expandPlaceholders(const QString& text, const QHash<QString, QString>& values);

// Splits an expanded parameter text ('A','B',C) into its fields; quotes are removed,
// trailing blanks and zero bytes of each field too.
QList<QByteArray> requestFields(const QByteArray& expansion);

// The server's answers, without sockets: a request in, a reply out.
class RefService
{
public:
    using LogFunction = std::function<void(const QString&)>;

    RefService(const Scenario& scenario, RefStore& store, const QByteArray& keySuffix, LogFunction log);

    // plainPayload receives the deciphered payload of a packed request (empty otherwise).
    Reply handle(Session& session,
                 const wire::RequestHeader& header,
                 const QByteArray& payload,
                 const Faults& faults,
                 QByteArray* plainPayload);

    // The wall clock the answers use (see wallClockNow). The moment it is set counts as
    // the server's start, from which the scenario's relative presence times are taken.
    void setClock(std::function<QDateTime()> now);

    QByteArray loginRecord(bool locked) const;
    QByteArray statusRecord(const Employee& employee) const;
    QByteArray buttonListRecord(const ButtonList& list) const;
    Presence presenceOf(const Employee& employee) const;

private:
    Reply login(Session& session, const wire::RequestHeader& header, const QByteArray& payload, const Faults& faults);
    Reply records(const Session& session, const QByteArray& payload);
    Reply dmsh(const Session& session, const QByteArray& payload);
    Reply dmsl(const Session& session, const QByteArray& payload);
    Reply dmsm(const Session& session, const QByteArray& payload);
    Reply booking(const Session& session, const QByteArray& payload);

    Reply refuse(const QString& target, qint8 status, const QString& text, bool packed);

    // "111" refusals: the card of the session, or a personnel number, that the scenario lacks.

    Reply refuseUnknownCard(const QString& target, const QString& card, bool packed);

    Reply refuseUnknownPersonnelNumber(const QString& target, const QByteArray& number);

    // A successful reply whose body goes out packed.

    static Reply packedReply(const QString& target, const QByteArray& body);
    const Employee* employeeOf(const Session& session) const;
    const Employee* employeeFromField(const Session& session, const QList<QByteArray>& fields, int index) const;
    QString presenceText(const QString& code) const;

    const Scenario& m_scenario;
    RefStore& m_store;
    QByteArray m_keySuffix;
    LogFunction m_log;
    std::function<QDateTime()> m_now;
    QDateTime m_started;
};

} // namespace refserver
