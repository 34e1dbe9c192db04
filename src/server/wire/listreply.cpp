/*
 * Translates between the tagged byte records of a list reply and a ListReply. The parser walks the
 * body with one position and dispatches on the tag byte found there; a case either steps past its
 * whole record or ends the scan, so what was read before a cut-off record stays in the list. The
 * writer appends records in the same layout to one buffer, in the order of the calls.
 */
#include "listreply.h"

#include "codepage.h"

#include <QDebug>

namespace wire {

// A result of 0 does not mean a complete or error-free list: a cut-off record and an error record
// return 0 as well, so errorText has to be looked at separately.
int parseListReply(const QByteArray& body, ListReply* list)
{
    if (!list)
        return 1;
    *list = ListReply();
    if (body.isEmpty()) {
        list->errorText = QStringLiteral("Reply ist leer");
        return 1;
    }
    const char* data = body.constData();
    const int size = body.size();
    int pos = 0;
    while (pos < size) {
        switch (data[pos]) {
        // The record carries no length; everything up to the end of the body is its text.
        case kListTagError:
            list->errorText = fromCodePage(data + pos + 1, size - pos - 1);
            return 0;
        case kListTagFields: {
            if (size - pos < 2)
                return 0;
            const int count = qMax(0, int(qint8(data[pos + 1])));
            // Two columns make 2 + 2 * 34 + 80 = 150 bytes. Checking the whole record once covers
            // the descriptor and title reads below.
            const int length = 2 + count * kListFieldDescriptorSize + kListTitleSize;
            if (length > size - pos)
                return 0;
            for (int k = 0; k < count; ++k) {
                const char* name = data + pos + 2 + k * kListFieldDescriptorSize + kListFieldNameOffset;
                // The name ends at its first blank. A field without one adds no column, so
                // columnNames can hold fewer entries than count.
                const int blank = QByteArray::fromRawData(name, kListFieldNameSize).indexOf(' ');
                if (blank >= 0)
                    list->columnNames.append(fromCodePage(name, blank));
            }
            const char* title = data + pos + 2 + count * kListFieldDescriptorSize;
            int titleLength = 0;
            while (titleLength < kListTitleSize && title[titleLength] != '\0')
                ++titleLength;
            list->replyTitle = QString::fromLatin1(title, titleLength).trimmed();
            pos += length;
            break;
        }
        case kListTagRow: {
            if (size - pos < 3)
                return 0;
            const int count = int(qint8(data[pos + 2]));
            int cell = pos + 3;
            QStringList cells;
            for (int k = 0; k < count; ++k) {
                if (size - cell < 2)
                    return 0;
                const int length = int(qint8(data[cell + 1]));
                // A length byte above 127 reads as negative and ends the scan. The row is appended
                // only after its last cell, so a cut-off row is dropped whole.
                if (length < 0 || length > size - cell - 2)
                    return 0;
                cells.append(QString::fromLatin1(data + cell + 2, length));
                cell += 2 + length;
            }
            list->rows.append(cells);
            pos = cell;
            break;
        }
        case kListTagText: {
            if (size - pos < 4)
                return 0;
            const int length = int(qint8(data[pos + 3]));
            if (length < 0 || length > size - pos - 4)
                return 0;
            // The text is stepped over and not kept in the list.
            pos += 4 + length;
            break;
        }
        case kListTagS:
            qDebug("Parameter s ist noch nicht fertig!");
            ++pos;
            break;
        default:
            ++pos;
            break;
        }
    }
    return 0;
}

void ListReplyWriter::addFields(const QString& title, const QStringList& names)
{
    const int count = qMin(names.size(), kListMaxCount);
    m_data.append(kListTagFields);
    m_data.append(char(count));
    for (int k = 0; k < count; ++k) {
        m_data.append(kListFieldNameOffset, '\0');
        const QByteArray name = toCodePage(names.at(k)).left(kListFieldNameSize - 1);
        m_data.append(name.leftJustified(kListFieldNameSize, ' '));
    }
    m_data.append(title.toLatin1().left(kListTitleSize).leftJustified(kListTitleSize, ' '));
}

void ListReplyWriter::addRow(const QStringList& cells)
{
    // A larger count would read back as negative, so cells past the 127th are left out.
    const int count = qMin(cells.size(), kListMaxCount);
    m_data.append(kListTagRow);
    m_data.append('\0');
    m_data.append(char(count));
    for (int k = 0; k < count; ++k) {
        const QByteArray text = cells.at(k).toLatin1().left(kListMaxCount);
        m_data.append('\0');
        m_data.append(char(text.size()));
        m_data.append(text);
    }
}

void ListReplyWriter::addText(const QByteArray& text)
{
    const QByteArray cut = text.left(kListMaxCount);
    m_data.append(kListTagText);
    m_data.append(2, '\0');
    m_data.append(char(cut.size()));
    m_data.append(cut);
}

// No length is written, so a record added afterwards would be read as part of the error text.
void ListReplyWriter::addError(const QByteArray& text)
{
    m_data.append(kListTagError);
    m_data.append(text);
}

} // namespace wire
