/*
 * Turns assembly text into an object and, on request, into linked bytes plus a table of label
 * values. The lexer, pass one and pass two run in that order, and an error before pass two leaves
 * the run without an assembled object. Nothing is returned, so callers learn of failure from the
 * sink and the assembled flag.
 */
#include "asm_image.h"

#include <span>

#include "linker/linker.h"

namespace mvn::test {

namespace {

AsmImage link(const AsmObject& object, DiagnosticSink& sink) {
  AsmImage image;
  auto linked = linkSingleObject(sink, object);
  if (!linked) return image;
  image.base = linked->base;
  image.bytes = std::move(linked->image);
  // Label values through the linker's own resolution; its messages were
  // already reported by the fix-up above.
  DiagnosticSink quiet;
  AsmObject placed = object;
  if (!placed.origin) placed.origin = 0;
  auto contexts = mergeObjects(quiet, std::span<const AsmObject>(&placed, 1));
  if (!contexts || contexts->empty()) return image;
  for (const auto& ns : object.namespaces)
    for (const auto& label : ns.labels) {
      // Namespace "." with label x gives ".x"; namespace ".gfx" with draw gives ".gfx.draw".
      const std::string name = ns.name == "." ? "." + label.name : ns.name + "." + label.name;
      auto value = resolveLabel(contexts->front(), name, label.line);
      if (value && *value) image.labels[name] = **value;
    }
  return image;
}

}  // namespace

void assembleText(const std::string& text, AsmRun& run, AsmUnitOptions options, bool linkIt) {
  auto ctx = makeAsmContext(text, run.sink, std::move(options));
  if (!ctx) return;
  if (!asmLex(**ctx, 2) || !asmPass1(**ctx) || run.sink.hasErrors()) return;
  auto object = asmPass2(**ctx);
  if (!object) return;
  run.object = std::move(*object);
  run.assembled = true;
  if (linkIt && !run.sink.hasErrors()) run.image = link(run.object, run.sink);
}

}  // namespace mvn::test
