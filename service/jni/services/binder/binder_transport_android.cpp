/*
 * Implements the transport with libbinder: one function looks the service up, the other packs a
 * request into a parcel, sends it and unpacks the reply. Parcels have no field names, so the order
 * of writes and reads must match the service's interface.
 */
#include "binder_transport.h"

#include <binder/IBinder.h>
#include <binder/IServiceManager.h>
#include <binder/Parcel.h>
#include <utils/String16.h>

struct BinderService {
    android::sp<android::IServiceManager> manager;
    android::sp<android::IBinder> binder;
};

std::shared_ptr<BinderService> findBinderService(const std::string &name)
{
    const android::sp<android::IServiceManager> manager = android::defaultServiceManager();
    const android::String16 serviceName(name.c_str());
    // checkService answers at once, while getService may wait for a service to appear, so an
    // unregistered name returns null without that delay.
    if (manager == nullptr || manager->checkService(serviceName) == nullptr)
        return nullptr;
    auto service = std::make_shared<BinderService>();
    service->manager = manager;
    service->binder = manager->getService(serviceName);
    return service->binder == nullptr ? nullptr : service;
}

BinderReply transactBinderService(BinderService &service, const std::string &descriptor, uint32_t code,
                                  int32_t propertyId)
{
    android::Parcel data;
    android::Parcel reply;
    data.writeInterfaceToken(android::String16(descriptor.c_str()));
    data.writeInt32(propertyId);
    // Flags of 0 make this a two-way call that blocks until the service replies.
    service.binder->transact(code, data, &reply, 0);
    BinderReply answer;
    // The exception code stands first in the reply; when it is not 0, no result follows to be
    // read.
    answer.exceptionCode = reply.readExceptionCode();
    if (answer.exceptionCode != 0)
        return answer;
    answer.status = reply.readInt32();
    // A presence flag precedes the value, and the 64-bit value is read only when the flag is not
    // 0.
    answer.hasValue = reply.readInt32() != 0;
    if (answer.hasValue)
        answer.value = reply.readInt64();
    return answer;
}
