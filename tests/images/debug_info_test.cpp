// Debug labels, the file pool, variable records and the gathering of one
// unit's debug records from a hand-made compile context.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "images/debug.h"
#include "semantic/semantic.h"

namespace mvn {
namespace {

// Two makers append a number to a prefix, the other four a fixed suffix to a routine's label.
// 4294967295 is the largest 32-bit unsigned value, so its row shows the number printed whole and
// without a sign.
TEST(DebugLabels, FormsTheLabelsTheTranslatorDefines) {
  struct Case {
    // Each row makes its label while the table is built, so a maker's failure is held in the
    // Result and reported by the loop before the label is read.
    Result<std::string> label;
    std::string_view expected;
  };
  const Case cases[] = {
      {makeStmtLabel(".LABEL", 0), ".LABEL.__STMT_0"},
      {makeStmtLabel(".LABEL.gfx", 4294967295u), ".LABEL.gfx.__STMT_4294967295"},
      {makeDbgCallLabel(".LABEL", 12), ".LABEL.__DBGCALL_12"},
      {makeDbgBodyLabel("_f"), "_f__DBGBODY"},
      {makeLeaveLabel("_f"), "_f__leave"},
      {makeDbgExitLabel("_m.f"), "_m.f__DBGEXIT"},
      {makeDbgEndLabel("_f"), "_f__DBGEND"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.label.has_value());
    EXPECT_EQ(*c.label, c.expected);
  }
}

// The vector gives the name for an index and the map the index for a name, so every call must be
// handed the same pair. An empty name is pooled like the others: as the third distinct one it gets
// index 2.
TEST(DebugFiles, SameNameKeepsItsIndex) {
  std::vector<std::string> files;
  std::unordered_map<std::string, std::uint32_t> indexes;
  EXPECT_EQ(*internDebugString(files, indexes, "main.bas"), 0u);
  EXPECT_EQ(*internDebugString(files, indexes, "lib.bas"), 1u);
  EXPECT_EQ(*internDebugString(files, indexes, "main.bas"), 0u);
  EXPECT_EQ(*internDebugString(files, indexes, ""), 2u);
  EXPECT_EQ(files, (std::vector<std::string>{"main.bas", "lib.bas", ""}));
}

// A compile context over a fresh arena, with makers for hand-made symbols.
struct DebugFixture : ::testing::Test {
  // The arena and the sink must stay declared before ctx: members are built in the order they are
  // declared, and ctx is built from both.
  Arena arena;
  DiagnosticSink sink;
  CompileContext ctx{arena, sink};

  // A fatal failure here makes GoogleTest skip the test body, so no test works on a context that
  // failed to initialise.
  void SetUp() override { ASSERT_TRUE(initCompileContext(ctx).has_value()); }

  // Copies the characters into the arena, so the nodes' views don't depend on the string the
  // caller passed.
  std::string_view text(std::string_view s) { return *arena.texts.copy(s); }

  // The type is integer whatever the value, even for the 65536 used below as an address out of
  // range.
  AstNode* num(std::int64_t v) {
    return *newNode(arena, NumberNode{NumberValue::ofInt(v), 1, TypeCode::integer});
  }

  AstNode* symbol(std::string_view name, SymbolClass cls, TypeCode type, SymbolStorage storage,
                  std::uint32_t line = 7, std::string_view file = "main.bas") {
    AstNode* n = *newSymbolNode(arena, text(name), line, text(file));
    Symbol& s = n->symbol();
    // The class is set before anything else, since callers go on to fill the part that belongs to
    // it through var(), func() or array().
    s.setClass(cls);
    s.storage = storage;
    s.displayName = s.name;
    // With unknown the type isn't marked present, which is how a SUB gets no return type and an
    // untyped variable no type.
    if (type != TypeCode::unknown) {
      s.type.code = type;
      s.type.present = true;
    }
    // Globals are found by label, so "x" gets "_x" here; locals and parameters get none and need
    // an offset or an address instead.
    if (storage == SymbolStorage::global) s.label = *globalLabelName(arena, s.name);
    return n;
  }

