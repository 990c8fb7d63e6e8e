#pragma once

#include <json/json.h>

#include <string>

// The sample record's memory part: the sampled app's process figures, from
// the status file of the process the FPS sampler found.
class PidMemoryInfo {
public:
    void collect();
    bool readConfig(const Json::Value &group);
    Json::Value toJson() const;

    void updateMemInfo();
    void getPidMemInfo();
    int getStatusValue(const std::string &key) const;

    // The status file's lines joined by blanks, within statusSize bytes
    // counting a terminating zero.
    static constexpr size_t statusSize = 2048;
    std::string status;
    std::string name;
    std::string path;
    int vmPeak = 0;
    int vmSize = 0;
    int vmHWM = 0;
    int vmRSS = 0;
    int vmSwap = 0;
    bool mem = false;
};
