/*
 * Binds label names to symbols while definitions and references arrive in any order. A name is
 * turned into its stored form and looked up in the stack of PROC scopes: a reference searches
 * outward and makes an undefined symbol when nothing matches, a definition goes to the innermost
 * scope, and endProc hands what is not LOCAL to the enclosing one. Temporary labels skip the
 * scopes and gather per file name. The shared AsmLabelState needs its allocator set and at least
 * one scope beforehand.
 */
#include "assembler/asm_labels.h"

#include <algorithm>

#include "common/text.h"

namespace mvn {

namespace {

AsmSymbol* newSymbol(AsmLabelState& state, std::string name, std::uint32_t line) {
  AsmSymbol* s = state.allocator->make<AsmSymbol>();
  s->name = std::move(name);
  s->name_space = state.current_namespace;
  s->line = line;
  s->section = state.current_section;
  state.symbols.push_back(s);
  return s;
}

AsmSymbol* findIn(AsmScope& scope, std::string_view name) {
  auto it = scope.find(name);
  return it == scope.end() ? nullptr : it->second;
}

// The field not in use is cleared, so a symbol redefined from an expression to a number keeps no
// old tree.
void applyValue(AsmSymbol& s, const AsmLabelValue& value) {
  s.value_is_expression = value.is_expression;
  s.expr = value.is_expression ? value.expr : nullptr;
  s.value = value.is_expression ? 0 : value.number;
}

AsmLabelValue valueOf(const AsmSymbol& s) {
  return AsmLabelValue{s.value, s.expr, s.value_is_expression};
}

}  // namespace

Status reportAsmError(DiagnosticSink& sink, std::uint32_t line, std::string_view text) {
  return sink.addDiagnostic("", DiagnosticKind::error, SourcePos{0, 0, line, 1}, text);
}

Status reportAsmError(DiagnosticSink& sink, std::string_view file, std::uint32_t line, std::string_view text) {
  return sink.addDiagnostic(file, DiagnosticKind::error, SourcePos{0, 0, line, 1}, text);
}

Status reportAsmWarning(DiagnosticSink& sink, std::uint32_t line, std::string_view text) {
  return sink.addDiagnostic("", DiagnosticKind::warning, SourcePos{0, 0, line, 1}, text);
}

// "12B" passes because its two digits plus one make its length; "12BF" fails. So does "12b", so
// callers must pass the suffix in upper case.
bool isTempLabelName(std::string_view name) {
  std::size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  if (digits == 0) return false;
  if (digits == name.size()) return true;
  return digits + 1 == name.size() && (name.back() == 'B' || name.back() == 'F');
}

std::string qualifyAsmLabel(std::string_view name) {
  std::string r;
  for (const auto& part : split(name, '.', true)) {
    r += '.';
    r += part;
  }
  return r.empty() ? std::string(".") : r;
}

std::string storedLabelName(const AsmLabelState& state, std::string_view name) {
  // A leading dot marks a full name that takes no namespace, so passing a stored name in again
  // gives the same key.
  if (isTempLabelName(name) || (!name.empty() && name[0] == '.')) return std::string(name);
  return qualifyAsmLabel(joinWithDot(state.current_namespace, name));
}

Status defineLabelValue(AsmSymbol& symbol, DiagnosticSink& sink, const AsmLabelValue& value, std::uint32_t line) {
  if (symbol.defined) {
    // Built before symbol.line changes, so it names the earlier definition. Unless the sink fails,
    // the new value and line then replace the old ones.
    std::string message = "label '" + symbol.name + "' already defined at line " + std::to_string(symbol.line);
    if (auto s = reportAsmError(sink, line, message); !s) return s;
  }
  applyValue(symbol, value);
  symbol.defined = true;
  symbol.line = line;
  return {};
}

namespace {
// The section of a definition is where it was made, not where the name was first met.
void markSection(AsmLabelState& state, AsmSymbol& s) { s.section = state.current_section; }
}  // namespace

Status defineAsmLabel(AsmLabelState& state, DiagnosticSink& sink, std::string_view name, std::uint32_t line,
                      std::optional<AsmLabelValue> value) {
  std::string stored = storedLabelName(state, name);
  AsmLabelValue v = value ? *value : AsmLabelValue{state.location_counter, nullptr, false};
  bool address = !value.has_value();
  if (isTempLabelName(stored)) {
    AsmTempLabelSet& set = getTempLabelSet(state);
    // Kept ascending even when '#line' markers send a file's lines backwards.
    auto at = std::lower_bound(set.definition_lines.begin(), set.definition_lines.end(), line);
    if (at == set.definition_lines.end() || *at != line) set.definition_lines.insert(at, line);
    // A fresh symbol for each definition lets one number be reused on many lines; a repeat on the
    // same line replaces the map entry.
    AsmSymbol* s = newSymbol(state, stored, line);
    applyValue(*s, v);
    s->defined = true;
    s->address_label = true;
    set.definitions[line][stored] = s;
    return {};
  }
  AsmScope& scope = state.scopes.back();
  // Outer scopes are not searched, so a PROC can define a name that also exists outside. The
  // symbol found may come from an earlier reference, whose expressions then see the value.
  if (AsmSymbol* found = findIn(scope, stored)) {
    if (auto s = defineLabelValue(*found, sink, v, line); !s) return s;
    found->address_label = address;
    markSection(state, *found);
  } else {
    AsmSymbol* s = newSymbol(state, stored, line);
    applyValue(*s, v);
    s->defined = true;
    s->address_label = address;
    scope.emplace(std::move(stored), s);
  }
  state.address_marks.emplace_back(state.location_counter, 0);
  // The label claims one address even if no byte follows it. Temporary labels returned above and
  // leave neither mark nor image address.
  if (!state.empty_instructions.contains(state.location_counter)) state.byte_image.add(state.location_counter, 1);
  return {};
}

AsmSymbol* referenceLabel(AsmLabelState& state, std::string_view name, std::uint32_t line) {
  std::string stored = storedLabelName(state, name);
  if (isTempLabelName(stored)) {
    // Nothing is looked up yet, since the definition may not have been met; the reference waits in
    // its file's set.
    AsmSymbol* s = newSymbol(state, std::move(stored), line);
    getTempLabelSet(state).references.push_back(s);
    return s;
  }
  for (auto scope = state.scopes.rbegin(); scope != state.scopes.rend(); ++scope)
    if (AsmSymbol* found = findIn(*scope, stored)) return found;
  AsmSymbol* s = newSymbol(state, stored, line);
  state.scopes.back().emplace(std::move(stored), s);
  return s;
}

Status declareLocal(AsmLabelState& state, DiagnosticSink& sink, std::string_view name, std::uint32_t line) {
  std::string stored = storedLabelName(state, name);
  AsmScope& scope = state.scopes.back();
  // Looking further out would turn an outer label local. A new entry here hides the outer one from
  // later references instead.
  AsmSymbol* s = findIn(scope, stored);
  if (s) {
    s->line = line;
  } else {
    s = newSymbol(state, stored, line);
    scope.emplace(std::move(stored), s);
  }
  if (s->local) {
    std::string message = "label '" + std::string(name) + "' already declared as LOCAL";
    if (auto r = reportAsmWarning(sink, line, message); !r) return r;
  }
  s->local = true;
  return {};
}

AsmSymbol* declareExtern(AsmLabelState& state, std::string_view name, std::uint32_t line) {
  AsmSymbol* s = referenceLabel(state, name, line);
  state.externs.push_back(AsmExternEntry{s->name, line});
  return s;
}

void beginProc(AsmLabelState& state, std::uint32_t) { state.scopes.emplace_back(); }

Status endProc(AsmLabelState& state, DiagnosticSink& sink, std::uint32_t line) {
  if (state.scopes.size() <= 1) return reportAsmError(sink, line, "ENDP in global scope (with no PROC)");
  AsmScope closed = std::move(state.scopes.back());
  state.scopes.pop_back();
  AsmScope& enclosing = state.scopes.back();
  for (auto& [name, symbol] : closed) {
    if (symbol->local) {
      if (!symbol->defined) {
        if (auto s = reportAsmError(sink, line, "Undefined LOCAL label '" + symbol->name + "'"); !s) return s;
      }
      // The name is dropped with the scope, but the symbol lives on in the arena for expressions
      // that point to it.
      continue;
    }
    // Both scopes have the name, as when outer code refers to START and the PROC then defines it
    // as 32768: the outer symbol takes that value. If both are defined, the duplicate is reported.
    if (AsmSymbol* found = findIn(enclosing, name)) {
      if (symbol->defined) {
        if (auto s = defineLabelValue(*found, sink, valueOf(*symbol), symbol->line); !s) return s;
        found->address_label = symbol->address_label;
        found->section = symbol->section;
      }
    } else {
      // The same symbol moves outward, so an undefined one can still be defined by later code.
      enclosing.emplace(name, symbol);
    }
  }
  return {};
}

void pushNamespace(AsmLabelState& state, std::optional<std::string_view> name) {
  // Saved even when no name is given, so that a matching pop finds an entry.
  state.namespace_stack.push_back(state.current_namespace);
  if (name) state.current_namespace = qualifyAsmLabel(*name);
}

Status popNamespace(AsmLabelState& state, DiagnosticSink& sink, std::uint32_t line) {
  if (state.namespace_stack.empty()) {
    return reportAsmError(sink, line,
                          "Stack underflow. No more Namespaces to pop. Current namespace is " + state.current_namespace);
  }
  state.current_namespace = std::move(state.namespace_stack.back());
  state.namespace_stack.pop_back();
  return {};
}

void setNamespace(AsmLabelState& state, std::string_view name) { state.current_namespace = qualifyAsmLabel(name); }

AsmTempLabelSet& getTempLabelSet(AsmLabelState& state) {
  // Map entries stay in place as other files are added, so the returned reference remains valid.
  auto it = state.temp_labels.find(state.current_file);
  if (it == state.temp_labels.end()) it = state.temp_labels.emplace(state.current_file, AsmTempLabelSet{}).first;
  return it->second;
}

}  // namespace mvn
