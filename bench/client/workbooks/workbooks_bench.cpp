// Saves and restores the session workbooks of 1-, 10- and 24-hour sessions
// with every chart, the frame times and the thermal zones on, and sets them
// against libxlsxwriter writing the same cells directly and openpyxl reading
// the saved file in read-only mode. Every measurement runs in a process of
// its own, so that its peak memory is its own, five times (the best time is
// kept); a save's peak includes the session it saves, whose own size is given
// as well, and the save's cost is its peak above that.
#include "childmeasure.h"
#include "deviceprofile.h"
#include "displayview.h"
#include "plotcurve.h"
#include "samplerecord.h"
#include "sessionworkbook.h"
#include "util_data_total.h"
#include "workbookformat.h"
#include "workbookrestore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <memory>
#include <numeric>

#include <xlsxwriter.h>

namespace {

// Each sample carries exactly this many frame times, and writeFirstSheet writes this many frame
// headers, so header and data cells line up.
constexpr int kFrameTimes = 60;
constexpr int kZones = 40;
constexpr int kRuns = 5;

// Builds second i of a session from i alone, so each child process recreates the same session
// without sharing data. The differing moduli keep the columns from repeating in step, and the
// largest i used, 86399, still falls on 23:59:59 of the one date.
UTIL_DATA_TOTAL sampleAt(int i)
{
    UTIL_DATA_TOTAL sample;
    // For i = 3725 the parts are 1, 62 % 60 = 2 and 5, padded to "2024-05-01_01:02:05".
    sample.time = QStringLiteral("2024-05-01_%1:%2:%3")
                      .arg(i / 3600 % 24, 2, 10, QLatin1Char('0'))
                      .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                      .arg(i % 60, 2, 10, QLatin1Char('0'));
    sample.fps = 50 + i % 11;
    // Multiples of the core number shift the pattern, so the cores differ within one sample: i =
    // 10 and core 2 give 24 and 1530 as the last two values.
    for (int core = 0; core < UTIL_DATA_TOTAL::kCoreSlots; ++core)
        sample.cores.append({1, (i + 7 * core) % 100, 800 + (i * 13 + core * 300) % 2000});
    sample.voltage = 3800 + i % 400;
    sample.current = -300 - i % 700;
    // Needs voltage and current set first. The current is negative throughout, so the power is
    // too: i = 0 gives 3800 * -300 / 1000 = -1140.
    sample.power = sample.voltage * sample.current / 1000;
    sample.gpuFreq = 300 + i % 500;
    sample.gpuLoad = i % 97;
    // The floating-point divisor keeps the fraction: the expression runs from 30 to just under 37,
    // and i = 500 gives 33.5.
    sample.therm.bTemp = 30 + (i % 1000) / 1000.0 * 7;
    sample.therm.vTemp = 35 + (i % 900) / 900.0 * 9;
    // Must equal the number of zones appended below, because writeZones indexes the list up to
    // this count.
    sample.therm.zoneCount = kZones;
    for (int z = 0; z < kZones; ++z)
        sample.therm.zones.append({QStringLiteral("thermal-zone-%1").arg(z), 30000 + (i * 7 + z * 131) % 20000});
    // % and / bind equally and from the left, so this adds (i % 50) / 1024.0, less than 0.05, and
    // not a remainder of a quotient. The four lines below work the same way.
    sample.vmHWM = 900 + i % 50 / 1024.0;
    sample.vmPeak = 1800 + i % 70 / 1024.0;
    sample.vmRSS = 700 + i % 90 / 1024.0;
    sample.vmSize = 1700 + i % 30 / 1024.0;
    sample.vmSwap = i % 20 / 1024.0;
    // Values lie between 15.17 and 18.16; i = 0 and j = 1 give 16.67 + 0.37 - 1.5 = 15.54.
    for (int j = 0; j < kFrameTimes; ++j)
        sample.frameTimes.append(16.67 + ((i + j * 37) % 300) / 100.0 - 1.5);
    sample.ddrFreq = 1600 + i % 1200;
    return sample;
}

// A stopped session as the main window holds it: the chart column fed with
// every sample and one row per sample.
struct Session
{
    // The device and the items are filled before the view is given them, and the samples come
    // last, once the view is set up. The view and the lambda keep the addresses of this object's
    // members, so a Session has to stay where it was built.
    explicit Session(int rows)
    {
        device.model = QStringLiteral("Mi 10");
        device.brand = 0;
        // Three clusters cover cores 0 to 7. writeFirstSheet loops over three policies and
        // restoreThroughClient checks the curve at index 7, so a change here has to be carried to
        // both.
        device.policies = {{0, 4, {0, 1, 2, 3}}, {4, 3, {4, 5, 6}}, {7, 1, {7}}};
        items.fps = items.bat = items.cpuFreq = items.cpuLoad = items.gpuFreq = items.gpuLoad = true;
        items.therm = items.mem = items.ddr = items.frame = items.zone = true;
        view.setItems(items, device);
        view.m_device = &device;
        view.changeCustomMessageSlot(CustomPlot::IT_CPU_CLOCK);
        // The frame times are written from the records when the view emits this signal, at the row
        // and column it passes. The lambda reads the records at that moment, so connecting while
        // they are still empty does no harm.
        QObject::connect(&view, &DisplayView::SIG_FrameCoordinate, [this](QXlsx::Document& xlsx, int row, int col) {
            SessionWorkbook::writeFrameTimes(xlsx, row, col, records, items.frame);
        });
        records.reserve(rows);
        // The view and the records get the same samples in the same order; DirectWriter relies on
        // this when it pairs value i of a curve with record i. The label changes every 600
        // samples: i = 599 is still "label1", i = 600 is "label2".
        for (int i = 0; i < rows; ++i) {
            const UTIL_DATA_TOTAL sample = sampleAt(i);
            view.addData(sample);
            records.append({i + 1, sample.time, QStringLiteral("label%1").arg(i / 600 + 1), sample.therm,
                            sample.frameTimes, sample.fps, sample.power});
        }
    }

