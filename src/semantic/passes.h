#pragma once
// Whole-program passes between parsing and the tree optimizer: purity,
// reachability (warnings 180 and 190), usage marking and the removal of
// assignments that are never read (warning 150).
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "semantic/context.h"

namespace mvn {

// The nodes a pass has met. The passes ask once per node of the tree, so the
// set is one open-addressed table of pointers rather than an allocation and a
// rehash per node.
class NodeSet {
 public:
  struct Inserted {
    bool second;  // the node was not in the set before
  };
  Inserted insert(const AstNode* node) {
    if (!node) return {!std::exchange(hasNull_, true)};
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    for (std::size_t i = slotOf(node);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i] == node) return {false};
      if (!slots_[i]) {
        slots_[i] = node;
        ++count_;
        return {true};
      }
    }
  }
  bool contains(const AstNode* node) const {
    if (!node) return hasNull_;
    if (slots_.empty()) return false;
    for (std::size_t i = slotOf(node);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i] == node) return true;
      if (!slots_[i]) return false;
    }
  }
  bool empty() const { return count_ == 0 && !hasNull_; }

 private:
  std::vector<const AstNode*> slots_;  // a power of two of them; nullptr is a free slot
  std::size_t count_ = 0;
  bool hasNull_ = false;

  std::size_t slotOf(const AstNode* node) const {
    // Fibonacci hashing of the address: nodes sit at least 8 bytes apart.
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(node)) >> 3;
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 20) & (slots_.size() - 1);
  }
  void grow() {
    std::vector<const AstNode*> old(slots_.empty() ? 64 : slots_.size() * 2, nullptr);
    old.swap(slots_);
    count_ = 0;
    for (const AstNode* node : old)
      if (node) insert(node);
  }
};

struct PassContext {
  DiagnosticSink& sink;
  Arena& arena;
  AstNode* nop;  // put wherever a pass empties a place
  std::uint8_t optLevel = 2;
  NodeSet visited;
};

// Calls `f` with a reference to each child slot of `node`, in the passes' child order.
template <class F>
void forEachChildSlot(AstNode* node, F&& f);

Result<AstNode*> checkReachability(PassContext& pc, AstNode* node);
// Marks the routines the program reaches, and every label a jump there names.
Status markReachableCode(NodeSet& visited, AstNode* node);
// True when a label stands among `node`'s statements at any depth of nested
// statements (not in a routine declared there). With `namedOnly`, only a label
// something names: a jump in reached code, an address (@), inline assembly.
bool holdsLabel(const AstNode* node, bool namedOnly);
void markReachableFrom(AstNode* node);

bool isSideEffectFree(const AstNode* node, const NodeSet& impure, const Scope* scope);
bool assignmentTargetEscapes(const AstNode* target, const Scope* scope);
// Marks every FUNCTION and SUB side-effect-free unless it is found impure by
// the fixpoint over all of them.
Status computeFunctionPurity(const SymbolTable& table);

struct AssignmentSite {
  AstNode* block;
  std::size_t index;
};
Status collectAssignmentSites(AstNode* node, std::vector<AssignmentSite>& sites, NodeSet& visitedBodies);
Status collectSymbolUses(AstNode* node, std::unordered_map<const AstNode*, std::uint64_t>& reads,
                         NodeSet& visitedBodies, NodeSet& redimmed);
std::uint64_t countNodeOccurrences(const AstNode* tree, const AstNode* target);
bool hasCallOrArrayAccess(const AstNode* node);
Result<AstNode*> keepSideEffectCalls(PassContext& pc, AstNode* expression, std::string_view file);
// The calls and other effects an expression runs, in evaluation order.
void collectEffectNodes(NodeSet& visited, AstNode* expression, NodeList& out);
// One statement per effect node: a call, a discarded builtin, or an IF over a
// short-circuit chain.
Result<NodeList> effectStatementsFrom(Arena& arena, AstNode* nop, const NodeList& nodes, std::string_view file);
// Assignments to these targets stay even when the program never reads them:
// fixed or taken addresses, strings and records, MODULE variables, kept and
// assembly-written symbols, and parameters that write the caller's variable.
bool assignmentMustStay(const Symbol& target);
// The symbol an assignment sentence writes (the array of an element target).
AstNode* assignmentTarget(AstNode* sentence);
// The front end's step at -O2 and above: LET and LETARRAY of never-read
// variables become the calls their values made. `alsoRead` are trees outside
// `root` that read variables too (the routines of DATA items).
Status removeNeverReadAssignments(PassContext& pc, AstNode* root, std::span<AstNode* const> alsoRead = {});

struct IdentifierRefState {
  NodeSet visited;
  AstNode* owner = nullptr;
};
Status collectIdentifierRefs(IdentifierRefState& state, std::vector<std::pair<AstNode*, AstNode*>>& pairs,
                             AstNode* node);

// ---------------------------------------------------------------------------

template <class F>
void forEachChildSlot(AstNode* n, F&& f) {
  if (!n) return;
  auto each = [&](NodeList& list) {
    for (AstNode*& slot : list) f(slot);
  };
  switch (n->kind()) {
    case NodeKind::func_decl: f(n->as<FuncDeclNode>().symbol); break;
    case NodeKind::var_decl: f(n->as<VarDeclNode>().symbol); break;
    case NodeKind::array_decl: f(n->as<ArrayDeclNode>().symbol); break;
    case NodeKind::redim_stmt: f(n->as<RedimNode>().symbol); break;
    case NodeKind::argument: f(n->as<ArgumentNode>().value); break;
    case NodeKind::unary: f(n->as<UnaryNode>().operand); break;
    case NodeKind::constexpr_: f(n->as<ConstExprNode>().expr); break;
    case NodeKind::typecast: f(n->as<TypecastNode>().operand); break;
    case NodeKind::field_access:
      f(n->as<FieldAccessNode>().record);
      if (n->as<FieldAccessNode>().subscript) f(n->as<FieldAccessNode>().subscript);
      break;
    case NodeKind::binary: {
      auto& b = n->as<BinaryNode>();
      f(b.left);
      f(b.right);
      break;
    }
    case NodeKind::strslice: {
      auto& s = n->as<StrSliceNode>();
      f(s.string);
      if (s.lower) f(s.lower);
      if (s.upper) f(s.upper);
      break;
    }
    case NodeKind::call:
    case NodeKind::funccall: {
      auto* c = n->callPayload();
      f(c->callee);
      f(c->args);
      break;
    }
    case NodeKind::arrayaccess:
    case NodeKind::arrayload: {
      auto* a = n->arrayRef();
      f(a->array);
      f(a->indexes);
      break;
    }
    case NodeKind::arg_list: each(n->as<ArgListNode>().args); break;
    case NodeKind::param_list: each(n->as<ParamListNode>().params); break;
    case NodeKind::bound_list: each(n->as<BoundListNode>().bounds); break;
    case NodeKind::bound:
      f(n->as<BoundNode>().lower);
      f(n->as<BoundNode>().upper);
      break;
    case NodeKind::builtin: each(n->as<BuiltinNode>().args); break;
    case NodeKind::block: each(n->as<BlockNode>().statements); break;
    case NodeKind::sentence: each(n->as<SentenceNode>().children); break;
    case NodeKind::id: {
      Symbol& s = n->symbol();
      if (s.cls() == SymbolClass::func) {
        f(s.func().params);
        f(s.func().body);
      }
      break;
    }
    default: break;
  }
}

}  // namespace mvn
