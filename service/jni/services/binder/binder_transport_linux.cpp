/*
 * Answers the battery property calls from files under the power-supply folder, in the same reply
 * form as a binder service. The lookup succeeds only for the battery service's name and when the
 * battery folder exists. A call then checks the descriptor and code, picks the file for the
 * property and turns its text into a number.
 */
#include "binder_transport.h"

#include "battery_properties.h"

#include "utils/libs.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <memory>

// Without binder the battery properties come from the kernel's power-supply
// class, which the platform's battery service reads on a phone too.
struct BinderService {
};

namespace {

using namespace batteryProperties;

const char batteryFolder[] = "/sys/class/power_supply/battery/";
constexpr int32_t statusOk = 0;
constexpr int32_t statusNameNotFound = -2;
constexpr int32_t exceptionSecurity = -1;
constexpr size_t statusTextLength = 63;

// The platform's battery status codes for the kernel's status texts.
int64_t statusCode(const std::string &text)
{
    const struct {
        const char *text;
        int64_t code;
    } codes[] = {{"Charging", statusCharging}, {"Discharging", statusDischarging},
                 {"Not charging", statusNotCharging}, {"Full", statusFull}};
    for (const auto &entry : codes) {
        if (text == entry.text)
            return entry.code;
    }
    return statusUnknown;
}

// Returns false and leaves value alone when the file can't be opened or read.
bool readProperty(int32_t propertyId, int64_t &value)
{
    const std::string folder = devicePath(batteryFolder);
    if (propertyId == status) {
        const std::unique_ptr<FILE, int (*)(FILE *)> file(openFileForReading(folder + "status"), std::fclose);
        std::string text;
        if (!file || !readLine(file.get(), text, statusTextLength))
            return false;
        value = statusCode(text);
        return true;
    }
    // Every id other than status and currentNow ends up at capacity, so the caller must sort out
    // unknown ids first.
    const char *name = propertyId == currentNow ? "current_now" : "capacity";
    int64_t read = 0;
    const std::unique_ptr<FILE, int (*)(FILE *)> file(openFileForReading(folder + name), std::fclose);
    if (!file || std::fscanf(file.get(), "%" SCNd64, &read) != 1)
        return false;
    value = read;
    return true;
}

} // namespace

std::shared_ptr<BinderService> findBinderService(const std::string &name)
{
    struct stat info {};
    if (name != serviceName || stat(devicePath(batteryFolder).c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return nullptr;
    // The handle has no contents; being non-null is what tells the client that the service was
    // found.
    return std::make_shared<BinderService>();
}

BinderReply transactBinderService(BinderService &, const std::string &descriptor, uint32_t code, int32_t propertyId)
{
    BinderReply reply;
    // The constant needs its namespace here because the parameter of the same name hides it.
    if (descriptor != batteryProperties::descriptor || code != getPropertyCode) {
        reply.exceptionCode = exceptionSecurity;
        return reply;
    }
    const bool known = propertyId == currentNow || propertyId == capacity
        || propertyId == status;
    // The test of known comes first and stops the read: id 3 gives no value and status -2, where
    // readProperty alone would return the capacity.
    reply.hasValue = known && readProperty(propertyId, reply.value);
    // An unreadable file gives the same status as an unknown id, with the exception code still 0,
    // so the client returns -2 without logging.
    reply.status = reply.hasValue ? statusOk : statusNameNotFound;
    return reply;
}
