#ifndef SESSIONFIXTURE_H
#define SESSIONFIXTURE_H

#include "deviceprofile.h"
#include "displayview.h"
#include "samplefixture.h"
#include "samplerecord.h"
#include "sessionworkbook.h"
#include "util_para_total.h"

#include <QObject>
#include <QVector>

// A session of known samples as the main window holds it: the chart column
// fed with samples 0 .. n - 1 of the sample fixture, and one row per sample
// with its label, thermal zones and frame times.
struct SessionFixture
{
    // Every chart item on; frame times and thermal zones as the case asks.
    static UTIL_PARA_TOTAL allItems(bool frameTimes, bool thermalZones)
    {
        UTIL_PARA_TOTAL items;
        items.fps = items.bat = items.cpuFreq = items.cpuLoad = items.gpuFreq = items.gpuLoad = true;
        items.therm = items.mem = items.ddr = true;
        items.frame = frameTimes;
        items.zone = thermalZones;
        return items;
    }

    // A device of the Xiaomi family (virtual temperature charted) with the
    // clusters 0-3, 4-6 and 7, and a model name that looks like a formula.
    static DeviceProfile device()
    {
        DeviceProfile device;
        device.model = QStringLiteral("=Mi 10");
        device.brand = 0;
        device.policies = {{0, 4, {0, 1, 2, 3}}, {4, 3, {4, 5, 6}}, {7, 1, {7}}};
        return device;
    }

    static QString labelOf(int i, int labelAt) { return i < labelAt ? "label1" : "label2"; }

    // Frame times of sample i: counts vary from sample to sample.
    static QVector<double> frameTimesOf(int i)
    {
        static const int counts[] = {59, 61, 60, 0, 3};
        QVector<double> times;
        for (int j = 0; j < counts[i % 5]; ++j)
            times.append(16.5 + 0.25 * j + i);
        return times;
    }

    // Thermal zones of sample i: three on the first, fewer and more later.
    static UTIL_DATA_THERM thermOf(int i)
    {
        static const char* types[] = {"cpu-0", "=gpu", "battery", "skin"};
        UTIL_DATA_THERM therm;
        therm.zoneCount = i == 0 ? 3 : (i % 2 ? 2 : 4);
        for (int z = 0; z < therm.zoneCount; ++z)
            therm.zones.append({QString::fromLatin1(types[z]), 36000 + 10 * i + z});
        return therm;
    }

    SessionFixture(int samples, bool withDevice, const UTIL_PARA_TOTAL& items, int labelAt = 3)
        : m_device(device())
        , m_items(items)
    {
        m_view.setItems(items, m_device);
        if (withDevice) {
            m_view.m_device = &m_device;
            m_view.changeCustomMessageSlot(CustomPlot::IT_CPU_CLOCK);
        }
        QObject::connect(&m_view, &DisplayView::SIG_FrameCoordinate,
                         [this](QXlsx::Document& xlsx, int row, int col) {
                             SessionWorkbook::writeFrameTimes(xlsx, row, col, m_records, m_items.frame);
                         });
        for (int i = 0; i < samples; ++i) {
            UTIL_DATA_TOTAL sample = parsedSample(i);
            m_view.addData(sample);
            m_records.append({i + 1, QStringLiteral("2024-01-31_12:00:%1").arg(i, 2, 10, QLatin1Char('0')),
                              labelOf(i, labelAt), thermOf(i), frameTimesOf(i), sample.fps, sample.power});
        }
        m_withDevice = withDevice;
    }

    bool save(const QString& fileName, bool songti, QString* error = nullptr)
    {
        SessionWorkbook workbook(m_withDevice ? &m_device : nullptr, m_records, m_items, songti);
        const bool saved = workbook.save(m_view, fileName);
        if (error)
            *error = workbook.errorString();
        return saved;
    }

    DeviceProfile m_device;
    UTIL_PARA_TOTAL m_items;
    bool m_withDevice = false;
    DisplayView m_view;
    QVector<SampleRecord> m_records;
};

#endif // SESSIONFIXTURE_H
