#pragma once

// Program version and the source-control time stamp the start line reports.
#define RT750_PROGRAM_VERSION "1.2.0"
#define RT750_GIT_TIMESTAMP "2022-09-22 15:54:54 +0200"
#define RT750_ORGANIZATION_DOMAIN "risw.example"
