// The wait panel's text animation: every 500 ms one "." is appended to the
// wait message until it carries "......"; the next step shows the bare
// message again. The window's timer calls NextWaitText with what it shows.
#pragma once

#include <string>

namespace qs {

inline constexpr int kWaitAnimationMs = 500;
inline constexpr const char* kWaitDots = "......";
// Maximum of the progress panel's gauge.
inline constexpr int kWaitProgressMax = 50;

inline std::string NextWaitText(const std::string& message, const std::string& shown) {
    if (shown == message + kWaitDots) return message;
    return shown + ".";
}

}  // namespace qs
