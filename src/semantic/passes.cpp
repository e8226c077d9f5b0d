/*
 * Analyses and prunes the tree: it cuts dead code out of blocks, marks what is called or jumped
 * to, settles which routines have no effects and drops assignments whose target is not read
 * elsewhere. The passes communicate through flags on the symbols. pruneBlock and
 * hasCallOrArrayAccess read pure, so computeFunctionPurity has to run before them, and the used
 * marks steer later removals. When an expression is dropped, collectEffectNodes and
 * effectStatementsFrom turn the calls in it into statements. The walks keep explicit stacks, apart
 * from walkRefs, which recurses to a bounded depth.
 */
#include "semantic/passes.h"

#include <algorithm>
#include <string>

#include "semantic/builders.h"
#include "semantic/frame.h"
#include "semantic/symbols.h"

namespace mvn {

namespace {

bool isFunc(const AstNode* n) { return n && n->is(NodeKind::id) && n->symbol().cls() == SymbolClass::func; }

bool isSentence(const AstNode* n, SentenceKind k) {
  return n && n->is(NodeKind::sentence) && n->as<SentenceNode>().kind == k;
}

std::string_view token(const AstNode* n) { return n ? nodeTokenName(n) : std::string_view{}; }

// Control does not run on past these statements. Only the statement itself is looked at: an IF
// that jumps away in both branches is not one of them.
bool isTerminator(std::string_view t) {
  static constexpr std::string_view kStops[] = {"END",     "ERROR",    "CONTINUE_DO", "CONTINUE_FOR",
                                                "CONTINUE_WHILE", "EXIT_DO", "EXIT_FOR", "EXIT_WHILE",
                                                "GOTO",    "RETURN",   "STOP"};
  return std::find(std::begin(kStops), std::end(kStops), t) != std::end(kStops);
}

bool isEmptyStatement(AstNode* n) {
  AstNode* one[] = {n};
  return isEmptyBlock(one);
}

// Steps 1 to 3 of a block: CHKBREAK after labels and returns, unreachable
// code, and calls of side-effect-free SUBs used as statements.
Status pruneBlock(PassContext& pc, BlockNode& block) {
  auto& list = block.statements;
  NodeList kept;
  bool warned = false;
  std::size_t i = 0;
  // Drops a break check that directly follows a label or RETURN: LABEL, CHKBREAK, LET leaves
  // LABEL, LET. The comparison is with the last statement kept, so one that was removed in between
  // does not hide the label.
  auto keep = [&](AstNode* s) {
    if (isSentence(s, SentenceKind::CHKBREAK) && !kept.empty()) {
      std::string_view prev = token(kept.back());
      if (prev == "LABEL" || prev == "RETURN") return;
    }
    kept.push_back(s);
  };
  while (i < list.size()) {
    AstNode* s = list[i++];
    keep(s);
    if (!isTerminator(token(s))) continue;
    while (i < list.size()) {
      AstNode* t = list[i];
      std::string_view tok = token(t);
      // A label nested in a statement (an IF's branch, a loop's body) is a way
      // in too: the statement and what follows it stay.
      if (tok == "LABEL" || tok == "ASM" || holdsLabel(t, false)) break;
      // A declaration is not executed where it stands, so it survives, and the skipping goes on
      // after it.
      if (tok == "FUNCDECL") {
        keep(t);
        ++i;
        continue;
      }
      if (isSentence(t, SentenceKind::END) && t->as<SentenceNode>().newline) {
        ++i;
        continue;
      }
      if (pc.optLevel >= 1 && !warned) {
        warned = true;
        if (auto st = pc.sink.warnWithCode(nodeFile(t), "180", SourcePos{0, 0, nodeLine(t), 0}, "Unreachable code"); !st)
          return st;
        if (pc.optLevel == 1) break;
      }
      ++i;
    }
  }
  if (pc.optLevel >= 2) {
    std::erase_if(kept, [](AstNode* s) {
      if (!isSentence(s, SentenceKind::CALL_EXPR)) return false;
      const auto& children = s->as<SentenceNode>().children;
      if (children.empty() || !children[0] || !children[0]->is(NodeKind::call)) return false;
      AstNode* callee = children[0]->as<CallNode>().callee;
      if (!isFunc(callee) || !callee->symbol().func().pure) return false;
      // Remembered because the call itself disappears: optimizeFuncDecl then does not warn that
      // the routine is never called.
      callee->symbol().calledAsStatement = true;
      return true;
    });
  }
  list = std::move(kept);
  return {};
}

Status checkFunctionResult(PassContext& pc, Symbol& f) {
  if (f.func().kind != SymbolKind::function) return {};
  AstNode* body = f.func().body;
  NodeList* statements = body && body->is(NodeKind::block) ? &body->as<BlockNode>().statements : nullptr;
  AstNode* last = statements && !statements->empty() ? statements->back() : nullptr;
  if (last) {
    std::string_view t = token(last);
    if (t == "CHKBREAK" || t == "LABEL" || t == "RETURN") return {};
    if (last->is(NodeKind::asm_stmt) && last->as<AsmNode>().type) return {};
  }
  std::uint32_t line = last ? nodeLine(last) : f.line;
  if (auto st = pc.sink.warnWithCode(f.file, "190", SourcePos{0, 0, line, 0},
                                     "Function '" + std::string(f.name) + "' should return a value");
      !st)
    return st;
  // A string function that runs off its end gets HL set to 0, so that the register does not hold a
  // leftover value there. A function of convention 1 without a frame is left out.
  bool framed = f.func().convention != 1 || fastcallNeedsFrame(f.func());
  if (f.type.present && f.type.code == TypeCode::string && framed && statements) {
    auto ret = newNode(pc.arena, AsmNode{"\nld hl, 0\n", f.file, line, true, std::nullopt});
    if (!ret) return fail(ret.error());
    if (auto ok = guardStatus([&] { statements->push_back(*ret); }); !ok) return ok;
  }
  return {};
}

template <class Stack>
Status pushChildren(Stack& stack, AstNode* n) {
  return guardStatus([&] {
    // Slots are pushed in order, then the new part is reversed, so the first child is popped
    // first: children a, b, c lie as c, b, a.
    std::size_t mark = stack.size();
    // The stack holds addresses of slots inside the tree, so a child list must not grow or shrink
    // once its slots are pushed. checkReachability therefore has to prune a block before it pushes
    // the block's children.
    forEachChildSlot(n, [&](AstNode*& slot) { stack.push_back(&slot); });
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
  });
}

}  // namespace

Result<AstNode*> checkReachability(PassContext& pc, AstNode* node) {
  // An explicit stack, in the order a recursive walk would take, so that no
  // nesting of blocks or chain of calls can exhaust the call stack.
  AstNode* root = node;
  // The root's slot is a local variable, so that a root block that turns out empty can be replaced
  // as well.
  std::vector<AstNode**> stack{&root};
  while (!stack.empty()) {
    AstNode** slot = stack.back();
    stack.pop_back();
    AstNode* n = *slot;
    if (!n) continue;
    // A node reachable from several places is pruned and checked once, which also ends the walk in
    // recursive routines.
    if (auto ok = guardAlloc([&] { return pc.visited.insert(n).second; }); !ok) {
      return fail(ok.error());
    } else if (!*ok) {
      continue;
    }
    if (n->is(NodeKind::block)) {
      if (auto st = pruneBlock(pc, n->as<BlockNode>()); !st) return fail(st.error());
      // From level 1 an empty block gives way to the shared nop and has nothing left to walk.
      if (pc.optLevel >= 1 && isEmptyStatement(n)) {
        *slot = pc.nop;
        continue;
      }
    } else if (isFunc(n)) {
      if (auto st = checkFunctionResult(pc, n->symbol()); !st) return fail(st.error());
    }
    if (auto st = pushChildren(stack, n); !st) return fail(st.error());
  }
  return root;
}

namespace {

// The labels a GOTO, GOSUB or ON names are used: the dead code they stand in stays.
void markJumpTargets(AstNode* n) {
  std::size_t first = 0;
  if (isSentence(n, SentenceKind::ON_GOTO) || isSentence(n, SentenceKind::ON_GOSUB))
    first = 1;  // the selector, then the targets
  else if (!isSentence(n, SentenceKind::GOTO) && !isSentence(n, SentenceKind::GOSUB))
    return;
  const auto& children = n->as<SentenceNode>().children;
  for (std::size_t i = first; i < children.size(); ++i)
    if (children[i] && children[i]->is(NodeKind::id)) children[i]->symbol().used = true;
}

// The walk of markReachableFrom: calls mark their callees used, function
// symbols are entered through their parameters and bodies, and jumps mark
// their labels.
void markFunctionReachable(NodeSet& visited, AstNode* node) {
  std::vector<AstNode*> stack{node};
  while (!stack.empty()) {
    AstNode* n = stack.back();
    stack.pop_back();
    if (!n || !visited.insert(n).second) continue;
    // The callee is marked here, and its body is walked through the symbol among the child slots.
    // visited ends recursion: if f calls g and g calls f, each is entered once.
    if (const CallPayload* c = n->callPayload(); c && c->callee) c->callee->symbol().used = true;
    markJumpTargets(n);
    std::size_t mark = stack.size();
    forEachChildSlot(n, [&](AstNode*& slot) { stack.push_back(slot); });
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
  }
}

// The jumps of a routine nothing calls mark their labels too: below -O2 its
// body is still compiled, with the routines declared inside it. Calls are not
// followed; callees have their own walk.
void markJumpTargetsIn(AstNode* body) {
  std::vector<AstNode*> stack{body};
  NodeSet seen;
  while (!stack.empty()) {
    AstNode* n = stack.back();
    stack.pop_back();
    if (!n || !seen.insert(n).second) continue;
    if (n->is(NodeKind::func_decl)) {
      // The body is pushed directly, since ids met on the way are not followed and a call must not
      // lead into its callee.
      if (AstNode* s = n->as<FuncDeclNode>().symbol; isFunc(s)) stack.push_back(s->symbol().func().body);
      continue;
    }
    if (n->is(NodeKind::id)) continue;
    markJumpTargets(n);
    forEachChildSlot(n, [&](AstNode*& slot) { stack.push_back(slot); });
  }
}

}  // namespace

void markReachableFrom(AstNode* node) {
  NodeSet visited;
  // The start node itself counts as used, which matters for a routine that is kept without being
  // called.
  if (isFunc(node)) node->symbol().used = true;
  markFunctionReachable(visited, node);
}

Status markReachableCode(NodeSet& visited, AstNode* node) {
  return guardStatus([&] {
    std::vector<AstNode*> stack{node};
    while (!stack.empty()) {
      AstNode* n = stack.back();
      stack.pop_back();
      if (!n || !visited.insert(n).second) continue;
      if (n->callPayload()) {
        markReachableFrom(n);
        continue;
      }
      if (n->is(NodeKind::func_decl)) {
        AstNode* s = n->as<FuncDeclNode>().symbol;
        // The flags are read as they stand at this moment. A routine first called further down
        // needs no second look, since the walk that starts at the call also goes through its body.
        if (s && (s->symbol().used || s->symbol().kept))
          markReachableFrom(s);
        else if (isFunc(s))
          markJumpTargetsIn(s->symbol().func().body);
        continue;
      }
      if (n->is(NodeKind::id) && !isFunc(n)) continue;
      markJumpTargets(n);
      std::size_t mark = stack.size();
      forEachChildSlot(n, [&](AstNode*& slot) { stack.push_back(slot); });
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    }
  });
}

bool holdsLabel(const AstNode* node, bool namedOnly) {
  std::vector<const AstNode*> stack{node};
  while (!stack.empty()) {
    const AstNode* n = stack.back();
    stack.pop_back();
    if (!n) continue;
    if (n->is(NodeKind::id) && n->symbol().cls() == SymbolClass::label) {
      const Symbol& s = n->symbol();
      // pruneBlock passes false, since any label can be a way in there; hasReferencedLabel passes
      // true and lets labels that nothing names disappear.
      if (!namedOnly || s.used || s.accessed) return true;
    }
    if (n->is(NodeKind::block))
      for (const AstNode* s : n->as<BlockNode>().statements)
        if (s && nodeTokenName(s) != "FUNCTION") stack.push_back(s);
    // Labels also stand in the blocks of nested statements (an ELSEIF is an IF
    // in the ELSE branch); a jump's own target is not one of them.
    if (n->is(NodeKind::sentence))
      for (const AstNode* c : n->as<SentenceNode>().children)
        if (c && (c->is(NodeKind::block) || c->is(NodeKind::sentence))) stack.push_back(c);
  }
  return false;
}

// Finds the variable behind the target: the record of a field, then the array of an element. With
// no name at the bottom the answer is true, the cautious one.
bool assignmentTargetEscapes(const AstNode* target, const Scope* scope) {
  while (target && target->is(NodeKind::field_access)) target = target->as<FieldAccessNode>().record;
  if (target && target->arrayRef()) target = target->arrayRef()->array;
  if (!target || !target->is(NodeKind::id)) return true;
  const Symbol& s = target->symbol();
  switch (s.storage) {
    // A nested routine that writes a local of the routine around it changes something that
    // outlives its own call.
    case SymbolStorage::local: return s.scope != scope;
    // A by-value variable is the routine's own copy; a by-reference one or an array belongs to the
    // caller.
    case SymbolStorage::parameter: return s.cls() != SymbolClass::var_ || s.var().byRef;
    case SymbolStorage::global: break;
  }
  return true;
}

// Looks for a reason to say no. A call is judged by its callee's entry in impure, without entering
// the body, so the answer is only as complete as that set; computeFunctionPurity repeats the
// question until the set stops growing.
bool isSideEffectFree(const AstNode* node, const NodeSet& impure, const Scope* scope) {
  std::vector<const AstNode*> stack{node};
  NodeSet seen;
  auto pushAll = [&](const NodeList& list) {
    for (const AstNode* c : list) stack.push_back(c);
  };
  while (!stack.empty()) {
    const AstNode* n = stack.back();
    stack.pop_back();
    if (!n || !seen.insert(n).second) continue;
    switch (n->kind()) {
      case NodeKind::redim_stmt:
      case NodeKind::asm_stmt: return false;
      case NodeKind::call:
      case NodeKind::funccall: {
        const CallPayload* c = n->callPayload();
        if (impure.contains(c->callee)) return false;
        stack.push_back(c->args);
        break;
      }
      case NodeKind::builtin: {
        const auto& b = n->as<BuiltinNode>();
        // This list is longer than the one in collectEffectNodes: 1 and 6 rule out purity, yet are
        // not kept when their result is dropped.
        if (b.function == 0 || b.function == 1 || b.function == 5 || b.function == 6 || b.function == 7) return false;
        pushAll(b.args);
        break;
      }
      case NodeKind::arrayaccess:
      case NodeKind::arrayload: stack.push_back(n->arrayRef()->indexes); break;
      case NodeKind::binary:
        stack.push_back(n->as<BinaryNode>().left);
        stack.push_back(n->as<BinaryNode>().right);
        break;
      case NodeKind::strslice: {
        const auto& s = n->as<StrSliceNode>();
        stack.insert(stack.end(), {s.string, s.lower, s.upper});
        break;
      }
      case NodeKind::field_access: stack.insert(stack.end(), {n->as<FieldAccessNode>().record, n->as<FieldAccessNode>().subscript}); break;
      case NodeKind::argument: stack.push_back(n->as<ArgumentNode>().value); break;
      case NodeKind::unary: stack.push_back(n->as<UnaryNode>().operand); break;
      case NodeKind::constexpr_: stack.push_back(n->as<ConstExprNode>().expr); break;
      case NodeKind::typecast: stack.push_back(n->as<TypecastNode>().operand); break;
      case NodeKind::arg_list: pushAll(n->as<ArgListNode>().args); break;
      case NodeKind::block: pushAll(n->as<BlockNode>().statements); break;
      case NodeKind::sentence: {
        const auto& s = n->as<SentenceNode>();
        switch (s.kind) {
          case SentenceKind::CALL_EXPR:
          case SentenceKind::DO_WHILE:
          case SentenceKind::DO_UNTIL:
          case SentenceKind::DO_LOOP:
          case SentenceKind::WHILE:
          case SentenceKind::IF:
          case SentenceKind::RETURN:
          case SentenceKind::GOTO:
          case SentenceKind::GOSUB:
          case SentenceKind::ON_GOTO:
          case SentenceKind::ON_GOSUB:
          case SentenceKind::EXIT_DO:
          case SentenceKind::EXIT_WHILE:
          case SentenceKind::EXIT_FOR:
          case SentenceKind::CONTINUE_DO:
          case SentenceKind::CONTINUE_WHILE:
          case SentenceKind::CONTINUE_FOR: pushAll(s.children); break;
          case SentenceKind::LET:
          case SentenceKind::LETFIELD:
          case SentenceKind::LETARRAY:
          case SentenceKind::LETSUBSTR:
          case SentenceKind::ARRAYCOPY:
          case SentenceKind::RECORDCOPY:
          case SentenceKind::FOR:
            if (s.children.empty()) break;
            // A write into the routine's own local or by-value parameter vanishes with the call,
            // so the walk goes on with the other children. For a FOR the target is its counter.
            if (assignmentTargetEscapes(s.children[0], scope)) return false;
            for (std::size_t i = 1; i < s.children.size(); ++i) stack.push_back(s.children[i]);
            break;
          // Statement kinds not listed count as effects, so a new kind makes its routine impure
          // until it is added here.
          default: return false;
        }
        break;
      }
      // Node kinds not listed, such as numbers and ids, count as free of effects; a new kind that
      // has one needs its own case.
      default: break;
    }
  }
  return true;
}

Status computeFunctionPurity(const SymbolTable& table) {
  return guardStatus([&] {
    std::vector<AstNode*> functions;
    NodeSet listed;
    for (const Scope* scope : table.openedScopes)
      for (std::string_view name : scope->names) {
        auto it = scope->exact.find(name);
        if (it == scope->exact.end() || !isFunc(it->second)) continue;
        SymbolKind k = it->second->symbol().func().kind;
        if ((k == SymbolKind::function || k == SymbolKind::sub) && listed.insert(it->second).second)
          functions.push_back(it->second);
      }
    NodeSet impure;
    // Every routine starts as pure, and each round marks those that call an impure one. If A calls
    // B, B calls C and C has an effect, rounds in that order mark C, then B, then A, and a fourth
    // finds nothing. Routines that only call each other stay pure.
    for (bool changed = true; changed;) {
      changed = false;
      for (AstNode* f : functions) {
        if (impure.contains(f)) continue;
        const FuncInfo& info = f->symbol().func();
        if (!isSideEffectFree(info.body, impure, info.scope)) {
          impure.insert(f);
          changed = true;
        }
      }
    }
    // Written only after the set has settled, as an early verdict of pure may still be withdrawn
    // in a later round.
    for (AstNode* f : functions) f->symbol().func().pure = !impure.contains(f);
  });
}

Status collectAssignmentSites(AstNode* node, std::vector<AssignmentSite>& sites, NodeSet& visitedBodies) {
  return guardStatus([&] {
    std::vector<AstNode*> stack{node};
    while (!stack.empty()) {
      AstNode* n = stack.back();
      stack.pop_back();
      if (!n) continue;
      std::size_t mark = stack.size();
      switch (n->kind()) {
        case NodeKind::block: {
          auto& list = n->as<BlockNode>().statements;
          for (std::size_t i = 0; i < list.size(); ++i) {
            // A site is a block and an index, so the statement can later be replaced in place. The
            // indexes hold only while nothing is inserted into or erased from the block. Only
            // assignments that stand directly in a block are listed.
            if (isSentence(list[i], SentenceKind::LET) || isSentence(list[i], SentenceKind::LETARRAY))
              sites.push_back({n, i});
            stack.push_back(list[i]);
          }
          break;
        }
        case NodeKind::sentence:
          for (AstNode* c : n->as<SentenceNode>().children)
            if (c && (c->is(NodeKind::block) || c->is(NodeKind::sentence) || c->is(NodeKind::func_decl) || isFunc(c)))
              stack.push_back(c);
          break;
        case NodeKind::func_decl: stack.push_back(n->as<FuncDeclNode>().symbol); break;
        case NodeKind::id:
          if (isFunc(n) && visitedBodies.insert(n).second) stack.push_back(n->symbol().func().body);
          break;
        default: break;
      }
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    }
  });
}

// Counts in reads how often the walk comes upon each id other than as the target of a LET or
// LETARRAY. No visited set guards ordinary nodes, because every place counts; only routine bodies
// are entered once.
Status collectSymbolUses(AstNode* node, std::unordered_map<const AstNode*, std::uint64_t>& reads,
                         NodeSet& visitedBodies, NodeSet& redimmed) {
  return guardStatus([&] {
    std::vector<AstNode*> stack{node};
    auto pushChildrenOf = [&](AstNode* n) {
      std::size_t mark = stack.size();
      forEachChildSlot(n, [&](AstNode*& slot) { stack.push_back(slot); });
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    };
    while (!stack.empty()) {
      AstNode* n = stack.back();
      stack.pop_back();
      if (!n) continue;
      switch (n->kind()) {
        case NodeKind::id:
          // Counted by node, not by name: this needs the uses of a symbol to share its id node,
          // which countNodeOccurrences relies on as well.
          ++reads[n];
          if (isFunc(n) && visitedBodies.insert(n).second) {
            stack.push_back(n->symbol().func().body);
            stack.push_back(n->symbol().func().params);
          }
          break;
        case NodeKind::sentence: {
          auto& s = n->as<SentenceNode>();
          std::size_t first = 0;
          std::size_t mark = stack.size();
          if (s.kind == SentenceKind::LET && !s.children.empty()) {
            first = 1;
          } else if (s.kind == SentenceKind::LETARRAY && !s.children.empty()) {
            first = 1;
            // The array written to is not read, but its indexes are: a(i) = 0 reads i.
            if (s.children[0] && s.children[0]->arrayRef()) stack.push_back(s.children[0]->arrayRef()->indexes);
          }
          for (std::size_t i = first; i < s.children.size(); ++i) stack.push_back(s.children[i]);
          std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
          break;
        }
        case NodeKind::var_decl: {
          AstNode* v = n->as<VarDeclNode>().symbol;
          if (v && v->symbol().cls() == SymbolClass::var_) stack.push_back(v->symbol().var().initialValue);
          break;
        }
        case NodeKind::array_decl: {
          const auto& d = n->as<ArrayDeclNode>();
          if (d.statement) {
            stack.push_back(d.address);
            stack.push_back(d.bounds);
          }
          break;
        }
        case NodeKind::redim_stmt: {
          const auto& r = n->as<RedimNode>();
          // A REDIM is no read, but it is noted apart, so that removeNeverReadAssignments does not
          // mark the array unused.
          redimmed.insert(r.symbol);
          stack.push_back(r.bounds);
          break;
        }
        default: pushChildrenOf(n);
      }
    }
  });
}

// Counts by place, so the tree a + a holds a twice. removeNeverReadAssignments compares this
// number with the total from collectSymbolUses, so both have to count a read the same way.
std::uint64_t countNodeOccurrences(const AstNode* tree, const AstNode* target) {
  std::uint64_t count = 0;
  std::vector<const AstNode*> stack{tree};
  auto pushAll = [&](const NodeList& list) {
    for (const AstNode* c : list) stack.push_back(c);
  };
  while (!stack.empty()) {
    const AstNode* n = stack.back();
    stack.pop_back();
    if (!n) continue;
    if (n == target) ++count;
    switch (n->kind()) {
      case NodeKind::arg_list: pushAll(n->as<ArgListNode>().args); break;
      case NodeKind::param_list: pushAll(n->as<ParamListNode>().params); break;
      case NodeKind::bound_list: pushAll(n->as<BoundListNode>().bounds); break;
      case NodeKind::block: pushAll(n->as<BlockNode>().statements); break;
      case NodeKind::sentence: pushAll(n->as<SentenceNode>().children); break;
      case NodeKind::builtin: pushAll(n->as<BuiltinNode>().args); break;
      case NodeKind::binary: stack.insert(stack.end(), {n->as<BinaryNode>().left, n->as<BinaryNode>().right}); break;
      case NodeKind::bound: stack.insert(stack.end(), {n->as<BoundNode>().lower, n->as<BoundNode>().upper}); break;
      case NodeKind::call:
      case NodeKind::funccall: stack.insert(stack.end(), {n->callPayload()->callee, n->callPayload()->args}); break;
      case NodeKind::arrayaccess:
      case NodeKind::arrayload: stack.insert(stack.end(), {n->arrayRef()->array, n->arrayRef()->indexes}); break;
      case NodeKind::strslice: {
        const auto& s = n->as<StrSliceNode>();
        stack.insert(stack.end(), {s.string, s.lower, s.upper});
        break;
      }
      case NodeKind::field_access:
        stack.insert(stack.end(), {n->as<FieldAccessNode>().record, n->as<FieldAccessNode>().subscript});
        break;
      // Wrappers are counted through, so a read behind a conversion still counts.
      case NodeKind::argument: stack.push_back(n->as<ArgumentNode>().value); break;
      case NodeKind::unary: stack.push_back(n->as<UnaryNode>().operand); break;
      case NodeKind::constexpr_: stack.push_back(n->as<ConstExprNode>().expr); break;
      case NodeKind::typecast: stack.push_back(n->as<TypecastNode>().operand); break;
      case NodeKind::func_decl: stack.push_back(n->as<FuncDeclNode>().symbol); break;
      case NodeKind::var_decl: stack.push_back(n->as<VarDeclNode>().symbol); break;
      case NodeKind::array_decl: stack.push_back(n->as<ArrayDeclNode>().symbol); break;
      case NodeKind::redim_stmt: stack.push_back(n->as<RedimNode>().bounds); break;
      case NodeKind::id:
        if (isFunc(n)) stack.push_back(n->symbol().func().params);
        break;
      default: break;
    }
  }
  return count;
}

// True as soon as evaluating the tree may run an impure routine or touches an array element;
// false, also given for null, lets callers drop the expression.
bool hasCallOrArrayAccess(const AstNode* node) {
  std::vector<const AstNode*> stack{node};
  while (!stack.empty()) {
    const AstNode* n = stack.back();
    stack.pop_back();
    if (!n) continue;
    switch (n->kind()) {
      case NodeKind::arrayaccess:
      case NodeKind::arrayload: return true;
      case NodeKind::call:
      case NodeKind::funccall: {
        const AstNode* callee = n->callPayload()->callee;
        // A callee that is not a known function counts as impure. For a pure one only the
        // arguments can still matter.
        if (!isFunc(callee) || !callee->symbol().func().pure) return true;
        stack.push_back(n->callPayload()->args);
        break;
      }
      case NodeKind::binary: stack.insert(stack.end(), {n->as<BinaryNode>().left, n->as<BinaryNode>().right}); break;
      case NodeKind::unary: stack.push_back(n->as<UnaryNode>().operand); break;
      case NodeKind::constexpr_: stack.push_back(n->as<ConstExprNode>().expr); break;
      case NodeKind::typecast: stack.push_back(n->as<TypecastNode>().operand); break;
      case NodeKind::argument: stack.push_back(n->as<ArgumentNode>().value); break;
      case NodeKind::strslice: {
        const auto& s = n->as<StrSliceNode>();
        stack.insert(stack.end(), {s.string, s.lower, s.upper});
        break;
      }
      case NodeKind::field_access:
        if (n->as<FieldAccessNode>().isArray) return true;  // an element of an array field
        stack.push_back(n->as<FieldAccessNode>().record);
        break;
      case NodeKind::builtin:
        for (const AstNode* a : n->as<BuiltinNode>().args) stack.push_back(a);
        break;
      case NodeKind::arg_list:
        for (const AstNode* a : n->as<ArgListNode>().args) stack.push_back(a);
        break;
      default: break;
    }
  }
  return false;
}

// Lists the parts of a dropped expression that must still run, in order from left to right: f(1) +
// 2 * g(3) gives f(1), g(3). It allocates without a guard of its own, so callers wrap it in
// guardStatus.
void collectEffectNodes(NodeSet& visited, AstNode* expression, NodeList& out) {
  std::vector<AstNode*> stack{expression};
  auto pushAll = [&](NodeList& list) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) stack.push_back(*it);
  };
  while (!stack.empty()) {
    AstNode* n = stack.back();
    stack.pop_back();
    if (!n || !visited.insert(n).second) continue;
    switch (n->kind()) {
      // Taken whole: its arguments stay inside it and are evaluated with the call, so they must
      // not be listed again.
      case NodeKind::funccall: out.push_back(n); break;
      case NodeKind::builtin: {
        auto& b = n->as<BuiltinNode>();
        if (b.function == 0 || b.function == 5 || b.function == 7) {
          out.push_back(n);
        } else {
          pushAll(b.args);
        }
        break;
      }
      case NodeKind::binary: {
        auto& b = n->as<BinaryNode>();
        // The right side runs only if the left lets it, so a short-circuit operator cannot be
        // split into its calls. It is kept whole, provided it holds a call or array access; both
        // sides of the other operators are evaluated and can be listed separately.
        if (b.op == BinaryOp::ANDALSO || b.op == BinaryOp::ORELSE) {
          if (hasCallOrArrayAccess(n)) out.push_back(n);
        } else {
          stack.push_back(b.right);
          stack.push_back(b.left);
        }
        break;
      }
      case NodeKind::unary: stack.push_back(n->as<UnaryNode>().operand); break;
      case NodeKind::constexpr_: stack.push_back(n->as<ConstExprNode>().expr); break;
      case NodeKind::typecast: stack.push_back(n->as<TypecastNode>().operand); break;
      case NodeKind::argument: stack.push_back(n->as<ArgumentNode>().value); break;
      case NodeKind::strslice: {
        auto& s = n->as<StrSliceNode>();
        stack.insert(stack.end(), {s.upper, s.lower, s.string});
        break;
      }
      case NodeKind::field_access: stack.insert(stack.end(), {n->as<FieldAccessNode>().record, n->as<FieldAccessNode>().subscript}); break;
      case NodeKind::arrayaccess:
      case NodeKind::arrayload: stack.push_back(n->arrayRef()->indexes); break;
      case NodeKind::call: stack.push_back(n->as<CallNode>().args); break;
      case NodeKind::arg_list: pushAll(n->as<ArgListNode>().args); break;
      case NodeKind::block: pushAll(n->as<BlockNode>().statements); break;
      case NodeKind::sentence: pushAll(n->as<SentenceNode>().children); break;
      default: break;
    }
  }
}

