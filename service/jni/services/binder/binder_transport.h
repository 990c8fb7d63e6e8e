#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The platform side of the service's binder calls. On Android it is
// libbinder (binder_transport_android.cpp, built where the platform libraries
// are at hand); elsewhere the kernel's power-supply files stand in for the
// battery properties service (binder_transport_linux.cpp).

// A handle to one platform service; its contents belong to the transport.
struct BinderService;

// What one call of "get property" answered.
struct BinderReply {
    int32_t exceptionCode = 0;
    int32_t status = 0;
    bool hasValue = false;
    int64_t value = 0;
};

// Null when no service of that name is registered.
std::shared_ptr<BinderService> findBinderService(const std::string &name);

// Sends the interface token for descriptor and the property id as one call of
// code, and waits for the reply.
BinderReply transactBinderService(BinderService &service, const std::string &descriptor, uint32_t code,
                                  int32_t propertyId);
