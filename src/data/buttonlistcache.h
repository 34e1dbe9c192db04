#pragma once

#include "server/wire/records.h"

#include <QString>

// Offline copy of the button-list records of one server in the settings store, under
// "rt750_tevak_list" + host + ":" + port, so the home screen has its buttons before the
// first exchange. Load appends to records without emptying it.
void storeButtonLists(const RecordList& records, const QString& host, quint16 port);
void loadButtonLists(RecordList& records, const QString& host, quint16 port);
