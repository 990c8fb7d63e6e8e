/*
 * Holds what the simulated screen shows and draws it into planar YUV pictures. Input methods
 * change the state under m_mutex and call changed, which raises the generation and wakes a waiting
 * streamer. That streamer compares generations to learn whether a new frame is needed, then calls
 * render, which draws under the same mutex.
 */
#include "scene.h"

#include "glyphs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kTapsShown = 8;
// Android's motion actions.
constexpr int kActionDown = 0;
constexpr int kActionUp = 1;
constexpr int kActionMove = 2;
constexpr int kActionPointerDown = 5;
constexpr int kActionPointerUp = 6;

// Values are in plane order: the first goes to the full size plane, the other two to the half size
// ones.
const uint8_t kBlack[3] = {16, 128, 128};
const uint8_t kBackground[3] = {40, 140, 120};
const uint8_t kText[3] = {220, 128, 128};
const uint8_t kTouch[3] = {235, 128, 128};
const uint8_t kTap[3] = {210, 16, 146};

} // namespace

Scene::Scene(int width, int height, std::string model)
    : m_width(width)
    , m_height(height)
    , m_model(std::move(model))
{
}

// Call with m_mutex held, since the counter is a plain member guarded by it.
void Scene::changed()
{
    ++m_generation;
    m_changed.notify_all();
}

void Scene::touch(uint64_t pointerId, int action, int x, int y)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    switch (action) {
    case kActionDown:
    case kActionPointerDown:
        m_touches[pointerId] = {x, y};
        break;
    // A move counts only for a pointer that is down, so a stray one does not create a touch.
    case kActionMove:
        if (m_touches.count(pointerId))
            m_touches[pointerId] = {x, y};
        break;
    case kActionUp:
    case kActionPointerUp:
        // Lifting a finger turns its touch into a tap mark at the point where it was lifted.
        m_touches.erase(pointerId);
        addTap(x, y);
        break;
    default: // cancel
        m_touches.erase(pointerId);
        break;
    }
    changed();
}

// Call with m_mutex held; locking it again here would deadlock. A ninth tap pushes out the oldest.
void Scene::addTap(int x, int y)
{
    m_taps.emplace_back(x, y);
    if (m_taps.size() > kTapsShown)
        m_taps.pop_front();
}

void Scene::tap(int x, int y)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    addTap(x, y);
    changed();
}

void Scene::key(int keycode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastKey = keycode;
    changed();
}

void Scene::setPowerOn(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Setting the same state again raises no generation and so costs no frame.
    if (m_powerOn == on)
        return;
    m_powerOn = on;
    changed();
}

bool Scene::isPowerOn() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_powerOn;
}

void Scene::setClock(long long secondsOfDay)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_clock == secondsOfDay)
        return;
    m_clock = secondsOfDay;
    changed();
}

uint64_t Scene::generation() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_generation;
}

void Scene::waitForChange(uint64_t seen, std::chrono::steady_clock::time_point deadline) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The test runs before the first sleep, so a change made after the caller read seen returns at
    // once. It also sends spurious wakeups back to sleep.
    m_changed.wait_until(lock, deadline, [&] { return m_generation != seen; });
}

void Scene::wake() const
{
    m_changed.notify_all();
}

// The rectangle is clipped to the frame first, so callers may pass marks that hang over an edge;
// without that memset would write outside the planes.
void Scene::fill(const Picture &picture, int x, int y, int w, int h, const uint8_t yuv[3]) const
{
    const int left = std::max(0, x);
    const int top = std::max(0, y);
    const int right = std::min(m_width, x + w);
    const int bottom = std::min(m_height, y + h);
    if (left >= right || top >= bottom)
        return;
    for (int row = top; row < bottom; ++row)
        std::memset(picture.planes[0] + row * picture.strides[0] + left, yuv[0], size_t(right - left));
    for (int plane = 1; plane < 3; ++plane) {
        // Colour planes have half the size, and the range is rounded outwards: columns 3 to 5 give
        // left 3 and right 6, so colour columns 1 and 2 are filled.
        for (int row = top / 2; row < (bottom + 1) / 2; ++row)
            std::memset(picture.planes[plane] + row * picture.strides[plane] + left / 2, yuv[plane],
                        size_t((right + 1) / 2 - left / 2));
    }
}

void Scene::text(const Picture &picture, int x, int y, int scale, const std::string &line,
                 const uint8_t yuv[3]) const
{
    for (const char c : line) {
        const unsigned char *rows = glyphRows(c);
        for (int row = 0; row < kGlyphHeight; ++row) {
            for (int column = 0; column < kGlyphWidth; ++column) {
                // The leftmost column is the highest of the kGlyphWidth bits in a row. Each set
                // bit becomes a square of scale by scale pixels.
                if (rows[row] & (1 << (kGlyphWidth - 1 - column)))
                    fill(picture, x + column * scale, y + row * scale, scale, scale, yuv);
            }
        }
        x += (kGlyphWidth + 1) * scale;
    }
}

void Scene::render(const Picture &picture, uint64_t frameNumber) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    fill(picture, 0, 0, m_width, m_height, m_powerOn ? kBackground : kBlack);
    // With the power off only black is drawn, but taps, touches and the last key are kept and show
    // again later.
    if (!m_powerOn)
        return;
    // A width of 1080 gives scale 10, while widths under 100 would give 0 and so use 1.
    const int scale = std::max(1, m_width / 100);
    const int lineHeight = (kGlyphHeight + 3) * scale;
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02lld:%02lld:%02lld", m_clock / 3600 % 24, m_clock / 60 % 60,
                  m_clock % 60);
    std::string lines[] = {m_model, clock, "#" + std::to_string(frameNumber),
                           m_lastKey < 0 ? std::string() : "KEY " + std::to_string(m_lastKey)};
    int y = 2 * scale;
    for (const std::string &line : lines) {
        text(picture, 2 * scale, y, scale, line, kText);
        y += lineHeight;
    }
    // At a width of 1080 a mark is 67 pixels wide with an 11 pixel border. Four bars make a hollow
    // square for a past tap.
    const int mark = std::max(8, m_width / 16);
    const int ring = std::max(2, mark / 6);
    for (const auto &tap : m_taps) {
        const int x0 = tap.first - mark / 2;
        const int y0 = tap.second - mark / 2;
        fill(picture, x0, y0, mark, ring, kTap);
        fill(picture, x0, y0 + mark - ring, mark, ring, kTap);
        fill(picture, x0, y0, ring, mark, kTap);
        fill(picture, x0 + mark - ring, y0, ring, mark, kTap);
    }
    // Drawn last and filled, so a finger that is down covers the tap marks under it.
    for (const auto &touch : m_touches)
        fill(picture, touch.second.first - mark / 2, touch.second.second - mark / 2, mark, mark, kTouch);
}
