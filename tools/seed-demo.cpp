// Gives a fresh installation one profile that points at a time server, so a demo run
// logs in without going through the profile pages first. An existing profile list is
// left alone.
#include "data/profile.h"
#include "data/profiledata.h"
#include "data/settingspersistence.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    registerPersistenceTypes();
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("risw"));
    QCoreApplication::setApplicationName(QStringLiteral("RT750"));

    const QStringList args = app.arguments();
    QString host = QStringLiteral("127.0.0.1");
    int port = 0;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--host"))
            host = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--port"))
            port = args.at(i + 1).toInt();
    }
    QTextStream err(stderr);
    if (port < 1000 || port > 65535) {
        err << "usage: rt750-seed-demo [--host HOST] --port PORT (1000 to 65535)\n";
        return 2;
    }

    // The profile store's write makes the settings store write every value it holds again,
    // the settings record among them.
    loadSettings();
    ProfileData profiles(nullptr);
    if (profiles.count() > 0) {
        // Keep the user's profiles; only move a demo profile to the new port.
        Profile* current = profiles.current();
        if (current && current->name == QLatin1String("Demo") && current->host == host)
            current->port = port;
        return 0;
    }
    auto* profile = new Profile();
    profile->kind = Profile::KindEnterprise;
    profile->name = QStringLiteral("Demo");
    profile->host = host;
    profile->port = port;
    profiles.append(profile);
    profiles.setCurrentIndex(0);
    return 0;
}