  // Setting offsetSet along with the offset is what gives the variable a place in the frame. A
  // local made by symbol() alone has none and yields no record.
  AstNode* frameVar(std::string_view name, TypeCode type, SymbolStorage storage, std::uint64_t offset,
                    bool byRef = false) {
    AstNode* n = symbol(name, SymbolClass::var_, type, storage);
    n->symbol().var().offset = offset;
    n->symbol().var().offsetSet = true;
    n->symbol().var().byRef = byRef;
    return n;
  }

  // One pair of lower and upper bound for each dimension, in order. The bounds are nodes rather
  // than numbers, so a test can pass one that has no constant value.
  AstNode* bounds(std::vector<std::pair<AstNode*, AstNode*>> pairs) {
    BoundListNode list;
    for (auto [lo, hi] : pairs) list.bounds.push_back(*newNode(arena, BoundNode{lo, hi}));
    return *newNode(arena, std::move(list));
  }

  // The symbol is global and so gets a label, "_s" for "s". The fresh scope is where declare()
  // puts the routine's parameters and locals.
  AstNode* function(std::string_view name, SymbolKind kind, TypeCode type = TypeCode::unknown) {
    AstNode* n = symbol(name, SymbolClass::func, type, SymbolStorage::global, 3);
    FuncInfo& f = n->symbol().func();
    f.kind = kind;
    f.convention = 2;
    f.localFrameSize = 6;
    f.paramBytes = 4;
    f.scope = *arena.scopes.make();
    return n;
  }

  // A failed assertion returns from this helper alone; the test is marked as failed but runs on.
  void declare(Scope& scope, AstNode* n) { ASSERT_TRUE(scopeDeclare(scope, arena, n->symbol().name, n)); }

