// Texts of the media calls: their error answers and the play-time display.
#pragma once

#include <cstdint>
#include <string>

namespace vistrel::app {

namespace message {
inline constexpr const char* kErrorInit = "error init";
inline constexpr const char* kErrorOpen = "error open";
}  // namespace message

// "mm:ss / mm:ss" of two times in 100-ns units; a part of an hour or more
// gets "h:" in front: 3725 s of 4000 s is "1:02:05 / 1:06:40".
std::string formatPlayTime(std::uint64_t elapsed, std::uint64_t duration);

}  // namespace vistrel::app
