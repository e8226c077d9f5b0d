#pragma once
// What the writers share inside this folder: the machine's memory map and
// little-endian byte output.
#include <cstdint>

#include "images/images.h"

namespace mvn::image_detail {

inline constexpr std::uint32_t kRamStart = 0x4000;
inline constexpr std::uint32_t kWindow = 0xC000;  // where a 128K bank is paged in
inline constexpr std::uint32_t kRamEnd = 0x10000;
inline constexpr std::uint32_t kBankSize = 0x4000;
inline constexpr std::uint32_t kScreenSize = 6912;  // bitmap and attributes from $4000
// The system variables; the 128K machine keeps more of them, and its paging
// routines, in what is the printer buffer on a 48K machine.
inline constexpr std::uint32_t kSystemVariables48 = 0x5C00;
inline constexpr std::uint32_t kSystemVariables128 = 0x5B00;
inline constexpr std::uint32_t kProg = 0x5CCB;  // where a BASIC program starts
// What the ROM needs above the BASIC loader while it runs: the variables'
// end mark, the edit line, the 34 bytes of work space LOAD takes, the 80
// bytes its room check wants free below the machine stack, and the stack.
// Loading fails on the headless machine with 150; 176 leaves a margin.
inline constexpr std::uint32_t kBasicWorkRoom = 176;
// A block's length word counts flag, data and checksum.
inline constexpr std::size_t kMaxTapeBlockBytes = 0xFFFF - 1;

inline void putWord(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// A paged block must belong to a switchable bank and fit the window at $C000.
inline Status checkPagedBlock(const PlacedBlock& block) {
  const std::uint32_t page = *block.page;
  if (page >= 8) return fail(ErrorCode::InvalidBankNumber);
  // Banks 5 and 2 are always mapped at $4000 and $8000.
  if (page == 2 || page == 5) return fail(ErrorCode::BankIsFixedRegion);
  if (block.load_address < kWindow || block.load_address - kWindow + block.bytes.size() > kBankSize)
    return fail(ErrorCode::PagedBlockOutsideWindow);
  return {};
}

}  // namespace mvn::image_detail
