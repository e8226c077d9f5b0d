// Reading paging.json: every check of the reader, the embedded routine, the
// templates, and the configurations shipped for the real machines.
#include <filesystem>
#include <fstream>

#include "common/fs.h"
#include "link_fixture.h"
#include "support/test_support.h"

namespace mvn {
namespace {

using namespace test;
namespace fs = std::filesystem;

using Members = std::vector<std::pair<std::string, std::string>>;

// Feeds JSON texts to parsePagingConfig and checks either the resulting configuration or the error
// code. Most texts start from kBase, which holds just the four required members, and configText()
// changes the member a case is about, so the rest stays valid. Accepted texts are compared down to
// the bytes and slots of the assembled call templates, while rejected ones run through one
// parameterised test. The last tests write real files and load them through loadPagingConfigFrom,
// where a missing file and a faulty one have different results.
const Members kBase = {
    {"banks", R"([{"id": 1, "address": 49152, "size": 16384}, {"id": 3, "address": 49152, "size": 8192}])"},
    {"window", R"({"start": 49152, "length": 16384})"},
    {"mmu_switch", R"({"symbol": "mmu"})"},
    {"default_page", "0"},
};

// The base configuration with members replaced (or added at the end) and
// members named with an empty value left out.
std::string configText(const Members& changes) {
  // Values are raw JSON, so a text value must bring its own quotes. A key already present is
  // replaced, never repeated, which is why the duplicate "banks" case below spells out its whole
  // text.
  Members members = kBase;
  for (const auto& [key, value] : changes) {
    auto at = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == key; });
    if (at != members.end())
      at->second = value;
    else
      members.emplace_back(key, value);
  }
  std::string text = "{";
  for (const auto& [key, value] : members) {
    if (value.empty()) continue;
    // A size above 1 means a member was already written after the brace. Counting members instead
    // would go wrong when the first one is left out.
    if (text.size() > 1) text += ", ";
    text += "\"" + key + "\": " + value;
  }
  return text + "}";
}

TEST(PagingConfigTest, BaseConfiguration) {
  auto r = parsePagingConfig(configText({}), std::nullopt);
  ASSERT_TRUE(r.has_value()) << errorName(r.error());
  const PagingConfig& c = r->config;
  EXPECT_EQ(c.banks, (std::vector<BankSpec>{{1, 49152, 16384}, {3, 49152, 8192}}));
  EXPECT_EQ(c.window, (AddressRange{49152, 16384}));
  EXPECT_EQ(c.mmu_switch_label, "mmu");
  EXPECT_FALSE(c.call_far.has_value());
  EXPECT_FALSE(c.jp_far.has_value());
  EXPECT_FALSE(c.fixed_region.has_value());
  EXPECT_TRUE(c.fixed_banks.empty());
  EXPECT_TRUE(c.requires_files.empty());
  EXPECT_EQ(c.default_page, 0u);
  EXPECT_FALSE(c.relax_same_page);
  EXPECT_TRUE(r->template_objects.empty());
}

TEST(PagingConfigTest, OptionalMembersAndUnknownOnesSkipped) {
  // A null jp_far reads the same as an absent one. The unknown "comment" and the "note" inside a
  // bank are passed over together with whatever is nested in them.
  auto r = parsePagingConfig(
      configText({{"requires", R"(["banking.asm", "x.asm"])"},
                  {"fixed_banks", R"([{"id": 5, "address": 16384, "size": 16384, "note": "screen"}])"},
                  {"fixed_region", R"({"start": 24576, "length": 24576})"},
                  {"relax_same_page", "true"},
                  {"zxnext", "false"},
                  {"comment", R"({"anything": [1, 2, {"deep": null}]})"},
                  {"call_far", R"(" ld a,TARGET_PAGE\n call mmu\n call TARGET_ADDR\n")"},
                  {"jp_far", "null"},
                  {"default_page", "3"}}),
      std::nullopt);
  ASSERT_TRUE(r.has_value()) << errorName(r.error());
  const PagingConfig& c = r->config;
  EXPECT_EQ(c.requires_files, (std::vector<std::string>{"banking.asm", "x.asm"}));
  EXPECT_EQ(c.fixed_banks, (std::vector<BankSpec>{{5, 16384, 16384}}));
  EXPECT_EQ(c.fixed_region, (AddressRange{24576, 24576}));
  EXPECT_TRUE(c.relax_same_page);
  EXPECT_EQ(c.default_page, 3u);
  ASSERT_TRUE(c.call_far.has_value());
  // Analysed at the fixed region's start, the mmu_switch address a slot.
  EXPECT_EQ(hexBytes(c.call_far->bytes), "3E 11 CD 66 55 CD 33 22");
  // Offsets point just past each opcode: 3E at 0 puts the page at 1, CD at 2 puts the switch
  // address at 3, and CD at 5 puts the target address at 6. The switch slot is listed after the
  // target slots, not in offset order.
  EXPECT_EQ(c.call_far->slots, (std::vector<FarSlot>{{1, FarSlotKind::target_page},
                                                     {6, FarSlotKind::target_addr},
                                                     {3, FarSlotKind::mmu_switch_addr}}));
  EXPECT_FALSE(c.jp_far.has_value());
}

