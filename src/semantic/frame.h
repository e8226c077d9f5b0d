#pragma once
// Stack frames of SUBs and FUNCTIONs: the offsets of their locals.
#include <cstdint>
#include <string_view>

#include "semantic/ast.h"

namespace mvn {

// Lays out the scope's locals, smallest slot first, and returns the frame
// size; at optimization level 2 and above only used or kept locals get space.
Result<std::uint64_t> layoutLocals(const Scope& scope, std::uint8_t optLevel, bool withBounds);

// Whether a FASTCALL routine still gets a frame: one whose body is more than
// ASM and that has a parameter or locals, which the body reaches through the
// frame register.
bool fastcallNeedsFrame(const FuncInfo& f);

// Warning 150: kind + " '" + name + "' is never used".
Status unusedSymbolWarning(DiagnosticSink& sink, std::uint32_t line, std::string_view file, std::string_view kindText,
                           std::string_view name);

}  // namespace mvn
