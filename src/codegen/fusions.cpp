// The quad-window fusions of the emitter walk, the facts they read, and the
// dropped reloads. See fusions.h for how the walk uses them.
#include "codegen/fusions.h"

#include <algorithm>
#include <functional>

namespace mvn {

bool isJumpQuad(const Quad& q) { return !q.operands.empty() && q.name.starts_with('j'); }

// ---- The facts -------------------------------------------------------------------

void TempMentions::count(std::string_view op) {
  if (auto n = numberOf(op)) {
    if (*n >= byNumber_.size()) byNumber_.resize(std::max<std::size_t>(*n + 1, byNumber_.size() * 2));
    ++byNumber_[*n];
  } else {
    ++byText_[op];
  }
}

unsigned TempMentions::of(std::string_view op) const {
  if (auto n = numberOf(op)) return *n < byNumber_.size() ? byNumber_[*n] : 0;
  auto it = byText_.find(op);
  return it == byText_.end() ? 0 : it->second;
}

std::optional<std::size_t> TempMentions::numberOf(std::string_view op) const {
  if (op.size() < 2 || op.size() > 10 || op[0] != 't' || (op[1] == '0' && op.size() > 2)) return std::nullopt;
  std::size_t n = 0;
  for (char c : op.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  if (n >= numberLimit_) return std::nullopt;
  return n;
}

LabelFacts::Entry& LabelFacts::at(std::string_view name) {
  if ((count_ + 1) * 4 > slots_.size() * 3) grow();
  Entry& e = slots_[slotOf(name)];
  if (!e.used) {
    e.used = true;
    e.name = name;
    ++count_;
  }
  return e;
}

const LabelFacts::Entry* LabelFacts::find(std::string_view name) const {
  if (slots_.empty()) return nullptr;
  const Entry& e = slots_[slotOf(name)];
  return e.used ? &e : nullptr;
}

void LabelFacts::countMention(std::string_view name) {
  if (slots_.empty()) return;
  Entry& e = slots_[slotOf(name)];
  if (e.used && e.isLabel) ++e.mentions;
}

std::size_t LabelFacts::slotOf(std::string_view name) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = std::hash<std::string_view>{}(name) & mask;; i = (i + 1) & mask)
    if (!slots_[i].used || slots_[i].name == name) return i;
}

void LabelFacts::grow() {
  std::vector<Entry> old(slots_.empty() ? 64 : slots_.size() * 2);
  old.swap(slots_);
  for (const Entry& e : old)
    if (e.used) slots_[slotOf(e.name)] = e;
}

unsigned QuadFacts::mentionsOf(std::string_view label) const {
  unsigned n = labels.mentionsOf(label);
  for (auto text : inlineTexts)
    if (text.find(label) != std::string_view::npos) ++n;
  return n;
}

void QuadFacts::reach(const Quad& quad) {
  if (counted && quad.name == "label" && !quad.operands.empty()) labels.at(quad.operands[0]).placed = true;
}

QuadFacts collectQuadFacts(std::span<const Quad> quads, bool count) {
  QuadFacts facts;
  if (!count) return facts;
  facts.counted = true;
  facts.temps = TempMentions(quads.size());
  for (const Quad& q : quads) {
    for (auto op : q.operands)
      if (!op.empty() && op[0] == 't') facts.temps.count(op);
    if (isJumpQuad(q)) {
      LabelFacts::Entry& target = facts.labels.at(q.operands.back());
      target.jumpTarget = true;
      target.lastJump = static_cast<std::size_t>(&q - quads.data());
    }
    if (q.name == "label" && !q.operands.empty()) facts.labels.at(q.operands[0]).isLabel = true;
    if (q.name == "inline" && !q.operands.empty()) facts.inlineTexts.push_back(q.operands[0]);
  }
  // A label is named as an operand, with "#" or "*" before it, or as an
  // item of a value list (a jump table).
  auto mention = [&](std::string_view name) {
    while (!name.empty() && (name[0] == '#' || name[0] == '*')) name.remove_prefix(1);
    facts.labels.countMention(name);
  };
  for (const Quad& q : quads)
    if (q.name != "label")
      for (auto op : q.operands) {
        mention(op);
        for (std::size_t at = op.find('\''); at != std::string_view::npos;) {
          std::size_t end = op.find('\'', at + 1);
          if (end == std::string_view::npos) break;
          mention(op.substr(at + 1, end - at - 1));
          at = op.find('\'', end + 1);
        }
      }
  return facts;
}

