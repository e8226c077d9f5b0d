/*
 * Opens a new context's symbol table and keeps one arena copy of each file name, so nodes can
 * share it.
 */
#include "semantic/context.h"

#include "semantic/symbols.h"

namespace mvn {

Status initCompileContext(CompileContext& ctx) { return initSymbolTable(ctx.symbols, ctx.arena); }

Result<std::string_view> currentFileText(CompileContext& ctx) {
  // Consecutive nodes nearly always come from the same file.
  if (ctx.currentFile == ctx.lastFileName) return ctx.lastFileName;
  auto it = ctx.fileNames.find(ctx.currentFile);
  if (it == ctx.fileNames.end()) {
    auto copy = ctx.arena.texts.copy(ctx.currentFile);
    if (!copy) return copy;
    // The set must hold the arena copy, since currentFile may point into storage that goes away.
    auto ok = guardStatus([&] { it = ctx.fileNames.insert(*copy).first; });
    if (!ok) return fail(ok.error());
  }
  ctx.lastFileName = *it;
  return *it;
}

}  // namespace mvn
