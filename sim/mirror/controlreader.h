#ifndef CONTROLREADER_H
#define CONTROLREADER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Scene;

// The component's side of the control connection: decodes the client's
// messages, logs each as one JSON line, applies touches, keys and the
// screen's power to the scene, keeps the device clipboard and answers
// requests for it with a clipboard message.
class ControlReader
{
public:
    // Like the component's reader, nothing larger than its buffer is taken.
    static constexpr size_t kMaxMessageSize = 256 * 1024;

    enum class End { Closed, Refused };

    // folder holds control.log, typed.log and clipboard.
    ControlReader(int fd, Scene &scene, int frameWidth, int frameHeight, std::string folder);

    // Reads until the connection ends or a message is refused.
    End run();

    // The whole size of the message at the start of bytes: 0 while more
    // bytes are needed, -1 for an unknown type.
    static long long messageSize(const uint8_t *bytes, size_t size);

private:
    void handle(const uint8_t *message, size_t size);
    void log(const std::string &json) const;
    void append(const std::string &name, const std::string &text) const;
    std::string clipboard() const;
    void sendClipboard() const;

    const int m_fd;
    Scene &m_scene;
    const int m_frameWidth;
    const int m_frameHeight;
    const std::string m_folder;
};

#endif // CONTROLREADER_H