// ---- The fusions -----------------------------------------------------------------

namespace {

FusionResult fusedError(ErrorCode code) { return Result<Fused>(fail(code)); }

// The kept-string print.
// Window: "fparamstr S" then "call .core.__PRINTSTR" with nothing on the
// stack for it, S no temporary (a literal or a global).
// Facts: none; on at every level, with or without the patterns.
// Emits: S's address in HL and a call of .core.__PRINT_STRING, the printing
// loop itself (emitPrintOfKeptString, which also drops the count the
// translator gave .core.__PRINTSTR).
// Sound: .core.__PRINTSTR is that loop and then the release of a string its
// caller owns; a literal or a global is owned by nobody, so the loop is all
// that is left to do, and the heap stays out of a program that frees nothing.
FusionResult keptStringPrint(const FusionContext& ctx, std::size_t at) {
  if (at + 1 >= ctx.quads.size()) return std::nullopt;
  auto pair = emitPrintOfKeptString(ctx.backend, ctx.quads[at], ctx.quads[at + 1]);
  if (!pair) return fusedError(pair.error());
  if (!*pair) return std::nullopt;
  return Result<Fused>(Fused{std::move(**pair), 2});
}

// The register step loop.
// Window: "label top" (and more labels), "addT t0 V 1", "storeT V t0",
// "label entry", "cmpT t1 V c", "jzero/jnzero t1 top": a loop whose body
// only steps a global byte or word counter V by one (the shapes
// emitStepLoop takes; it declines the others).
// Facts: the label mentions (the loop's own jump is the one thing that names
// the first top label, nothing names the others) and the temporary mentions
// (the jump is the one reader of the comparison, its two mentions); -O2 and
// up, with the patterns; both strategies.
// Emits: the entry test, then V held in A or HL while it steps and is
// compared with the end, stored once when the loop is left, and a new label
// after it (asked for once the labels and the jump fit, before emitStepLoop
// checks the rest of the shape).
// Sound: no other code can reach the top labels and nothing but the jump
// reads the comparison, so the loop's one path is step, test, jump; V is
// written back before anything after the loop can read it.
FusionResult stepLoop(const FusionContext& ctx, std::size_t at) {
  const auto& quads = ctx.quads;
  const Quad& quad = quads[at];
  if (!ctx.applyPatterns || ctx.backend.optLevel < 2 || quad.name != "label" || quad.operands.empty())
    return std::nullopt;
  std::size_t k = at;
  while (k < quads.size() && quads[k].name == "label") ++k;
  bool alone = k + 4 < quads.size() && quads[k + 4].operands.size() >= 2 &&
               quads[k + 4].operands[1] == quad.operands[0] && ctx.facts.mentionsOf(quad.operands[0]) == 1 &&
               ctx.facts.temps.of(quads[k + 4].operands[0]) == 2;
  for (std::size_t t = at + 1; alone && t < k; ++t)
    alone = !quads[t].operands.empty() && ctx.facts.mentionsOf(quads[t].operands[0]) == 0;
  if (!alone) return std::nullopt;
  auto exitLabel = newTempLabel(ctx.labels, ctx.texts);
  if (!exitLabel) return fusedError(exitLabel.error());
  auto loop = emitStepLoop(ctx.backend, quads.subspan(at, k + 5 - at), *exitLabel);
  if (!loop) return std::nullopt;
  if (!*loop) return fusedError(loop->error());
  return Result<Fused>(Fused{std::move(**loop), k + 5 - at});
}

// A label that a store to a variable falls into and that a jump names,
// followed by a test of that variable (its frame load, if a local, then a
// comparison and its jump back to a label already placed): the index of the
// jump, or none. Such a test ends a loop whose step stores the counter and
// whose entry jumps to the label.
std::optional<std::size_t> testAfterStore(std::span<const Quad> quads, std::size_t i, const LabelFacts& labels) {
  if (i == 0 || i + 2 >= quads.size() || quads[i].name != "label" || quads[i].operands.empty() ||
      quads[i - 1].operands.empty() || !labels.isJumpTarget(quads[i].operands[0]))
    return std::nullopt;
  const Quad& store = quads[i - 1];
  std::string_view target = store.operands[0];
  bool local = store.name.starts_with("pstore");
  if (!local && !store.name.starts_with("store")) return std::nullopt;
  std::size_t at = i + 1;
  std::string_view operand = target;
  if (local) {
    const Quad& load = quads[at];
    if (!load.name.starts_with("pload") || load.name.substr(5) != store.name.substr(6) || load.operands.size() < 2 ||
        load.operands[1] != target)
      return std::nullopt;
    operand = load.operands[0];
    ++at;
  } else if (!target.starts_with('_')) {
    return std::nullopt;
  }
  if (at + 1 >= quads.size()) return std::nullopt;
  const Quad& compare = quads[at];
  if (compare.operands.size() < 3 || (compare.operands[1] != operand && compare.operands[2] != operand))
    return std::nullopt;
  const Quad& jump = quads[at + 1];
  if (!isJumpQuad(jump) || !labels.isPlaced(jump.operands.back())) return std::nullopt;
  return at + 1;
}

// The loop test emitted twice.
// Window: "store(T) V x" just before the position, then "label entry" that
// a jump names, [for a local V, "pload(T) t V"], "cmp t1 V c" (V on either
// side) and the jump on t1 back to a label already placed (testAfterStore).
// The store itself is not taken: it has been emitted already.
// Facts: the label facts (the entry is a jump target; the back jump's label
// is placed) and the temporary mentions (the jump is the comparison's one
// reader, so it fuses with it); -O2 and up, with the patterns, not for the
// size strategy (the test's lines are written twice).
// Emits: the test (the load's lines, then the compare-and-jump), a jump
// over what follows to a new label, the entry label, the same test again,
// and the new label.
// Sound: the first copy is where the step falls into the test, the second
// where the loop's entry jumps to it; both run the same quads on the same
// state, and the fall-through of either goes on after the new label as the
// fall-through of the single test did. The first copy follows the store, so
// the dropped reloads can leave out its reload of the counter.
FusionResult loopTestTwice(const FusionContext& ctx, std::size_t at) {
  if (!ctx.applyPatterns || ctx.backend.optLevel < 2 || ctx.backend.optStrategy == OptStrategy::size)
    return std::nullopt;
  auto jumpAt = testAfterStore(ctx.quads, at, ctx.facts.labels);
  if (!jumpAt) return std::nullopt;
  const auto& quads = ctx.quads;
  const Quad& compare = quads[*jumpAt - 1];
  unsigned reads = ctx.facts.temps.othersOf(compare.operands[0]);
  AsmLines test;
  for (std::size_t k = at + 1; k + 1 < *jumpAt; ++k) {
    QuadEmitter emitter = lookupEmitter(quads[k].name, ctx.backend);
    if (!emitter) return fusedError(ErrorCode::NotImplemented);
    auto lines = emitter(ctx.backend, ctx.labels, ctx.texts, quads[k]);
    if (!lines) return fusedError(lines.error());
    appendLines(test, *lines);
  }
  auto joined = emitCompareJump(ctx.backend, compare, quads[*jumpAt], reads);
  if (!joined) return std::nullopt;
  if (!*joined) return fusedError(joined->error());
  appendLines(test, **joined);
  auto after = newTempLabel(ctx.labels, ctx.texts);
  if (!after) return fusedError(after.error());
  AsmLines lines = test;
  lines.push_back(formatJumpLine(*after));
  lines.push_back(formatLabelLine(quads[at].operands[0]));
  appendLines(lines, test);
  lines.push_back(formatLabelLine(*after));
  return Result<Fused>(Fused{std::move(lines), *jumpAt - at + 1});
}

// The compare-and-jump.
// Window: a comparison "cmpT t a b" and the jzero/jnzero on t after it.
// Facts: the temporary mentions (the jump is the one other quad that names
// t); with the patterns (-O1 and up), for both strategies.
// Emits: the comparison's flags selecting the jump (emitCompareJump), with
// no truth value made, pushed and tested in between.
// Sound: t has no reader but the jump, so the value itself is never needed;
// emitCompareJump takes only the forms whose flags say the relation.
FusionResult compareJump(const FusionContext& ctx, std::size_t at) {
  const Quad& quad = ctx.quads[at];
  if (!ctx.applyPatterns || at + 1 >= ctx.quads.size() || quad.operands.empty()) return std::nullopt;
  auto fused = emitCompareJump(ctx.backend, quad, ctx.quads[at + 1], ctx.facts.temps.othersOf(quad.operands[0]));
  if (!fused) return std::nullopt;
  if (!*fused) return fusedError(fused->error());
  return Result<Fused>(Fused{std::move(**fused), 2});
}

}  // namespace

