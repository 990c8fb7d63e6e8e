// The simulated phone's mirroring component. The fake adb runs it in place
// of the adb shell that the client's launch line starts:
//
//   quor_mirror_peer --root PHONE_ROOT [--scenario NAME] -- VERSION key=value...
//
// It refuses what a strict component refuses, then serves the client over
// the tunnel of "tunnel_forward" until the client goes away.

#include "peer.h"
#include "peeroptions.h"
#include "phonestate.h"
#include "videogeometry.h"

extern "C" {
#include <libavutil/log.h>
}

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fputs("usage: quor_mirror_peer --root PHONE_ROOT [--scenario NAME] -- VERSION key=value...\n", stderr);
    return 2;
}

int fail(const std::string &message)
{
    std::fprintf(stderr, "ERROR: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    std::string root;
    std::string scenarioName = "normal";
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (i + 1 >= argc)
            return usage();
        if (std::strcmp(argv[i], "--root") == 0)
            root = argv[++i];
        else if (std::strcmp(argv[i], "--scenario") == 0)
            scenarioName = argv[++i];
        else
            return usage();
    }
    Scenario scenario = Scenario::Normal;
    if (root.empty() || i >= argc || !parseScenario(scenarioName, scenario))
        return usage();

    PeerOptions options;
    std::string error;
    if (!parsePeerOptions(std::vector<std::string>(argv + i + 1, argv + argc), options, error))
        return fail(error);
    PhoneState phone(root);
    int width = 0;
    int height = 0;
    if (!phone.screenSize(width, height))
        return fail("cannot read the display size");
    const VideoGeometry geometry(width, height, options);
    if (!geometry.isValid())
        return fail("crop rectangle outside the display");

    std::signal(SIGPIPE, SIG_IGN);
    av_log_set_level(AV_LOG_ERROR);
    Peer peer(phone, options, geometry, scenario);
    return peer.run();
}
