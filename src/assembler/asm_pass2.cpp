/*
 * Turns the instructions placed by pass one into an AsmObject of labels, externs and fix-ups whose
 * values are kept as RPN items. PassTwo::run() first resolves temporary labels, then relaxes JPS
 * jumps to two bytes where the target is near enough, moving addresses, labels and marks as it
 * goes. Only when no address can move any more are the base, size, labels and fix-ups derived. All
 * steps work in place on the context's instructions and label state, and building the fix-ups
 * empties the instruction list, so the pass runs once per context.
 */
#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "assembler/assembler.h"
#include "assembler/operands.h"
#include "assembler/z80_table.h"

namespace mvn {

namespace {

// The Z80 has JR for no condition, Z, NZ, C and NC only; PO, PE, P and M exist for JP alone.
bool isRelativeCondition(std::string_view cc) { return cc.empty() || cc == "Z" || cc == "NZ" || cc == "C" || cc == "NC"; }

// The condition of a JPS shape: "JPS NZ,NN" gives "NZ", "JPS NN" none.
std::string_view jpsCondition(std::string_view shape) {
  // Skips the four characters "JPS ". A shorter shape would make substr throw, so callers check
  // the instruction kind first.
  std::string_view rest = shape.substr(4);
  auto comma = rest.find(',');
  return comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
}

// A shape without a space is returned whole: "JR NZ,N" gives "JR" and "NOP" gives "NOP".
std::string_view mnemonicOf(std::string_view shape) { return shape.substr(0, shape.find(' ')); }

// Digits of a temporary name without its direction letters, leading zeros
// dropped so that 01B finds the label 1.
std::string_view tempDigits(std::string_view name) {
  while (!name.empty() && (name.back() == 'B' || name.back() == 'F')) name.remove_suffix(1);
  return name;
}
// Keeps at least one digit, so "007" becomes "7" and "00" becomes "0" rather than an empty name.
std::string_view withoutLeadingZeros(std::string_view digits) {
  while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
  return digits;
}

const AsmSymbol* findTempDefinition(const AsmTempLabelSet& set, const AsmSymbol& ref, bool forward) {
  const std::string_view digits = withoutLeadingZeros(tempDigits(ref.name));
  const auto& lines = set.definition_lines;
  auto matchAt = [&](std::uint32_t line) -> const AsmSymbol* {
    auto defs = set.definitions.find(line);
    if (defs == set.definitions.end()) return nullptr;
    for (const auto& [name, def] : defs->second)
      if (withoutLeadingZeros(tempDigits(name)) == digits && def->name_space == ref.name_space) return def;
    return nullptr;
  };
  if (forward) {
    for (auto it = std::lower_bound(lines.begin(), lines.end(), ref.line); it != lines.end(); ++it)
      if (const AsmSymbol* d = matchAt(*it)) return d;
  } else {
    for (auto it = std::upper_bound(lines.begin(), lines.end(), ref.line); it != lines.begin();)
      if (const AsmSymbol* d = matchAt(*--it)) return d;
  }
  return nullptr;
}

// Each file's references are matched only against definitions of that same file and set. An
// undefined label becomes a diagnostic and the loop goes on; a failure is returned only when
// reporting itself fails.
Status resolveTempSets(std::map<std::string, AsmTempLabelSet, std::less<>>& sets, DiagnosticSink& sink) {
  for (auto& [file, set] : sets) {
    for (AsmSymbol* ref : set.references) {
      const char direction = ref->name.empty() ? '\0' : ref->name.back();
      if (direction != 'F' && direction != 'B') continue;
      if (const AsmSymbol* def = findTempDefinition(set, *ref, direction == 'F')) {
        // The definition is copied, not linked, so these values go stale when a definition moves
        // and the resolution has to be repeated.
        ref->value = def->value;
        ref->expr = def->expr;
        ref->value_is_expression = def->value_is_expression;
        ref->defined = def->defined;
      }
      if (!ref->defined) {
        std::string message = "Undefined temporary label '" + std::string(tempDigits(ref->name)) + "'";
        if (auto s = reportAsmError(sink, ref->line, message); !s) return s;
      }
    }
  }
  return {};
}

using Entries = std::vector<std::pair<std::int64_t, std::uint8_t>>;

// Ordered by address, one entry per address: 1 when any instruction was placed there.
void sortMarks(Entries& marks) {
  std::stable_sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t out = 0;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    // Duplicates are folded in place, keeping the larger mark: (5,0) and (5,1) become (5,1). The
    // write index cannot pass the read index, so no unread entry is overwritten.
    if (out > 0 && marks[out - 1].first == marks[i].first) {
      marks[out - 1].second = std::max(marks[out - 1].second, marks[i].second);
      continue;
    }
    marks[out++] = marks[i];
  }
  marks.resize(out);
}

// Moves the entries with keys in [from, to) down by one address; a moved entry
// replaces one that already sat at its new address.
void shiftDown(Entries& entries, std::int64_t from, std::int64_t to) {
  // The binary searches need entries sorted by address with no duplicates, which sortMarks()
  // provides.
  auto less = [](const auto& e, std::int64_t k) { return e.first < k; };
  auto first = std::lower_bound(entries.begin(), entries.end(), from, less);
  auto last = std::lower_bound(first, entries.end(), to, less);
  for (auto it = first; it != last; ++it) --it->first;
  // Only the first moved entry can collide with one that stayed. Moving from 3 turns (2,1),(3,0)
  // into the single entry (2,0).
  if (first != entries.begin() && first != last && std::prev(first)->first == first->first) entries.erase(std::prev(first));
}

class PassTwo {
 public:
  explicit PassTwo(AsmContext& ctx) : ctx_(ctx), labels_(ctx.labels), sink_(*ctx.sink), arena_(ctx.allocator) {}

