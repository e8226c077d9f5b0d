// The zx-source-debug document: golden documents beside their inputs, the
// checksum, string escaping and robustness against odd tables.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "assembler/assembler.h"
#include "common/diagnostics.h"
#include "images/debug.h"
#include "support/test_support.h"

namespace mvn {
namespace {

const std::string kDir = std::string(MVN_SOURCE_ROOT) + "/tests/images/sidecar/";

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Compares with the reviewed golden file; the produced text is left in the
// build tree for a diff when they differ.
void expectGolden(const std::string& actual, const std::string& goldenName) {
  const std::string expected = readText(kDir + goldenName);
  if (actual != expected) {
    const std::string out = mvn::test::binaryRoot() + "/" + goldenName + ".actual";
    std::ofstream(out, std::ios::binary) << actual;
    ADD_FAILURE() << goldenName << " differs; produced text in " << out;
  }
}

struct AssembledText {
  std::unique_ptr<AsmContext> context;
  std::vector<std::uint8_t> image;
};

AssembledText assemble(const std::string& text, DiagnosticSink& sink) {
  AssembledText r;
  auto ctx = makeAsmContext(text, sink);
  EXPECT_TRUE(ctx.has_value());
  if (!ctx) return r;
  r.context = std::move(*ctx);
  EXPECT_TRUE(asmLex(*r.context, 2).has_value());
  EXPECT_TRUE(asmPass1(*r.context).has_value());
  auto object = asmPass2(*r.context);
  EXPECT_TRUE(object.has_value());
  if (!object) return r;
  auto linked = linkSingleObject(sink, *object);
  EXPECT_TRUE(linked.has_value());
  if (linked) r.image = linked->image;
  EXPECT_FALSE(sink.hasErrors()) << ::testing::PrintToString(formatDiagnostics("flat.asm", sink));
  return r;
}

DebugStatement statement(std::uint32_t index, std::optional<std::uint64_t> callable, std::uint32_t line,
                         std::uint32_t startColumn, std::uint32_t endColumn) {
  DebugStatement s;
  s.index = index;
  s.callable_index = callable;
  s.start_line = s.end_line = line;
  s.start_column = startColumn;
  s.end_column = endColumn;
  return s;
}

DebugCallSite callSite(std::uint32_t number, std::optional<std::uint32_t> statement, std::uint64_t caller,
                       std::optional<std::uint64_t> callee, std::string kind) {
  DebugCallSite c;
  c.number = number;
  c.statement_index = statement;
  c.caller_index = caller;
  c.callee_index = callee;
  c.kind = std::move(kind);
  return c;
}

DebugCallable mainProgram() {
  DebugCallable main;
  main.label = ".core.__MAIN_PROGRAM__";
  main.name = "main";
  main.kind = main.convention = "entrypoint";
  main.line = 1;
  return main;
}

// The records a compile of flat.asm's program would gather: SUB s, the main
// program, a global, a parameter, and a statement whose label is missing.
DebugInfo flatProgramInfo() {
  DebugInfo info;
  info.files = {"prog.bas"};
  info.prefix = ".LABEL";
  info.statements = {statement(0, 1, 6, 1, 8), statement(1, 0, 3, 3, 12), statement(2, 1, 7, 1, 8),
                     statement(3, 1, 7, 10, 15), statement(4, 1, 8, 1, 4)};
  DebugCallable s;
  s.label = "_s";
  s.name = "s";
  s.kind = "subroutine";
  s.convention = "frame";
  s.return_slot_offset = 4;
  s.arg_bytes = 2;
  s.line = 2;
  const DebugCallable main = mainProgram();
  info.callables = {s, main};
  info.call_sites = {callSite(0, 0, 1, 0, "sub"), callSite(1, 2, 1, 0, "sub"), callSite(2, 2, 1, 0, "sub"),
                     callSite(3, 4, 1, std::nullopt, "gosub")};
  DebugVariable x;
  x.name = x.display_name = "x";
  x.type = "integer";
  x.kind = "global";
  x.label = "_x";
  x.line = 5;
  DebugVariable p;
  p.name = p.display_name = "p";
  p.type = "byte";
  p.kind = "parameter";
  p.scope = 0;
  p.frame_location = true;
  p.ix_offset = 5;
  p.line = 2;
  DebugVariable lost;  // a global whose label the unit does not define
  lost.name = lost.display_name = "lost";
  lost.kind = "global";
  lost.label = "_lost";
  info.variables = {x, p, lost};
  return info;
}

TEST(DebugSidecar, FlatProgramAgainstItsAssembly) {
  DiagnosticSink sink;
  AssembledText unit = assemble(readText(kDir + "flat.asm"), sink);
  ASSERT_TRUE(unit.context);
  expectGolden(formatMemoryMap(unit.context->labels), "flat.map");

  const DebugInfo info = flatProgramInfo();
  AssembledUnit addresses;
  resolveUnitDebugAddresses(unit.context->labels, info, addresses);
  auto text = writeDbgJson(dbgJsonTables(info, addresses),
                           {"zx48k", unit.image, false, addresses.callback_address, nullptr});
  ASSERT_TRUE(text.has_value());
  expectGolden(*text, "flat.dbg");
  EXPECT_TRUE(nlohmann::json::accept(*text));
}

// Two units joined by the split build: the main program unpaged, a module in
// bank 3 with its own statements, call sites and a variable.
TEST(DebugSidecar, BankedTablesWithCodeBanks) {
  MergedDebugTables t;
  t.files = {"main.bas", "mod.bas"};
  t.statements = {statement(0, 1, 2, 1, 6), statement(1, 1, 3, 1, 6), statement(2, 2, 4, 5, 9),
                  statement(3, 2, 5, 5, 9), statement(4, 1, 4, 1, 6)};
  for (std::size_t i = 2; i < 4; ++i) {
    t.statements[i].partition = 3;
    t.statements[i].file_index = 1;
  }
  t.statement_addresses = {0x8010, 0x8020, 0xC005, 0xC000, 0x8030};
  const DebugCallable main = mainProgram();
  DebugCallable dead;  // never assembled: left out, its index skipped
  dead.label = "_unused";
  dead.name = "unused";
  dead.kind = "subroutine";
  dead.convention = "frame";
  DebugCallable f;
  f.label = "_mod.f";
  f.name = "f";
  f.kind = "function";
  f.convention = "fastcall";
  f.return_type = "ulong";
  f.file_index = 1;
  f.line = 3;
  f.partition = 3;
  t.callables = {dead, main, f};
  t.callable_addresses = {CallableAddresses{},
                          CallableAddresses{0x8000, 0x8010, 0x8040, 0x8040, std::nullopt},
                          CallableAddresses{0xC000, 0xC000, 0xC008, std::nullopt, 0xC00A}};
  t.call_sites = {callSite(0, 1, 1, 2, "function"), callSite(1, 3, 2, std::nullopt, "gosub")};
  t.call_sites[1].partition = 3;
  t.call_site_addresses = {0x8023, 0xC007};
  DebugVariable arr;
  arr.name = "grid";
  arr.display_name = "Grid";
  arr.type = "ubyte";
  arr.kind = "global";
  arr.label = "_mod.grid";
  arr.is_array = true;
  arr.element_type = "ubyte";
  arr.dimensions = std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 7}, {-1, 1}};
  arr.file_index = 1;
  arr.line = 2;
  arr.bank = 3;
  DebugVariable local;
  local.name = local.display_name = "n";
  local.kind = "local";
  local.scope = 2;
  local.absolute_address = 23296;
  local.is_array = true;  // neither element type nor dimensions: an empty array object
  t.variables = {arr, local};
  t.variable_addresses = {0xC010, std::nullopt};
  t.main_baseline = 0x8006;

