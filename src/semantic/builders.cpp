/*
 * Builds the tree nodes for statements, calls, array elements and record fields, checking and
 * converting operands on the way. Results have three outcomes: a node, an error for a failure that
 * stops the work, or a null node when the input is incomplete or was rejected, often after a
 * reported diagnostic. Callers must therefore test both the Result and the pointer. Statement
 * builders end in makeSentence, which numbers the sentence and records it in the context. The
 * context also supplies the current file and function and collects the calls that cannot be
 * checked yet.
 */
#include "semantic/builders.h"

#include <limits>
#include <string>

#include "semantic/declare.h"
#include "semantic/expr.h"
#include "semantic/resolve.h"
#include "semantic/symbols.h"
#include "semantic/types.h"

namespace mvn {

namespace {

// A node counts as empty when it is null, a nop, or a block holding nothing but such nodes at any
// depth. The first other node found settles the answer.
bool isEmptyNode(const AstNode* node) {
  // Nested blocks are walked with an explicit stack so no input can exhaust the call stack.
  std::vector<const AstNode*> pending{node};
  while (!pending.empty()) {
    const AstNode* n = pending.back();
    pending.pop_back();
    if (!n || n->is(NodeKind::nop)) continue;
    if (!n->is(NodeKind::block)) return false;
    for (const AstNode* s : n->as<BlockNode>().statements) pending.push_back(s);
  }
  return true;
}

}  // namespace

bool isEmptyBlock(std::span<AstNode* const> nodes) {
  for (const AstNode* n : nodes)
    if (!isEmptyNode(n)) return false;
  return true;
}

// Drops empty statements but does not flatten: a nested block with one real statement is kept
// whole. If nothing remains, the result is a block without statements, not null.
Result<AstNode*> makeBlock(CompileContext& ctx, std::span<AstNode* const> statements) {
  auto list = guardAlloc([&] {
    NodeList kept;
    // The emptiness test allocates its own stack, so it runs inside the guard together with the
    // growth of the list.
    for (AstNode* s : statements)
      if (!isEmptyNode(s)) kept.push_back(s);
    return kept;
  });
  if (!list) return fail(list.error());
  return newNode(ctx.arena, BlockNode{std::move(*list)});
}

// Must be called once the statement has been read, because the end position is taken from the
// context's current position while the start comes from the caller.
Result<AstNode*> makeSentence(CompileContext& ctx, SourcePos start, SentenceKind kind,
                              std::span<AstNode* const> children, bool newline) {
  // Refuses the last counter value, so the increment below can never wrap to 0 and hand out a
  // number twice.
  if (ctx.sentenceCounter == std::numeric_limits<std::uint32_t>::max()) return fail(ErrorCode::NoSpaceLeft);
  // The children are copied because callers pass short-lived local arrays.
  auto list = guardAlloc([&] { return NodeList(children.begin(), children.end()); });
  if (!list) return fail(list.error());
  auto file = currentFileText(ctx);
  if (!file) return fail(file.error());
  SentenceNode s;
  s.file = *file;
  s.children = std::move(*list);
  // The innermost open function owns the sentence; null means it stands outside any function.
  s.function = ctx.functionStack.empty() ? nullptr : ctx.functionStack.back();
  s.line = start.line;
  s.number = ctx.sentenceCounter;
  s.startColumn = start.column;
  s.end = LineColumn{ctx.currentPos.line, ctx.currentPos.column};
  s.kind = kind;
  s.newline = newline;
  auto node = newNode(ctx.arena, std::move(s));
  if (!node) return node;
  auto ok = guardStatus([&] { ctx.sentences.push_back(*node); });
  if (!ok) return fail(ok.error());
  // The counter moves only after the sentence is recorded, so a failed attempt uses up no number:
  // with the counter at 7 the sentence gets 7, and the next one gets 8 only if this one succeeded.
  ++ctx.sentenceCounter;
  return node;
}

// Marks the variable behind the target as accessed before making the sentence. For a target such
// as a(1).b.c the loop strips both field accesses, the next step goes from the element to its
// array, and the flag lands on the symbol of a. The value side is not marked here.
Result<AstNode*> makeRecordCopy(CompileContext& ctx, SourcePos start, AstNode* target, AstNode* value) {
  AstNode* base = target;
  while (base && base->is(NodeKind::field_access)) base = base->as<FieldAccessNode>().record;
  if (base && base->arrayRef()) base = base->arrayRef()->array;
  if (base && base->is(NodeKind::id)) base->symbol().accessed = true;
  AstNode* children[] = {target, value};
  return makeSentence(ctx, start, SentenceKind::RECORDCOPY, children, false);
}

Result<AstNode*> makeNumber(CompileContext& ctx, NumberValue value, std::uint32_t line, std::optional<TypeCode> type) {
  return newNode(ctx.arena, normalizeNumber(value, line, type));
}

// A null value gives a null argument without an error. The passing mode starts from the
// default_byref option.
Result<AstNode*> makeArgument(CompileContext& ctx, AstNode* value, std::uint32_t line, std::string_view keyword) {
  if (!value) return nullptr;
  auto file = currentFileText(ctx);
  if (!file) return fail(file.error());
  auto name = ctx.arena.texts.copy(keyword);
  if (!name) return fail(name.error());
  return newNode(ctx.arena, ArgumentNode{value, *file, *name, line, ctx.options.default_byref});
}

Result<AstNode*> makeArgList(CompileContext& ctx, std::span<AstNode* const> values,
                             std::span<const std::string_view> keywords, std::uint32_t line) {
  // A difference in length is a mistake of the calling code, not of the source program, so it
  // aborts instead of reporting.
  if (values.size() != keywords.size()) brokenInvariant("argument values and keyword names differ in number");
  // Checked before anything is built, since makeArgument() would turn a null value into a null
  // entry in the list.
  for (AstNode* v : values)
    if (!v) return fail(ErrorCode::SyntaxError);
  ArgListNode list;
  // Reserving here, under the guard, means the push_back calls in the loop need no allocation of
  // their own.
  auto ok = guardStatus([&] { list.args.reserve(values.size()); });
  if (!ok) return fail(ok.error());
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto arg = makeArgument(ctx, values[i], line, keywords[i]);
    if (!arg) return arg;
    list.args.push_back(*arg);
  }
  return newNode(ctx.arena, std::move(list));
}