    // Declared before the view, so it is destroyed after it and the pointer in view.m_device stays
    // valid for the view's whole life.
    DeviceProfile device;
    UTIL_PARA_TOTAL items;
    DisplayView view;
    QVector<SampleRecord> records;
};

bool saveThroughClient(Session& session, const QString& path)
{
    SessionWorkbook workbook(&session.device, session.records, session.items, true);
    return workbook.save(session.view, path);
}

// The same cells as the client's workbook, written row by row straight
// into libxlsxwriter in its constant-memory mode.
class DirectWriter
{
public:
    // Opens the workbook and settles which curves become columns, before any cell is written. It
    // keeps a reference to the session and pointers to its curves, so the session must outlive the
    // writer.
    DirectWriter(const Session& session, const QString& path)
        : m_session(session)
    {
        // options.tmpdir is a bare char pointer, so the encoded path is held in a member and not
        // in a temporary.
        m_folder = QFile::encodeName(QDir::tempPath());
        lxw_workbook_options options = {};
        // In this mode a row is flushed once a later one is begun, and cells can't be added to it
        // afterwards. Every writing method below therefore goes strictly from top to bottom.
        options.constant_memory = LXW_TRUE;
        options.tmpdir = m_folder.data();
        m_workbook = workbook_new_opt(QFile::encodeName(path).constData(), &options);
        m_format = workbook_add_format(m_workbook);
        format_set_align(m_format, LXW_ALIGN_CENTER);
        format_set_font_name(m_format, "宋体");
        format_set_font_size(m_format, 10);
        // Hidden and empty plots give no columns. The order of collection is the order of the
        // columns: curve c goes to column 4 + c in the header, the data and the statistics.
        for (const CustomPlot* plot : session.view.m_plots) {
            if (!plot->isHidden() && plot->itemType() != CustomPlot::IT_EMPTY) {
                for (const PlotCurve* curve : plot->m_curves)
                    m_curves.append(curve);
            }
        }
    }

