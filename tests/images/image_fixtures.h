#pragma once
// Fixtures the image tests share.
#include <libspectrum.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "images/images.h"

namespace mvn {

// A layout of `blocks` that starts and is entered at `entry`.
inline ImageLayout layoutOf(std::vector<PlacedBlock> blocks, std::uint16_t entry) {
  ImageLayout layout;
  layout.blocks = std::move(blocks);
  layout.origin = entry;
  layout.entry = entry;
  return layout;
}

// At $8000 or anywhere else: store 42 at $9000 and return to BASIC with 1234 in BC.
inline const Bytes kStore42 = {
    0x3E, 0x2A,        // ld a,42
    0x32, 0x00, 0x90,  // ld ($9000),a
    0x01, 0xD2, 0x04,  // ld bc,1234
    0xC9,              // ret
};

struct SnapDeleter {
  void operator()(libspectrum_snap* snap) const { libspectrum_snap_free(snap); }
};
using SnapPtr = std::unique_ptr<libspectrum_snap, SnapDeleter>;

// A snapshot as libspectrum reads it, or nullptr when it cannot.
inline SnapPtr readSnap(const Bytes& bytes, const char* name) {
  static const bool initialised = libspectrum_init() == LIBSPECTRUM_ERROR_NONE;
  if (!initialised) return nullptr;
  SnapPtr snap(libspectrum_snap_alloc());
  if (libspectrum_snap_read(snap.get(), bytes.data(), bytes.size(), LIBSPECTRUM_ID_UNKNOWN, name) !=
      LIBSPECTRUM_ERROR_NONE)
    return nullptr;
  return snap;
}

}  // namespace mvn
