#pragma once
// The quad-window fusions of the emitter walk. At each position the walk
// offers the quads from there to the fusions of kQuadFusions, in the table's
// order; the first that matches gives one chunk of lines for the run of quads
// it took, and the walk goes on after them. Where none matches, the quad goes
// through its own emitter. The dropped reloads work on the chunks instead,
// as they join the listing (HeldReload below).
//
// The facts the fusions read about the whole list (how often a temporary or
// a label is named, which labels jumps name) are counted once before the walk
// (collectQuadFacts) and handed to each of them.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "codegen/emit_common.h"

namespace mvn {

// A quad that jumps: its name starts with "j" and its last operand is the label.
bool isJumpQuad(const Quad& q);

// How often each operand that starts with "t" is named. The translator's
// temporaries, "t" and a number, are counted in a table by number; any other
// such operand by its text.
class TempMentions {
 public:
  explicit TempMentions(std::size_t quads) : numberLimit_(quads * 8 + 1024) {}

  void count(std::string_view op);
  unsigned of(std::string_view op) const;
  // The quads other than one that name the operand.
  unsigned othersOf(std::string_view op) const {
    unsigned n = of(op);
    return n == 0 ? 0 : n - 1;
  }

 private:
  // The number of "t" and decimal digits written without leading zeros, as the
  // translator spells its temporaries; none for any other text, or for a
  // number too large for the table.
  std::optional<std::size_t> numberOf(std::string_view op) const;

  std::size_t numberLimit_;
  std::vector<unsigned> byNumber_;
  std::unordered_map<std::string_view, unsigned> byText_;
};

// What the walk over the quads asks about a label: whether a label quad
// places it, how often other quads name it, the last jump that names it, and
// whether it is placed yet. One flat open-addressing table holds it all: a
// large program has tens of thousands of labels, and a node for each in
// several maps would cost more than the facts themselves.
class LabelFacts {
 public:
  struct Entry {
    std::string_view name;
    std::size_t lastJump = 0;
    unsigned mentions = 0;
    bool used = false, isLabel = false, jumpTarget = false, placed = false;
  };

  Entry& at(std::string_view name);
  const Entry* find(std::string_view name) const;
  void countMention(std::string_view name);

  // How often quads other than label quads name a placed label.
  unsigned mentionsOf(std::string_view name) const {
    const Entry* e = find(name);
    return e && e->isLabel ? e->mentions : 0;
  }
  bool isJumpTarget(std::string_view name) const {
    const Entry* e = find(name);
    return e && e->jumpTarget;
  }
  bool isPlaced(std::string_view name) const {
    const Entry* e = find(name);
    return e && e->placed;
  }

 private:
  // The slot that holds the name, or the free one where it would go.
  std::size_t slotOf(std::string_view name) const;
  void grow();

  std::vector<Entry> slots_;
  std::size_t count_ = 0;
};

// The facts of the whole quad list that the fusions read. Only a walk that
// applies the patterns counts them; the fusions that need them are off
// otherwise.
struct QuadFacts {
  bool counted = false;
  TempMentions temps{0};
  LabelFacts labels;
  // The texts of inline assembly, which may name a label too.
  std::vector<std::string_view> inlineTexts;

  // How often quads other than label quads, and inline assembly, name a
  // placed label.
  unsigned mentionsOf(std::string_view label) const;
  // The walk has reached `quad`: a label it places counts as placed from here.
  void reach(const Quad& quad);
};

// The facts of `quads`; with `count` false, none.
QuadFacts collectQuadFacts(std::span<const Quad> quads, bool count);

// What every fusion is handed.
struct FusionContext {
  BackendContext& backend;
  LabelContext& labels;
  TextPool& texts;
  std::span<const Quad> quads;
  const QuadFacts& facts;
  // The walk applies the patterns: the fusions other than the kept-string
  // print are pattern work and are off without it.
  bool applyPatterns;
};

// A fusion's chunk of lines and how many quads, from its position on, it stands for.
struct Fused {
  AsmLines lines;
  std::size_t taken;
};

// None when the quads at the position are not the fusion's window; an error
// when they are and their lines could not be made.
using FusionResult = std::optional<Result<Fused>>;
using QuadFusion = FusionResult (*)(const FusionContext& ctx, std::size_t at);

struct QuadFusionEntry {
  std::string_view name;
  QuadFusion fusion;
};

// The fusions in the order they are tried; see fusions.cpp for each one.
extern const std::array<QuadFusionEntry, 4> kQuadFusions;

// The first fusion of kQuadFusions that matches at `at`, or none.
FusionResult tryQuadFusions(const FusionContext& ctx, std::size_t at);

// The dropped reloads: the load that reads back into a register what the
// lines just before left there is left out. Two things leave a value held:
// a chunk that ends with a store of A or HL to a named place, and the top of
// a loop whose one way in is the end test that read a byte counter into A
// (heldAtLoopTop in fusions.cpp). Off below -O2 or without the patterns.
class HeldReload {
 public:
  explicit HeldReload(bool on) : on_(on) {}

  // A chunk is about to join the listing. `label`: the label quad the chunk
  // places, if it is one (a label that something names may be reached from
  // elsewhere, so nothing is held past it); `inlineCode`: the chunk is inline
  // assembly, whose lines are the programmer's and stay.
  void filter(AsmLines& lines, const Quad* label, bool inlineCode, const QuadFacts& facts);
  // The label quad at `at` has gone through its emitter.
  void afterLabel(const FusionContext& ctx, std::size_t at);

 private:
  bool on_;
  std::optional<std::string> reload_;
};

}  // namespace mvn