    // Can run only once per writer: workbook_close writes out the file and frees the workbook
    // along with its format, whether or not it succeeds.
    bool write()
    {
        writeFirstSheet();
        writeZones();
        return workbook_close(m_workbook) == LXW_NO_ERROR;
    }

private:
    // Takes rows and columns counted from 1 and shifts them to the library's count from 0, so (1,
    // 1) is cell A1. number() does the same.
    void text(lxw_worksheet* sheet, int row, int col, const QString& value)
    {
        worksheet_write_string(sheet, lxw_row_t(row - 1), lxw_col_t(col - 1), value.toUtf8().constData(), m_format);
    }

    void number(lxw_worksheet* sheet, int row, int col, double value)
    {
        worksheet_write_number(sheet, lxw_row_t(row - 1), lxw_col_t(col - 1), value, m_format);
    }

    // Lays the sheet out as device rows 1 to 3, session statistics in rows 4 to 6, the header in
    // row 7, then one row per record, an empty row and the curve statistics.
    void writeFirstSheet()
    {
        lxw_worksheet* sheet = workbook_add_worksheet(m_workbook, nullptr);
        worksheet_set_column(sheet, 1, 1, 20, nullptr);
        // Counted from 1: number, time and label take columns 1 to 3 and the curves follow, so 20
        // curves would put the first frame time in column 24. The worksheet_set_column calls count
        // from 0 and so use one less.
        const int frameColumn = 4 + m_curves.size();
        for (int c = 0; c < m_curves.size(); ++c)
            worksheet_set_column(sheet, lxw_col_t(3 + c), lxw_col_t(3 + c), m_curves.at(c)->header().size() + 1,
                                 nullptr);
        worksheet_set_column(sheet, lxw_col_t(frameColumn - 1), lxw_col_t(frameColumn - 1), 12, nullptr);

        text(sheet, 1, 1, QStringLiteral("Packge Name"));
        text(sheet, 2, 1, QStringLiteral("Device Type"));
        text(sheet, 3, 1, m_session.device.model);
        text(sheet, 3, 2, QStringLiteral("PolicyNum:3"));
        for (int p = 0; p < 3; ++p)
            text(sheet, 3, 3 + p, QString::number(m_session.device.policies.at(p).count));
        text(sheet, 4, 1, QStringLiteral("Stat"));
        text(sheet, 5, 1, QStringLiteral("Avg(FPS)"));
        text(sheet, 5, 2, QStringLiteral("Avg(Power)[mW]"));
        text(sheet, 5, 3, QStringLiteral("Sum(Battery)[mWh]"));
        writeSessionStatistics(sheet, 6);
        const int header = 7;
        text(sheet, header, 1, QStringLiteral("Num"));
        text(sheet, header, 2, QStringLiteral("Time"));
        text(sheet, header, 3, QStringLiteral("Label"));
        for (int c = 0; c < m_curves.size(); ++c)
            text(sheet, header, 4 + c, m_curves.at(c)->header());
        text(sheet, header, frameColumn, QStringLiteral("frame_1[ms]"));
        for (int k = 2; k <= kFrameTimes; ++k)
            text(sheet, header, frameColumn + k - 1, QStringLiteral("frame_%1").arg(k));

        const int rows = m_session.records.size();
        // Record 0 lands in row 8. Curve values are rounded to cents here, while the frame times
        // go in as they are.
        for (int i = 0; i < rows; ++i) {
            const SampleRecord& record = m_session.records.at(i);
            const int row = header + 1 + i;
            number(sheet, row, 1, record.num);
            text(sheet, row, 2, record.time);
            text(sheet, row, 3, record.label);
            for (int c = 0; c < m_curves.size(); ++c)
                number(sheet, row, 4 + c, roundedToCents(m_curves.at(c)->values().at(i)));
            for (int j = 0; j < record.frameTimes.size(); ++j)
                number(sheet, row, frameColumn + j, record.frameTimes.at(j));
        }
        // With 3600 records the data ends in row 3607, row 3608 stays empty and the statistics
        // start in row 3609.
        writeStatistics(sheet, header + rows + 2);
    }

