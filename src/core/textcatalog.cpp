#include "core/textcatalog.h"

#include "core/protocollog.h"

#include <QByteArray>
#include <QFile>
#include <QVector>

namespace {

struct PtxEntry
{
    QString first;
    QString second;
};

QVector<PtxEntry>& catalog()
{
    static QVector<PtxEntry> entries;
    return entries;
}

// Text mode has already turned the line end into a single line feed. A last line
// without a line break keeps all of its characters.
QByteArray withoutLineEnd(QByteArray line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    return line;
}

// Empty when id is a valid entry number, the visible error text otherwise.
QString outOfRangeText(int id)
{
    if (id < 0)
        return QStringLiteral("Ptx id cannot be negative:") + QString::number(id);
    if (id >= catalog().size())
        return QStringLiteral("Ptx id to high:") + QString::number(id);
    return QString();
}

} // namespace

bool loadPtx(const QString& path)
{
    QVector<PtxEntry>& entries = catalog();
    entries.clear();
    entries.squeeze();

    QFile file(path);
    if (!file.exists()) {
        logLine(QStringLiteral("No pts File: ") + path + QLatin1Char(' ') + file.errorString(), 'F');
        return false;
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        logLine(QStringLiteral("Open Error ptx File:") + path + QLatin1Char(' ') + file.errorString(), 'F');
        return false;
    }

    file.readLine(); // generator note
    const QByteArray countLine = withoutLineEnd(file.readLine());
    bool isNumber = false;
    const int count = countLine.toInt(&isNumber);
    if (!isNumber || count < 1) {
        logLine(QStringLiteral("pts count(line 2) is wrong:") + QString::fromUtf8(countLine) + QLatin1Char(' ') + path
                    + QLatin1Char(' ') + file.errorString(),
                'F');
    }

    // The entries come from the lines themselves; the count line is only a check.
    while (!file.atEnd()) {
        const QByteArray firstLine = withoutLineEnd(file.readLine());
        if (file.atEnd())
            break; // a first text without its second text makes no entry
        const QByteArray secondLine = withoutLineEnd(file.readLine());
        entries.append(PtxEntry{QString::fromUtf8(firstLine), QString::fromUtf8(secondLine)});
    }
    file.close();
    return true;
}

QString ptxFirst(int id)
{
    const QString error = outOfRangeText(id);
    if (!error.isEmpty())
        return error;
    return catalog().at(id).first;
}

QString ptxSecond(int id, bool plain)
{
    const QString error = outOfRangeText(id);
    if (!error.isEmpty())
        return error;
    const QString& text = catalog().at(id).second;
    if (plain)
        return text;
    return QLatin1Char('(') + QString::number(id) + QLatin1Char(')') + text;
}
