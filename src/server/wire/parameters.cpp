#include "server/wire/parameters.h"

#include "server/wire/records.h"

namespace wire {

QByteArray expandParameters(const QString& parameterText, const ParameterSource& source)
{
    QByteArray result;
    const int length = parameterText.size();
    const bool haveStatus = source.statusRecord && !source.statusRecord->isEmpty();
    QByteArray date;
    auto today = [&date, &source]() -> const QByteArray& {
        if (date.isEmpty())
            date = source.date ? source.date() : QByteArray();
        return date;
    };
    auto statusBytes = [&](int offset, int size) {
        return haveStatus ? rawField(*source.statusRecord, offset, size) : QByteArray();
    };

    int i = 0;
    while (i < length) {
        const QChar c = parameterText.at(i);
        const QChar next = i + 1 < length ? parameterText.at(i + 1) : QChar();

        if (c == QLatin1Char('$')) {
            bool known = true;
            switch (next.unicode()) {
            case 'F':
                if (source.firstButtonList)
                    result.append(rawField(*source.firstButtonList, kButtonListFOffset, kButtonListFSize));
                break;
            case 'J':
                result.append(today().left(4));
                break;
            case 'M':
                result.append(today().mid(4, 2));
                break;
            case 'T':
                result.append(today().mid(6, 2));
                break;
            case 'd':
                result.append(today().left(8));
                break;
            case 'K':
                result.append(QByteArray::fromHex(source.deviceId ? source.deviceId() : QByteArray()));
                break;
            case 'f':
                result.append(statusBytes(kStatusPersonnelNumberOffset, 5));
                break;
            case 'P':
                result.append(statusBytes(kStatusPersonnelNumberOffset + 5, 7));
                break;
            case 'p':
                result.append(statusBytes(kStatusPersonnelNumberOffset, kStatusPersonnelNumberSize));
                break;
            case 'W':
            case 'a':
            case 'w':
                result.append(statusBytes(kStatusTextWOffset, kStatusTextWSize));
                break;
            case 's':
                result.append(statusBytes(kStatusTextSOffset, kStatusTextSSize));
                break;
            case 'k':
                result.append(statusBytes(kStatusTextKOffset, kStatusTextKSize));
                break;
            case 'V':
            case 'm':
            case 't':
            case 'v':
            case 'z':
                break;
            default:
                known = false;
                break;
            }
            if (!known) {
                if (source.unknownLetter)
                    source.unknownLetter(next.isNull() ? QString() : QString(next));
                result.clear();
            }
            i += 2;
            continue;
        }

        if (c == QLatin1Char('?') && length - i >= 3 && (next == QLatin1Char('\'') || next == QLatin1Char('B'))) {
            const QString label = parameterText.mid(parameterText.indexOf(QLatin1Char('?')) + 2).trimmed();
            const QString answer = source.ask ? source.ask(label) : QString();
            if (answer.isEmpty())
                return QByteArray();
            int skip = i + 2;
            if (skip < length && parameterText.at(skip) == QLatin1Char('\''))
                ++skip;
            const int close = parameterText.indexOf(QLatin1Char('\''), skip);
            result.append(answer.toLatin1());
            if (close < 0)
                return result;
            result.append('\'');
            i = close + 1;
            continue;
        }

        result.append(c.unicode() > 0xff ? '?' : char(c.unicode()));
        ++i;
    }
    return result;
}

} // namespace wire
