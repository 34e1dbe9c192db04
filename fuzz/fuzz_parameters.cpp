// Expands an arbitrary text (read as UTF-8) as a button's parameter text, with every
// letter's value at hand and a question that is answered. No letter yields more than
// the longest field, so the result stays within a bound of the text's length; a text
// without "$" and "?" comes out as its Latin-1 bytes.

#include "fuzzsupport.h"
#include "server/wire/parameters.h"
#include "server/wire/records.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(fuzzsupport::quietMessages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const QByteArray status(kStatusRecordSize, 'S');
    const QByteArray list(kButtonListRecordSize, 'L');
    const QString answer = QStringLiteral("Antwort");
    wire::ParameterSource source;
    source.statusRecord = &status;
    source.firstButtonList = &list;
    source.date = []() { return QByteArray("20240115074530"); };
    source.deviceId = []() { return QByteArray("0123456789abcdef"); };
    int questions = 0;
    source.ask = [&](const QString&) {
        ++questions;
        return answer;
    };
    int unknown = 0;
    source.unknownLetter = [&](const QString& letter) {
        FUZZ_CHECK(letter.size() <= 1);
        ++unknown;
    };

    const QByteArray result = wire::expandParameters(text, source);
    // "$p" turns 2 characters into 12 bytes, the most any letter gives.
    FUZZ_CHECK(result.size() <= 6 * text.size() + questions * (answer.size() + 1));
    if (!text.contains(QLatin1Char('$')) && !text.contains(QLatin1Char('?'))) {
        FUZZ_CHECK(unknown == 0);
        FUZZ_CHECK(result.size() == text.size());
        for (int i = 0; i < text.size(); ++i)
            FUZZ_CHECK(result.at(i) == (text.at(i).unicode() > 0xff ? '?' : char(text.at(i).unicode())));
    }
    return 0;
}
