#ifndef SCENE_H
#define SCENE_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>

// A planar YUV 4:2:0 picture.
struct Picture {
    uint8_t *planes[3];
    int strides[3];
};

// The phone's screen as the component shows it: the model, a clock, a frame
// counter, the last key, a mark under every touch that is down and one where
// each of the last taps landed; black while the screen is off. The control
// reader changes it, the video loop waits for changes and draws it.
class Scene
{
public:
    Scene(int width, int height, std::string model);

    int width() const { return m_width; }
    int height() const { return m_height; }

    // Points in frame pixels.
    void touch(uint64_t pointerId, int action, int x, int y);
    void tap(int x, int y);
    void key(int keycode);
    void setPowerOn(bool on);
    bool isPowerOn() const;
    // The clock shows whole seconds; a new second is a change.
    void setClock(long long secondsOfDay);

    // The count of changes so far.
    uint64_t generation() const;
    // Waits until the generation differs from seen or the deadline passed.
    void waitForChange(uint64_t seen, std::chrono::steady_clock::time_point deadline) const;
    // Wakes a waiter without a change (the video loop's end).
    void wake() const;

    void render(const Picture &picture, uint64_t frameNumber) const;

private:
    void changed();
    void addTap(int x, int y);
    void fill(const Picture &picture, int x, int y, int w, int h, const uint8_t yuv[3]) const;
    void text(const Picture &picture, int x, int y, int scale, const std::string &line,
              const uint8_t yuv[3]) const;

    const int m_width;
    const int m_height;
    const std::string m_model;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    uint64_t m_generation = 0;
    bool m_powerOn = true;
    long long m_clock = 0;
    int m_lastKey = -1;
    std::map<uint64_t, std::pair<int, int>> m_touches;
    std::deque<std::pair<int, int>> m_taps;
};

#endif // SCENE_H
