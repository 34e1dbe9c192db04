#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QtTest>

#include <functional>

// Helpers for tests that start the real program as a process in a home of its own.
namespace rt750test {

// Polls condition while the event loop runs; false when it did not hold in time.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// Every protocol log file of the program in that home, oldest first, one after the other.
inline QString protocolLogText(const QString& home)
{
    const QString folder = home + QStringLiteral("/RT750/prt");
    QString text;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        QFile file(folder + QLatin1Char('/') + name);
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromLocal8Bit(file.readAll());
    }
    return text;
}

} // namespace rt750test
