/*
 * Gives the test process a temporary home folder and the application names its settings path is
 * built from.
 */
#include "testhome.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdlib>

namespace rt750test {

TemporaryHome::TemporaryHome()
    : m_dir(QDir::tempPath() + QStringLiteral("/rt750-test-XXXXXX"))
{
    QDir().mkpath(configPath());
    qputenv("HOME", m_dir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", configPath().toLocal8Bit());
}

TemporaryHome& home()
{
    // Created on the first call and destroyed after main() returns, which removes the folder.
    static TemporaryHome instance;
    return instance;
}

void setApplicationIdentity()
{
    // These names must match the path in settingsFile().
    QCoreApplication::setOrganizationName(QStringLiteral("risw"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("risw.example"));
    QCoreApplication::setApplicationName(QStringLiteral("RT750"));
}

} // namespace rt750test
