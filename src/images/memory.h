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
