#pragma once

#include "test_support.h"

#include "modules/battery_info/battery_info_class.h"
#include "modules/device_info/device_info_class.h"
#include "modules/fps_info/fps_info_class.h"
#include "utils/libs.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// A JSON value as the service writes it, without white space.
inline std::string compact(const Json::Value &value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

// A simulated phone of one profile that the samplers read instead of the
// host: their paths resolve below its root and their commands run inside
// it, with the phone's shell, tools and stubs.
class PhoneFixture {
public:
    explicit PhoneFixture(const std::string &profile)
    {
        root = home.file("phone");
        const std::string create = "QUOR_SIM_HOME='" + home.file("sim") + "' /usr/bin/python3 '" QUOR_SIM_PHONE
                                   "' create '" + root + "' --profile " + profile + " --service /nonexistent"
                                   " >/dev/null 2>&1";
        created = std::system(create.c_str()) == 0;
        setDeviceRoot(root);
        deviceInfo = DeviceInfo();
        FpsInfo::lastPresentTime = 0;
        FpsInfo::sampledPid = 0;
        BatteryInfo::voltageCapacity = 0;
    }
    ~PhoneFixture() { setDeviceRoot(""); }

    PhoneFixture(const PhoneFixture &) = delete;
    PhoneFixture &operator=(const PhoneFixture &) = delete;

    // A device path, as the samplers name it, on the host.
    std::string path(const std::string &devicePath) const { return root + "/" + devicePath.substr(devicePath[0] == '/'); }

    void write(const std::string &devicePath, const std::string &text) const
    {
        const std::filesystem::path target = path(devicePath);
        std::filesystem::create_directories(target.parent_path());
        std::ofstream(target) << text;
    }

    void remove(const std::string &devicePath) const { std::filesystem::remove_all(path(devicePath)); }

    // Writes the file, or removes it when text is null.
    void put(const std::string &devicePath, const char *text) const
    {
        if (text)
            write(devicePath, text);
        else
            remove(devicePath);
    }

    // The argument lists a stub was called with, each joined by blanks.
    std::vector<std::string> calls(const std::string &tool) const
    {
        std::vector<std::string> lines;
        std::ifstream log(path("/.sim/calls/" + tool + ".log"));
        for (std::string line; std::getline(log, line);) {
            std::string joined;
            for (const char c : line)
                joined += c == '\0' ? ' ' : c;
            while (!joined.empty() && joined.back() == ' ')
                joined.pop_back();
            lines.push_back(joined);
        }
        return lines;
    }

    void clearCalls(const std::string &tool) const { std::ofstream(path("/.sim/calls/" + tool + ".log")); }

    bool created = false;
    std::string root;

private:
    TempDir home;
};
