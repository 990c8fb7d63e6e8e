#ifndef SESSIONWORKBOOK_H
#define SESSIONWORKBOOK_H

#include "format.h"
#include "samplerecord.h"

#include <QDateTime>
#include <QString>
#include <QVector>

class DisplayView;
struct DeviceProfile;
struct UTIL_PARA_TOTAL;

namespace QXlsx {
class Document;
}

// The .xlsx workbook of a stopped or paused session: the device block, the
// statistics with their captions, one row per sample with its number, time and label,
// the chart column's curve columns, the frame times and, with the thermal
// zones item on, the "thermalZone" sheet.
class SessionWorkbook
{
public:
    // The folder of the last saved workbook, or "./data/" (made when
    // missing) when none is remembered.
    static QString saveFolder();
    // The save folder, "Quor_" and the time, without extension.
    static QString defaultName(const QDateTime& now = QDateTime::currentDateTime());
    // name + ".xlsx", or with "_2", "_3", ... before the extension when that
    // file exists already: saves within one second keep apart.
    static QString unusedName(const QString& name);
    // The name with ".xlsx" added unless it contains ".xlsx" anywhere.
    static QString withExtension(const QString& fileName);
    // The file name up to and including its last "/".
    static QString folderOf(const QString& fileName);

    // device is null when no device is current; songti gives the cells the
    // "宋体" 10-point font (a name chosen in the save dialog).
    SessionWorkbook(const DeviceProfile* device, const QVector<SampleRecord>& records,
                    const UTIL_PARA_TOTAL& items, bool songti);

    // Writes the workbook; the chart column adds its curve columns and asks
    // for the frame times through DisplayView::SIG_FrameCoordinate. False
    // with errorString() when the file could not be written.
    bool save(DisplayView& view, const QString& fileName);
    QString errorString() const;

    // The frame-time columns from the cell (row, col) on: one row per sample
    // below the header row, "frame_2" ... headers right of the chart
    // column's "frame_1[ms]". With the item off that header row is cleared
    // instead.
    static void writeFrameTimes(QXlsx::Document& xlsx, int row, int col,
                                const QVector<SampleRecord>& records, bool frameTimes);

private:
    int headerRow() const;
    void writeHead(QXlsx::Document& xlsx) const;
    void writeStatistics(QXlsx::Document& xlsx, int row) const;
    void writeRows(QXlsx::Document& xlsx, int header) const;
    void writeThermalZones(QXlsx::Document& xlsx) const;

    const DeviceProfile* m_device;
    const QVector<SampleRecord>& m_records;
    bool m_thermalZones;
    QXlsx::Format m_format;
    QString m_error;
};

#endif // SESSIONWORKBOOK_H
