#pragma once

#include "core/textcatalog.h"

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

namespace rt750test {

// A fresh home folder for one test process. It must exist before the application
// object, because QSettings and the protocol log read HOME and XDG_CONFIG_HOME once.
class TemporaryHome
{
public:
    TemporaryHome();
    QString path() const { return m_dir.path(); }
    QString configPath() const { return m_dir.path() + QStringLiteral("/.config"); }
    // The settings file QSettings writes for organization "risw", application "RT750".
    QString settingsFile() const { return configPath() + QStringLiteral("/risw/RT750.conf"); }

private:
    QTemporaryDir m_dir;
};

TemporaryHome& home();
void setApplicationIdentity();

} // namespace rt750test

// Like QTEST_MAIN, but every test process gets its own temporary home first, and the
// German catalog with its additions, as the program starts with.
#define RT750_TEST_MAIN(TestClass)                                                                                     \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        rt750test::home();                                                                                             \
        QApplication app(argc, argv);                                                                                  \
        rt750test::setApplicationIdentity();                                                                           \
        loadCatalogs();                                                                                                \
        TestClass tc;                                                                                                  \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