// Expects what collectEffectNodes lists for an expression: function calls, builtins and
// short-circuit operators. The last branch relies on this when it reads the line from a
// BinaryNode.
Result<NodeList> effectStatementsFrom(Arena& arena, AstNode* nop, const NodeList& nodes, std::string_view file) {
  NodeList out;
  for (AstNode* n : nodes) {
    Result<AstNode*> stmt = n;
    if (n->is(NodeKind::funccall)) {
      const auto& c = n->as<FuncCallNode>();
      // As a statement the call needs another node kind; callee and arguments are shared with the
      // old one.
      stmt = newNode(arena, CallNode{{c.callee, c.args, file, c.line}});
    } else if (n->is(NodeKind::builtin)) {
      // A builtin stays the same node and is only flagged as having no taker for its result.
      n->as<BuiltinNode>().discarded = true;
    } else {
      SentenceNode s;
      s.file = file;
      s.line = n->as<BinaryNode>().line;
      s.kind = SentenceKind::IF;
      // The IF is there only to evaluate the operator; both outcomes lead on to the next
      // statement.
      auto ok = guardStatus([&] { s.children = {n, nop}; });
      if (!ok) return fail(ok.error());
      stmt = newNode(arena, std::move(s));
    }
    if (!stmt) return fail(stmt.error());
    if (auto ok = guardStatus([&] { out.push_back(*stmt); }); !ok) return fail(ok.error());
  }
  return out;
}

