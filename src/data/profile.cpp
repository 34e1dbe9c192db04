/*
 * Gives a profile its defaults, comparison, kind lookup and one-line text form.
 */
#include "data/profile.h"

Profile::Profile()
    : name(QStringLiteral("Default"))
    , timeTypes({QStringLiteral("Testzeitart A"), QStringLiteral("Testzeitart B"), QStringLiteral("Testzeitart C")})
{ }

bool Profile::operator==(const Profile& o) const
{
    // A field missing here would let profiles that differ only in it compare equal.
    return kind == o.kind && option1 == o.option1 && flagA == o.flagA && flagB == o.flagB && option2 == o.option2
        && port == o.port && option3 == o.option3 && option4 == o.option4 && option5 == o.option5
        && option6 == o.option6 && option7 == o.option7 && option8 == o.option8 && option9 == o.option9
        && host == o.host && name == o.name && ownName == o.ownName && timeTypes == o.timeTypes;
}

int profileKindCatalogId(qint32 kind)
{
    switch (kind) {
    case Profile::KindPrivate:
        return 183;
    case Profile::KindCompany:
        return 184;
    case Profile::KindEnterprise:
        return 185;
    default:
        return -1;
    }
}

bool isKnownProfileKind(qint32 kind)
{
    // Relies on known kinds having ids above 0 and unknown ones giving -1.
    return profileKindCatalogId(kind) > 0;
}

QString toString(const Profile& p)
{
    // Each single arg call fills the lowest number left, so the calls follow the numbering:
    // option2 goes to %5, port to %13. The four texts go in together, so a "%1" inside a host or
    // name is not taken for a placeholder.
    return QStringLiteral("kind=%1 option1=%2 flagA=%3 flagB=%4 options2-9=[%5 %6 %7 %8 %9 %10 %11 %12] port=%13 "
                          "host=\"%14\" name=\"%15\" ownName=\"%16\" timeTypes=[%17]")
        .arg(p.kind)
        .arg(p.option1)
        .arg(p.flagA)
        .arg(p.flagB)
        .arg(p.option2)
        .arg(p.option3)
        .arg(p.option4)
        .arg(p.option5)
        .arg(p.option6)
        .arg(p.option7)
        .arg(p.option8)
        .arg(p.option9)
        .arg(p.port)
        .arg(p.host, p.name, p.ownName, p.timeTypes.join(QStringLiteral("|")));
}