  Result<AsmObject> run() {
    sortMarks(labels_.address_marks);
    // relax() evaluates jump targets, so temporary references need values before it runs.
    if (auto s = asmTempLabels(labels_, sink_); !s) return fail(s.error());
    if (auto s = relax(); !s) return fail(s.error());
    if (auto s = rewriteJps(); !s) return fail(s.error());
    // The entry value from pass one predates the shrinking and is computed again; if it comes out
    // unknown, the earlier value stays.
    if (ctx_.end_entry && ctx_.end_expression) {
      auto entry = evalAsmExpr(arena_, sink_, ctx_.end_expression, true);
      if (!entry) return fail(entry.error());
      if (entry->known) ctx_.end_entry = entry->value;
    }
    // Shrinking may have moved definitions whose values were copied into references, so the copies
    // are refreshed before anything is exported.
    if (auto s = asmTempLabels(labels_, sink_); !s) return fail(s.error());
    AsmObject object;
    // The lowest address that holds a byte, or 0 for a unit without bytes. Labels and fix-ups are
    // expressed relative to it, so it must be read after relaxation.
    const std::int64_t base = labels_.byte_image.empty() ? 0 : labels_.byte_image.lowest();
    object.unit_size = unitSize(base);
    if (labels_.org_seen) object.origin = static_cast<std::uint64_t>(base);
    if (auto s = exportLabels(object, base); !s) return fail(s.error());
    if (auto s = checkExterns(object); !s) return fail(s.error());
    // Nothing after the unit's size reads the marks, and a large unit has one
    // per instruction: they go before the fix-ups are made.
    decltype(labels_.address_marks)().swap(labels_.address_marks);
    labels_.empty_instructions.clear();
    if (auto s = buildFixups(object, base); !s) return fail(s.error());
    return object;
  }

 private:
  // The end address of every section, the last one ending at the location counter.
  std::vector<std::int64_t> sectionEnds() const {
    // The result is indexed by section number, the open section coming last.
    std::vector<std::int64_t> ends = labels_.section_ends;
    ends.push_back(labels_.location_counter);
    return ends;
  }

