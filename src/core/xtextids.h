#pragma once

// Entries of the catalog additions (":pts/rt750x.pts1" German, ".pts4" English).
// Entries are only ever appended: the number is the entry's position in the file, and
// the count on the file's second line is raised with every new entry.
constexpr int kXtxAppName = 0; // RT750 / TEV Online
constexpr int kXtxServerNamePortMissing = 1; // Please enter a server name. / Please enter a port from 1000 to 65535.
constexpr int kXtxInvalidHostName = 2; // Kein gültiger Hostname: %1 / NTP-Server
