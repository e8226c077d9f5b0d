// Arbitrary objects and configuration texts: the linker reports, never crashes
// or loops (run under the sanitizers as well).
#include <filesystem>
#include <random>

#include "common/fs.h"
#include "link_fixture.h"

namespace mvn {
namespace {

using namespace test;

// Source of test data with a fixed seed, so that a failing round comes back on the next run. The
// engine's sequence is set by the C++ standard, but the distribution's is not: another standard
// library may produce other objects from the same seed.
class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  // Both ends are included, and lo must not exceed hi.
  std::int64_t between(std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(engine_);
  }
  // Draws from 0 to 99, so 0 percent cannot happen and 100 percent is certain.
  bool chance(int percent) { return between(0, 99) < percent; }
  // The list must not be empty. The reference points into it and lives no longer than it does.
  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(between(0, static_cast<std::int64_t>(items.size()) - 1))];
  }
  std::int64_t value() {
    static const std::vector<std::int64_t> edges = {0, 1, -1, 127, 128, -129, 255, 256, 65535, 65536,
                                                    std::numeric_limits<std::int64_t>::min(),
                                                    std::numeric_limits<std::int64_t>::max()};
    // About a third of the values sit at byte, word and 64-bit limits, which a uniform draw would
    // hardly hit; the rest reach a little beyond 16 bits on either side.
    return chance(30) ? pick(edges) : between(-70000, 70000);
  }

 private:
  std::mt19937_64 engine_;
};

// Definitions and references draw from this same short list, so duplicates, cycles and undefined
// names come up often.
const std::vector<std::string> kNames = {".a", ".b", ".c", ".core.x", ".mmu", ".nowhere"};

// Up to six items in random order, with no care for operand counts: empty and malformed
// expressions are wanted.
Items randomItems(Random& r) {
  Items items;
  const auto n = r.between(0, 6);
  for (std::int64_t i = 0; i < n; ++i) {
    switch (r.between(0, 3)) {
      case 0: items.push_back(V(r.value())); break;
      case 1: items.push_back(test::Op(static_cast<AsmOperator>(r.between(0, 10)))); break;
      case 2: items.push_back(L(r.pick(kNames))); break;
      default: items.push_back(Org()); break;
    }
  }
  return items;
}

AsmObject randomUnit(Random& r) {
  AsmObject o;
  // One origin in twenty comes from value(); a negative one wraps to a huge unsigned number, -1 to
  // 2^64 - 1.
  o.origin = r.chance(5) ? static_cast<std::uint64_t>(r.value()) : static_cast<std::uint64_t>(r.between(0, 65535));
  o.unit_size = static_cast<std::uint64_t>(r.between(0, 64));
  if (r.chance(50)) o.page = static_cast<std::uint32_t>(r.between(0, 8));
  // Labels go into the root namespace without their leading dot, hence the substr(1) below. Names
  // are drawn with repetition, so a unit may define one twice; about one in five has no value.
  AsmNamespace ns{".", {}};
  for (int i = 0; i < 4; ++i)
    if (r.chance(60))
      ns.labels.push_back(label(r.pick(kNames).substr(1), r.chance(80) ? std::optional(randomItems(r)) : std::nullopt,
                                static_cast<std::uint32_t>(r.between(0, 9)), r.chance(40)));
  o.namespaces.push_back(std::move(ns));
  if (r.chance(30)) o.externs.push_back(AsmExternEntry{r.pick(kNames), 1});
  const std::vector<std::string> patterns = {"XX", "ED XX XX", "DD 36 XX XX", "ZZ 1 123", "", "XX XX XX XX XX"};
  const std::vector<std::string> shapes = {"JR N", "DJNZ N", "LD A,N", "JP NN", "", "JR"};
  const auto fixups = r.between(0, 6);
  for (std::int64_t i = 0; i < fixups; ++i) {
    AsmFixup f;
    f.kind = static_cast<AsmInstructionKind>(r.between(0, 6));
    // Reaches two bytes past either end of the unit, where bounds checks go wrong first; one
    // offset in twenty is arbitrary.
    f.offset = r.chance(5) ? r.value() : r.between(-2, static_cast<std::int64_t>(o.unit_size) + 2);
    f.pattern = r.pick(patterns);
    f.shape = r.pick(shapes);
    // The numbers of widths and values are drawn separately, so the two lists need not match in
    // length.
    for (auto n = r.between(0, 3); n > 0; --n) f.widths.push_back(static_cast<std::uint8_t>(r.between(0, 3)));
    for (auto n = r.between(0, 3); n > 0; --n) f.values.push_back(randomItems(r));
    f.line = static_cast<std::uint32_t>(r.between(1, 20));
    o.fixups.push_back(std::move(f));
  }
  return o;
}