  // Appends to ctx.sentences, so the order of calls sets the statement order. The tests pass
  // numbers equal to those positions, and call sites refer to them. A null function means code
  // outside any routine.
  AstNode* sentence(std::uint32_t number, AstNode* function, std::uint32_t line) {
    SentenceNode s;
    s.file = text("main.bas");
    s.function = function;
    s.number = number;
    s.line = line;
    s.startColumn = 1;
    s.end = LineColumn{line, 10};
    AstNode* n = *newNode(arena, std::move(s));
    ctx.sentences.push_back(n);
    return n;
  }
};

TEST_F(DebugFixture, VariablePlacesAndOffsets) {
  struct Case {
    const char* what;
    AstNode* node;
    std::string_view kind;
    bool kept;
    bool frame;
    // A local's offset is negated: 4 gives -4. A parameter's grows by 4, so 2 gives 6. A byte or
    // float passed by value adds one more: 2 + 4 + 1 = 7 and 4 + 4 + 1 = 9. By reference the byte
    // loses that extra one and is back at 6.
    std::int64_t ixOffset;
    std::optional<std::uint16_t> absolute;
    std::string label;
  };
  AstNode* placed = symbol("p", SymbolClass::var_, TypeCode::ubyte, SymbolStorage::local);
  placed->symbol().address = num(23296);
  // 65536 is one more than a 16-bit address can hold; the variable is left out rather than wrapped
  // round to address 0.
  AstNode* placedTooHigh = symbol("q", SymbolClass::var_, TypeCode::ubyte, SymbolStorage::local);
  placedTooHigh->symbol().address = num(65536);
  AstNode* unlabelled = symbol("g", SymbolClass::var_, TypeCode::integer, SymbolStorage::global);
  // symbol() has just given this global the label "_g"; clearing it leaves nothing to find the
  // variable by.
  unlabelled->symbol().label = {};
  const Case cases[] = {
      {"local at offset 4", frameVar("a", TypeCode::integer, SymbolStorage::local, 4), "local", true, true, -4, {}, ""},
      {"byte parameter by value", frameVar("b", TypeCode::byte, SymbolStorage::parameter, 2), "parameter", true, true,
       7, {}, ""},
      {"byte parameter by reference", frameVar("c", TypeCode::byte, SymbolStorage::parameter, 2, true), "parameter",
       true, true, 6, {}, ""},
      {"float parameter by value", frameVar("d", TypeCode::float_, SymbolStorage::parameter, 4), "parameter", true,
       true, 9, {}, ""},
      {"integer parameter by value", frameVar("e", TypeCode::integer, SymbolStorage::parameter, 2), "parameter", true,
       true, 6, {}, ""},
      {"global keeps its label", symbol("x", SymbolClass::var_, TypeCode::integer, SymbolStorage::global), "global",
       true, false, 0, {}, "_x"},
      {"global without label", unlabelled, "global", false, false, 0, {}, ""},
      {"local at a constant address", placed, "local", true, false, 0, 23296, ""},
      {"local at an address past 65535", placedTooHigh, "local", false, false, 0, {}, ""},
      {"local without a place", symbol("n", SymbolClass::var_, TypeCode::integer, SymbolStorage::local), "local", false,
       false, 0, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto v = makeDebugVariable(*c.node, c.kind, std::nullopt, 0);
    ASSERT_TRUE(v.has_value());
    // The result has two layers: the outer one says the call worked, the inner one whether the
    // variable has a place worth recording.
    ASSERT_EQ(v->has_value(), c.kept);
    if (!c.kept) continue;
    EXPECT_EQ((*v)->kind, c.kind);
    EXPECT_EQ((*v)->frame_location, c.frame);
    EXPECT_EQ((*v)->ix_offset, c.ixOffset);
    EXPECT_EQ((*v)->absolute_address, c.absolute);
    EXPECT_EQ((*v)->label, c.label);
    EXPECT_EQ((*v)->line, 7u);
    EXPECT_FALSE((*v)->bank);
  }
}

TEST_F(DebugFixture, TypesArraysAndDimensions) {
  RecordType* point = *arena.records.make();
  point->name = text("Point");
  AstNode* rec = symbol("pt", SymbolClass::var_, TypeCode::record, SymbolStorage::global);
  // The type code says just that this is a record; the name "Point" comes from the record type it
  // points to.
  rec->symbol().type.record = point;
  auto v = makeDebugVariable(*rec, "global", std::nullopt, 0);
  ASSERT_TRUE(v && *v);
  EXPECT_EQ((*v)->type, "Point");
  EXPECT_FALSE((*v)->is_array);

  AstNode* untyped = symbol("u", SymbolClass::var_, TypeCode::unknown, SymbolStorage::global);
  v = makeDebugVariable(*untyped, "global", std::nullopt, 0);
  ASSERT_TRUE(v && *v);
  EXPECT_FALSE((*v)->type);

  struct ArrayCase {
    const char* what;
    TypeCode type;
    AstNode* bounds;
    std::optional<std::string> elementType;
    // No value means that some bound isn't constant; an empty list means that the array has no
    // bounds at all.
    std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>> dimensions;
  };
  // A variable's node stands where a number would, so the upper bound can't be worked out and the
  // dimensions are dropped as a whole.
  AstNode* runtimeBound = symbol("n", SymbolClass::var_, TypeCode::integer, SymbolStorage::global);
  const ArrayCase arrays[] = {
      {"constant bounds", TypeCode::ubyte, bounds({{num(0), num(9)}, {num(1), num(3)}}), "ubyte",
       std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 9}, {1, 3}}},
      {"a bound known only at run time", TypeCode::integer, bounds({{num(0), runtimeBound}}), "integer", std::nullopt},
      {"no bounds", TypeCode::unknown, nullptr, "unknown", std::vector<std::pair<std::int64_t, std::int64_t>>{}},
  };
  for (const auto& c : arrays) {
    SCOPED_TRACE(c.what);
    AstNode* a = symbol("arr", SymbolClass::array, c.type, SymbolStorage::global);
    a->symbol().array().bounds = c.bounds;
    a->symbol().array().byRef = true;
    auto av = makeDebugVariable(*a, "global", std::nullopt, 0);
    ASSERT_TRUE(av && *av);
    EXPECT_TRUE((*av)->is_array);
    EXPECT_TRUE((*av)->by_ref);
    EXPECT_EQ((*av)->element_type, c.elementType);
    EXPECT_EQ((*av)->dimensions, c.dimensions);
  }
}

// One SUB s with a parameter and a local, one FUNCTION f returning a record,
// and the main program with a global; calls from the main program and from s.
TEST_F(DebugFixture, GathersOneUnit) {
  AstNode* s = function("s", SymbolKind::sub);
  // No record type is attached, so the return type below comes out as the plain word "record".
  AstNode* f = function("f", SymbolKind::function, TypeCode::record);
  f->symbol().func().convention = 1;
  // The order here fixes the callable indexes: s is 0, f is 1, and the main program follows as 2.
  ctx.callables = {s, f};

  declare(*s->symbol().func().scope, frameVar("p", TypeCode::byte, SymbolStorage::parameter, 2));
  declare(*s->symbol().func().scope, frameVar("loc", TypeCode::integer, SymbolStorage::local, 4));
  // It has neither offset nor address, so it must be missing from the three variables expected at
  // the end.
  declare(*s->symbol().func().scope, symbol("nowhere", SymbolClass::var_, TypeCode::integer, SymbolStorage::local));
  Scope& global = *ctx.symbols.scopes.front();
  declare(global, symbol("counter", SymbolClass::var_, TypeCode::uinteger, SymbolStorage::global, 2, "lib.bas"));
  // A routine and a constant share the global scope with counter, to show that neither is taken
  // for a variable.
  declare(global, s);
  declare(global, symbol("K", SymbolClass::const_, TypeCode::integer, SymbolStorage::global));

  sentence(0, nullptr, 1);
  sentence(1, s, 4);
  sentence(2, nullptr, 9);
  constexpr std::uint32_t kMain = 0xFFFFFFFFu;  // what the translator records outside any routine
  // The first field is the caller's index or kMain, the last the number of the sentence holding
  // the call, and the one before it the call's own number.
  ctx.callSites.push_back({kMain, s, "sub", "_s", 0, 2});
  ctx.callSites.push_back({0, f, "function", "_f", 1, 1});
  ctx.callSites.push_back({kMain, nullptr, "gosub", "", 2, 2});
  ctx.callSites.push_back({1, nullptr, "on-gosub", "", 3, 99});  // no such sentence
  ctx.currentFile = "";

  auto info = gatherDebugInfo(ctx, "prog.bas", ".LABEL", true);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->prefix, ".LABEL");
  // Files are pooled at first use: main.bas from the statements, prog.bas for the main program,
  // then lib.bas from counter.
  EXPECT_EQ(info->files, (std::vector<std::string>{"main.bas", "prog.bas", "lib.bas"}));

