#pragma once

#include "core/protocollog.h"
#include "support/testhome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPair>
#include <QProcess>
#include <QSettings>
#include <QtTest>

// Helpers for tests that write the settings file by hand and read what the program
// makes of it.
// The damaged values in these tests make Qt ask for absurd amounts of memory, which it
// reports as std::bad_alloc. AddressSanitizer would end the process there instead.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif

namespace storefixture {

inline QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

// Every byte as \xHH, which the INI reader turns back into that byte.
inline QByteArray iniEscape(const QByteArray& bytes)
{
    QByteArray out;
    for (char c : bytes)
        out += "\\x" + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
    return out;
}

// A custom variant as QSettings keeps it in an INI file: type id 127, the type name with
// its terminating zero, then the bytes of the type's save operator.
inline QByteArray customVariant(const QByteArray& typeName, const QByteArray& payload)
{
    const QByteArray head = be32(127) + be32(quint32(typeName.size() + 1)) + typeName + '\0';
    return "@Variant(" + iniEscape(head + payload) + ")";
}

using Entries = QList<QPair<QByteArray, QByteArray>>;

// Gives the settings file a distinct modification time in the past, so that the next
// QSettings object reads it from disk instead of trusting its cache.
inline void touchStore()
{
    static int serial = 0;
    QFile file(rt750test::home().settingsFile());
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0)).addSecs(++serial),
                             QFileDevice::FileModificationTime));
}

// Replaces the settings file.
inline void writeStore(const Entries& entries)
{
    QByteArray text = "[General]\n";
    for (const auto& e : entries)
        text += e.first + '=' + e.second + '\n';
    QFile file(rt750test::home().settingsFile());
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(text), qint64(text.size()));
    file.close();
    touchStore();
}

inline QByteArray storeText()
{
    QFile file(rt750test::home().settingsFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lines of the protocol log written since the given size of the log file.
inline qint64 logSize()
{
    return QFileInfo(logFilePath()).size();
}

inline QStringList logLinesSince(qint64 offset)
{
    QFile file(logFilePath());
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return {};
    return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

inline bool hasErrorLine(const QStringList& lines, const QString& text)
{
    for (const QString& l : lines) {
        if (l.startsWith(QLatin1Char('F')) && l.contains(text))
            return true;
    }
    return false;
}

// Runs one test function of this executable in a fresh process that finds the given
// settings file in its own home before the function starts.
constexpr char kStoreInVariable[] = "RT750_TEST_STORE_IN";

inline int runInFreshProcess(const QString& testFunction, QString* output)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kStoreInVariable), rt750test::home().settingsFile());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {testFunction});
    if (!child.waitForFinished(60000))
        return -1;
    *output = QString::fromLocal8Bit(child.readAll());
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

// In the child: copies the parent's settings file into this process's home. False when
// this process was not started by runInFreshProcess (or the copy failed).
inline bool takeStoreOfEarlierRun()
{
    const QString source = qEnvironmentVariable(kStoreInVariable);
    if (source.isEmpty())
        return false;
    const QString target = rt750test::home().settingsFile();
    QDir().mkpath(QFileInfo(target).path());
    QFile::remove(target);
    return QFile::copy(source, target);
}

} // namespace storefixture