    // Needs at least one record, since both averages divide by the count. Samples are one second
    // apart, so the sum of the milliwatts is in milliwatt-seconds and dividing by 3600 gives mWh:
    // 3600 samples of -1140 mW come to -1140 mWh.
    void writeSessionStatistics(lxw_worksheet* sheet, int row)
    {
        double fps = 0;
        double power = 0;
        for (const SampleRecord& record : m_session.records) {
            fps += record.fps;
            power += record.powerMw;
        }
        const int rows = m_session.records.size();
        number(sheet, row, 1, roundedToCents(fps / rows));
        number(sheet, row, 2, roundedToCents(power / rows));
        number(sheet, row, 3, roundedToCents(power / 3600));
    }

    // Writes the curve headers and three rows below them. The statistic is the outer loop,
    // although each curve is then scanned three times, because the rows must be finished in order.
    // Every curve needs at least one value, as the maximum and minimum are dereferenced unchecked.
    void writeStatistics(lxw_worksheet* sheet, int row)
    {
        for (int c = 0; c < m_curves.size(); ++c)
            text(sheet, row, 4 + c, m_curves.at(c)->header());
        const QStringList captions{QStringLiteral("Avg"), QStringLiteral("MAX"), QStringLiteral("MIN")};
        for (int s = 0; s < 3; ++s) {
            text(sheet, row + 1 + s, 3, captions.at(s));
            for (int c = 0; c < m_curves.size(); ++c) {
                const QVector<double>& values = m_curves.at(c)->values();
                double value = 0;
                if (s == 0)
                    value = roundedToCents(std::accumulate(values.begin(), values.end(), 0.0) / values.size());
                else if (s == 1)
                    value = *std::max_element(values.begin(), values.end());
                else
                    value = *std::min_element(values.begin(), values.end());
                number(sheet, row + 1 + s, 4 + c, value);
            }
        }
    }

    // Starts the second sheet after the first is complete. Names and widths come from the first
    // record, so there must be one, and later records are expected to list their zones in the same
    // order. Record i goes to row i + 2, below the names.
    void writeZones()
    {
        lxw_worksheet* sheet = workbook_add_worksheet(m_workbook, "thermalZone");
        const UTIL_DATA_THERM& first = m_session.records.first().therm;
        for (int z = 0; z < first.zoneCount; ++z) {
            worksheet_set_column(sheet, lxw_col_t(z), lxw_col_t(z), first.zones.at(z).type.size() + 1, nullptr);
            text(sheet, 1, z + 1, first.zones.at(z).type);
        }
        for (int i = 0; i < m_session.records.size(); ++i) {
            const UTIL_DATA_THERM& therm = m_session.records.at(i).therm;
            for (int z = 0; z < therm.zoneCount; ++z)
                number(sheet, i + 2, z + 1, therm.zones.at(z).temp);
        }
    }