// Accepts a null list, a lone argument or an existing arg_list. The first two get a fresh list,
// with the lone argument as its first entry; an existing list is extended in place and returned.
// Another kind of node aborts in as<ArgListNode>(). Null arguments are skipped.
Result<AstNode*> appendArgument(CompileContext& ctx, AstNode* list, AstNode* argument, AstNode* more) {
  AstNode* result = list;
  if (!list || list->is(NodeKind::argument)) {
    auto fresh = newNode(ctx.arena, ArgListNode{});
    if (!fresh) return fresh;
    result = *fresh;
  }
  auto ok = guardStatus([&] {
    auto& args = result->as<ArgListNode>().args;
    if (list && list->is(NodeKind::argument)) args.push_back(list);
    if (argument) args.push_back(argument);
    if (more) args.push_back(more);
  });
  if (!ok) return fail(ok.error());
  return result;
}

// Resolves the name, builds the call node, then either checks the arguments at once or queues the
// call in ctx.pendingCalls. The node refers to the symbol's canonical id node.
Result<AstNode*> makeCall(CompileContext& ctx, std::string_view name, std::uint32_t line, AstNode* args) {
  auto callee = lookupCallable(ctx, name, line);
  if (!callee || !*callee) return callee;
  Symbol& s = (*callee)->symbol();
  if (s.cls() == SymbolClass::func) matchCallArguments(s.node, args);
  auto file = currentFileText(ctx);
  if (!file) return fail(file.error());
  auto call = newNode(ctx.arena, CallNode{{s.node, args, *file, line}});
  if (!call) return call;
  // A function known only by a forward declaration is not checked yet, and neither is an
  // undeclared name. The class test must come first, as func() aborts on a symbol of another
  // class.
  bool checkable = s.declared && (s.cls() != SymbolClass::func || !s.func().declaredOnly);
  if (checkable) {
    // A declared symbol that is not a function gets neither an argument check nor a place in the
    // queue.
    if (s.cls() == SymbolClass::func)
      if (auto st = checkCallArguments(ctx, line, name, args, *file, s.node); !st) return fail(st.error());
  } else if (auto ok = guardStatus([&] { ctx.pendingCalls.push_back(*call); }); !ok) {
    return fail(ok.error());
  }
  return call;
}