// The result is a block even when there is nothing to keep or the expression is null, so a
// replaced site no longer looks like an assignment.
Result<AstNode*> keepSideEffectCalls(PassContext& pc, AstNode* expression, std::string_view file) {
  NodeSet visited;
  NodeList effects;
  if (auto ok = guardStatus([&] { collectEffectNodes(visited, expression, effects); }); !ok) return fail(ok.error());
  auto statements = effectStatementsFrom(pc.arena, pc.nop, effects, file);
  if (!statements) return fail(statements.error());
  return newNode(pc.arena, BlockNode{std::move(*statements)});
}

// stmt must be a sentence. a(3) = 5 yields a; a target that is neither a name nor an element of a
// named array yields null, and the callers then do not remove the statement.
AstNode* assignmentTarget(AstNode* stmt) {
  const auto& children = stmt->as<SentenceNode>().children;
  if (children.empty() || !children[0]) return nullptr;
  AstNode* t = children[0];
  if (t->arrayRef()) t = t->arrayRef()->array;
  return t && t->is(NodeKind::id) ? t : nullptr;
}

bool assignmentMustStay(const Symbol& t) {
  // A variable at a given address, or one whose address is taken, can be read without its name
  // appearing, so counting reads proves nothing.
  if (t.address || t.addressTaken || !t.type.present) return true;
  if (t.type.code == TypeCode::string || t.type.code == TypeCode::record) return true;
  if (t.scope && t.scope->isModule) return true;
  // Kept and assembly-written symbols count as used; a by-reference parameter
  // (and every array parameter) writes the caller's variable.
  if (t.kept || t.writtenByAsm) return true;
  if (t.storage == SymbolStorage::parameter &&
      (t.cls() == SymbolClass::array || (t.cls() == SymbolClass::var_ && t.var().byRef)))
    return true;
  return false;
}

