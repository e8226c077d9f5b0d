/*
 * Checks the intermediate code, as quad text, that the translator makes for array declarations,
 * element stores, whole-array copies, run-time DIM, REDIM and ERASE. The tests build small syntax
 * trees by hand in the fixture's arena, translate them and compare the text. reset takes the level
 * for the next case, but the numbers of temporaries and labels run on across it, so adding or
 * moving a case within a test shifts the numbers expected after it.
 */
#include "fixture.h"

namespace mvn {
namespace {

using Arrays = TranslatorFixture;

// The statement flag picks which half of a declaration is translated. False gives the storage: the
// data of a static array, or the pointer of a dynamic one. True gives the code run where the DIM
// stands, which is empty for a static array.
AstNode* declaration(TranslatorFixture& f, AstNode* a, bool statement, AstNode* bounds = nullptr) {
  return *newNode(f.arena, ArrayDeclNode{a, bounds, nullptr, statement});
}

// Bounds 0 to 3 give four zero bytes of data. The table at the label starts with the number of
// dimensions less one, then has the length of the second dimension, then the element size. So a
// has 0000 and 01, while b, with 1 to 2 and 1 to 3 of two-byte integers, has 0001, 0003 and 02.
TEST_F(Arrays, StaticDeclarationLaysOutData) {
  AstNode* a = array("a", TypeCode::ubyte, {{0, 3}});
  EXPECT_EQ(translate(declaration(*this, a, false)),
            "('varx', '_a', 'u16', \"['.LABEL.__LABEL0']\")\n"
            "('varx', '_a.__DATA__.__PTR__', 'u16', \"['_a.__DATA__']\")\n"
            "('data', 'u16', \"['0', '0']\")\n"
            "('vard', '_a.__DATA__', \"['00', '00', '00', '00']\")\n"
            "('vard', '.LABEL.__LABEL0', \"['0000', '01']\")\n");
  reset(2);
  AstNode* b = array("b", TypeCode::integer, {{1, 2}, {1, 3}});
  // With this flag set and both dimensions starting at 1, the lower bounds get a table of their
  // own, and the descriptor's data names it where a has 0.
  b->symbol().array().computedIndexes = true;
  std::string out = translate(declaration(*this, b, false));
  EXPECT_NE(out.find("('data', 'u16', \"['_b.__LBOUND__', '0']\")\n"), std::string::npos) << out;
  EXPECT_NE(out.find("('vard', '.LABEL.__LABEL1', \"['0001', '0003', '02']\")\n"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("('vard', '_b.__LBOUND__', \"['0001', '0001']\")\n")) << out;
  reset(2);
  EXPECT_EQ(translate(declaration(*this, a, true)), "");
}

// An array placed at an address gets its data label defined as that address, and no data may be
// laid out for it.
TEST_F(Arrays, StaticDeclarationAtAnAddress) {
  AstNode* d = array("d", TypeCode::ubyte, {{0, 9}});
  AstNode* node = *newNode(arena, ArrayDeclNode{d, nullptr, num(30000, TypeCode::uinteger), false});
  std::string out = translate(node);
  EXPECT_TRUE(out.starts_with("('deflabel', '_d.__DATA__', '30000')\n")) << out;
  EXPECT_EQ(out.find("('vard', '_d.__DATA__'"), std::string::npos) << out;
}

TEST_F(Arrays, ElementStoresByShapeAndLevel) {
  struct Case {
    std::uint8_t level;
    SymbolStorage storage;
    std::string_view op;
  };
  // Offset 8 turns into -8 for a local and *8 for a parameter, while a global is reached by name
  // and uses astore instead of pastore. The longer prefix appears at level 2 for the local and the
  // global; the parameter has none at that level.
  const Case cases[] = {
      {2, SymbolStorage::local, "('pastorei16', '$1:2:1:-8', '_v')\n"},
      {1, SymbolStorage::local, "('pastorei16', '-8', '_v')\n"},
      {2, SymbolStorage::parameter, "('pastorei16', '*8', '_v')\n"},
      {2, SymbolStorage::global, "('astorei16', '$1:2:1:_a', '_v')\n"},
  };
  for (const auto& c : cases) {
    reset(c.level);
    AstNode* a = array("a", TypeCode::integer, {{1, 10}}, c.storage, 8);
    AstNode* let = stmt(SentenceKind::LETARRAY, {access(a, {var("i", TypeCode::integer)}), var("v", TypeCode::integer)});
    EXPECT_EQ(translate(let), std::string("('parami16', '_i')\n") + std::string(c.op));
  }
  reset(2);
  AstNode* g = array("g", TypeCode::ubyte, {{0, 9}});
  // A constant index is folded into the address: element 3 of a byte array is 3 bytes in, so no
  // index is passed.
  EXPECT_EQ(translate(stmt(SentenceKind::LETARRAY, {access(g, {num(3)}), var("v", TypeCode::ubyte)})),
            "('storeu8', '_g.__DATA__ + 3', '_v')\n");
  reset(2);
  // A store to an unused array vanishes whole, with the evaluation of its index.
  g->symbol().used = false;
  EXPECT_EQ(translate(stmt(SentenceKind::LETARRAY, {access(g, {var("i", TypeCode::ubyte)}), num(1)})), "");
  reset(2);
  AstNode* dyn = array("y", TypeCode::ubyte, {{0, 9}});
  // The data of a dynamic array has no address known at compile time, so even a constant index is
  // passed and the store goes through the pointer in _y.
  dyn->symbol().array().dynamic = true;
  EXPECT_EQ(translate(stmt(SentenceKind::LETARRAY, {access(dyn, {num(3, TypeCode::ubyte)}), num(1, TypeCode::ubyte)})),
            "('paramu8', '3')\n('astoreu8', '*_y', '1')\n");
}

TEST_F(Arrays, ArrayCopy) {
  // Strings are copied by a runtime call that gets the element count, 3, since the elements are
  // pointers and a plain memory copy would leave both arrays holding the same ones. The integer
  // arrays below use memcopy with a byte count, 3 times 2, or 6.
  AstNode* d = array("d", TypeCode::string, {{0, 2}});
  AstNode* s = array("s", TypeCode::string, {{0, 2}});
  EXPECT_EQ(translate(stmt(SentenceKind::ARRAYCOPY, {d, s})),
            "('loadu16', 't1', '#_d.__DATA__')\n('loadu16', 't2', '#_s.__DATA__')\n('loadu16', 't0', '3')\n"
            "('call', '.core.STR_ARRAYCOPY', '0')\n");
  reset(2);
  AstNode* di = array("e", TypeCode::integer, {{0, 2}});
  AstNode* si = array("f", TypeCode::integer, {{0, 2}});
  EXPECT_EQ(translate(stmt(SentenceKind::ARRAYCOPY, {di, si})),
            "('loadu16', 't3', '6')\n('memcopy', '#_e.__DATA__', '#_f.__DATA__', 't3')\n");
  // An array parameter refers to the caller's descriptor: its data pointer is
  // the descriptor's second word.
  reset(2);
  AstNode* sp = array("p", TypeCode::integer, {{0, 2}}, SymbolStorage::parameter, 6);
  EXPECT_EQ(translate(stmt(SentenceKind::ARRAYCOPY, {sp, si})),
            "('ploadu16', 't5', '6')\n('addu16', 't6', 't5', '2')\n('loadu16', 't7', '*t6')\n"
            "('loadu16', 't4', '6')\n('memcopy', 't7', '#_f.__DATA__', 't4')\n");
  // The copy never writes past the destination, and a parameter source takes
  // the destination's size (the parameter's own slot is only a pointer).
  reset(2);
  // Two elements of two bytes limit the copy to 4, although the source holds 10.
  AstNode* shortDest = array("g", TypeCode::integer, {{0, 1}});
  AstNode* longSource = array("h", TypeCode::integer, {{0, 4}});
  EXPECT_EQ(translate(stmt(SentenceKind::ARRAYCOPY, {shortDest, longSource})),
            "('loadu16', 't8', '4')\n('memcopy', '#_g.__DATA__', '#_h.__DATA__', 't8')\n");
  reset(2);
  // The parameter has no bounds, so the 10 bytes come from the five integers of the destination.
  AstNode* paramSource = array("q", TypeCode::integer, {}, SymbolStorage::parameter, 6);
  EXPECT_EQ(translate(stmt(SentenceKind::ARRAYCOPY, {longSource, paramSource})),
            "('ploadu16', 't10', '6')\n('addu16', 't11', 't10', '2')\n('loadu16', 't12', '*t11')\n"
            "('loadu16', 't9', '10')\n('memcopy', '#_h.__DATA__', 't12', 't9')\n");
}

// Follows one dynamic array through DIM, its storage, an unused DIM, ERASE and REDIM. A repeated
// DIM must first free the old data, found at offset 2 of the old descriptor, and a zero descriptor
// pointer skips that. The new size is known at run time only: the count is multiplied by 1, the
// size of a ubyte, before the data is allocated and its pointer stored at offset 2.
TEST_F(Arrays, DynamicDimAndErase) {
  AstNode* a = array("a", TypeCode::ubyte, {{0, 9}});
  a->symbol().array().dynamic = true;
  AstNode* n = var("n", TypeCode::uinteger);
  BoundListNode bounds;
  bounds.bounds.push_back(*newNode(arena, BoundNode{num(0, TypeCode::uinteger), n}));
  std::string out = translate(declaration(*this, a, true, *newNode(arena, std::move(bounds))));
  EXPECT_TRUE(out.starts_with("('dynderive', '.core.__DYN_SCRATCH_OLDTBL', '_a', '0')\n"
                              "('jzerou16', '*#.core.__DYN_SCRATCH_OLDTBL', '.LABEL.__LABEL0')\n"
                              "('dynload', '.core.__DYN_SCRATCH_OLDDATA', '.core.__DYN_SCRATCH_OLDTBL', '2')\n"
                              "('dynfree', '.core.__DYN_SCRATCH_OLDDATA', '0')\n"))
      << out;
  EXPECT_NE(out.find("('dynalloc', '_a', '16', '1')\n"), std::string::npos);
  EXPECT_NE(out.find("('dynmul', '.core.__DYN_SCRATCH_CNT', '.core.__DYN_SCRATCH_CNT', '1')\n"
                     "('dynalloc', '.core.__DYN_SCRATCH_DATA', '(.core.__DYN_SCRATCH_CNT)', '0')\n"
                     "('dynstore', '_a', '2', '(.core.__DYN_SCRATCH_DATA)')\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(backend.dynScratchUsed);
  reset(2);
  // The storage of a dynamic array is just its two-byte descriptor pointer.
  EXPECT_EQ(translate(declaration(*this, a, false)), "('var', '_a', '2')\n");
  reset(2);
  a->symbol().used = false;
  EXPECT_EQ(translate(declaration(*this, a, true)), "");
  reset(2);
  a->symbol().used = true;
  // The last flag makes the node an ERASE. Zeroing _a afterwards is what lets a later DIM or REDIM
  // see that there is no descriptor.
  std::string erase = translate(*newNode(arena, RedimNode{a, {}, nullptr, 1, false, true}));
  EXPECT_TRUE(erase.ends_with("('storeu16', '_a', '0')\n('label', '.LABEL.__LABEL4')\n")) << erase;
  // A REDIM after ERASE finds no descriptor: it reads, copies and frees nothing
  // of the old one, and a descriptor that cannot be allocated is not built.
  reset(2);
  // A fresh list is needed because the first one was moved into the arena.
  BoundListNode again;
  again.bounds.push_back(*newNode(arena, BoundNode{num(0, TypeCode::uinteger), n}));
  std::string redim = translate(*newNode(arena, RedimNode{a, {}, *newNode(arena, std::move(again)), 1, true, false}));
  // OLDDATA is cleared before the jump, so when there is no old descriptor it holds 0 and not a
  // value left by an earlier statement.
  EXPECT_TRUE(redim.starts_with("('dynderive', '.core.__DYN_SCRATCH_OLDTBL', '_a', '0')\n"
                                "('storeu16', '.core.__DYN_SCRATCH_OLDDATA', '0')\n"
                                "('jzerou16', '*#.core.__DYN_SCRATCH_OLDTBL', '.LABEL.__LABEL7')\n"
                                "('dynload', '.core.__DYN_SCRATCH_OLDDATA', '.core.__DYN_SCRATCH_OLDTBL', '2')\n"
                                "('label', '.LABEL.__LABEL7')\n"))
      << redim;
  EXPECT_NE(redim.find("('dynalloc', '_a', '16', '1')\n('jzerou16', '*#_a', '.LABEL.__LABEL9')\n"), std::string::npos)
      << redim;
  EXPECT_NE(redim.find("('label', '.LABEL.__LABEL9')\n('jzerou16', '*#.core.__DYN_SCRATCH_OLDTBL', '.LABEL.__LABEL8')\n"
                       "('dynload', '.core.__DYN_SCRATCH_NEWDATA', '_a', '2')\n"),
            std::string::npos)
      << redim;
  EXPECT_TRUE(redim.ends_with("('label', '.LABEL.__LABEL8')\n")) << redim;
}

// A byte array is cleared in one go, 4 elements of 1 byte. String elements are first loaded and
// freed at offsets 0, 2 and 4; zeroing the 6 bytes must come last, or the pointers to free would
// be lost.
TEST_F(Arrays, EraseStaticArrays) {
  AstNode* u = array("u", TypeCode::ubyte, {{0, 3}});
  EXPECT_EQ(translate(*newNode(arena, RedimNode{u, {}, nullptr, 1, false, true})), "('memzero', '#_u.__DATA__', '4')\n");
  reset(2);
  AstNode* s = array("s", TypeCode::string, {{0, 2}});
  std::string out = translate(*newNode(arena, RedimNode{s, {}, nullptr, 1, false, true}));
  EXPECT_EQ(out,
            "('loadu16', 't0', '*#_s.__DATA__')\n('fparamu16', 't0')\n('call', '.core.__MEM_FREE', '0')\n"
            "('addu16', 't1', '#_s.__DATA__', '2')\n('loadu16', 't2', '*t1')\n('fparamu16', 't2')\n"
            "('call', '.core.__MEM_FREE', '0')\n"
            "('addu16', 't3', '#_s.__DATA__', '4')\n('loadu16', 't4', '*t3')\n('fparamu16', 't4')\n"
            "('call', '.core.__MEM_FREE', '0')\n"
            "('memzero', '#_s.__DATA__', '6')\n");
}

}  // namespace
}  // namespace mvn
