#include "device_info_class.h"

DeviceInfo deviceInfo;

void initDeviceInfo()
{
}
