#pragma once

#include "utils/failure_run.h"

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

// One row of "dumpsys SurfaceFlinger --latency": times in nanoseconds.
struct LatencyRow {
    uint64_t desiredPresent = 0;
    uint64_t actualPresent = 0;
    uint64_t frameReady = 0;
};

// The layer a SurfaceFlinger dump line names between "(" and its "#" number;
// empty when it names none.
std::string layerOfLine(const std::string &line);
// The app package a layer name begins with ("a.b.c/..."); empty when none.
std::string packageOfLayer(const std::string &layer);

// The sample record's FPS part: the foreground app's frame rate and frame times.
class FpsInfo {
public:
    void collect();
    bool readConfig(const Json::Value &group);
    Json::Value toJson() const;

    // A configured layer is passed on at each reading; a longer name is refused.
    static constexpr size_t maxLayerNameBytes = 1024;
    static bool layerNameFits(const Json::Value &group);

    // The next reading measures over the whole latency window.
    void setFirstRun() { firstRun = true; }

    void calculateFPS();
    int getLayerName();
    void updatePid();
    // Fills the frame-time list from the frame rows of both readings.
    void takeFrameTimes();

    // Shared by every copy of the record: the newest actual present time of
    // the previous reading, and the process of the sampled app (0 until
    // found), which the memory sampler reads.
    static uint64_t lastPresentTime;
    static int sampledPid;

    bool firstRun = true;
    bool samePackage = false;
    int fps = 0;
    std::string layer;
    std::string package;
    std::string previousPackage;
    std::vector<LatencyRow> latencyRows;
    std::vector<LatencyRow> frameRows;
    std::vector<int64_t> frameTimes;
    bool sflock = false;
    bool fpsSwitch = true;
    bool frameSwitch = true;
    std::string configuredLayer;
    bool configuredLayerFlag = false;
    // The last reading found no row of the layer; the current layer came from the configuration.
    bool layerVanished = false;
    bool layerFromConfig = false;

private:
    bool layerLookupDue() const;
    bool readLatencyRows(FILE *stream);
    int firstRunFps() const;
    int newFramesFps() const;

    FailureRun latencyFailures;
    FailureRun dumpFailures;
};
