/*
 * Turns the assembler's label state into data for a debugger: a readable memory map, the addresses
 * of one unit's debug labels, and one set of tables for the whole program. Addresses are resolved
 * per unit first, while statement and call-site numbers still match the numbers in the label
 * names. The merge then joins the units in span order and rebases their file, statement and
 * callable indices onto the joined tables. Address lists run parallel to the record lists, so a
 * label that is not found still takes up a slot, with no address in it.
 */
#include <algorithm>
#include <fmt/format.h>

#include "assembler/asm_labels.h"
#include "linker/linker.h"

namespace mvn {

namespace {

OptionalAddress symbolAddress(const AsmLabelState& labels, std::string_view name) {
  // Reads the outermost scope alone; scopes must not be empty, since front() has no fallback.
  const AsmScope& global = labels.scopes.front();
  const auto it = global.find(name);
  if (it == global.end() || !it->second->defined || it->second->value_is_expression) return std::nullopt;
  // A label past $FFFF (or below 0) has no address a debugger could show.
  if (it->second->value < 0 || it->second->value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(it->second->value);
}

template <class T>
std::optional<T> shifted(const std::optional<T>& value, std::uint64_t by) {
  // An absent index stays absent rather than turning into the offset itself. With 10 callables
  // already merged, index 3 becomes 13.
  if (!value) return value;
  return static_cast<T>(*value + by);
}

}  // namespace

std::string formatMemoryMap(const AsmLabelState& labels) {
  std::vector<std::string> lines;
  for (const auto& [name, symbol] : labels.scopes.front()) {
    if (!symbol->address_label || !symbol->defined || symbol->value_is_expression) continue;
    // The search matches anywhere in the name, so statement, body, exit, end and call-site markers
    // drop out, while a routine's "__leave" label stays in the map.
    if (symbol->name.find("__STMT_") != std::string::npos || symbol->name.find("__DBG") != std::string::npos) continue;
    // Four padded hex digits make text order equal address order up to $FFFF: "0A00: x" sorts
    // before "8000: y". Labels at the same address come out by name.
    lines.push_back(fmt::format("{:04X}: {}", static_cast<std::uint32_t>(symbol->value), symbol->name));
  }
  std::stable_sort(lines.begin(), lines.end());
  std::string text;
  for (const auto& line : lines) {
    // The newline goes between entries, so the text has none at its end and an empty map gives an
    // empty string.
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

OptionalAddress lookupLabelAddress(const AsmLabelState& labels, std::string_view name) {
  // Temporary names and names that start with a dot are already in the form the scope stores;
  // other names are qualified first.
  if (isTempLabelName(name) || name.starts_with('.')) return symbolAddress(labels, name);
  return symbolAddress(labels, qualifyAsmLabel(name));
}

namespace {

// The resolvers of one unit's debug labels; a missing label leaves its address absent.
void resolveDebugAddresses(const AsmLabelState& labels, const DebugInfo& debug, AssembledUnit& out) {
  // Pushes an entry whether or not the label exists, so that entry i belongs to statement i. The
  // name uses the unit's own index, as in "prefix.__STMT_4".
  for (const auto& s : debug.statements)
    out.statement_addresses.push_back(symbolAddress(labels, fmt::format("{}.__STMT_{}", debug.prefix, s.index)));
  for (const auto& c : debug.callables) {
    CallableAddresses a;
    if (c.kind == "entrypoint") {
      a.entry = lookupLabelAddress(labels, ".core.__START_PROGRAM");
      a.body = lookupLabelAddress(labels, ".core.__MAIN_PROGRAM__");
      // The program's end label serves as both epilogue and exit, and the end field is left as
      // CallableAddresses initialises it.
      a.epilogue = a.exit = lookupLabelAddress(labels, ".core.__END_PROGRAM");
    } else {
      a.entry = lookupLabelAddress(labels, c.label);
      a.body = lookupLabelAddress(labels, c.label + "__DBGBODY");
      a.epilogue = lookupLabelAddress(labels, c.label + "__leave");
      a.exit = lookupLabelAddress(labels, c.label + "__DBGEXIT");
      a.end = lookupLabelAddress(labels, c.label + "__DBGEND");
    }
    out.callable_addresses.push_back(a);
  }
  for (const auto& c : debug.call_sites)
    out.call_site_addresses.push_back(
        lookupLabelAddress(labels, fmt::format("{}.__DBGCALL_{}", debug.prefix, c.number)));
  // A variable without a label still gets an empty entry, which keeps later variables aligned with
  // their addresses.
  for (const auto& v : debug.variables)
    out.variable_addresses.push_back(v.label.empty() ? std::nullopt : lookupLabelAddress(labels, v.label));
}

}  // namespace

void resolveUnitDebugAddresses(const AsmLabelState& labels, const std::optional<DebugInfo>& debug,
                               AssembledUnit& out) {
  // Resolved even without debug info. The debug entries are appended, so passing the same unit
  // twice would double its lists.
  out.callback_address = lookupLabelAddress(labels, ".core.__CALL_BACK__");
  if (debug) resolveDebugAddresses(labels, *debug, out);
}

MergedDebugTables mergeUnitDebugTables(std::span<const UnitDebugRecord> units) {
  MergedDebugTables merged;
  std::unordered_map<std::string, std::uint32_t> fileIndex;
  for (const auto& unit : units) {
    std::vector<std::uint32_t> files;
    for (const auto& name : unit.debug.files) {
      // The new number is the list size before the push. With files {a, b} in one unit and {b, c}
      // in the next, the merged list is a, b, c and the second unit maps 0 to 1 and 1 to 2.
      auto [at, added] = fileIndex.try_emplace(name, static_cast<std::uint32_t>(merged.files.size()));
      if (added) merged.files.push_back(name);
      files.push_back(at->second);
    }
    // A file number beyond the unit's own list passes through unchanged.
    auto file = [&](std::uint32_t own) { return own < files.size() ? files[own] : own; };
    // Taken before this unit adds its rows; read later, they would count the unit's own rows and
    // shift its references too far.
    const std::uint64_t S = merged.statements.size(), C = merged.callables.size();
    const std::optional<std::uint32_t> partition =
        unit.paged ? std::optional<std::uint32_t>(unit.page) : std::nullopt;

    for (auto s : unit.debug.statements) {
      // The loops work on copies, so the caller's records keep their unit-local numbers.
      s.index = static_cast<std::uint32_t>(s.index + S);
      s.callable_index = shifted(s.callable_index, C);
      s.file_index = file(s.file_index);
      s.partition = partition;
      merged.statements.push_back(std::move(s));
    }
    for (auto c : unit.debug.callables) {
      c.file_index = file(c.file_index);
      c.partition = partition;
      merged.callables.push_back(std::move(c));
    }
    for (auto c : unit.debug.call_sites) {
      c.caller_index = shifted(c.caller_index, C);
      c.callee_index = shifted(c.callee_index, C);
      c.statement_index = shifted(c.statement_index, S);
      c.partition = partition;
      merged.call_sites.push_back(std::move(c));
    }
    for (auto v : unit.debug.variables) {
      v.scope = shifted(v.scope, C);
      v.file_index = file(v.file_index);
      v.bank = partition;
      merged.variables.push_back(std::move(v));
    }
    auto append = [](auto& into, const auto& from) { into.insert(into.end(), from.begin(), from.end()); };
    const AssembledUnit& a = unit.addresses;
    append(merged.statement_addresses, a.statement_addresses);
    append(merged.callable_addresses, a.callable_addresses);
    append(merged.call_site_addresses, a.call_site_addresses);
    append(merged.variable_addresses, a.variable_addresses);
    // If several unpaged units have a callback address, the last one wins.
    if (!unit.paged && a.callback_address) merged.main_baseline = a.callback_address;
  }

  // A call into another unit's routine names it only by label.
  std::unordered_map<std::string, std::uint64_t> byLabel;
  // Runs after all units are joined, so a call can reach a routine from a later unit. For a
  // repeated label, the last callable replaces the earlier ones.
  for (std::size_t i = 0; i < merged.callables.size(); ++i) byLabel[merged.callables[i].label] = i;
  for (auto& c : merged.call_sites) {
    // An index the unit already had is kept, and a label with no match leaves the callee absent.
    if (c.callee_index || c.callee_label.empty()) continue;
    if (auto it = byLabel.find(c.callee_label); it != byLabel.end()) c.callee_index = it->second;
  }
  return merged;
}

}  // namespace mvn
