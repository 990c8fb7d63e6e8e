#include "fps_info_class.h"

#include "utils/json_fields.h"
#include "utils/libs.h"
#include "utils/session_log_class.h"
#include "utils/tool_deadline_class.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cctype>
#include <functional>

uint64_t FpsInfo::lastPresentTime = 0;
int FpsInfo::sampledPid = 0;

namespace {

constexpr size_t lineLength = 1023;
// Filters look at whole lines; a line beyond this is no tool's output.
constexpr size_t filteredLineLength = 64 * 1024;
constexpr int maxLatencyRows = 127;
constexpr uint64_t pendingFence = INT64_MAX; // a frame not presented yet
constexpr auto readingGap = std::chrono::milliseconds(500);

bool isAlnum(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// A line of the SurfaceFlinger dump that names an output layer with an app's
// window: "Output Layer ", then "(", "/" and ")" in this order.
bool namesOutputLayer(const std::string &line)
{
    size_t at = line.find("Output Layer ");
    for (const char wanted : {'(', '/', ')'}) {
        if (at == std::string::npos)
            return false;
        at = line.find(wanted, at + 1);
    }
    return at != std::string::npos;
}

// Whether the pattern occurs in the line, a dot standing for any character.
bool matchesWithDots(const std::string &line, const std::string &pattern)
{
    for (size_t start = 0; start + pattern.size() <= line.size(); ++start) {
        size_t i = 0;
        while (i < pattern.size() && (pattern[i] == '.' || pattern[i] == line[start + i]))
            ++i;
        if (i == pattern.size())
            return true;
    }
    return false;
}

// The first line of the tool's output that the filter accepts, cut to lineLength.
bool firstLineWhere(FILE *stream, std::string &found, const std::function<bool(const std::string &)> &accepts)
{
    std::string line;
    while (readLine(stream, line, filteredLineLength)) {
        if (accepts(line)) {
            found = line.substr(0, lineLength);
            return true;
        }
    }
    return false;
}

} // namespace

// The line's last "(" that is followed by a "/" and later a "#"; from it, up
// to the last "#" and the digits after it. Lines are matched a segment at a
// time, a line break ending one.
std::string layerOfLine(const std::string &line)
{
    size_t segmentStart = 0;
    while (segmentStart <= line.size()) {
        size_t segmentEnd = line.find_first_of("\r\n", segmentStart);
        if (segmentEnd == std::string::npos)
            segmentEnd = line.size();
        const std::string segment = line.substr(segmentStart, segmentEnd - segmentStart);
        const size_t hash = segment.rfind('#');
        const size_t slash = hash == std::string::npos || hash == 0 ? std::string::npos : segment.rfind('/', hash - 1);
        const size_t open = slash == std::string::npos || slash == 0 ? std::string::npos : segment.rfind('(', slash - 1);
        if (open != std::string::npos) {
            size_t end = hash + 1;
            while (end < segment.size() && std::isdigit(static_cast<unsigned char>(segment[end])))
                ++end;
            return segment.substr(open + 1, end - open - 1);
        }
        segmentStart = segmentEnd + 1;
    }
    return std::string();
}

// The first "word.word.word" (letters and digits) that a "/" follows.
std::string packageOfLayer(const std::string &layer)
{
    for (size_t start = 0; start < layer.size(); ++start) {
        if (start > 0 && isAlnum(layer[start - 1]))
            continue; // a start inside a word finds what the word's start finds
        size_t at = start;
        bool matched = true;
        for (const char separator : {'.', '.', '/'}) {
            while (at < layer.size() && isAlnum(layer[at]))
                ++at;
            if (at >= layer.size() || layer[at] != separator) {
                matched = false;
                break;
            }
            ++at;
        }
        if (matched)
            return layer.substr(start, at - 1 - start);
    }
    return std::string();
}

void FpsInfo::collect()
{
    if (!fpsSwitch)
        return;
    frameTimes.clear();
    calculateFPS();
    frameTimes.clear();
    ToolDeadline::pause(readingGap);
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

// The layer is looked up again only when the latency read shows it is gone
// (no rows at all) or the configured layer changed: a still screen keeps its
// layer without a dump of SurfaceFlinger at every reading.
bool FpsInfo::layerLookupDue() const
{
    if (layer.empty() || layerVanished)
        return true;
    return configuredLayerFlag ? layer != configuredLayer || !layerFromConfig : layerFromConfig;
}

void FpsInfo::calculateFPS()
{
    if (!sflock && layerLookupDue() && getLayerName() && !samePackage)
        updatePid();
    if (layer.empty())
        return;
    FILE *stream = startTool({"dumpsys", "SurfaceFlinger", "--latency", layer});
    if (!stream) {
        if (latencyFailures.failed())
            SLOG_ERROR("Failed to shell");
        return;
    }
    if (const int failures = latencyFailures.recovered())
        SLOG_INFO("SurfaceFlinger latency read again after %d failures", failures);
    const bool anyRow = readLatencyRows(stream);
    if (!finishTool(stream)) {
        latencyRows.clear(); // cut short: this reading failed
        return;
    }
    layerVanished = !anyRow;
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
}

// False when the output holds no row at all: SurfaceFlinger knows no such layer.
bool FpsInfo::readLatencyRows(FILE *stream)
{
    std::string line;
    // The first line holds the display's refresh period.
    for (int skipped = 0; skipped < 2; ++skipped) {
        if (!readLine(stream, line, lineLength))
            return false;
    }
    bool anyRow = false;
    for (int read = 0; read < maxLatencyRows && readLine(stream, line, lineLength); ++read) {
        LatencyRow row;
        if (std::sscanf(line.c_str(), "%" SCNu64 " %" SCNu64 " %" SCNu64, &row.desiredPresent, &row.actualPresent,
                        &row.frameReady)
            != 3)
            continue;
        anyRow = true;
        if (row.actualPresent != 0 && row.actualPresent != pendingFence)
            latencyRows.push_back(row);
    }
    return anyRow;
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
    FILE *stream = startTool({"dumpsys", "SurfaceFlinger"});
    if (!stream) {
        if (dumpFailures.failed())
            SLOG_ERROR("Failed shell to dumpsys SurfaceFlinger");
        return 0;
    }
    if (const int failures = dumpFailures.recovered())
        SLOG_INFO("SurfaceFlinger dumped again after %d failures", failures);
    std::string line;
    const bool read = firstLineWhere(stream, line, namesOutputLayer);
    if (!finishTool(stream) || !read)
        return 0;
    layerFromConfig = configuredLayerFlag;
    layer = configuredLayerFlag ? configuredLayer : layerOfLine(line);
    layerVanished = false;
    package = packageOfLayer(layer);
    samePackage = package == previousPackage;
    previousPackage = package;
    return 1;
}

void FpsInfo::updatePid()
{
    FILE *stream = startTool({"ps", "-e"});
    if (!stream)
        return;
    // The package holds letters, digits and dots only; a dot stands for any character.
    std::string line;
    int pid = sampledPid;
    if (firstLineWhere(stream, line, [this](const std::string &candidate) { return matchesWithDots(candidate, package); }))
        std::sscanf(line.c_str(), "%*[^ ]%d", &pid);
    if (finishTool(stream))
        sampledPid = pid;
}

bool FpsInfo::layerNameFits(const Json::Value &group)
{
    if (!group.isObject() || !group["layer"].isObject())
        return true;
    const Json::Value &name = group["layer"]["str"];
    return !name.isString() || name.asString().size() <= maxLayerNameBytes;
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