  PagingConfig paging;
  paging.window = {0xC000, 0x4000};
  paging.default_page = 0;
  paging.banks = {{1, 0xC000, 0x4000}, {3, 0xC000, 0x4000}};
  paging.call_far = FarTemplate{{0x3E, 0x00, 0xCD, 0x00, 0x00}, {{1, FarSlotKind::target_page}, {3, FarSlotKind::target_addr}}};
  paging.jp_far = FarTemplate{{0xC3, 0x00, 0x00}, {}};
  const std::vector<std::uint8_t> image = {1, 2, 3};
  auto text = writeBankedDbgJson(t, image, "zx128k", &paging);
  ASSERT_TRUE(text.has_value());
  expectGolden(*text, "banked.dbg");
  EXPECT_TRUE(nlohmann::json::accept(*text));
}

// Without statements every list member is still there, and the main program
// exits where the runtime ends the program.
TEST(DebugSidecar, ProgramWithoutStatements) {
  DebugInfo info;
  info.files = {"empty.bas"};
  const DebugCallable main = mainProgram();
  info.callables = {main};
  AssembledUnit addresses;
  addresses.callable_addresses = {CallableAddresses{0x8000, 0x8008, 0x8009, 0x8009, std::nullopt}};
  auto text = writeDbgJson(dbgJsonTables(info, addresses), {"zx48k", {}, false, std::nullopt, nullptr});
  ASSERT_TRUE(text.has_value());
  expectGolden(*text, "empty.dbg");
}

