// The text of a zx48k runtime file as the compiler's assembly pass sees it:
// the files it includes put in place of their "#include once" lines, each file
// once per program (`seen` holds the files already taken).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/codegen.h"

namespace mvn::test {

std::string readRuntimeFile(std::string_view file, std::set<std::string>& seen);

// Assembles `body` at 32768 (called once, returning with ret; IX, IY and the
// alternate HL kept around it) with the runtime files `backend` requires and
// `data`, runs it on the 48K Spectrum for at most `maxFrames` frames and
// returns `size` bytes from `label`, which `data` defines. A failure is
// reported to the running test and gives no bytes.
std::vector<std::uint8_t> runWithRuntime(const BackendContext& backend, const std::string& body,
                                         const std::string& data, std::string_view label, std::size_t size,
                                         std::uint32_t maxFrames);

}  // namespace mvn::test