namespace {

Status collectUsesOfAll(AstNode* root, std::span<AstNode* const> alsoRead,
                        std::unordered_map<const AstNode*, std::uint64_t>& reads, NodeSet& seenBodies,
                        NodeSet& redimmed) {
  // The sets are shared by the calls, so a routine body reached from several trees counts once.
  if (auto st = collectSymbolUses(root, reads, seenBodies, redimmed); !st) return st;
  for (AstNode* tree : alsoRead)
    if (auto st = collectSymbolUses(tree, reads, seenBodies, redimmed); !st) return st;
  return {};
}

}  // namespace

Status removeNeverReadAssignments(PassContext& pc, AstNode* root, std::span<AstNode* const> alsoRead) {
  std::vector<AssignmentSite> sites;
  NodeSet bodies;
  if (auto st = collectAssignmentSites(root, sites, bodies); !st) return st;
  NodeSet removed;
  std::vector<AstNode*> removedOrder;
  // Removing one assignment can leave another without readers. With a = 1 and b = a, and b unread,
  // the first round removes b = a, the second finds a unread and removes a = 1, and the third
  // changes nothing.
  for (bool changed = true; changed;) {
    changed = false;
    std::unordered_map<const AstNode*, std::uint64_t> reads;
    NodeSet seenBodies, redimmed;
    if (auto st = collectUsesOfAll(root, alsoRead, reads, seenBodies, redimmed); !st) return st;
    for (const AssignmentSite& site : sites) {
      auto& list = site.block->as<BlockNode>().statements;
      AstNode* stmt = list[site.index];
      // A site handled in an earlier round now holds a block and is passed over.
      if (!isSentence(stmt, SentenceKind::LET) && !isSentence(stmt, SentenceKind::LETARRAY)) continue;
      AstNode* target = assignmentTarget(stmt);
      if (!target || assignmentMustStay(target->symbol())) continue;
      const auto& children = stmt->as<SentenceNode>().children;
      AstNode* value = children.size() > 1 ? children.back() : nullptr;
      // Reads inside the assignment's own value do not keep it: in a = a + 1 the one read is its
      // own, 1 < 1 fails and it goes. With another read elsewhere 1 < 2 holds and it stays. The
      // counts are from the start of the round, so removals made since can only leave them too
      // high.
      if (auto it = reads.find(target); it != reads.end() && countNodeOccurrences(value, target) < it->second) continue;
      const Symbol& t = target->symbol();
      if (auto st = unusedSymbolWarning(pc.sink, t.line, t.file, "Variable", t.name); !st) return st;
      auto replacement = keepSideEffectCalls(pc, value, nodeFile(stmt));
      if (!replacement) return fail(replacement.error());
      list[site.index] = *replacement;
      if (auto ok = guardStatus([&] {
            if (removed.insert(target).second) removedOrder.push_back(target);
          });
          !ok)
        return ok;
      changed = true;
    }
  }
  if (removed.empty()) return {};
  // Counted anew, because a kept call may still read the target: a = f(a) leaves f(a) behind, and
  // a then stays used.
  std::unordered_map<const AstNode*, std::uint64_t> reads;
  NodeSet seenBodies, redimmed;
  if (auto st = collectUsesOfAll(root, alsoRead, reads, seenBodies, redimmed); !st) return st;
  for (AstNode* t : removedOrder)
    if (!reads.contains(t) && !redimmed.contains(t)) t->symbol().used = false;
  return {};
}

