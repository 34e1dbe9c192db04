// Parses an arbitrary body as a list reply of family "DMSL". The whole input is the body.
// What was read back must survive the server's writer unchanged: a list the client can
// show is a list the reference server can send.

#include "fuzzsupport.h"
#include "server/wire/listreply.h"

#include <cstdint>

namespace {

bool writableName(const QString& name)
{
    const QByteArray bytes = name.toLocal8Bit();
    return QString::fromLocal8Bit(bytes) == name && bytes.size() < wire::kListFieldNameSize && !bytes.contains(' ');
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(fuzzsupport::quietMessages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Raw data on the input itself: a read past the body is a read past the input.
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    wire::ListReply list;
    list.rows.append(QStringList{QStringLiteral("stale")});
    const int code = wire::parseListReply(body, &list);

    if (body.isEmpty()) {
        FUZZ_CHECK(code == 1);
        FUZZ_CHECK(list.errorText == QLatin1String("Reply ist leer"));
        FUZZ_CHECK(list.rows.isEmpty() && list.columnNames.isEmpty() && list.replyTitle.isEmpty());
        return 0;
    }
    FUZZ_CHECK(code == 0);
    FUZZ_CHECK(list.replyTitle.size() <= wire::kListTitleSize);
    for (const QString& name : qAsConst(list.columnNames))
        FUZZ_CHECK(name.size() < wire::kListFieldNameSize);
    for (const QStringList& row : qAsConst(list.rows)) {
        FUZZ_CHECK(row.size() <= wire::kListMaxCount);
        for (const QString& cell : row)
            FUZZ_CHECK(cell.size() <= wire::kListMaxCount);
    }
    FUZZ_CHECK(list.errorText.size() < int(size));

    bool namesWritable = list.columnNames.size() <= wire::kListMaxCount;
    for (const QString& name : qAsConst(list.columnNames))
        namesWritable = namesWritable && writableName(name);
    if (!namesWritable)
        return 0;
    wire::ListReplyWriter writer;
    if (!list.replyTitle.isEmpty() || !list.columnNames.isEmpty())
        writer.addFields(list.replyTitle, list.columnNames);
    for (const QStringList& row : qAsConst(list.rows))
        writer.addRow(row);
    wire::ListReply again;
    if (writer.data().isEmpty())
        return 0;
    FUZZ_CHECK(wire::parseListReply(writer.data(), &again) == 0);
    FUZZ_CHECK(again.replyTitle == list.replyTitle);
    FUZZ_CHECK(again.columnNames == list.columnNames);
    FUZZ_CHECK(again.rows == list.rows);
    FUZZ_CHECK(again.errorText.isEmpty());
    return 0;
}
