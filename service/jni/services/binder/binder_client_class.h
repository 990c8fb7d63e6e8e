#pragma once

#include "binder_transport.h"

#include <cstdint>
#include <memory>
#include <string>

// A client of one platform service over binder. Copies share the service
// handle, which lives as long as the last copy.
class BinderClient {
public:
    // 0 once the service is found and kept; -1, logged, when it is not registered.
    int getBinder(const std::string &serviceName);
    bool hasService() const { return service != nullptr; }

    // One "get property" call: the reply's result status, or -1 (logged)
    // when the reply carries an exception. value is set only when the reply
    // holds one.
    int batteryTransact(const std::string &descriptor, uint32_t code, int32_t propertyId, int64_t &value) const;

private:
    std::shared_ptr<BinderService> service;
};
