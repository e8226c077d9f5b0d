#pragma once
// The tool chain's version: every program prints it the same way.
#include <string_view>

namespace mvn {

inline constexpr std::string_view kToolchainVersion = "2.0.0-beta25";

}  // namespace mvn