  // Repeats until a full round converts nothing, because each shortened jump can bring another
  // target into range. A converted jump is not turned back, so the number of rounds is bounded by
  // the number of jumps.
  Status relax() {
    auto& list = ctx_.instructions;
    std::vector<bool> converted(list.size(), false);
    std::vector<std::int64_t> ends = sectionEnds();
    for (bool again = true; again;) {
      again = false;
      for (std::size_t i = 0; i < list.size(); ++i) {
        const AsmInstruction& ins = list[i].instruction;
        if (ins.kind != AsmInstructionKind::jps || converted[i]) continue;
        if (!isRelativeCondition(jpsCondition(ins.shape)) || ins.operands.empty()) continue;
        auto target = evalAsmExpr(arena_, sink_, ins.operands[0], true);
        if (!target) return fail(target.error());
        const auto a = static_cast<std::int64_t>(list[i].address);
        if (!target->known) continue;
        // JR counts from the address after its own two bytes. A jump at 1000 therefore measures
        // from 1002 and reaches 874 (-128) to 1129 (127).
        const std::int64_t distance = *applyAsmOperator(AsmOperator::sub, target->value, a + 2);
        if (distance < -128 || distance > 127) continue;
        // A forward target beyond the end of the section does not move when
        // earlier jumps of the section shrink, but this one does: leave room
        // for each of them.
        if (target->value > a && target->value >= ends[list[i].section] &&
            distance + shrinkableBefore(i, converted) > 127)
          continue;
        converted[i] = true;
        again = true;
        // Addresses are updated at once, so the remaining jumps of this round are already measured
        // against the new layout.
        shrinkAt(i, a, ends);
      }
    }
    converted_ = std::move(converted);
    return {};
  }

  // The JPS before instruction i in its section that may still become shorter.
  std::int64_t shrinkableBefore(std::size_t i, const std::vector<bool>& converted) const {
    const auto& list = ctx_.instructions;
    std::int64_t n = 0;
    for (std::size_t j = i; j-- > 0 && list[j].section == list[i].section;)
      if (list[j].instruction.kind == AsmInstructionKind::jps && !converted[j]) ++n;
    return n;
  }

  // One JPS at `a` becomes two bytes long: what follows it in its own section
  // moves down one address; code after a later ORG keeps its addresses.
  void shrinkAt(std::size_t index, std::int64_t a, std::vector<std::int64_t>& ends) {
    auto& list = ctx_.instructions;
    const std::uint32_t section = list[index].section;
    for (std::size_t j = index + 1; j < list.size() && list[j].section == section; ++j) {
      --list[j].address;
      AsmInstruction& later = list[j].instruction;
      std::string_view m = mnemonicOf(later.shape);
      // The operand of JR and DJNZ is the target minus the address after the instruction, held as
      // a plain number. That number has to move with the instruction: a JR going from 110 to 109
      // changes its subtrahend from 112 to 111. JPS needs no such step, as its subtraction is
      // built later by rewriteJps().
      if (later.kind == AsmInstructionKind::instruction && (m == "JR" || m == "DJNZ") && !later.operands.empty()) {
        AsmExpr* e = later.operands[0];
        if (e->kind == AsmExprKind::binary && e->right->kind == AsmExprKind::number) --e->right->value;
      }
    }
    // Only the open section ends at the location counter; a closed section's end is tracked in
    // ends alone.
    if (section == labels_.current_section) --labels_.location_counter;
    // Labels at the jump itself stay put, those behind it move. Labels defined by an expression
    // are left alone, since their value follows from the nodes they refer to.
    for (AsmSymbol* s : labels_.symbols)
      if (s->address_label && s->defined && !s->value_is_expression && s->value > a && s->section == section)
        --s->value;
    for (auto& [node, nodeSection] : labels_.location_nodes)
      if (nodeSection == section && node->value > a) --node->value;
    // The old end bounds both shifts below, so it is read before the section's end is lowered.
    const std::int64_t end = ends[section];
    // The jump covered a to a+2 and now covers a to a+1. For a jump at 100, byte 102 is erased and
    // the bytes from 103 up move down to close the gap.
    labels_.byte_image.erase(a + 2);
    labels_.byte_image.shiftDown(a + 3, end);
    shiftDown(labels_.address_marks, a + 1, end);
    --ends[section];
  }