Result<AstNode*> makeCallStatement(CompileContext& ctx, std::uint32_t line, AstNode* expression) {
  if (!expression) return nullptr;
  AstNode* children[] = {expression};
  // Only the line is known here, so the sentence starts at column 0.
  return makeSentence(ctx, SourcePos{0, 0, line, 0}, SentenceKind::CALL_EXPR, children, false);
}

// Converts the indexes first and resolves the name afterwards, so the argument nodes stay
// converted even if the access is then rejected.
Result<AstNode*> makeArrayAccess(CompileContext& ctx, std::string_view name, std::uint32_t line, AstNode* indexes) {
  if (indexes) {
    for (AstNode* a : indexes->as<ArgListNode>().args) {
      auto& arg = a->as<ArgumentNode>();
      if (!arg.value) return nullptr;
      // A poison value is left unconverted and does not stop the remaining indexes from being
      // converted.
      if (arg.value->is(NodeKind::poison)) continue;
      auto cast = makeTypecast(ctx.sink, ctx.arena, arg.value, TypeCode::uinteger, arg.line, ctx.currentFile);
      if (!cast || !*cast) return cast;
      arg.value = *cast;
    }
  }
  auto found = lookupArrayOrFunction(ctx, name, line);
  if (!found || !*found) return found;
  Symbol& s = (*found)->symbol();
  if (s.cls() != SymbolClass::array) {
    if (auto st = kindMismatchError(ctx.sink, line, ctx.currentFile, s.name, symbolKindOf(s), SymbolKind::array); !st)
      return fail(st.error());
    return nullptr;
  }
  // Parameters skip the dimension and constant subscript checks. For other arrays the counts must
  // agree: two bounds and one index report error 261 and give null. Missing bounds or indexes
  // count as 0.
  if (s.storage != SymbolStorage::parameter) {
    std::size_t dims = s.array().bounds ? s.array().bounds->as<BoundListNode>().bounds.size() : 0;
    std::size_t given = indexes ? indexes->as<ArgListNode>().args.size() : 0;
    if (dims != given) {
      std::string text = "Array '" + std::string(name) + "' has " + std::to_string(dims) + " dimensions, not " + std::to_string(given);
      if (auto st = errorInCurrentFile(ctx, line, "261", text); !st) return fail(st.error());
      return nullptr;
    }
    if (auto st = checkConstantSubscripts(ctx, name, line, indexes, s.node); !st) return fail(st.error());
  }
  // Set only after the checks have passed, so a rejected access leaves the array's flag alone.
  s.array().computedIndexes = true;
  auto file = currentFileText(ctx);
  if (!file) return fail(file.error());
  return newNode(ctx.arena, ArrayAccessNode{{s.node, indexes, *file, line}});
}

