/*
 * Builds the workbook of a session from its sample records and writes it as a file. Saving fills
 * one in-memory document from top to bottom: the head block with its statistics, a row per sample,
 * the curve columns added by the chart column, and last the optional thermal sheet. The parts
 * share one header row, computed from whether a device is present, and sample i sits i + 1 rows
 * below it. The static helpers settle folder and file name beforehand, and the frame times are
 * written by a static method that needs no workbook object.
 */
#include "sessionworkbook.h"

#include "config.h"
#include "deviceprofile.h"
#include "displayview.h"
#include "document.h"
#include "util_para_total.h"
#include "workbookformat.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kDefaultFolder = QStringLiteral("./data/");
const QString kExtension = QStringLiteral(".xlsx");
const QString kThermalSheet = QStringLiteral("thermalZone");

constexpr int kDeviceRow = 3;
// Columns 1 to 3 hold "Num", "Time" and "Label", so a further fixed column would have to move
// this.
constexpr int kFirstCurveColumn = 4;
// The length of "yyyy-MM-dd_hh:mm:ss" plus one.
constexpr int kTimeColumnWidth = 20;
// The length of "frame_1[ms]" plus one.
constexpr int kFrameColumnWidth = 12;
// Header cells cleared after the curve columns when frame times are off.
constexpr int kClearedFrameHeaders = 151;
// Samples come once a second.
constexpr double kSecondsPerHour = 3600;

int zoneCount(const UTIL_DATA_THERM& therm)
{
    // The reported count is held within the list: a count of 8 with 5 entries gives 5, a negative
    // one gives 0, so at() stays in range.
    return qBound(0, therm.zoneCount, therm.zones.size());
}

} // namespace

QString SessionWorkbook::saveFolder()
{
    const QString remembered = Config::getInstance()->getSavePath();
    // A remembered folder is returned unchecked. It must end in "/", as folderOf() leaves it,
    // because defaultName() appends the file name directly.
    if (!remembered.isEmpty())
        return remembered;
    QDir().mkpath(kDefaultFolder);
    return kDefaultFolder;
}

QString SessionWorkbook::defaultName(const QDateTime& now)
{
    return saveFolder() + QStringLiteral("Quor_") + now.toString(QStringLiteral("yyyyMMdd_HH_mm_ss"));
}

QString SessionWorkbook::unusedName(const QString& name)
{
    QString candidate = name + kExtension;
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = QStringLiteral("%1_%2%3").arg(name).arg(n).arg(kExtension);
    return candidate;
}

QString SessionWorkbook::withExtension(const QString& fileName)
{
    return fileName.contains(kExtension) ? fileName : fileName + kExtension;
}

QString SessionWorkbook::folderOf(const QString& fileName)
{
    // Without a "/" lastIndexOf() gives -1, so left(0) returns an empty folder.
    return fileName.left(fileName.lastIndexOf(QLatin1Char('/')) + 1);
}

// The device and the records are not copied, so both must outlive this object; only the thermal
// zones switch is taken from items.
SessionWorkbook::SessionWorkbook(const DeviceProfile* device, const QVector<SampleRecord>& records,
                                 const UTIL_PARA_TOTAL& items, bool songti)
    : m_device(device)
    , m_records(records)
    , m_thermalZones(items.zone)
    , m_format(workbookFormat(songti))
{
}

bool SessionWorkbook::save(DisplayView& view, const QString& fileName)
{
    QXlsx::Document xlsx;
    writeHead(xlsx);
    const int header = headerRow();
    writeRows(xlsx, header);
    // Must come before the thermal sheet is selected, since cells go to the current sheet.
    view.saveXlsx(xlsx, header, kFirstCurveColumn);
    if (m_thermalZones) {
        if (!xlsx.selectSheet(kThermalSheet))
            xlsx.addSheet(kThermalSheet);
        writeThermalZones(xlsx);
    }
    if (xlsx.saveAs(fileName))
        return true;
    m_error = xlsx.errorString();
    return false;
}

QString SessionWorkbook::errorString() const
{
    return m_error;
}

// Has to agree with the rows writeHead() counts: with a device "Stat" is in row 4, captions 5,
// values 6 and column heads 7; without one, each is a row higher.
int SessionWorkbook::headerRow() const
{
    // The device block takes one row; "Stat" and the captions follow.
    return (m_device ? kDeviceRow + 1 : kDeviceRow) + 3;
}

