/*
 * Looks up an architecture's record and copies out its default heap; a name without a record
 * leaves the pointer null and both values absent.
 */
#include "driver/arch_record.h"

#include "codegen/codegen.h"

namespace mvn::driver {

ArchDefaults archDefaultsOf(std::string_view arch) {
  ArchDefaults defaults;
  defaults.record = findArchRecord(arch);
  if (defaults.record) {
    defaults.heapSize = defaults.record->defaultHeapSize;
    defaults.heapAddress = defaults.record->defaultHeapAddress;
  }
  return defaults;
}

RuntimeFileLookup runtimeFileLookup() { return &runtimeLibraryFile; }

}  // namespace mvn::driver
