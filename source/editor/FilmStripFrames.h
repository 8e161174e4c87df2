#pragma once

#include <cmath>

namespace pt2399vst
{
// The frame of an n-frame strip that shows a proportion 0..1: nearest frame,
// halves away from zero, clamped to the strip (NaN shows the first frame).
inline int frameForProportion (float proportion, int numFrames)
{
    const auto f = std::round (proportion * (float) (numFrames - 1));

    if (! (f > 0.0f))
        return 0;

    return f >= (float) (numFrames - 1) ? numFrames - 1 : (int) f;
}
} // namespace pt2399vst