void SessionWorkbook::writeHead(QXlsx::Document& xlsx) const
{
    xlsx.write(1, 1, QStringLiteral("Packge Name"), m_format);
    xlsx.write(2, 1, QStringLiteral("Device Type"), m_format);
    int row = kDeviceRow;
    if (m_device) {
        xlsx.write(row, 1, m_device->model, m_format);
        xlsx.write(row, 2, QStringLiteral("PolicyNum:%1").arg(m_device->policies.size()), m_format);
        // Clusters of 4, 3 and 1 put "PolicyNum:3" in column 2 and the counts in columns 3, 4 and
        // 5.
        for (int i = 0; i < m_device->policies.size(); ++i)
            xlsx.write(row, 3 + i, QString::number(m_device->policies.at(i).count), m_format);
        ++row;
    }
    xlsx.write(row, 1, QStringLiteral("Stat"), m_format);
    xlsx.write(row + 1, 1, QStringLiteral("Avg(FPS)"), m_format);
    xlsx.write(row + 1, 2, QStringLiteral("Avg(Power)[mW]"), m_format);
    xlsx.write(row + 1, 3, QStringLiteral("Sum(Battery)[mWh]"), m_format);
    writeStatistics(xlsx, row + 2);
    xlsx.write(row + 3, 1, QStringLiteral("Num"), m_format);
    xlsx.write(row + 3, 2, QStringLiteral("Time"), m_format);
    xlsx.write(row + 3, 3, QStringLiteral("Label"), m_format);
    xlsx.setColumnWidth(2, kTimeColumnWidth);
}

// Under the captions: the mean FPS, the mean power and the battery energy,
// each sample's power over its one second.
void SessionWorkbook::writeStatistics(QXlsx::Document& xlsx, int row) const
{
    // Without samples the means would divide by zero; the captions then stand over empty cells.
    if (m_records.isEmpty())
        return;
    double fps = 0;
    double powerMw = 0;
    for (const SampleRecord& record : m_records) {
        fps += record.fps;
        powerMw += record.powerMw;
    }
    xlsx.write(row, 1, roundedToCents(fps / m_records.size()), m_format);
    xlsx.write(row, 2, roundedToCents(powerMw / m_records.size()), m_format);
    // 1800 samples of 2000 mW add up to 3,600,000, which gives 1000 mWh for the half hour.
    xlsx.write(row, 3, roundedToCents(powerMw / kSecondsPerHour), m_format);
}

void SessionWorkbook::writeRows(QXlsx::Document& xlsx, int header) const
{
    for (int i = 0; i < m_records.size(); ++i) {
        const SampleRecord& record = m_records.at(i);
        xlsx.write(header + 1 + i, 1, record.num, m_format);
        xlsx.write(header + 1 + i, 2, record.time, m_format);
        xlsx.write(header + 1 + i, 3, record.label, m_format);
    }
}

void SessionWorkbook::writeThermalZones(QXlsx::Document& xlsx) const
{
    if (m_records.isEmpty())
        return;
    // The first sample names the zones.
    const UTIL_DATA_THERM& first = m_records.first().therm;
    for (int z = 0; z < zoneCount(first); ++z) {
        const QString& type = first.zones.at(z).type;
        xlsx.write(1, z + 1, type, m_format);
        xlsx.setColumnWidth(z + 1, type.size() + 1);
    }
    // Temperatures go under the names by position, not by type. Row 1 holds the names, so sample 0
    // lands in row 2.
    for (int i = 0; i < m_records.size(); ++i) {
        const UTIL_DATA_THERM& therm = m_records.at(i).therm;
        for (int z = 0; z < zoneCount(therm); ++z)
            xlsx.write(i + 2, z + 1, therm.zones.at(z).temp, m_format);
    }
}

void SessionWorkbook::writeFrameTimes(QXlsx::Document& xlsx, int row, int col,
                                      const QVector<SampleRecord>& records, bool frameTimes)
{
    if (!frameTimes) {
        // Takes the chart column's "frame_1[ms]" header away again.
        for (int k = 0; k < kClearedFrameHeaders; ++k)
            xlsx.write(row, col + k, QString());
        return;
    }
    // A static method has no m_format to use, so these cells take the default format whatever font
    // the workbook was given.
    const QXlsx::Format format = workbookFormat();
    int widest = 0;
    for (int i = 0; i < records.size(); ++i) {
        const QVector<double>& times = records.at(i).frameTimes;
        widest = qMax(widest, times.size());
        for (int j = 0; j < times.size(); ++j)
            xlsx.write(row + 1 + i, col + j, times.at(j), format);
    }
    if (widest > 0)
        xlsx.setColumnWidth(col, kFrameColumnWidth);
    // Samples may differ in frame count, so the longest decides: with 58 and 61 frames, "frame_2"
    // to "frame_61" go to col + 1 to col + 60, leaving the header at col untouched.
    for (int k = 2; k <= widest; ++k)
        xlsx.write(row, col + k - 1, QStringLiteral("frame_%1").arg(k), format);
}