TEST(PagingConfigTest, TemplatesAreAnalysedAtTheFixedRegionStart) {
  // The jump goes to a label inside the template, so its address depends on where the template is
  // assembled. here lies 2 bytes in: without a fixed region that is 0x0002, and with a region
  // starting at 32768 it is 0x8002, stored low byte first.
  const std::string text = R"(" ld a,TARGET_PAGE\nhere: jp here\n")";
  auto without = parsePagingConfig(configText({{"jp_far", text}}), std::nullopt);
  ASSERT_TRUE(without.has_value());
  EXPECT_EQ(hexBytes(without->config.jp_far->bytes), "3E 11 C3 02 00");
  auto with = parsePagingConfig(configText({{"jp_far", text}, {"fixed_region", R"({"start": 32768, "length": 1})"}}),
                                std::nullopt);
  ASSERT_TRUE(with.has_value());
  EXPECT_EQ(hexBytes(with->config.jp_far->bytes), "3E 11 C3 02 80");
}

// In a raw string \n stays two characters; the JSON reader turns them into line ends before the
// text is assembled.
const std::string kEmbedded = R"({"embedded": {"asm_text": " PUBLIC sw\nsw: out (c),a\n ret\n", "org": 40000}})";

TEST(PagingConfigTest, EmbeddedRoutineIsAssembledAtItsOrgOrTheCallersOrigin) {
  const std::string text = configText({{"mmu_switch", kEmbedded}, {"call_far", R"(" ld a,TARGET_PAGE\n call sw\n")"}});
  // Each pair is the origin given by the caller and the address expected: without one the
  // routine's own org of 40000 holds, and 50000 overrides it.
  for (auto [origin, expected] : {std::pair<std::optional<std::int64_t>, std::int64_t>{std::nullopt, 40000},
                                  {50000, 50000}}) {
    auto r = parsePagingConfig(text, origin);
    ASSERT_TRUE(r.has_value()) << errorName(r.error());
    // A label from embedded text gets its full dotted name, while a plain "symbol" such as "mmu"
    // is kept as written.
    EXPECT_EQ(r->config.mmu_switch_label, ".sw");
    ASSERT_EQ(r->template_objects.size(), 1u);
    EXPECT_EQ(r->template_objects[0].origin, static_cast<std::uint64_t>(expected));
    DiagnosticSink sink;
    auto image = linkSingleObject(sink, r->template_objects[0]);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(hexBytes(image->image), "ED 79 C9");
    // The call in the template goes to the routine; no slot is left for it.
    const auto at = static_cast<std::uint16_t>(expected);
    // Low byte first: 40000 is 0x9C40, so the call becomes CD 40 9C. The address is already known
    // here, unlike with a plain symbol, where it stays a slot.
    EXPECT_EQ(r->config.call_far->bytes, (std::vector<std::uint8_t>{0x3E, 0x11, 0xCD, static_cast<std::uint8_t>(at),
                                                                    static_cast<std::uint8_t>(at >> 8)}));
    EXPECT_EQ(r->config.call_far->slots, (std::vector<FarSlot>{{1, FarSlotKind::target_page}}));
  }
}

