#pragma once

#include <QString>

// The protocol log: one text file per program start under home + "/RT750/prt".
// Levels: 'I' start and stop, 'F' errors and messages, 'D' diagnostics.

// Opens the log and writes the start line. Standard error is redirected onto the
// log file unless a debugger is attached; then the log is standard error itself.
void startLog();

// Writes one line: level, blank, time of day (code 24), blank, text. Dropped before
// startLog and after stopLog, and so is a text that is empty or blank. Callable from
// any thread.
void logLine(QString text, char level);

// Writes "Stop RT750" and closes the log; standard error goes back to where it was.
void stopLog();

// The path of the current (or last) log file; empty before the first start.
QString logFilePath();
