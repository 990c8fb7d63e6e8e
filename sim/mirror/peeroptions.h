#ifndef PEEROPTIONS_H
#define PEEROPTIONS_H

#include <string>
#include <vector>

// The rectangle of the screen that is mirrored ("crop=W:H:X:Y").
struct Crop {
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
};

// The component's launch arguments, after the version.
struct PeerOptions {
    std::string logLevel = "info";
    unsigned maxSize = 0;
    unsigned bitRate = 8000000;
    unsigned maxFps = 0;
    int lockVideoOrientation = -1;
    bool tunnelForward = false;
    bool hasCrop = false;
    Crop crop;
    bool control = true;
    bool showTouches = false;
    bool stayAwake = false;
    std::string codecOptions;
    std::string encoderName;
};

// The version the pushed component is built for; any other is refused.
extern const char *const kPeerVersion;

// Reads the version and the key=value arguments as a strict component does:
// false with the reason in error for another version, an unknown key or a
// malformed value.
bool parsePeerOptions(const std::vector<std::string> &args, PeerOptions &options, std::string &error);

#endif // PEEROPTIONS_H
