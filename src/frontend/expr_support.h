#pragma once
// Node makers the expression parser shares between its files.
#include <cstdint>

#include "semantic/context.h"

namespace mvn {

Result<AstNode*> poisonNode(CompileContext& ctx, std::uint32_t line);

}  // namespace mvn
