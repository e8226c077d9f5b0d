// Merging placed objects into label tables.
#include "link_fixture.h"

namespace mvn {
namespace {

using namespace test;
using O = AsmOperator;

// Runs mergeObjects on small hand-built objects and checks the LinkContext made for each unit, in
// input order. merge() records a failed call as a failed expectation and hands back an empty
// vector. resolve() then evaluates a label by its full dotted name, as seen from one unit.
// Duplicate and unmet symbols land in the DiagnosticSink while the merge itself still returns its
// contexts.
std::vector<LinkContext> merge(DiagnosticSink& sink, const std::vector<AsmObject>& units) {
  auto contexts = mergeObjects(sink, units);
  EXPECT_TRUE(contexts.has_value());
  return contexts ? std::move(*contexts) : std::vector<LinkContext>{};
}

// Two layers are folded into one: a failed call fails the expectation, a label without a value
// does not, and both come back as nullopt.
std::optional<std::int64_t> resolve(const LinkContext& context, std::string_view name) {
  auto v = resolveLabel(context, name, 1);
  EXPECT_TRUE(v.has_value());
  return v ? *v : std::nullopt;
}

AsmObject withExtern(AsmObject o, std::string name, std::uint32_t line) {
  o.externs.push_back(AsmExternEntry{std::move(name), line});
  return o;
}

TEST(MergeObjectsTest, AddressLabelsMoveWithTheirUnitsPlacement) {
  DiagnosticSink sink;
  auto contexts = merge(sink, {objectWith({label("here", Items{Org(), V(10), Op(O::add)}, 3)}, 0x8000)});
  ASSERT_EQ(contexts.size(), 1u);
  // The unit's origin replaces Org(), so the expression gives 0x8000 + 10 = 0x800A.
  EXPECT_EQ(resolve(contexts[0], ".here"), 0x800A);
  const auto& entry = contexts[0].labels().at(".here");
  EXPECT_EQ(*entry.definition, (Items{V(0x8000), V(10), Op(O::add)}));
  EXPECT_EQ(entry.line, 3u);
  EXPECT_FALSE(entry.page.has_value());
}

TEST(MergeObjectsTest, FullNamesJoinNamespaceAndLabel) {
  AsmObject o;
  o.origin = 0;
  o.namespaces.push_back(AsmNamespace{".core", {label("__MEM_FREE", Items{V(1)}, 1, true)}});
  // "." is the root namespace: joined with x it gives ".x", with a single dot.
  o.namespaces.push_back(AsmNamespace{".", {label("x", Items{V(2)}, 2)}});
  DiagnosticSink sink;
  auto contexts = merge(sink, {o});
  EXPECT_EQ(resolve(contexts[0], ".core.__MEM_FREE"), 1);
  EXPECT_EQ(resolve(contexts[0], ".x"), 2);
  EXPECT_TRUE(contexts[0].publicLabels().contains(".core.__MEM_FREE"));
  EXPECT_FALSE(contexts[0].publicLabels().contains(".x"));
}

TEST(MergeObjectsTest, DuplicatePublicKeepsTheFirst) {
  DiagnosticSink sink;
  auto contexts = merge(sink, {objectWith({label("f", Items{V(0x100)}, 4, true)}),
                               objectWith({label("f", Items{V(0x200)}, 9, true)}),
                               withExtern(objectWith({}), ".f", 2)});
  EXPECT_EQ(lines(sink), std::vector<std::string>{"t.asm:9: error: Duplicate public symbol '.f'"});
  EXPECT_EQ(resolve(contexts[2], ".f"), 0x100);
  // The refused duplicate still wins inside its own unit, because a unit's own label comes before
  // the public table.
  EXPECT_EQ(resolve(contexts[1], ".f"), 0x200);
}

TEST(MergeObjectsTest, ExternsResolveThroughThePublicTable) {
  DiagnosticSink sink;
  // The importing unit comes before the defining one, so public labels must be collected from all
  // units before externs are checked.
  auto contexts = merge(sink, {withExtern(objectWith({}), ".lib", 3),
                               objectWith({label("lib", Items{Org(), V(4), Op(O::add)}, 1, true)}, 0xC000)});
  EXPECT_TRUE(sink.diagnostics().empty()) << ::testing::PrintToString(lines(sink));
  EXPECT_EQ(resolve(contexts[0], ".lib"), 0xC004);
}

TEST(MergeObjectsTest, UnmetExternIsReportedAtItsLineEvenWhenUnused) {
  DiagnosticSink sink;
  // The second unit does define .missing, but not as public, so the extern stays unmet.
  merge(sink, {withExtern(objectWith({}), ".missing", 12), objectWith({label("missing", Items{V(1)}, 1)})});
  EXPECT_EQ(lines(sink), std::vector<std::string>{"t.asm:12: error: Undefined label '.missing'"});
}

TEST(MergeObjectsTest, PagesComeFromTheDefiningUnit) {
  AsmObject paged = objectWith({label("far", Items{V(0xC000)}, 1, true)}, 0xC000);
  paged.page = 3;
  DiagnosticSink sink;
  auto contexts = merge(sink, {objectWith({}), paged});
  EXPECT_EQ(contexts[0].publicLabels().at(".far").page, 3u);
  // unit is the position in the input list, not the page number.
  EXPECT_EQ(contexts[1].labels().at(".far").unit, 1u);
}

TEST(MergeObjectsTest, NoUnitsGiveNoContexts) {
  DiagnosticSink sink;
  EXPECT_TRUE(merge(sink, {}).empty());
}

}  // namespace
}  // namespace mvn