  // Replaces each JPS by a real JR or JP from the instruction table. It has to follow relax(),
  // since the JR operand contains the final address of its instruction.
  Status rewriteJps() {
    for (std::size_t i = 0; i < ctx_.instructions.size(); ++i) {
      AsmPlacedInstruction& placed = ctx_.instructions[i];
      const AsmInstruction& ins = placed.instruction;
      if (ins.kind != AsmInstructionKind::jps) continue;
      // Copied because the instruction that owns the shape is overwritten at the end of the loop
      // body.
      const std::string cc(jpsCondition(ins.shape));
      const std::uint32_t line = ins.line;
      AsmExpr* target = ins.operands.empty() ? makeNumberExpr(arena_, line, 0) : ins.operands[0];
      std::string shape;
      AsmExpr* operand = target;
      if (i < converted_.size() && converted_[i]) {
        const auto next = static_cast<std::int64_t>(placed.address) + 2;
        // For a jump at 1000 the operand becomes target - 1002, the displacement that JR encodes.
        operand = makeBinaryExpr(arena_, line, AsmOperator::sub, target, makeNumberExpr(arena_, line, next));
        shape = cc.empty() ? "JR N" : "JR " + cc + ",N";
      } else {
        if (!isRelativeCondition(cc)) {
          std::string message = "JPS " + cc + ",... can never shrink to JR (flag " + cc +
                                " has no relative-jump form) -- consider plain JP";
          if (auto s = reportAsmWarning(sink_, line, message); !s) return s;
        }
        shape = cc.empty() ? "JP NN" : "JP " + cc + ",NN";
      }
      auto made = makeAsmInstruction(arena_, sink_, line, shape, std::vector<AsmExpr*>{operand});
      if (!made) return fail(made.error());
      placed.instruction = std::move(*made);
    }
    return {};
  }

  // From the base to the last byte of the last instruction: labels after the
  // last instruction do not count. Computed from the marks, not by walking
  // every address, so a sparse unit costs nothing.
  std::uint64_t unitSize(std::int64_t base) const {
    // Starts from the span between the lowest and highest byte, then takes off one for each zero
    // mark behind the last instruction. With base 100, highest byte 109, the last instruction at
    // 107 and a zero mark at 109, the size is 9 instead of 10.
    if (labels_.byte_image.empty()) return 0;
    const std::int64_t max = labels_.byte_image.highest();
    std::uint64_t size = static_cast<std::uint64_t>(max) - static_cast<std::uint64_t>(base) + 1;
    // The marks are in ascending order, so the last assignment leaves the highest instruction
    // address.
    std::optional<std::int64_t> lastInstruction;
    for (const auto& [address, mark] : labels_.address_marks)
      if (mark == 1 && address >= base && address <= max) lastInstruction = address;
    for (const auto& [address, mark] : labels_.address_marks)
      if (mark == 0 && address >= base && address <= max && (!lastInstruction || address > *lastInstruction)) --size;
    return size;
  }

  // Only the outermost scope is exported, and names declared EXTERN are left to checkExterns().
  Status exportLabels(AsmObject& object, std::int64_t base) {
    std::vector<std::string_view> externNames;
    for (const auto& e : labels_.externs) externNames.push_back(e.name);
    std::map<std::string, std::size_t, std::less<>> index;
    for (const auto& [name, symbol] : labels_.scopes.front()) {
      if (std::find(externNames.begin(), externNames.end(), name) != externNames.end()) continue;
      std::string_view full = name;
      // Splits at the last dot: ".core.print" gives namespace ".core" and label "print", while
      // ".print" and "print" both land in namespace ".".
      auto dot = full.rfind('.');
      std::string ns = ".";
      std::string label(full);
      if (dot != std::string_view::npos) {
        label = std::string(full.substr(dot + 1));
        if (dot != 0) ns = std::string(full.substr(0, dot));
      }
      // Maps a namespace to its position in the object, so each one is created once, in order of
      // first use.
      auto [it, inserted] = index.try_emplace(ns, object.namespaces.size());
      if (inserted) object.namespaces.push_back(AsmNamespace{ns, {}});
      AsmLabel out;
      out.name = std::move(label);
      // An undefined label is exported as well, with an empty value.
      if (symbol->defined) {
        auto items = buildRpnForOperand(arena_, base, *symbol, &names_);
        if (!items) return fail(items.error());
        out.value = std::move(*items);
      }
      out.line = symbol->line;
      out.address = symbol->address_label;
      out.is_public = symbol->is_public;
      object.namespaces[it->second].labels.push_back(std::move(out));
    }
    return {};
  }

  Status checkExterns(AsmObject& object) {
    const AsmScope& global = labels_.scopes.front();
    for (const auto& e : labels_.externs) {
      auto it = global.find(e.name);
      if (it != global.end()) {
        if (it->second->defined) {
          std::string m = "label '" + e.name + "' is declared EXTERN but also defined in this same file";
          if (auto s = reportAsmError(sink_, e.line, m); !s) return s;
        }
        if (it->second->is_public) {
          std::string m = "label '" + e.name + "' cannot be both EXTERN and PUBLIC";
          if (auto s = reportAsmError(sink_, e.line, m); !s) return s;
        }
      }
      // The declaration is passed on even after a conflict was reported; the sink is what tells
      // the caller about the error.
      object.externs.push_back(e);
    }
    return {};
  }

