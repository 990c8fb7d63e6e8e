#include "autotestfile.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

namespace {

constexpr qint32 kPhoneStep = 0;
constexpr qint32 kDesktopStep = 1;
// The smallest step a file can hold: a step of neither kind, with two empty
// texts.
constexpr qint64 kSmallestStepBytes = 4 + 4 + 4;

// A null text would be written as the byte count FF FF FF FF; scripts carry
// empty texts as empty strings.
QString stored(const QString &text)
{
    return text.isNull() ? QString(0, QChar()) : text;
}

bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

QString streamProblem(QDataStream::Status status)
{
    return status == QDataStream::ReadPastEnd ? QString::fromUtf8("文件数据不完整")
                                              : QString::fromUtf8("文件数据损坏");
}

} // namespace

bool AutoTestFile::save(const QString &fileName, const QVector<UTIL_PARA_OPERATE> &steps, QString *error)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return fail(error, file.errorString());
    // A failed write can show only when the buffer is flushed, and the
    // commit does not look at that flush: flushed here, so that a short
    // write never replaces the old file.
    if (!write(file, steps) || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(error, reason);
    }
    if (!file.commit())
        return fail(error, file.errorString());
    return true;
}

bool AutoTestFile::load(const QString &fileName, QVector<UTIL_PARA_OPERATE> &steps, QString *error)
{
    // Opening a FIFO or a device would wait for a writer, or read forever.
    const QFileInfo info(fileName);
    if (info.exists() && !info.isFile())
        return fail(error, QString::fromUtf8("不是普通文件"));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, file.errorString());
    return read(file, steps, error);
}

bool AutoTestFile::write(QIODevice &device, const QVector<UTIL_PARA_OPERATE> &steps)
{
    QDataStream out(&device);
    out << qint32(steps.size());
    for (const UTIL_PARA_OPERATE &step : steps) {
        out << qint32(step.object) << stored(step.time);
        if (step.object == kDesktopStep)
            out << qint32(step.pcCommand);
        else if (step.object == kPhoneStep)
            out << qint32(step.phoneCommand) << step.x << step.y << qint32(step.orientation);
        out << stored(step.remark);
    }
    return out.status() == QDataStream::Ok;
}

bool AutoTestFile::read(QIODevice &device, QVector<UTIL_PARA_OPERATE> &steps, QString *error)
{
    QDataStream in(&device);
    qint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok)
        return fail(error, streamProblem(in.status()));
    // A damaged count must not make thousands of empty steps.
    if (count > device.bytesAvailable() / kSmallestStepBytes)
        return fail(error, QString::fromUtf8("步骤数%1超出文件长度").arg(count));
    QVector<UTIL_PARA_OPERATE> script;
    script.reserve(qMax(count, 0));
    for (qint32 i = 0; i < count; ++i) {
        UTIL_PARA_OPERATE step;
        qint32 object = 0;
        in >> object >> step.time;
        step.object = object;
        if (object == kDesktopStep) {
            qint32 command = 0;
            in >> command;
            step.pcCommand = command;
        } else if (object == kPhoneStep) {
            qint32 command = 0;
            qint32 orientation = 0;
            in >> command >> step.x >> step.y >> orientation;
            step.phoneCommand = command;
            step.orientation = orientation;
        }
        in >> step.remark;
        if (in.status() != QDataStream::Ok)
            return fail(error, streamProblem(in.status()));
        if (object == kPhoneStep && !(isPosition(step.x) && isPosition(step.y)))
            return fail(error, QString::fromUtf8("第%1步的点击位置超出范围").arg(i + 1));
        script.append(step);
    }
    steps = script;
    return true;
}

bool AutoTestFile::isPosition(double value)
{
    return std::isfinite(value) && value >= 0.0 && value <= 1.0;
}
