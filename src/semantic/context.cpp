#include "semantic/context.h"

#include "semantic/symbols.h"

namespace mvn {

Status initCompileContext(CompileContext& ctx) { return initSymbolTable(ctx.symbols, ctx.arena); }

}  // namespace mvn