  ASSERT_EQ(info->statements.size(), 3u);
  EXPECT_EQ(info->statements[0].callable_index, 2u);
  EXPECT_EQ(info->statements[1].callable_index, 0u);
  EXPECT_EQ(info->statements[1].index, 1u);
  EXPECT_EQ(info->statements[1].start_line, 4u);
  EXPECT_EQ(info->statements[1].end_column, 10u);
  EXPECT_EQ(info->statements[1].kind, "normal");

  ASSERT_EQ(info->callables.size(), 3u);
  const DebugCallable& sc = info->callables[0];
  EXPECT_EQ(sc.label, "_s");
  EXPECT_EQ(sc.kind, "subroutine");
  EXPECT_EQ(sc.convention, "frame");
  // f is made with the same frame and parameter sizes as s, yet its offset is 0 below, so the
  // convention decides this value.
  EXPECT_EQ(sc.return_slot_offset, 8);
  EXPECT_EQ(sc.arg_bytes, 4);
  EXPECT_FALSE(sc.return_type);
  EXPECT_EQ(sc.line, 3u);
  const DebugCallable& fc = info->callables[1];
  EXPECT_EQ(fc.kind, "function");
  EXPECT_EQ(fc.convention, "fastcall");
  EXPECT_EQ(fc.return_slot_offset, 0);
  EXPECT_EQ(fc.return_type, "record");
  const DebugCallable& mc = info->callables[2];
  EXPECT_EQ(mc.label, ".core.__MAIN_PROGRAM__");
  EXPECT_EQ(mc.name, "main");
  EXPECT_EQ(mc.kind, "entrypoint");
  EXPECT_EQ(mc.convention, "entrypoint");
  EXPECT_EQ(mc.file_index, 1u);  // the main file stands for an empty name
  EXPECT_EQ(mc.line, 1u);