// Tried in this order, the first that matches wins. Their windows start at
// different quads (a string parameter, a label, a comparison); of the two that
// start at a label, the step loop's is followed by more labels or its step and
// the doubled test's by its test, so no position is the window of both.
const std::array<QuadFusionEntry, 4> kQuadFusions = {{
    {"kept-string print", keptStringPrint},
    {"register step loop", stepLoop},
    {"loop test twice", loopTestTwice},
    {"compare and jump", compareJump},
}};

FusionResult tryQuadFusions(const FusionContext& ctx, std::size_t at) {
  for (const QuadFusionEntry& entry : kQuadFusions)
    if (auto fused = entry.fusion(ctx, at)) return fused;
  return std::nullopt;
}

// ---- The dropped reloads ---------------------------------------------------------

namespace {

// The reload of a store that ends a chunk: "ld (X), r" for r = HL or A is
// read back by "ld r, (X)". Only a named location or a frame slot: a plain
// address or a register pointer may be ROM, where the store does not stick.
// This reads the line because the register a store leaves the value in is
// the emitter's choice, which the quad does not say.
std::optional<std::string> reloadOfStore(std::string_view last) {
  std::optional<std::string> reload;
  for (std::string_view reg : {"hl", "a"}) {
    std::string tail = "), " + std::string(reg);
    if (last.starts_with("ld (") && last.ends_with(tail) && last.size() > 4 + tail.size()) {
      std::string_view address = last.substr(3, last.size() - 3 - tail.size() + 1);
      std::string_view inside = address.substr(1);
      bool named = inside.starts_with('_') || inside.starts_with('.') || inside.starts_with("ix") ||
                   inside.starts_with("iy");
      if (named) reload = "ld " + std::string(reg) + ", " + std::string(address);
    }
  }
  return reload;
}

// The counter held at a loop top.
// Window: "jump" then "label top" at the position, and the last jump that
// names top, later in the list, with the comparison just before it.
// Facts: the label facts (top is named once, by that jump, so no code falls
// into it and nothing else reaches it) and the temporary mentions (the
// comparison fuses with its jump); -O2 and up, with the patterns.
// Holds: when that pair's compare-and-jump reads an unsigned byte counter
// from a named place into A and compares it with a constant by "cp"
// (byteKeptByCompareJump), the counter's load into A.
// Sound: the one way to top is that jump, after "cp n", which leaves A as
// it was: A holds the counter there, and a load of it is its reload.
std::optional<std::string> heldAtLoopTop(const FusionContext& ctx, std::size_t at) {
  const auto& quads = ctx.quads;
  const Quad& top = quads[at];
  if (at == 0 || quads[at - 1].name != "jump" || top.operands.empty() || ctx.facts.mentionsOf(top.operands[0]) != 1)
    return std::nullopt;
  const LabelFacts::Entry* from = ctx.facts.labels.find(top.operands[0]);
  if (!from || !from->jumpTarget || from->lastJump <= at + 1) return std::nullopt;
  const Quad &compare = quads[from->lastJump - 1], &jump = quads[from->lastJump];
  if (compare.operands.size() < 3) return std::nullopt;
  auto counter = byteKeptByCompareJump(compare, jump, ctx.facts.temps.othersOf(compare.operands[0]));
  if (!counter) return std::nullopt;
  auto load = loadOperand8(ctx.backend, *counter);
  if (!load || load->size() != 1) return std::nullopt;
  return std::move(load->front());
}

}  // namespace

void HeldReload::filter(AsmLines& lines, const Quad* label, bool inlineCode, const QuadFacts& facts) {
  if (!on_) return;
  if (label) {
    if (reload_ && (label->operands.empty() || facts.mentionsOf(label->operands[0]) != 0)) reload_.reset();
    return;
  }
  if (reload_ && !lines.empty() && lines.front() == *reload_ && !inlineCode) lines.erase(lines.begin());
  reload_.reset();
  if (!lines.empty()) reload_ = reloadOfStore(lines.back());
}

void HeldReload::afterLabel(const FusionContext& ctx, std::size_t at) {
  if (!on_) return;
  if (auto reload = heldAtLoopTop(ctx, at)) reload_ = std::move(*reload);
}

}  // namespace mvn
