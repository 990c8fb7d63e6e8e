#ifndef UTIL_PARA_OPERATE_H
#define UTIL_PARA_OPERATE_H

#include <QString>

// One auto-test step.
struct UTIL_PARA_OPERATE
{
    int object = 0;       // 0 phone step, 1 desktop step
    QString time;         // offset from the start of the run, "hh:mm:ss.zzz"
    int pcCommand = 0;    // 0 none, 1 start, 2 stop, 3 pause, 4 resume
    int phoneCommand = 0; // 0 tap
    double x = 0;         // fraction of the screen width while recorded
    double y = 0;         // fraction of the screen height while recorded
    int orientation = 0;  // 0 portrait, 1 landscape
    QString remark;
};

#endif // UTIL_PARA_OPERATE_H