  ASSERT_EQ(info->call_sites.size(), 4u);
  EXPECT_EQ(info->call_sites[0].caller_index, 2u);  // made by the main program
  EXPECT_EQ(info->call_sites[0].callee_index, 0u);
  EXPECT_EQ(info->call_sites[0].statement_index, 2u);
  EXPECT_EQ(info->call_sites[1].caller_index, 0u);  // made inside s
  EXPECT_EQ(info->call_sites[1].callee_index, 1u);
  EXPECT_EQ(info->call_sites[1].callee_label, "_f");
  EXPECT_EQ(info->call_sites[2].kind, "gosub");
  EXPECT_EQ(info->call_sites[2].caller_index, 2u);
  EXPECT_FALSE(info->call_sites[2].callee_index);
  EXPECT_EQ(info->call_sites[2].number, 2u);
  // Sentence 99 doesn't exist, so the call site is kept without a statement index.
  EXPECT_FALSE(info->call_sites[3].statement_index);
  EXPECT_EQ(info->call_sites[3].caller_index, 1u);

  // Globals come first, then each routine's variables in the order they were declared.
  ASSERT_EQ(info->variables.size(), 3u);
  EXPECT_EQ(info->variables[0].name, "counter");
  EXPECT_EQ(info->variables[0].kind, "global");
  EXPECT_FALSE(info->variables[0].scope);
  EXPECT_EQ(info->variables[0].file_index, 2u);
  EXPECT_EQ(info->variables[1].name, "p");
  EXPECT_EQ(info->variables[1].kind, "parameter");
  EXPECT_EQ(info->variables[1].scope, 0u);
  EXPECT_EQ(info->variables[1].ix_offset, 7);
  EXPECT_EQ(info->variables[2].name, "loc");
  EXPECT_EQ(info->variables[2].kind, "local");
  EXPECT_EQ(info->variables[2].ix_offset, -4);
}

// The last argument is false, so no callable is added for the main program. Statements and calls
// outside any routine then have no callable index, instead of one past the end of the list.
TEST_F(DebugFixture, ModuleUnitHasNoMainProgram) {
  AstNode* s = function("s", SymbolKind::sub);
  ctx.callables = {s};
  sentence(0, nullptr, 1);
  sentence(1, s, 2);
  ctx.callSites.push_back({0xFFFFFFFFu, s, "sub", "_mod.s", 0, 0});
  auto info = gatherDebugInfo(ctx, "mod.bas", ".LABEL.mod", false);
  ASSERT_TRUE(info.has_value());
  ASSERT_EQ(info->callables.size(), 1u);
  ASSERT_EQ(info->call_sites.size(), 1u);
  EXPECT_FALSE(info->call_sites[0].caller_index);
  EXPECT_EQ(info->call_sites[0].callee_index, 0u);
  EXPECT_FALSE(info->statements[0].callable_index);
  EXPECT_EQ(info->statements[1].callable_index, 0u);
}

}  // namespace
}  // namespace mvn