// Builds an assignment to part of a string array element. Without indexes, a range or a value it
// returns null and reports nothing.
Result<AstNode*> makeLetArraySubstr(CompileContext& ctx, std::string_view name, std::uint32_t line, AstNode* indexes,
                                    SubstringRange range, AstNode* value) {
  if (!indexes || !range.present || !value) return nullptr;
  auto found = lookupArrayOrFunction(ctx, name, line);
  if (!found || !*found) return found;
  const Symbol& s = (*found)->symbol();
  // The type is tested before the class, so a name that fails both is reported with 262 and not
  // 241.
  if (!s.type.present || s.type.code != TypeCode::string) {
    if (auto st = errorInCurrentFile(ctx, line, "262", "Array '" + std::string(name) + "' is not of type String"); !st) return fail(st.error());
    return nullptr;
  }
  if (s.cls() != SymbolClass::array) {
    if (auto st = errorInCurrentFile(ctx, line, "241", "'" + std::string(name) + "' is neither an array nor a function."); !st)
      return fail(st.error());
    return nullptr;
  }
  auto element = makeArrayAccess(ctx, name, line, indexes);
  if (!element || !*element) return element;
  auto text = castNode(ctx, TypeCode::string, value, line);
  if (!text || !*text) return text;
  auto lo = castNode(ctx, TypeCode::integer, range.lower, line);
  if (!lo || !*lo) return lo;
  auto hi = castNode(ctx, TypeCode::integer, range.upper, line);
  if (!hi || !*hi) return hi;
  // Turns source positions into zero-based ones: with string_base 1, the range 2 to 4 becomes 1 to
  // 3. One base node serves as right operand for both subtractions.
  if (ctx.options.string_base != 0) {
    auto base = newNode(ctx.arena, NumberNode{NumberValue::ofInt(ctx.options.string_base), line, TypeCode::integer});
    if (!base) return base;
    FoldFunction minus = foldFunctionFor(BinaryOp::MINUS);
    lo = makeBinary(ctx, line, BinaryOp::MINUS, *lo, *base, minus, std::nullopt);
    if (!lo || !*lo) return lo;
    hi = makeBinary(ctx, line, BinaryOp::MINUS, *hi, *base, minus, std::nullopt);
    if (!hi || !*hi) return hi;
  }
  // The order is fixed as element, lower bound, upper bound, text, with the range already
  // adjusted.
  AstNode* children[] = {*element, *lo, *hi, *text};
  return makeSentence(ctx, SourcePos{0, 0, line, 0}, SentenceKind::LETARRAYSUBSTR, children, false);
}

// Follows the path one name at a time, adding each field's offset to the starting one, and makes a
// single node for the last field. Starting at 10, a record field at 4 and then a field at 2 within
// it give offset 16. The subscript stays null in the new node.
Result<AstNode*> makeFieldAccess(CompileContext& ctx, AstNode* record, std::uint32_t offset, const RecordType* type,
                                 std::span<const std::string_view> path, std::uint32_t line) {
  std::uint64_t off = offset;
  const RecordField* field = nullptr;
  for (std::size_t i = 0; i < path.size(); ++i) {
    std::string_view part = path[i];
    field = nullptr;
    if (type)
      for (const RecordField& f : type->fields)
        if (f.name == part) {
          field = &f;
          break;
        }
    if (!field) {
      std::string text = "TYPE '" + std::string(type ? type->name : std::string_view{}) + "' has no field '" + std::string(part) + "'";
      if (auto st = errorInCurrentFile(ctx, line, "235", text); !st) return fail(st.error());
      return nullptr;
    }
    off += field->offset;
    // Tested after every step, so the 64-bit sum cannot itself overflow on a long path and the
    // later cast to 32 bits loses nothing.
    if (off > std::numeric_limits<std::uint32_t>::max()) return fail(ErrorCode::NoSpaceLeft);
    bool more = i + 1 < path.size();
    // An array field is accepted only as the last name of the path; indexing it is not part of
    // this walk.
    if (field->isArray) {
      if (more) {
        std::string text = "Array field '" + std::string(part) + "' cannot be accessed as a whole -- index it first (e.g. '" +
                           std::string(part) + "(n)." + std::string(path[i + 1]) + "')";
        if (auto st = errorInCurrentFile(ctx, line, "236", text); !st) return fail(st.error());
        return nullptr;
      }
      break;
    }
    if (more) {
      if (field->type != TypeCode::record) {
        std::string text = "'" + std::string(part) + "' is not a record field, cannot access '." + std::string(path[i + 1]) + "'";
        if (auto st = errorInCurrentFile(ctx, line, "237", text); !st) return fail(st.error());
        return nullptr;
      }
      // The next name is looked up in the type of the field just found.
      type = field->record;
    }
  }
  // Reached with no field only when the path is empty.
  if (!field) return nullptr;
  auto file = currentFileText(ctx);
  if (!file) return fail(file.error());
  FieldAccessNode node;
  node.record = record;
  node.fieldRecord = field->record;
  node.file = *file;
  node.offset = static_cast<std::uint32_t>(off);
  // The count has meaning only for array fields and is 0 otherwise.
  node.count = field->isArray ? field->count : 0;
  node.isArray = field->isArray;
  node.line = line;
  node.type = field->type;
  return newNode(ctx.arena, std::move(node));
}

}  // namespace mvn
