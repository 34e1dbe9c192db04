#include "codepage.h"

#include <QTextCodec>

namespace wire {

namespace {

QTextCodec* codePage()
{
    // Looked up once; codecs live for the whole process and convert without shared state.
    static QTextCodec* const codec = QTextCodec::codecForName("Windows-1252");
    return codec;
}

} // namespace

QString fromCodePage(const char* data, int size)
{
    if (!data || size <= 0)
        return QString();
    if (QTextCodec* codec = codePage())
        return codec->toUnicode(data, size);
    return QString::fromLatin1(data, size);
}

QString fromCodePage(const QByteArray& bytes)
{
    return fromCodePage(bytes.constData(), bytes.size());
}

QByteArray toCodePage(const QString& text)
{
    if (QTextCodec* codec = codePage()) {
        QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
        QByteArray bytes = codec->fromUnicode(text.constData(), text.size(), &state);
        // Unmappable characters come out as NUL; a NUL would end the text on the wire.
        bytes.replace('\0', '?');
        return bytes;
    }
    return text.toLatin1();
}

} // namespace wire
