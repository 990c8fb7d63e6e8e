#pragma once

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

// The sample record's FPS part: the foreground app's frame rate and frame times.
class FpsInfo {
public:
    void collect();
    bool readConfig(const Json::Value &group);
    Json::Value toJson() const;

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

private:
    void readLatencyRows(FILE *stream);
    int firstRunFps() const;
    int newFramesFps() const;
};