  // The instructions go over into the fix-ups and are let go, each as it is
  // turned when they lie in address order (the usual case), otherwise all at
  // the end: what comes after pass two holds only the fix-ups.
  Status buildFixups(AsmObject& object, std::int64_t base) {
    auto& list = ctx_.instructions;
    // Drops instructions without a table entry. addFixup() relies on this, as it dereferences the
    // entry of ordinary instructions.
    auto kept = [](const AsmInstruction& ins) {
      return !(ins.kind == AsmInstructionKind::instruction && !ins.entry) && ins.kind != AsmInstructionKind::jps;
    };
    auto byAddress = [](const AsmPlacedInstruction& x, const AsmPlacedInstruction& y) { return x.address < y.address; };
    // Code that uses ORG to go back to a lower address takes the slower path, which sorts pointers
    // instead of moving the instructions.
    if (std::is_sorted(list.begin(), list.end(), byAddress)) {
      for (; !list.empty(); list.pop_front())
        if (kept(list.front().instruction))
          if (auto s = addFixup(object, list.front(), base); !s) return s;
      return {};
    }
    std::vector<AsmPlacedInstruction*> sorted;
    sorted.reserve(list.size());
    for (auto& p : list) sorted.push_back(&p);
    // Stable, so instructions at the same address, such as one that lays no bytes and its
    // successor, keep their source order.
    std::stable_sort(sorted.begin(), sorted.end(), [&](auto* x, auto* y) { return byAddress(*x, *y); });
    for (AsmPlacedInstruction* p : sorted)
      if (kept(p->instruction))
        if (auto s = addFixup(object, *p, base); !s) return s;
    std::vector<AsmPlacedInstruction*>().swap(sorted);
    std::deque<AsmPlacedInstruction>().swap(list);
    return {};
  }

  Status addFixup(AsmObject& object, AsmPlacedInstruction& placed, std::int64_t base) {
    AsmInstruction& ins = placed.instruction;
    AsmFixup f;
    f.offset = static_cast<std::int64_t>(placed.address) - base;
    if (ins.kind == AsmInstructionKind::instruction) {
      f.pattern = names_.intern(ins.entry->pattern);
      f.widths = ins.entry->widths;
    }
    f.shape = names_.intern(ins.shape);
    if (!ins.operands.empty()) {
      // The two buffers are reused from one fix-up to the next. All operands share one item list
      // and ends_ records where each stops: operands of 1 and 3 items give the ends 1 and 4.
      items_.clear();
      ends_.clear();
      for (const AsmExpr* e : ins.operands) {
        if (auto s = exprToRpn(arena_, items_, base, e, &names_); !s) return s;
        ends_.push_back(static_cast<std::uint32_t>(items_.size()));
      }
      f.values = RpnLists(items_, ends_);
    }
    f.line = ins.line;
    if (!ins.file.empty()) f.file = names_.intern(ins.file);
    f.kind = ins.kind;
    object.fixups.push_back(std::move(f));
    return {};
  }

  AsmContext& ctx_;
  AsmLabelState& labels_;
  DiagnosticSink& sink_;
  AsmArena& arena_;
  // Indexed like ctx_.instructions, so the list must not gain or lose elements between relax() and
  // rewriteJps().
  std::vector<bool> converted_;
  SharedTextPool names_;  // labels, shapes and patterns, one copy each
  std::vector<RpnItem> items_;  // one fix-up's operand items while they are made
  std::vector<std::uint32_t> ends_;
};

}  // namespace

// Handles the closed sets before the ones still open. Each is resolved on its own, so a reference
// cannot reach a definition in another set. It can be called again after addresses change, which
// simply overwrites the copied values.
Status asmTempLabels(AsmLabelState& labels, DiagnosticSink& sink) {
  for (auto& sets : labels.closed_temp_labels)
    if (auto s = resolveTempSets(sets, sink); !s) return s;
  return resolveTempSets(labels.temp_labels, sink);
}

// Expects a context that asmPass1 has already filled, and leaves it without instructions or
// address marks on success.
Result<AsmObject> asmPass2(AsmContext& context) { return PassTwo(context).run(); }

}  // namespace mvn
