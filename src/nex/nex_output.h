#pragma once
// The compiler's NEX output: the system-variables area it places in bank 5.
// writeNex itself is declared in nex/nex.h.
#include <array>
#include <cstdint>
#include <string_view>

namespace mvn {

// The folder where earlier versions staged their files; it is still cleared
// before and after each NEX output.
inline constexpr std::string_view kNexStagingFolder = ".mvnc-nex-tmp";

// The 256 bytes from $5C00: system variables, channels, a three-line loader
// program (CLEAR 24575, LOAD ""CODE, RANDOMIZE USR 24576) and an edit line.
const std::array<std::uint8_t, 256>& nexSystemVariables();
// The 4 bytes from $5FFC, where ERR_SP points: the error return address and the
// GO SUB stack end marker at RAMTOP, as CLEAR 24575 leaves them.
const std::array<std::uint8_t, 4>& nexBasicStack();

}  // namespace mvn
