#pragma once

#include <QString>

// The process-wide text catalog: numbered entries of two texts each, read from a
// catalog file (":pts/rt750.pts1" in every run). Loaded once before the event loop
// and read-only afterwards.

// Replaces the catalog with the entries of the file at path; false when the file
// could not be read (the catalog is then empty and the reason is in the protocol log).
bool loadPtx(const QString& path);

// Lookups never fail: an id outside the catalog yields a visible error text instead.
QString ptxFirst(int id);
// With plain false the text is preceded by "(" + id + ")".
QString ptxSecond(int id, bool plain);
