#pragma once
// How the linker's passes report an error that belongs to no source line.
#include <string_view>

#include "common/diagnostics.h"

namespace mvn {

inline Status report(DiagnosticSink& sink, std::string_view text) { return sink.error("", SourcePos{0, 0, 0, 0}, text); }

}  // namespace mvn
