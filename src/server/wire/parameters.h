#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace wire {

// What the expansion of a button's parameter text takes from the connection. The
// callbacks are asked only when the text needs them.
struct ParameterSource
{
    // The status record and the first button-list record; null or empty when there is
    // none, and their letters expand to nothing.
    const QByteArray* statusRecord = nullptr;
    const QByteArray* firstButtonList = nullptr;
    // The date code of now, "yyyyMMdd" followed by anything.
    std::function<QByteArray()> date;
    // The device identity as hex text.
    std::function<QByteArray()> deviceId;
    // Asks the user for a value labelled label; empty when cancelled or left empty.
    std::function<QString(const QString& label)> ask;
    // Called with the letter after a "$" that names no value ("" at the end of the text).
    std::function<void(const QString& letter)> unknownLetter;
};

// The request bytes of a parameter text: "$" and a letter become a value (date parts,
// fields of the status record, the device identity, the first button list), "?'" or "?B"
// asks the user for the text up to the next "'", everything else is copied as Latin-1
// ("?" for characters beyond it). An unknown letter drops what was expanded before it;
// a cancelled question gives an empty result.
QByteArray expandParameters(const QString& parameterText, const ParameterSource& source);

} // namespace wire