    const Session& m_session;
    QByteArray m_folder;
    lxw_workbook* m_workbook = nullptr;
    lxw_format* m_format = nullptr;
    QVector<const PlotCurve*> m_curves;
};

// The restore as the main window runs it, in one go: one read of the file,
// the CPU clusters, then the curves.
bool restoreThroughClient(const QString& path, int rows)
{
    // The constructor reads the file, so a failed load or a wrong row count ends the run before
    // any view is built.
    const WorkbookRestore workbook(path);
    if (!workbook.isLoaded() || workbook.rowCount() != rows)
        return false;
    DisplayView view;
    DeviceProfile device;
    // The clusters must be in the device before the view is pointed at it and switched to the CPU
    // clock. The closing check on curve 7 then shows that the eighth curve received every row.
    device.policies = workbook.policies();
    view.m_device = &device;
    view.changeCustomMessageSlot(CustomPlot::IT_CPU_CLOCK);
    workbook.appendRows(view, 0, rows);
    return view.m_cpuClockPlot->m_curves.at(7)->sampleCount() == rows;
}

// Child mode: runs one operation and prints its time, its peak memory and
// the memory the session took before it.
int runOne(const QString& mode, int rows, const QString& path)
{
    // Only the saving modes need a session. Leaving it out of a restore keeps its memory out of
    // that run's peak.
    std::unique_ptr<Session> session;
    if (mode != QLatin1String("restore"))
        session = std::make_unique<Session>(rows);
    // Read after the session is built and before the operation starts; runAll subtracts this
    // figure from the peak to get the cost of the save itself.
    const long sessionKiB = residentKiB();
    QElapsedTimer timer;
    timer.start();
    // Stays false for an unknown mode, so the child exits with 1.
    bool ok = false;
    if (mode == QLatin1String("save"))
        ok = saveThroughClient(*session, path);
    else if (mode == QLatin1String("direct"))
        ok = DirectWriter(*session, path).write();
    else if (mode == QLatin1String("restore"))
        ok = restoreThroughClient(path, rows);
    const double seconds = timer.nsecsElapsed() / 1e9;
    printChildMeasure(seconds, sessionKiB);
    return ok ? 0 : 1;
}

QString sessionName(int rows)
{
    return QStringLiteral("%1 h").arg(rows / 3600);
}

int runAll()
{
    QTemporaryDir folder;
    const QString self = QCoreApplication::applicationFilePath();
    QTextStream out(stdout);
    out << "session  save[s] direct[s] save/direct  restore[s] openpyxl[s] openpyxl/restore"
           "  session[MiB] save[MiB] save-session[MiB] direct[MiB] restore[MiB] openpyxl[MiB]  size[MiB]\n";
    // The save has to come first in each round, because the restore and openpyxl both read the
    // file it leaves. The direct file is only written, never read back.
    for (const int rows : {3600, 36000, 86400}) {
        const QString clientFile = folder.filePath(QStringLiteral("client%1.xlsx").arg(rows));
        const QString directFile = folder.filePath(QStringLiteral("direct%1.xlsx").arg(rows));
        const QString count = QString::number(rows);
        const ChildMeasure save = measureChild(self, {QStringLiteral("save"), count, clientFile}, kRuns);
        const ChildMeasure direct = measureChild(self, {QStringLiteral("direct"), count, directFile}, kRuns);
        const ChildMeasure restore = measureChild(self, {QStringLiteral("restore"), count, clientFile}, kRuns);
        const ChildMeasure openpyxl = measureChild(
            QStringLiteral("/usr/bin/python3"), {QStringLiteral(QUOR_OPENPYXL_READ), clientFile}, kRuns);
        // Each arg() fills the lowest-numbered marker left, so the calls must follow the column
        // order of the heading. A negative width aligns to the left.
        out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12 %13 %14\n")
                   .arg(sessionName(rows), -7)
                   .arg(save.seconds, 8, 'f', 3)
                   .arg(direct.seconds, 9, 'f', 3)
                   .arg(save.seconds / direct.seconds, 11, 'f', 2)
                   .arg(restore.seconds, 11, 'f', 3)
                   .arg(openpyxl.seconds, 11, 'f', 3)
                   .arg(openpyxl.seconds / restore.seconds, 16, 'f', 1)
                   .arg(save.otherMiB, 13, 'f', 1)
                   .arg(save.peakMiB, 9, 'f', 1)
                   .arg(save.peakMiB - save.otherMiB, 17, 'f', 1)
                   .arg(direct.peakMiB, 11, 'f', 1)
                   .arg(restore.peakMiB, 12, 'f', 1)
                   .arg(openpyxl.peakMiB, 13, 'f', 1)
                   .arg(QFileInfo(clientFile).size() / 1048576.0, 10, 'f', 1);
        out.flush();
    }
    out << "targets: save/direct <= 1.3, openpyxl/restore >= 5, "
           "save-session <= 64 MiB at 10 h and <= 128 MiB at 24 h\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to precede the QApplication, which picks its platform when constructed. A value already
    // in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // Program name, mode, rows and path make four, which marks a child; any other count starts the
    // whole benchmark.
    if (arguments.size() == 4)
        return runOne(arguments.at(1), arguments.at(2).toInt(), arguments.at(3));
    return runAll();
}