FarTemplate randomTemplate(Random& r) {
  FarTemplate t;
  for (auto n = r.between(0, 8); n > 0; --n) t.bytes.push_back(static_cast<std::uint8_t>(r.between(0, 255)));
  // Slot offsets go up to 9 while there are at most 8 bytes, so some slots lie past the end.
  // 0xFFFFFFFF would wrap around if a slot's width were added to it in 32 bits.
  for (auto n = r.between(0, 5); n > 0; --n)
    t.slots.push_back(FarSlot{static_cast<std::uint32_t>(r.chance(5) ? 0xFFFFFFFFu : r.between(0, 9)),
                              static_cast<FarSlotKind>(r.between(0, 4))});
  return t;
}

TEST(LinkerRobustnessTest, ArbitraryObjectsLinkWithoutFailing) {
  Random r(20261221);
  for (int round = 0; round < 3000; ++round) {
    std::vector<AsmObject> units;
    for (auto n = r.between(1, 3); n > 0; --n) units.push_back(randomUnit(r));
    PagingConfig config;
    config.mmu_switch_label = r.pick(kNames);
    config.default_page = static_cast<std::uint32_t>(r.between(0, 8));
    config.relax_same_page = r.chance(50);
    if (r.chance(70)) config.call_far = randomTemplate(r);
    if (r.chance(70)) config.jp_far = randomTemplate(r);

    DiagnosticSink sink;
    auto contexts = mergeObjects(sink, units);
    // Faulty labels have to end up in the sink; the merge itself must succeed.
    ASSERT_TRUE(contexts.has_value());
    // Links a subset, possibly an empty one, while the contexts cover all the units.
    std::vector<std::size_t> selection;
    for (std::size_t i = 0; i < units.size(); ++i)
      if (r.chance(80)) selection.push_back(i);
    // One round in five runs without a paging configuration.
    auto image = applyFixups(sink, *contexts, units, selection, r.chance(80) ? &config : nullptr);
    // Units placed megabytes apart cannot make one image; nothing else fails.
    if (!image) {
      EXPECT_EQ(image.error(), ErrorCode::LimitExceeded) << round;
    }
  }
}

TEST(LinkerRobustnessTest, DamagedConfigurationTextsAreRefusedOrRead) {
  auto text = readFile(std::filesystem::path(MVN_SOURCE_ROOT) / "arch" / "zx128k" / "paging.json", 1u << 20);
  ASSERT_TRUE(text.has_value());
  Random r(7);
  for (int round = 0; round < 300; ++round) {
    std::string damaged = *text;
    // One to four injuries on top of each other: a byte replaced, up to 40 bytes cut out, or the
    // rest of the text dropped.
    for (auto n = r.between(1, 4); n > 0; --n) {
      const auto at = static_cast<std::size_t>(r.between(0, static_cast<std::int64_t>(damaged.size()) - 1));
      switch (r.between(0, 2)) {
        case 0: damaged[at] = static_cast<char>(r.between(0, 255)); break;
        case 1: damaged.erase(at, static_cast<std::size_t>(r.between(1, 40))); break;
        default: damaged.resize(at); break;
      }
    }
    // Either outcome is fine; it must come back.
    (void)parsePagingConfig(damaged, r.chance(50) ? std::optional<std::int64_t>(r.value()) : std::nullopt);
  }
}

}  // namespace
}  // namespace mvn
