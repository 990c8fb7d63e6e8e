#include "fps_info_class.h"

#include "utils/json_fields.h"
#include "utils/libs.h"
#include "utils/session_log_class.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <regex>
#include <thread>

uint64_t FpsInfo::lastPresentTime = 0;
int FpsInfo::sampledPid = 0;

namespace {

constexpr size_t lineLength = 1023;
constexpr int maxLatencyRows = 127;
constexpr uint64_t pendingFence = INT64_MAX; // a frame not presented yet
constexpr auto readingGap = std::chrono::milliseconds(500);

const std::regex &layerPattern()
{
    static const std::regex pattern("(.*)\\((.*/.*#[0-9]*)");
    return pattern;
}

const std::regex &packagePattern()
{
    static const std::regex pattern("([A-Za-z0-9]*\\.[A-Za-z0-9]*\\.[A-Za-z0-9]*)/");
    return pattern;
}

} // namespace

void FpsInfo::collect()
{
    if (!fpsSwitch)
        return;
    frameTimes.clear();
    calculateFPS();
    frameTimes.clear();
    std::this_thread::sleep_for(readingGap);
    calculateFPS();
    if (!frameSwitch)
        return;
    if (fps >= 100)
        takeFrameTimes();
    frameRows.clear();
}

// The newest whole second of frames, oldest first, in units of 10 µs. The
// rows hold both readings, so where one reading's rows follow the other's the
// time steps back: such steps are no frames.
void FpsInfo::takeFrameTimes()
{
    const size_t wanted = static_cast<size_t>(fps / 100);
    for (size_t i = frameRows.size(); i >= 2 && frameTimes.size() < wanted; --i) {
        const uint64_t later = frameRows[i - 1].desiredPresent;
        const uint64_t earlier = frameRows[i - 2].desiredPresent;
        if (later > earlier)
            frameTimes.insert(frameTimes.begin(), static_cast<int64_t>((later - earlier) / 10000));
    }
}

void FpsInfo::calculateFPS()
{
    if (!sflock && fps == 0 && getLayerName() && !samePackage)
        updatePid();
    if (layer.empty())
        return;
    FILE *stream = openCommand("dumpsys SurfaceFlinger --latency " + shellQuote(layer));
    if (!stream) {
        SLOG_ERROR("Failed to shell");
        return;
    }
    readLatencyRows(stream);
    if (firstRun) {
        fps = firstRunFps();
        firstRun = false;
    } else {
        fps = newFramesFps();
    }
    if (frameSwitch)
        frameRows.insert(frameRows.end(), latencyRows.begin(), latencyRows.end());
    if (!latencyRows.empty())
        lastPresentTime = latencyRows.back().actualPresent;
    latencyRows.clear();
    closeCommand(stream);
}

void FpsInfo::readLatencyRows(FILE *stream)
{
    std::string line;
    // The first line holds the display's refresh period.
    for (int skipped = 0; skipped < 2; ++skipped) {
        if (!readLine(stream, line, lineLength))
            return;
    }
    for (int read = 0; read < maxLatencyRows && readLine(stream, line, lineLength); ++read) {
        LatencyRow row;
        if (std::sscanf(line.c_str(), "%" SCNu64 " %" SCNu64 " %" SCNu64, &row.desiredPresent, &row.actualPresent,
                        &row.frameReady)
                == 3
            && row.actualPresent != 0 && row.actualPresent != pendingFence)
            latencyRows.push_back(row);
    }
}

// Frames per second × 100 over all rows read.
int FpsInfo::firstRunFps() const
{
    if (latencyRows.size() < 2)
        return 0;
    const uint64_t first = latencyRows.front().actualPresent;
    const uint64_t last = latencyRows.back().actualPresent;
    if (last <= first)
        return 0;
    return static_cast<int>(static_cast<double>(latencyRows.size() - 1) * 1e11 / static_cast<double>(last - first));
}

// Frames per second × 100 over the frames presented since the previous reading.
int FpsInfo::newFramesFps() const
{
    size_t fresh = 0;
    for (auto row = latencyRows.rbegin(); row != latencyRows.rend() && row->actualPresent > lastPresentTime; ++row)
        ++fresh;
    if (fresh == 0)
        return 0;
    const double seconds = static_cast<double>(latencyRows.back().actualPresent - lastPresentTime) / 1e9;
    return static_cast<int>(static_cast<double>(fresh) / seconds * 100);
}

int FpsInfo::getLayerName()
{
    FILE *stream = openCommand("dumpsys SurfaceFlinger | grep \"Output Layer .*(.*/.*)\" | head -1");
    if (!stream) {
        SLOG_ERROR("Failed shell to dumpsys SurfaceFlinger");
        return 0;
    }
    std::string line;
    const bool read = readLine(stream, line, lineLength);
    closeCommand(stream);
    if (!read)
        return 0;
    try {
        std::smatch found;
        std::string detected = std::regex_search(line, found, layerPattern()) ? found[2].str() : std::string();
        if (configuredLayerFlag)
            detected = configuredLayer;
        std::smatch named;
        std::string detectedPackage = std::regex_search(detected, named, packagePattern()) ? named[1].str()
                                                                                          : std::string();
        layer = std::move(detected);
        package = std::move(detectedPackage);
    } catch (const std::regex_error &) {
        return 1;
    }
    samePackage = package == previousPackage;
    previousPackage = package;
    return 1;
}

void FpsInfo::updatePid()
{
    // The package holds letters, digits and dots only.
    FILE *stream = openCommand("ps -e | grep \"" + package + "\" |  head -1");
    if (!stream)
        return;
    std::string line;
    if (readLine(stream, line, lineLength))
        std::sscanf(line.c_str(), "%*[^ ]%d", &sampledPid);
    closeCommand(stream);
}

bool FpsInfo::readConfig(const Json::Value &group)
{
    if (!readSwitch(group, "fps", fpsSwitch) || !readSwitch(group, "frame", frameSwitch)
        || !readSwitch(group, "sflock", sflock))
        return false;
    const Json::Value &configured = group["layer"];
    if (configured.isNull())
        return true;
    return configured.isObject() && toSwitch(configured["flag"], configuredLayerFlag)
        && toText(configured["str"], configuredLayer);
}

Json::Value FpsInfo::toJson() const
{
    Json::Value group;
    if (fpsSwitch)
        group["fps"] = fps;
    if (frameSwitch) {
        Json::Value &frames = group["frame"];
        for (const int64_t time : frameTimes)
            frames.append(Json::Int64(time));
    }
    return group;
}
