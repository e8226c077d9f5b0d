/*
 * Builds the label tables that one link shares and hands back a context per unit that points into
 * them. A first pass over the units fills each unit's own table and the PUBLIC table; only then
 * does a second pass resolve names, because a definition may refer to a label of a later unit. The
 * contexts share ownership of a single state, so results remembered through one are there for the
 * others.
 */
#include "assembler/asm_labels.h"
#include "linker/link_messages.h"
#include "linker/linker.h"

namespace mvn {

namespace {

// The root namespace "." would otherwise double the dot: "x" becomes ".x" there, while "x" in
// ".core" becomes ".core.x".
std::string fullLabelName(const AsmNamespace& ns, const AsmLabel& label) {
  return ns.name == "." ? "." + label.name : ns.name + "." + label.name;
}

}  // namespace

Result<std::vector<LinkContext>> mergeObjects(DiagnosticSink& sink, std::span<const AsmObject> units) {
  auto state = std::make_shared<LinkState>();
  state->sink = &sink;
  state->unit_tables.resize(units.size());
  state->unit_names.resize(units.size());
  state->memos.resize(units.size());

  for (std::size_t u = 0; u < units.size(); ++u) {
    const AsmObject& unit = units[u];
    const auto placement = static_cast<std::int64_t>(unit.origin.value_or(0));
    auto& table = state->unit_tables[u];
    for (const auto& ns : unit.namespaces) {
      for (const auto& label : ns.labels) {
        std::string name = fullLabelName(ns, label);
        LinkLabel entry;
        if (label.value) entry.definition = substituteUnitOrigin(*label.value, placement);
        entry.line = label.line;
        entry.page = unit.page;
        entry.unit = u;
        // The PUBLIC table takes a copy, so this has to come before the entry is moved into the
        // unit's table. The first definition stays; a later one is only reported.
        if (label.is_public) {
          if (state->public_table.contains(name)) {
            if (auto s = reportAsmError(sink, label.line, link_messages::duplicatePublic(name)); !s)
              return fail(s.error());
          } else {
            state->public_table.emplace(name, entry);
          }
        }
        // A name repeated within the unit keeps its last definition but is listed once.
        auto [at, inserted] = table.insert_or_assign(name, std::move(entry));
        if (inserted) state->unit_names[u].push_back(at->first);
      }
    }
  }

  std::vector<LinkContext> contexts;
  contexts.reserve(units.size());
  for (std::size_t u = 0; u < units.size(); ++u) {
    contexts.push_back(LinkContext{state, u});
    for (const auto& name : state->unit_names[u])
      if (auto v = resolveLabel(contexts.back(), name, 0); !v) return fail(v.error());
    for (const auto& ext : units[u].externs)
      if (auto v = resolveLabel(contexts.back(), ext.name, ext.line); !v) return fail(v.error());
  }
  return contexts;
}

}  // namespace mvn
