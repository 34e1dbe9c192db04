#pragma once

#include "data/deviceidentity.h"
#include "data/settingspersistence.h"
#include "server/sercom.h"
#include "support/eventrecorder.h"
#include "support/refserverfixture.h"
#include "support/testplatform.h"

#include <QSignalSpy>
#include <QStringList>
#include <QtTest>

namespace familytest {

// Anna Brenner of the demo scenario.
constexpr char kCard[] = "0123456789abcdef";
constexpr char kPersonnelNumber[] = "000010001001";

using rt750test::EventRecorder;

// A connection logged in to the reference server on loopback, with the status record
// and the button lists of the card fetched.
struct LoggedInConnection
{
    rt750test::RefServerFixture server;
    rt750test::TestPlatform platform;
    Sercom sercom;
    EventRecorder receiver;

    bool start(const rt750test::RefServerOptions& options = rt750test::RefServerOptions())
    {
        settingsRecord().serverTimeout = 2;
        storeDeviceId(QString::fromLatin1(kCard));
        if (!server.start(options))
            return false;
        sercom.setPlatform(&platform);
        sercom.setReceiver(&receiver);
        QSignalSpy loggedIn(&sercom, &Sercom::loginErfolgreich);
        sercom.doConnect(QStringLiteral("127.0.0.1"), server.port());
        if (!loggedIn.wait(5000) || !sercom.isLoggedIn())
            return false;
        sercom.requestStatusRecord();
        sercom.requestButtonLists();
        receiver.clear();
        return sercom.statusRecord() && !sercom.buttonLists().isEmpty();
    }
};

} // namespace familytest