namespace {

bool isReference(const AstNode* n) {
  std::string_view t = token(n);
  return t == "FUNCTION" || t == "LABEL" || t == "VAR" || t == "VARARRAY";
}

// Records which variable refers to which symbol: st.owner is the variable whose AT address is
// being walked, or else what the caller set.
Status walkRefs(IdentifierRefState& st, std::vector<std::pair<AstNode*, AstNode*>>& pairs, AstNode* node,
                unsigned depth) {
  // AT addresses may name variables whose AT addresses name others; the chain is bounded.
  if (!node || depth > 2000) return {};
  auto seen = guardAlloc([&] { return st.visited.insert(node).second; });
  if (!seen) return fail(seen.error());
  if (!*seen) return {};
  switch (node->kind()) {
    case NodeKind::bound:
    case NodeKind::number:
    case NodeKind::string:
    case NodeKind::poison:
    case NodeKind::asm_stmt:
    case NodeKind::nop: return {};
    case NodeKind::id: {
      Symbol& s = node->symbol();
      bool variable = s.cls() == SymbolClass::var_ || (s.cls() == SymbolClass::func && s.func().kind == SymbolKind::var);
      if (!variable) return {};
      // While the address is walked its references belong to this variable; the former owner
      // returns afterwards, also when the walk fails. For x placed at the address of y the pair is
      // (x, y).
      AstNode* saved = st.owner;
      st.owner = node;
      auto r = walkRefs(st, pairs, s.address, depth + 1);
      st.owner = saved;
      return r;
    }
    default: break;
  }
  Status result;
  forEachChildSlot(node, [&](AstNode*& child) {
    if (!result) return;
    result = walkRefs(st, pairs, child, depth + 1);
    // Tested outside the recursive call, so a reference to an already visited node is still
    // recorded; pairs can repeat.
    if (result && child && isReference(child))
      result = guardStatus([&] { pairs.emplace_back(st.owner, child); });
  });
  return result;
}

}  // namespace

Status collectIdentifierRefs(IdentifierRefState& state, std::vector<std::pair<AstNode*, AstNode*>>& pairs,
                             AstNode* node) {
  return walkRefs(state, pairs, node, 0);
}

}  // namespace mvn