TEST(PagingConfigTest, EmbeddedRoutineInANamespaceIsNamedInFull) {
  // The public label's name must include its namespace, since later lookups go by the full name.
  const std::string text =
      configText({{"mmu_switch", R"({"embedded": {"asm_text": " NAMESPACE bank\n PUBLIC go\ngo: ret\n", "org": 0}})"}});
  auto r = parsePagingConfig(text, std::nullopt);
  ASSERT_TRUE(r.has_value()) << errorName(r.error());
  EXPECT_EQ(r->config.mmu_switch_label, ".bank.go");
}

// One rejected text and its error. what also becomes the test's name, so it must be unique and
// made of letters, digits and underscores, as GoogleTest requires.
struct BadConfig {
  const char* what;
  std::string text;
  ErrorCode error;
};

class PagingConfigErrorTest : public ::testing::TestWithParam<BadConfig> {};

TEST_P(PagingConfigErrorTest, Fails) {
  auto r = parsePagingConfig(GetParam().text, std::nullopt);
  ASSERT_FALSE(r.has_value());
  // Comparing names instead of the enum values makes a mismatch readable in the test output.
  EXPECT_EQ(errorName(r.error()), errorName(GetParam().error));
}

// asmText is pasted into a JSON string as it is, so callers write \\n in C++: that leaves \n in
// the JSON, which the reader turns into a line end. A real line end or a quote here would break
// the JSON before the assembler saw it.
std::string embedded(const std::string& asmText) {
  return R"({"embedded": {"asm_text": ")" + asmText + R"(", "org": 40000}})";
}

