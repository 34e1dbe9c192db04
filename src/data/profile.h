#pragma once

#include <QString>
#include <QStringList>

// One time server account.
class Profile
{
public:
    // Kinds are character codes.
    static constexpr qint32 KindPrivate = 'f'; // private user, free of charge
    static constexpr qint32 KindCompany = 's'; // company with several employees
    static constexpr qint32 KindEnterprise = 'e'; // company with its own TEV server

    Profile();

    qint32 kind = KindPrivate;
    qint32 option1 = 1;
    bool flagA = false;
    bool flagB = false;
    qint32 option2 = 10;
    qint32 port = 0; // consumers use the low 16 bits
    qint32 option3 = 0;
    qint32 option4 = 0;
    qint32 option5 = 0;
    qint32 option6 = 1;
    qint32 option7 = 0;
    qint32 option8 = 0;
    qint32 option9 = 0;
    QString host;
    QString name;
    QString ownName;
    QStringList timeTypes;

    bool operator==(const Profile& other) const;
    bool operator!=(const Profile& other) const { return !(*this == other); }
};

// Catalog entry (first text) that names a kind: 183, 184 or 185; -1 for an unknown kind.
int profileKindCatalogId(qint32 kind);
bool isKnownProfileKind(qint32 kind);

// All fields on one line, for failing comparisons in tests and for log lines.
QString toString(const Profile& profile);
