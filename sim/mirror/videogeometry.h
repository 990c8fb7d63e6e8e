#ifndef VIDEOGEOMETRY_H
#define VIDEOGEOMETRY_H

#include "peeroptions.h"

// Where the screen ends up in the video: the cropped region, turned by a
// locked orientation, scaled so that its longer side fits max_size, both
// sides even.
class VideoGeometry
{
public:
    VideoGeometry(int screenWidth, int screenHeight, const PeerOptions &options);

    // False when the crop reaches outside the screen.
    bool isValid() const { return m_valid; }
    int frameWidth() const { return m_frameWidth; }
    int frameHeight() const { return m_frameHeight; }
    // A screen point in frame pixels.
    void screenToFrame(int x, int y, int &frameX, int &frameY) const;

private:
    bool m_valid = true;
    Crop m_region;
    int m_orientation = 0;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
};

#endif // VIDEOGEOMETRY_H
