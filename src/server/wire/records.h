#pragma once

#include <QByteArray>
#include <QList>
#include <QSharedPointer>

// Fixed-size server records (status record, button lists) are byte buffers. They are
// shared between the connection and the events that carry them, so a queued event
// never sees a record that was released or refilled.
using RecordPtr = QSharedPointer<QByteArray>;
using RecordList = QList<RecordPtr>;

constexpr int kStatusRecordSize = 1280;
constexpr int kButtonListRecordSize = 2048;
