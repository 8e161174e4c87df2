/*
 * Holds the ID strings that name each parameter to the layout, the presets and the saved state;
 * each string equals its constant's name, and OVERSAMPLE names a choice whose stored value is an
 * index from 0 to 5.
 */
#pragma once

namespace pt2399vst::ParamID
{
// Host order: a parameter's position here is the index a host sees.
inline constexpr const char* INPUT_LEVEL     = "INPUT_LEVEL";
inline constexpr const char* DRY_LEVEL       = "DRY_LEVEL";
inline constexpr const char* WET_LEVEL       = "WET_LEVEL";
inline constexpr const char* RPIN6           = "RPIN6";
inline constexpr const char* FEEDBACK_HPF    = "FEEDBACK_HPF";
inline constexpr const char* FEEDBACK        = "FEEDBACK";
inline constexpr const char* OVERSAMPLE      = "OVERSAMPLE";
inline constexpr const char* C3              = "C3";
inline constexpr const char* C6              = "C6";
inline constexpr const char* BRIGHTNESS      = "BRIGHTNESS";
inline constexpr const char* BOOST_ACTIVATED = "BOOST_ACTIVATED";
inline constexpr const char* PASSTHROUGH     = "PASSTHROUGH";
} // namespace pt2399vst::ParamID
