/*
 * Writes the profile list to a data stream and reads it back, field by field in one fixed order,
 * with no version, tag or record length in between. Both operators must therefore handle the same
 * fields in the same order: a field added to one alone shifts everything read after it.
 */
#include "data/profiledatapersistence.h"

#include "core/protocollog.h"
#include "data/streamread.h"

QDataStream& operator<<(QDataStream& out, const ProfileDataPersistence& value)
{
    for (const QSharedPointer<Profile>& p : value.profiles) {
        if (!p || p->name.isEmpty())
            continue;
        out << p->kind << p->option1 << p->flagA << p->flagB;
        out << p->option2 << p->port << p->option3 << p->option4 << p->option5 << p->option6 << p->option7 << p->option8
            << p->option9;
        out << p->host << p->name << p->ownName;
        out << quint32(p->timeTypes.size());
        for (const QString& t : p->timeTypes)
            out << t;
    }
    return out;
}

QDataStream& operator>>(QDataStream& in, ProfileDataPersistence& value)
{
    while (!in.atEnd() && in.status() == QDataStream::Ok) {
        auto p = QSharedPointer<Profile>::create();
        in >> p->kind >> p->option1 >> p->flagA >> p->flagB;
        in >> p->option2 >> p->port >> p->option3 >> p->option4 >> p->option5 >> p->option6 >> p->option7 >> p->option8
            >> p->option9;
        readBoundedString(in, p->host);
        readBoundedString(in, p->name);
        readBoundedString(in, p->ownName);
        readBoundedStringList(in, p->timeTypes);
        // Nothing marks where the next record starts, so a damaged one ends the loop; profiles
        // appended before it stay. With two in the list, the message names profile 3.
        if (in.status() == QDataStream::ReadCorruptData) {
            logLine(QStringLiteral("Profile: gespeichertes Profil %1 beschädigt, nicht geladen")
                        .arg(value.profiles.size() + 1),
                    'F');
            break;
        }
        if (!p->name.isEmpty())
            value.profiles.append(p);
    }
    return in;
}
