#pragma once

#include "core/appevents.h"
#include "data/deviceidentity.h"
#include "data/settingspersistence.h"
#include "server/sercom.h"
#include "support/refserverfixture.h"
#include "support/testplatform.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSignalSpy>
#include <QStringList>
#include <QtTest>

namespace familytest {

// Anna Brenner of the demo scenario.
constexpr char kCard[] = "0123456789abcdef";
constexpr char kPersonnelNumber[] = "000010001001";

// Stands in for the main window: keeps the texts of the error and server message events.
class EventRecorder : public QObject
{
public:
    QStringList errors;
    QStringList messages;

    void clear()
    {
        QCoreApplication::sendPostedEvents(this);
        errors.clear();
        messages.clear();
    }
    void flush() { QCoreApplication::sendPostedEvents(this); }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == eventType(EventTypes::Error)) {
            const QString text = static_cast<EventError*>(event)->text();
            if (!text.isEmpty())
                errors.append(text);
            return true;
        }
        if (event->type() == eventType(EventTypes::ServerStatusMessage)) {
            messages.append(static_cast<EventServerStatusMessage*>(event)->text());
            return true;
        }
        return QObject::event(event);
    }
};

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
