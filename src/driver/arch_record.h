#pragma once
// What the front end takes from the code generator's architecture records.
#include <cstdint>
#include <optional>
#include <string_view>

#include "translator/backend.h"

namespace mvn::driver {

struct ArchDefaults {
  const ArchRecord* record = nullptr;  // none for zx48k
  std::optional<std::uint16_t> heapSize;
  std::optional<std::uint16_t> heapAddress;
};

// The record of exactly this architecture name, and its default heap.
ArchDefaults archDefaultsOf(std::string_view arch);

// The code generator's table of runtime routines and their library files.
RuntimeFileLookup runtimeFileLookup();

}  // namespace mvn::driver
