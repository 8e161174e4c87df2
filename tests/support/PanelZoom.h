#pragma once

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// The panel at a zoom the user chose, as tests reach and check it from outside the plug-in.
namespace panel_zoom
{
// The zoom menu's sizes, in its order.
inline constexpr std::array<int, 7> steps { 75, 100, 125, 150, 200, 250, 300 };

// 678 x 340 at the zoom, half a pixel rounded up as the window system does.
inline std::pair<int, int> sizeAt (int percent)
{
    return { (678 * percent + 50) / 100, (340 * percent + 50) / 100 };
}

// The keys (xdotool's names) a user types to reach a zoom from any other: Ctrl+0 back to 100%,
// then Ctrl with = or - a step at a time.
inline std::vector<std::string> keysTo (int percent)
{
    std::vector<std::string> keys { "ctrl+0" };
    const auto index = (int) (std::find (steps.begin(), steps.end(), percent) - steps.begin());
    const auto fromNormal = index - 1;
    for (int i = 0; i < std::abs (fromNormal); ++i)
        keys.push_back (fromNormal > 0 ? "ctrl+equal" : "ctrl+minus");
    return keys;
}
} // namespace panel_zoom
