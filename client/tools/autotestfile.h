#ifndef AUTOTESTFILE_H
#define AUTOTESTFILE_H

#include "util_para_operate.h"

#include <QString>
#include <QVector>

class QIODevice;

// An auto-test script on disk (*.par): a big-endian step count, then each
// step with only the fields its kind carries (a step of an object other than
// phone or desktop carries only its time and remark). Reading takes the whole file or
// nothing: a damaged file never replaces a script half way.
class AutoTestFile
{
public:
    // Writes the script in place of the file; a failed write leaves the old
    // file whole.
    static bool save(const QString &fileName, const QVector<UTIL_PARA_OPERATE> &steps, QString *error);
    // Reads the file into steps only when all of it is a sound script.
    static bool load(const QString &fileName, QVector<UTIL_PARA_OPERATE> &steps, QString *error);

    static bool write(QIODevice &device, const QVector<UTIL_PARA_OPERATE> &steps);
    static bool read(QIODevice &device, QVector<UTIL_PARA_OPERATE> &steps, QString *error);

    // A tap position that a script may hold: a fraction of the screen.
    static bool isPosition(double value);
};

#endif // AUTOTESTFILE_H
