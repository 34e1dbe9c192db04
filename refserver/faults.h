#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace refserver {

// Misbehaviour on demand, so that tests can drive the client's error paths. The reply
// faults (delay to badBody) apply to the replies of the requests named in targets:
// "login", "DMSD", "DMSH", "DMSL", "DMSM", "z004"; an empty list means every reply.
struct Faults
{
    enum class EmptyHeader
    {
        None,
        Instead, // an 8-byte header with status 0 and body length 0 replaces the reply
        Before, // such a header goes out in front of the reply, in the same segment
    };

    bool noLoginReply = false;
    qint8 loginStatus = 0; // status byte of an otherwise normal login reply
    QStringList lockedCards; // lower-case card numbers, "*" for every card
    int closeAfterExchanges = 0; // close the connection after this many requests; 0 never
    int delayMs = 0;
    int pieceSize = 0; // send the reply in pieces of this many bytes, 10 ms apart
    bool twoReplies = false; // the reply twice in one segment
    bool overlongBody = false; // body 16 bytes longer than the request's replyCapacity
    EmptyHeader emptyHeader = EmptyHeader::None;
    bool badBody = false; // a packed body that does not decipher to zlib data
    qint32 announcedLength = 0; // the reply header claims this many body bytes; 0 the true count
    bool cutMidway = false; // only the first half of the reply goes out, then the connection closes
    QStringList targets;

    bool appliesTo(const QString& target) const { return targets.isEmpty() || targets.contains(target); }
    bool locksCard(const QString& card) const
    {
        return lockedCards.contains(QStringLiteral("*")) || lockedCards.contains(card.toLower());
    }
};

} // namespace refserver
