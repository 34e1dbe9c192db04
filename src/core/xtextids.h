#pragma once

// Entries of the catalog additions (":pts/rt750x.pts1" German, ".pts4" English).
// Entries are only ever appended: the number is the entry's position in the file, and
// the count on the file's second line is raised with every new entry.
constexpr int kXtxAppName = 0; // RT750 / TEV Online
constexpr int kXtxServerNamePortMissing = 1; // Please enter a server name. / Please enter a port from 1000 to 65535.
constexpr int kXtxInvalidHostName = 2; // Kein gültiger Hostname: %1 / NTP-Server
constexpr int kXtxTrayOpenQuit = 3; // Open / Quit
constexpr int kXtxTrayPresence = 4; // Present since %1 / Absent
constexpr int kXtxTrayBalanceStatus = 5; // Balance %1 / Status %1
constexpr int kXtxTrayWaiting = 6; // 1 booking waiting / %1 bookings waiting
constexpr int kXtxReminder = 7; // Still present since %1 — book %2? / Book %1
constexpr int kXtxQueueSent = 8; // Queue sent / Waiting bookings sent: %1
constexpr int kXtxDesktopTab = 9; // Desktop / Tray, reminder and start with the session
// Keep running in the tray when the window is closed / Start with the session
constexpr int kXtxCloseToTraySessionStart = 10;
constexpr int kXtxReminderOff = 11; // Reminder to book leaving / No reminder
constexpr int kXtxReminderAtAfter = 12; // At this time / After this many hours present
// The autostart entry could not be written: %1 / The autostart entry could not be removed: %1
constexpr int kXtxAutostartFailed = 13;
constexpr int kXtxMenuSearch = 14; // Menu / Search
constexpr int kXtxSendingReceiving = 15; // Sending / Receiving
constexpr int kXtxPleaseWait = 16; // Please wait … / The request to the server is running.
// Bookings are corrected on the server; this page sends no correction. / The server reported no bookings.
constexpr int kXtxCorrectionOnServer = 17;
constexpr int kXtxCamera = 18; // Camera / No camera was found.
// No update information is available yet. / The update server has not been reached yet; please try again later.
constexpr int kXtxNoUpdateInformation = 19;
constexpr int kXtxEmptyList = 20; // No entries / The server sent an empty list.
// RT750 kann nicht starten / RT750 läuft bereits, antwortet aber nicht. Sperrdatei: %1
constexpr int kXtxStartRefused = 21;
// The lock file %1 cannot be created (%2) … / RT750 runs on the computer %1 with the same home folder …
constexpr int kXtxLockUnavailable = 22;
// %1 is a symbolic link; RT750 does not write through it … / Please replace the link by the file itself.
constexpr int kXtxThroughLink = 23;
// The stored settings were damaged. The original is kept in %1. / Not read: %1
constexpr int kXtxStoreDamaged = 24;
constexpr int kXtxStorePartsA = 25; // Server profiles / Device ID
constexpr int kXtxStorePartsB = 26; // Offline bookings / Program settings
constexpr int kXtxNoAnswerCancelled = 27; // The server did not answer in time. / The request ... was cancelled.
// The server keeps closing the connection. Next attempt in %1 s. / The connection ... holds again.
constexpr int kXtxServerKeepsClosing = 28;
constexpr int kXtxBusyCancel = 29; // Cancel / Stop waiting for the server's answer
// The offline bookings' backup copy was damaged: %1 bookings recovered ... / Part of the file could not be read ...
constexpr int kXtxQueueRecovered = 30;
// Possibly delivered already / This booking was on its way ... Send it again?
constexpr int kXtxPossiblyDelivered = 31;
// The server's booking list holds a booking at this time. / ... holds no booking at this time.
constexpr int kXtxBookingListAnswer = 32;
constexpr int kXtxEnterNumberPin = 33; // Please enter the personnel number. / Please enter the PIN.
// Playing this video needs the package %1 ... / The camera needs the package %1 ...
constexpr int kXtxMediaPackageMissing = 34;
// No booking: no button "%1". / No booking: not logged in, the server refused the login.
constexpr int kXtxBookingRefused = 35;
// No booking: another action is still running. / No booking: RT750 could not be reached.
constexpr int kXtxBookingNotTaken = 36;
// RT750 did not answer in time; the program shows whether it booked. / No booking: cancelled at the clock question.
constexpr int kXtxBookingNoAnswer = 37;
