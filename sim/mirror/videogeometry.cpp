/*
 * Fixes the filmed region and the frame size once, at construction, and then maps screen points
 * into that frame. The constructor crops, turns, scales and rounds in that order, and
 * screenToFrame takes a point through the same crop, turn and scale. A crop that reaches off the
 * screen still yields a frame size, so isValid has to be asked first.
 */
#include "videogeometry.h"

#include <algorithm>
#include <utility>

VideoGeometry::VideoGeometry(int screenWidth, int screenHeight, const PeerOptions &options)
    : m_region{screenWidth, screenHeight, 0, 0}
    , m_orientation(std::max(0, options.lockVideoOrientation))
{
    if (options.hasCrop) {
        m_region = options.crop;
        m_valid = m_region.x + m_region.width <= screenWidth && m_region.y + m_region.height <= screenHeight;
    }
    long long width = m_region.width;
    long long height = m_region.height;
    // Orientations 1 and 3 turn the picture by a quarter.
    if (m_orientation % 2)
        std::swap(width, height);
    const long long longer = std::max(width, height);
    // A maxSize of 0 sets no limit. With 1920, a 1080 x 2340 region becomes 886 x 1920.
    if (options.maxSize && longer > options.maxSize) {
        width = width * options.maxSize / longer;
        height = height * options.maxSize / longer;
    }
    m_frameWidth = int(width) & ~1;
    m_frameHeight = int(height) & ~1;
}

void VideoGeometry::screenToFrame(int x, int y, int &frameX, int &frameY) const
{
    const int w = m_region.width;
    const int h = m_region.height;
    const int lx = x - m_region.x;
    const int ly = y - m_region.y;
    int rx = lx;
    int ry = ly;
    int rw = w;
    int rh = h;
    switch (m_orientation) {
    case 1: // a quarter counterclockwise
        rx = ly;
        ry = w - 1 - lx;
        std::swap(rw, rh);
        break;
    case 2:
        rx = w - 1 - lx;
        ry = h - 1 - ly;
        break;
    case 3: // a quarter clockwise
        rx = h - 1 - ly;
        ry = lx;
        std::swap(rw, rh);
        break;
    default:
        break;
    }
    // Multiplied before dividing, or the fraction would be lost. Points outside the region are not
    // clamped.
    frameX = int(static_cast<long long>(rx) * m_frameWidth / rw);
    frameY = int(static_cast<long long>(ry) * m_frameHeight / rh);
}
