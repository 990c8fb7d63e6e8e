/*
 * Wraps the transport's lookup and call, turning their failures into a logged -1. getBinder() must
 * succeed before batteryTransact(), which dereferences the handle without a test.
 */
#include "binder_client_class.h"

#include "utils/session_log_class.h"

int BinderClient::getBinder(const std::string &serviceName)
{
    // A failed lookup also drops a handle kept from an earlier success.
    service = findBinderService(serviceName);
    if (!service) {
        SLOG_ERROR("service is not found !\n");
        return -1;
    }
    return 0;
}

int BinderClient::batteryTransact(const std::string &descriptor, uint32_t code, int32_t propertyId,
                                  int64_t &value) const
{
    const BinderReply reply = transactBinderService(*service, descriptor, code, propertyId);
    if (reply.exceptionCode != 0) {
        SLOG_ERROR("transact error!!\n");
        return -1;
    }
    if (reply.hasValue)
        value = reply.value;
    return reply.status;
}
