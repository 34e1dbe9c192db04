#pragma once

#include <QString>

// Facts fixed when the program was built, for the info page.
struct BuildInfo
{
    QString platformName; // product platform, "Linux"
    int major = 0;
    int minor = 0;
    int patch = 0;
    QString timestamp; // when the build was configured
    QString system; // name and version of the building system, "Linux-6.1.0"
    QString processor; // "x86_64"
    QString qtVersion; // the Qt the program was compiled against
    QString sourceDate; // commit date of the source revision
};

BuildInfo buildInfo();