// The code tells the kinds of failure apart: a value of the wrong JSON type is UnexpectedToken, a
// fraction where a whole number belongs is InvalidNumber, and a number out of range is Overflow,
// so an id of 4294967296 is one too many. null is refused for zxnext, requires and fixed_banks,
// although jp_far accepts it. mmu_switch takes exactly one member, and embedded text must have
// exactly one public label. A template may use a value once, and its size must not depend on that
// value.
INSTANTIATE_TEST_SUITE_P(
    Cases, PagingConfigErrorTest,
    ::testing::Values(
        BadConfig{"empty_text", "", ErrorCode::UnexpectedEndOfInput},
        BadConfig{"cut_short", R"({"banks": [)", ErrorCode::UnexpectedEndOfInput},
        BadConfig{"malformed", "{,}", ErrorCode::SyntaxError},
        BadConfig{"trailing_text", configText({}) + " x", ErrorCode::SyntaxError},
        BadConfig{"bad_utf8", configText({{"note", "\"\xC3\x28\""}}), ErrorCode::InvalidUtf8},
        BadConfig{"not_an_object", "[]", ErrorCode::UnexpectedToken},
        BadConfig{"banks_missing", configText({{"banks", ""}}), ErrorCode::MissingField},
        BadConfig{"window_missing", configText({{"window", ""}}), ErrorCode::MissingField},
        BadConfig{"mmu_switch_missing", configText({{"mmu_switch", ""}}), ErrorCode::MissingField},
        BadConfig{"default_page_missing", configText({{"default_page", ""}}), ErrorCode::MissingField},
        BadConfig{"banks_twice", R"({"banks": [], "banks": []})", ErrorCode::DuplicateField},
        BadConfig{"repeated_key_inside_a_skipped_member", configText({{"note", R"({"a": 1, "a": 2})"}}),
                  ErrorCode::DuplicateField},
        BadConfig{"banks_not_array", configText({{"banks", "{}"}}), ErrorCode::UnexpectedToken},
        BadConfig{"bank_not_object", configText({{"banks", "[1]"}}), ErrorCode::UnexpectedToken},
        BadConfig{"bank_without_size", configText({{"banks", R"([{"id": 1, "address": 0}])"}}),
                  ErrorCode::MissingField},
        BadConfig{"bank_id_negative", configText({{"banks", R"([{"id": -1, "address": 0, "size": 1}])"}}),
                  ErrorCode::Overflow},
        BadConfig{"bank_id_too_large", configText({{"banks", R"([{"id": 4294967296, "address": 0, "size": 1}])"}}),
                  ErrorCode::Overflow},
        BadConfig{"bank_id_fraction", configText({{"banks", R"([{"id": 1.5, "address": 0, "size": 1}])"}}),
                  ErrorCode::InvalidNumber},
        BadConfig{"bank_id_text", configText({{"banks", R"([{"id": "1", "address": 0, "size": 1}])"}}),
                  ErrorCode::UnexpectedToken},
        BadConfig{"bank_address_beyond_64_bits",
                  configText({{"banks", R"([{"id": 1, "address": 9223372036854775808, "size": 1}])"}}),
                  ErrorCode::Overflow},
        BadConfig{"bank_size_huge_float", configText({{"banks", R"([{"id": 1, "address": 0, "size": 1e300}])"}}),
                  ErrorCode::Overflow},
        BadConfig{"number_beyond_double", configText({{"default_page", "1e400"}}), ErrorCode::Overflow},
        BadConfig{"window_not_object", configText({{"window", "\"c000\""}}), ErrorCode::UnexpectedToken},
        BadConfig{"window_without_length", configText({{"window", R"({"start": 0})"}}), ErrorCode::MissingField},
        BadConfig{"jp_far_number", configText({{"jp_far", "1"}}), ErrorCode::UnexpectedToken},
        BadConfig{"call_far_array", configText({{"call_far", "[]"}}), ErrorCode::UnexpectedToken},
        BadConfig{"zxnext_null", configText({{"zxnext", "null"}}), ErrorCode::UnexpectedToken},
        BadConfig{"requires_not_strings", configText({{"requires", "[1]"}}), ErrorCode::UnexpectedToken},
        BadConfig{"requires_null", configText({{"requires", "null"}}), ErrorCode::UnexpectedToken},
        BadConfig{"mmu_switch_not_object", configText({{"mmu_switch", "\"mmu\""}}), ErrorCode::UnexpectedToken},
        BadConfig{"mmu_switch_empty", configText({{"mmu_switch", "{}"}}), ErrorCode::UnexpectedToken},
        BadConfig{"mmu_switch_second_member",
                  configText({{"mmu_switch", R"({"symbol": "a", "embedded": {"asm_text": "", "org": 0}})"}}),
                  ErrorCode::UnexpectedToken},
        BadConfig{"mmu_switch_unknown_member", configText({{"mmu_switch", R"({"routine": "a"})"}}),
                  ErrorCode::UnknownField},
        BadConfig{"mmu_switch_symbol_not_text", configText({{"mmu_switch", R"({"symbol": 5})"}}),
                  ErrorCode::UnexpectedToken},
        BadConfig{"embedded_without_org", configText({{"mmu_switch", R"({"embedded": {"asm_text": " ret"}})"}}),
                  ErrorCode::MissingField},
        BadConfig{"embedded_without_text", configText({{"mmu_switch", R"({"embedded": {"org": 0}})"}}),
                  ErrorCode::MissingField},
        BadConfig{"embedded_does_not_assemble", configText({{"mmu_switch", embedded(" PUBLIC sw\\nsw: ld a,(\\n")}}),
                  ErrorCode::EmbeddedMmuSwitchAssembleError},
        BadConfig{"embedded_undefined_label_in_pass_one",
                  configText({{"mmu_switch", embedded(" PUBLIC sw\\nsw: defs missing\\n")}}),
                  ErrorCode::EmbeddedMmuSwitchAssembleError},
        BadConfig{"embedded_no_public", configText({{"mmu_switch", embedded("sw: ret\\n")}}),
                  ErrorCode::EmbeddedMmuSwitchNoPublicLabel},
        BadConfig{"embedded_two_public", configText({{"mmu_switch", embedded(" PUBLIC one\\n PUBLIC two\\none: two: ret\\n")}}),
                  ErrorCode::EmbeddedMmuSwitchAmbiguousPublicLabel},
        BadConfig{"fixed_banks_not_array", configText({{"fixed_banks", "null"}}), ErrorCode::UnexpectedToken},
        BadConfig{"fixed_region_without_start", configText({{"fixed_region", R"({"length": 1})"}}),
                  ErrorCode::MissingField},
        BadConfig{"default_page_negative", configText({{"default_page", "-1"}}), ErrorCode::Overflow},
        BadConfig{"default_page_text", configText({{"default_page", "\"0\""}}), ErrorCode::UnexpectedToken},
        BadConfig{"relax_same_page_number", configText({{"relax_same_page", "1"}}), ErrorCode::UnexpectedToken},
        BadConfig{"call_far_does_not_assemble", configText({{"call_far", R"(" jp nowhere\n")"}}),
                  ErrorCode::TemplateAssembleError},
        BadConfig{"jp_far_value_used_twice", configText({{"jp_far", R"(" ld a,TARGET_PAGE\n ld b,TARGET_PAGE\n")"}}),
                  ErrorCode::TemplateSlotShapeMismatch},
        BadConfig{"call_far_size_depends_on_value", configText({{"call_far", R"(" defs TARGET_PAGE_HI\n")"}}),
                  ErrorCode::TemplateSizeMismatch},
        BadConfig{"nesting_too_deep", configText({{"note", std::string(300, '[') + std::string(300, ']')}}),
                  ErrorCode::LimitExceeded}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(PagingConfigTest, BankAndRangeReaders) {
  // Members may come in any order, and an address may be negative where an id may not.
  EXPECT_EQ(parseBankSpec(R"({"size": 3, "id": 7, "address": -2})"), (BankSpec{7, -2, 3}));
  // A number written as a float is accepted when it is whole: 2.0 reads as 2 and 1e3 as 1000.
  EXPECT_EQ(parseBankSpec(R"({"id": 7, "address": 2.0, "size": 1e3})"), (BankSpec{7, 2, 1000}));
  EXPECT_EQ(parseBankSpec(R"({"id": 7})").error(), ErrorCode::MissingField);
  EXPECT_EQ(parseAddressRange(R"({"start": 16384, "length": 49152})"), (AddressRange{16384, 49152}));
  // The second "start" is an error; neither value silently wins.
  EXPECT_EQ(parseAddressRange(R"({"start": 1, "start": 2, "length": 0})").error(), ErrorCode::DuplicateField);
  EXPECT_EQ(parseAddressRange(R"([])").error(), ErrorCode::UnexpectedToken);
}

TEST(ModuleLabelPrefixTest, LastComponentOfTheDottedName) {
  // Modules whose dotted names end alike therefore get the same prefix, and the closing dot keeps
  // m2 from matching a longer name such as m2counter.
  EXPECT_EQ(moduleLabelPrefix("lib.util.strings"), "_strings.");
  EXPECT_EQ(moduleLabelPrefix("m2"), "_m2.");
}

// Gives each test its own directory tree under the build output, laid out as
// arch/<name>/paging.json, the path the loader looks up.
class PagingFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(mvn::test::binaryRoot()) / "tests" / "linker_paging" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Files left by an earlier run would make an architecture that should be missing look present.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "arch");
  }
  void writeConfig(const std::string& arch, const std::string& text) {
    fs::create_directories(dir_ / "arch" / arch);
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // load() reads it. Binary mode keeps line ends unchanged.
    std::ofstream(dir_ / "arch" / arch / "paging.json", std::ios::binary) << text;
  }
  // There are three outcomes: an error, a success without a configuration, and a success with one.
  // Tests must check the outer result before the inner optional.
  Result<std::optional<PagingLoadResult>> load(const std::string& arch) {
    return loadPagingConfigFrom((dir_ / "arch").string(), arch, std::nullopt);
  }
  fs::path dir_;
};

TEST_F(PagingFileTest, MissingOrOversizedFileMeansNoConfiguration) {
  auto missing = load("zx48k");
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());

  // The note alone is as long as the limit, so the whole text is over it. As an unknown member it
  // would otherwise be skipped, so an empty result here comes from the size and not from the
  // content.
  std::string big = configText({{"note", "\"" + std::string(kPagingConfigFileLimit, 'x') + "\""}});
  writeConfig("huge", big);
  auto huge = load("huge");
  ASSERT_TRUE(huge.has_value());
  EXPECT_FALSE(huge->has_value());
}

TEST_F(PagingFileTest, ReadableFileIsParsedAndItsErrorsReturned) {
  writeConfig("good", configText({}));
  auto good = load("good");
  ASSERT_TRUE(good.has_value());
  ASSERT_TRUE(good->has_value());
  EXPECT_EQ((*good)->config.banks.size(), 2u);

  writeConfig("bad", configText({{"default_page", ""}}));
  // Once the file can be read, its faults are returned as errors instead of being treated as if
  // there were no configuration.
  auto bad = load("bad");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), ErrorCode::MissingField);
}

}  // namespace
}  // namespace mvn
