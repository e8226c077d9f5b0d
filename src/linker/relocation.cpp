/*
 * Works out label values at link time from expressions in reverse Polish form. evalRpn runs a
 * stack machine and asks resolveLabel for label operands, which evaluates the label's definition
 * through evalRpn again. Finished values are kept in a memo per unit, while the depth counter is
 * shared by all units. An empty Value means the problem has been reported and linking can go on; a
 * failed Result means it must stop.
 */
#include <vector>

#include "assembler/asm_labels.h"
#include "linker/link_messages.h"
#include "linker/linker.h"

namespace mvn {

namespace {

// Label definitions that name each other this deep stop with an error instead
// of exhausting the stack.
constexpr std::size_t kMaxLabelDepth = 1000;

Status reportAt(const LinkContext& context, std::uint32_t line, std::string_view text) {
  return reportAsmError(context.sink(), line, text);
}

using Value = std::optional<std::int64_t>;

}  // namespace

std::string undefinedLabelMessage(std::string_view name) { return link_messages::undefinedLabel(name); }

// Has to run before evalRpn, which reports a unit_origin item as an error. The input stays
// unchanged, so the same expression can be used for another address.
std::vector<RpnItem> substituteUnitOrigin(std::span<const RpnItem> items, std::int64_t address) {
  std::vector<RpnItem> copy(items.begin(), items.end());
  for (auto& item : copy)
    if (item.tag == RpnTag::unit_origin) item = RpnItem{RpnTag::value, address, AsmOperator::add, {}};
  return copy;
}

Result<Value> evalRpn(const LinkContext& context, std::span<const RpnItem> items, std::uint32_t line) {
  std::vector<std::int64_t> stack;
  stack.reserve(items.size());
  for (const auto& item : items) {
    switch (item.tag) {
      case RpnTag::value: stack.push_back(item.value); break;
      case RpnTag::op: {
        if (stack.size() < 2) {
          if (auto s = reportAt(context, line, link_messages::kOperatorWithoutOperands); !s)
            return fail(s.error());
          return Value{};
        }
        // The right operand is on top: for 7, 2, subtract, right is 2 and the left 7 is
        // overwritten in place with 5.
        const std::int64_t right = stack.back();
        stack.pop_back();
        auto v = applyAsmOperator(item.op, stack.back(), right);
        if (!v) {
          if (auto s = reportAt(context, line, link_messages::kDivisionByZero); !s) return fail(s.error());
          return Value{};
        }
        stack.back() = *v;
        break;
      }
      case RpnTag::label: {
        auto v = resolveLabel(context, item.label, line);
        if (!v) return fail(v.error());
        if (!*v) return Value{};
        stack.push_back(**v);
        break;
      }
      case RpnTag::unit_origin:
        if (auto s = reportAt(context, line, link_messages::kUnsubstitutedOrigin); !s) return fail(s.error());
        return Value{};
    }
  }
  // An empty expression also ends here, with no value on the stack.
  if (stack.size() != 1) {
    if (auto s = reportAt(context, line, link_messages::kMalformedExpression); !s) return fail(s.error());
    return Value{};
  }
  return Value{stack.back()};
}

Result<Value> resolveLabel(const LinkContext& context, std::string_view name, std::uint32_t line) {
  auto& memo = context.memo();
  if (auto hit = memo.results.find(name); hit != memo.results.end()) return hit->second;
  if (memo.in_progress.contains(name)) {
    if (auto s = reportAt(context, line, link_messages::circularLabel(name)); !s)
      return fail(s.error());
    return Value{};
  }

  const LinkLabel* entry = nullptr;
  if (auto own = context.labels().find(name); own != context.labels().end()) {
    entry = &own->second;
  } else if (auto pub = context.publicLabels().find(name); pub != context.publicLabels().end()) {
    entry = &pub->second;
    // Another unit's PUBLIC label means what it means in its own unit.
    if (entry->unit != context.unit && entry->unit < context.state->memos.size()) {
      // The definition may use names private to the owning unit, so it is evaluated there. The
      // value is stored in this unit's memo as well.
      auto v = resolveLabel(LinkContext{context.state, entry->unit}, name, line);
      if (v) memo.results.emplace(std::string(name), *v);
      return v;
    }
  }
  if (!entry) {
    // Nothing is stored for an unknown name, so each use is reported at its own line. A label
    // declared without a definition is memoized below and reported once.
    if (auto s = reportAt(context, line, undefinedLabelMessage(name)); !s) return fail(s.error());
    return Value{};
  }
  if (!entry->definition) {
    if (auto s = reportAt(context, entry->line, undefinedLabelMessage(name)); !s) return fail(s.error());
    memo.results.emplace(std::string(name), Value{});
    return Value{};
  }
  if (context.state->depth >= kMaxLabelDepth) {
    if (auto s = reportAt(context, entry->line, link_messages::labelTooDeep(name)); !s) return fail(s.error());
    return Value{};
  }

  const std::string key(name);
  memo.in_progress.insert(key);
  ++context.state->depth;
  auto v = evalRpn(context, *entry->definition, entry->line);
  // Both marks are undone before the result is tested, so a failure leaves the shared state
  // balanced.
  --context.state->depth;
  memo.in_progress.erase(key);
  if (!v) return v;
  // An empty value is stored too, which keeps a broken definition from being reported again at its
  // next use.
  memo.results.emplace(key, *v);
  return v;
}

}  // namespace mvn
