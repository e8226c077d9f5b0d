#pragma once
// The records an image is handed over in: placed blocks and their layout, and the
// two build results. The linker fills them; the image writers and the driver read
// them. Header-only so that neither side depends on the other.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mvn {

// One block of an image. A block with a page belongs to that switchable bank
// (page 0 included); one without belongs to the fixed region.
struct PlacedBlock {
  std::vector<std::uint8_t> bytes;
  std::optional<std::uint32_t> page;
  std::uint16_t load_address = 0;

  bool paged() const { return page.has_value(); }
};

struct ImageLayout {
  std::vector<PlacedBlock> blocks;
  std::uint16_t origin = 0;
  std::uint16_t entry = 0;
};

// What the flat build hands to the driver. On a build with errors only the
// diagnostic lines and the flag are meaningful.
struct FlatBuildResult {
  std::uint64_t origin = 0;  // always below 65536
  std::vector<std::uint8_t> image;
  std::optional<std::int64_t> entry;  // the END directive's operand, when known
  std::string memory_map;
  std::string debug_sidecar;  // empty unless debug output was asked for
  std::vector<std::string> diagnostic_lines;  // without newlines
  bool has_errors = false;
  // The program runs on a 128K machine: its snapshots are 128K ones, and its
  // tape keeps clear of the 128K system variables.
  bool machine128k = false;
};

// What the split build hands to the driver: a layout in place of origin and image.
struct BankedBuildResult {
  ImageLayout layout;
  std::string memory_map;
  std::string debug_sidecar;
  std::vector<std::string> diagnostic_lines;
  bool has_errors = false;
};

}  // namespace mvn