TEST(DebugSidecar, ChecksumIsFnv1a) {
  struct Case {
    std::string bytes;
    std::uint32_t hash;
  };
  const Case cases[] = {{"", 0x811C9DC5u}, {"a", 0xE40C292Cu}, {"foobar", 0xBF9CF968u}};
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(imageChecksum(bytes), c.hash) << c.bytes;
  }
}

// File names come from the file system and the source: whatever bytes they
// hold, the document must stay JSON that gives the name back.
TEST(DebugSidecar, NamesNeedingEscapesStayReadable) {
  struct Case {
    std::string name;
    std::string parsed;  // what a JSON reader gets back
    std::string written;  // as it stands in the document
  };
  const Case cases[] = {
      {"a\"b\\c", "a\"b\\c", R"("a\"b\\c")"},
      {"tab\there\nnew", "tab\there\nnew", R"("tab\there\nnew")"},
      {std::string("nul\x01\x1f", 5), std::string("nul\x01\x1f", 5), R"("nul\u0001\u001f")"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""},
      {"bad\xFF\xC3", "bad\xEF\xBF\xBD\xEF\xBF\xBD", "\"bad\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    DebugInfo info;
    info.files = {c.name};
    auto text = writeDbgJson(dbgJsonTables(info, AssembledUnit{}), {"zx48k", {}, false, std::nullopt, nullptr});
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find(c.written), std::string::npos) << *text;
    nlohmann::json doc;
    ASSERT_NO_THROW(doc = nlohmann::json::parse(*text));
    EXPECT_EQ(doc["sourceLevelDebug"]["files"][0]["filename"].get<std::string>(), c.parsed);
  }
}

// Address lists shorter than their records (a caller's slip) leave the rest
// without address instead of reading past the end.
TEST(DebugSidecar, ShortAddressListsLeaveRecordsOut) {
  DebugInfo info = flatProgramInfo();
  AssembledUnit addresses;
  addresses.statement_addresses = {0x8000};
  auto text = writeDbgJson(dbgJsonTables(info, addresses), {"zx48k", {}, false, std::nullopt, nullptr});
  ASSERT_TRUE(text.has_value());
  auto doc = nlohmann::json::parse(*text);
  EXPECT_EQ(doc["sourceLevelDebug"]["statements"].size(), 1u);
  EXPECT_TRUE(doc["sourceLevelDebug"]["callables"].empty());
  // The frame variable p has its place without any address.
  ASSERT_EQ(doc["sourceLevelDebug"]["extensions"]["variables"].size(), 1u);
}

TEST(DebugSidecar, LargeTablesStayOrderedAndLinear) {
  DebugInfo info;
  info.files = {"big.bas"};
  AssembledUnit addresses;
  constexpr std::uint32_t kCount = 20000;
  for (std::uint32_t i = 0; i < kCount; ++i) {
    info.statements.push_back(statement(i, std::nullopt, i + 1, 1, 2));
    addresses.statement_addresses.push_back(static_cast<std::uint16_t>((kCount - 1 - i) / 2));
  }
  auto text = writeDbgJson(dbgJsonTables(info, addresses), {"zx48k", {}, false, std::nullopt, nullptr});
  ASSERT_TRUE(text.has_value());
  // Read back only the address map: the rows in address order.
  const auto mapStart = text->find("\"addressToStatement\"");
  const auto mapEnd = text->find("\"usesBanking\"");
  ASSERT_NE(mapStart, std::string::npos);
  std::string map = "{" + text->substr(mapStart, mapEnd - mapStart);
  map.erase(map.find_last_of(','));
  auto rows = nlohmann::json::parse(map + "}")["addressToStatement"];
  ASSERT_EQ(rows.size(), kCount);
  int previous = 0;
  for (const auto& row : rows) {
    const int address = row[0].get<int>();
    ASSERT_LE(previous, address);
    previous = address;
  }
  // Equal addresses keep the statement order.
  EXPECT_EQ(rows[0][1].get<int>(), 19998);
  EXPECT_EQ(rows[1][1].get<int>(), 19999);
}

}  // namespace
}  // namespace mvn
