#ifndef SCREENSCALE_H
#define SCREENSCALE_H

// Process-wide factors by which widget sizes, spacings and pen widths are
// multiplied: the primary screen's available width / 1920 and height / 1080.
// They hold 1.0 until the client's start-up sets them from the screen.
extern double screenScaleX;
extern double screenScaleY;

#endif // SCREENSCALE_H
