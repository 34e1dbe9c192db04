#include "debugger.h"

#include <QByteArray>
#include <QFile>

// Linux: the kernel names the tracing process in /proc/self/status ("TracerPid:").
bool osDebuggerAttached()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // Files under /proc report a size of 0, so atEnd() cannot be trusted: read until EOF.
    const QByteArray text = status.read(64 * 1024);
    const QByteArray key("\nTracerPid:");
    const int at = text.indexOf(key);
    if (at < 0)
        return false;
    const int start = at + key.size();
    int end = text.indexOf('\n', start);
    if (end < 0)
        end = text.size();
    bool ok = false;
    const long pid = text.mid(start, end - start).trimmed().toLong(&ok);
    return ok && pid != 0;
}
