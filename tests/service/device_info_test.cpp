/*
 * Checks how raw property texts become the codes in the shared deviceInfo. The first three tests
 * feed the mapping functions directly; the last two let initDeviceInfo and getAndroidVersion read
 * a simulated phone's properties and look at the stored fields and the logged lines. Text that no
 * rule knows falls to a default: platformQualcomm, brandOther or version 8.
 */
#include "phone_fixture.h"

#include <unistd.h>

namespace {

TEST(DeviceFacts, PlatformFromHardware)
{
    // The match is on a lower-case start: mt alone is enough for MediaTek, while MT6893 falls to
    // the default, which is the same code that qcom gives.
    const struct {
        const char *hardware;
        int platform;
    } cases[] = {{"qcom", platformQualcomm}, {"mt6893", platformMediaTek}, {"mt", platformMediaTek},
                 {"kirin990", platformKirin}, {"exynos9810", platformQualcomm}, {"", platformQualcomm},
                 {"MT6893", platformQualcomm}, {"qcom2", platformQualcomm}, {"Kirin990", platformQualcomm}};
    for (const auto &c : cases)
        EXPECT_EQ(platformFromHardware(c.hardware), c.platform) << c.hardware;
}

TEST(DeviceFacts, BrandFromName)
{
    // Xiaomi is found in either case, but oneplus, VIVO and oppo are not found in a spelling other
    // than the expected one. Mix shows that mi must be the whole name.
    const struct {
        const char *brand;
        int code;
    } cases[] = {{"Xiaomi", brandXiaomi}, {"redmi", brandXiaomi}, {"XIAOMI", brandXiaomi}, {"poco", brandXiaomi},
                 {"mi", brandXiaomi}, {"OnePlus", brandOnePlus}, {"oneplus", brandOther}, {"vivo", brandVivo},
                 {"VIVO", brandOther}, {"blackshark", brandBlackShark}, {"OPPO", brandOppo}, {"oppo", brandOther},
                 {"realme", brandRealme}, {"samsung", brandOther}, {"Mix", brandOther}, {"", brandOther}};
    for (const auto &c : cases)
        EXPECT_EQ(brandFromName(c.brand), c.code) << c.brand;
}

TEST(DeviceFacts, AndroidVersionOutsideNineToTwelveIsEight)
{
    // Each pair is a release and the version expected for it: 13 gives 8, not the nearest known
    // 12.
    const int cases[][2] = {{9, 9}, {11, 11}, {12, 12}, {13, 8}, {14, 8}, {8, 8}, {0, 8}, {-1, 8}};
    for (const auto &c : cases)
        EXPECT_EQ(androidVersionFromRelease(c[0]), c[1]) << c[0];
}

TEST(DeviceFacts, ReadFromEachProfilesProperties)
{
    const struct {
        const char *profile;
        int platform;
        int brand;
        const char *logged;
    } cases[] = {{"qcom", platformQualcomm, brandXiaomi, "product brand: Xiaomi,1"},
                 {"mtk", platformMediaTek, brandOppo, "product brand: OPPO,5"},
                 {"generic", platformKirin, brandOther, "product brand: HUAWEI,0"}};
    for (const auto &c : cases) {
        // Built anew for each profile, so a line logged for an earlier one cannot satisfy the
        // checks.
        CapturedLog log;
        PhoneFixture phone(c.profile);
        ASSERT_TRUE(phone.created);
        initDeviceInfo();
        EXPECT_EQ(deviceInfo.platform, c.platform) << c.profile;
        EXPECT_EQ(deviceInfo.brand, c.brand) << c.profile;
        EXPECT_EQ(deviceInfo.androidVersion, 12) << c.profile;
        EXPECT_EQ(deviceInfo.root, geteuid() == 0);
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
        EXPECT_TRUE(log.contains("[LOG_INFO]build version: 12"));
        EXPECT_TRUE(log.contains(geteuid() == 0 ? "[LOG_INFO]Run as root" : "[LOG_INFO]Not Run as root"));
    }
}

TEST(DeviceFacts, ReleaseWithAMinorNumberAndWithoutGetprop)
{
    CapturedLog log;
    PhoneFixture phone("mtk");
    ASSERT_TRUE(phone.created);
    std::string props = readFile(phone.path("/.sim/props"));
    // 27 is the length of the text searched for, so exactly that text is exchanged; were it
    // absent, replace would throw and fail the test.
    props.replace(props.find("ro.build.version.release=12"), 27, "ro.build.version.release=12.1");
    phone.write("/.sim/props", props);
    getAndroidVersion();
    EXPECT_EQ(deviceInfo.androidVersion, 12);

    phone.remove("/system/bin/getprop");
    // Set to another platform first, so the default seen below must have been written by
    // initDeviceInfo.
    deviceInfo.platform = platformMediaTek;
    initDeviceInfo();
    EXPECT_EQ(deviceInfo.platform, platformQualcomm);
    EXPECT_EQ(deviceInfo.brand, brandOther);
    EXPECT_EQ(deviceInfo.androidVersion, 8);
    EXPECT_TRUE(log.contains("[jni/modules/device_info/device_info_class:getCPUPerform:")) << log.text();
    EXPECT_TRUE(log.contains("[LOG_INFO]CPU perform: \n"));
}

} // namespace
