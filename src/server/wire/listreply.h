#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The list reply of family "DMSL": a sequence of records, each beginning with a tag
// byte. Counts and lengths inside are signed bytes.
namespace wire {

constexpr char kListTagError = 'e';
constexpr char kListTagFields = 'f';
constexpr char kListTagRow = 'i';
constexpr char kListTagText = 't';
constexpr char kListTagS = 's';
constexpr int kListFieldDescriptorSize = 34;
constexpr int kListFieldNameOffset = 4; // within a descriptor, 30 bytes padded with blanks
constexpr int kListFieldNameSize = 30;
constexpr int kListTitleSize = 80;
constexpr int kListMaxCount = 127;

struct ListReply
{
    QString replyTitle;
    QStringList columnNames;
    QList<QStringList> rows;
    QString errorText; // from an "e" record
};

// 1 for an empty body (errorText "Reply ist leer"), otherwise 0; a record that would
// reach past the body ends the scan. list is cleared first.
int parseListReply(const QByteArray& body, ListReply* list);

// Server side. Every text is cut so that it fits its signed length byte or its field;
// a field name is cut to 29 bytes so that the blank after it survives.
class ListReplyWriter
{
public:
    void addFields(const QString& title, const QStringList& names);
    void addRow(const QStringList& cells);
    void addText(const QByteArray& text);
    void addError(const QByteArray& text); // ends the list for the reader
    const QByteArray& data() const { return m_data; }

private:
    QByteArray m_data;
};

} // namespace wire
