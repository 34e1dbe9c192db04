#pragma once

#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "data/buchungpersistence.h"
#include "data/deviceidentity.h"
#include "data/settingspersistence.h"
#include "server/buchung.h"
#include "server/sercom.h"
#include "support/testhome.h"
#include "support/testplatform.h"

#include <QDateTime>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Helpers shared by the booking tests, in the test process and in the child processes
// some of them start.
namespace bookingtest {

// A card of the demo scenario.
constexpr char kCard[] = "0123456789abcdef";

// A platform whose network time is the local clock moved by offsetSecs, taken at the
// moment of the query; lastAnswer is what it gave.
class ClockPlatform : public rt750test::TestPlatform
{
public:
    qint64 offsetSecs = 0;
    QDateTime lastAnswer;

    QDateTime networkTime() override
    {
        ++networkTimeQueries;
        lastAnswer = QDateTime::currentDateTime().addSecs(offsetSecs);
        return lastAnswer;
    }
};

// A child process's home folder; set before its application object exists.
inline void useHome(const QByteArray& home)
{
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
}

// What a child process books with: catalogs, log, store and device identity as at
// start-up, then the real booking object and server connection.
struct ChildRuntime
{
    ChildRuntime()
    {
        rt750test::setApplicationIdentity();
        registerPersistenceTypes();
        loadCatalogs();
        startLog();
        settingsRecord().serverTimeout = 5;
        if (!hasStoredDeviceId())
            storeDeviceId(QString::fromLatin1(kCard));
    }
};

struct ChildProgram : ChildRuntime
{
    ChildProgram() { sercom.setPlatform(&platform); }

    ClockPlatform platform;
    Sercom sercom;
    Buchung buchung{&platform, &sercom};
};

// Logs in at the server on loopback; false when no login happened within the limit.
inline bool logIn(Sercom& sercom, quint16 port, int timeoutMs = 5000)
{
    QSignalSpy spy(&sercom, &Sercom::loginErfolgreich);
    sercom.doConnect(QStringLiteral("127.0.0.1"), port);
    return sercom.isLoggedIn() || spy.wait(timeoutMs) || sercom.isLoggedIn();
}

// The queue that a store file holds on disk, read from a copy of the file so that no
// cached state of this process answers. ok is false when the key is absent.
inline QList<BuchungEntry> queueInStoreFile(const QString& storeFile, bool* ok = nullptr)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("store.ini"));
    const bool copied = QFile::copy(storeFile, copy);
    QSettings settings(copy, QSettings::IniFormat);
    const QVariant value = copied ? settings.value(QStringLiteral("rt750_buchung_rq")) : QVariant();
    if (ok)
        *ok = value.isValid();
    return value.value<BuchungPersistence>().queue;
}

// The 14 time digits of a booking request.
inline QByteArray bookingTimeOf(const QByteArray& request)
{
    return request.mid(11, 14);
}

} // namespace bookingtest
