#ifndef REPLOTTABLE_H
#define REPLOTTABLE_H

// What the replot scheduler drives: anything that redraws itself on demand.
class Replottable
{
public:
    virtual ~Replottable() = default;

    // Redraws now, or does nothing when there is nothing to show.
    virtual void updatePlot() = 0;
};

#endif // REPLOTTABLE_H
