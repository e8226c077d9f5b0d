#include "driver/arch_record.h"

namespace mvn::driver {

// The code generator and the translator both define mvn::toFiveByteFloat, so the
// two cannot be linked into one program yet. Until they can, no architecture
// record is found and no runtime file is counted here; the listing road reads
// neither, the assembly road will need both.
ArchDefaults archDefaultsOf(std::string_view) { return {}; }

RuntimeFileLookup runtimeFileLookup() { return nullptr; }

}  // namespace mvn::driver
