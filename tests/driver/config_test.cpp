/*
 * Pins down how configuration text is parsed, applied to compile options and written back. Text
 * passes through parseIniFile into sections of key/value entries, findConfigSection picks the one
 * named mvnc, and applyConfigNumbers and applyConfigBooleans copy its entries into a
 * CompileOptions unless a flag says the command line already set that option. The apply helper
 * runs this chain for the option tests, while formatConfig is compared as text. The fixture at the
 * end works on real files, where the sections to keep must be read before the file is overwritten.
 */
#include "driver/config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "common/fs.h"

namespace mvn::driver {
namespace {
namespace fs = std::filesystem;

TEST(ParseIniFile, SectionsEntriesAndComments) {
  auto ini = parseIniFile(
      "top = ignored\n"
      "# comment\n"
      "; comment too\n"
      "  [mvnc]  \r\n"
      "  org =  32768 \t\n"
      "key = a = b\n"
      "no equals sign here\n"
      "[unclosed\n"
      "[ spaced]\n"
      "x=1\n"
      "[empty]");
  ASSERT_TRUE(ini);
  // Four lines open a bracket but only three make a section: "[unclosed" has no closing bracket,
  // so it is skipped and adds no entry to mvnc either. The "top" entry is dropped because no
  // section is open yet.
  ASSERT_EQ(ini->sections.size(), 3u);
  EXPECT_EQ(ini->sections[0].name, "mvnc");
  ASSERT_EQ(ini->sections[0].entries.size(), 2u);
  EXPECT_EQ(ini->sections[0].entries[0].key, "org");
  EXPECT_EQ(ini->sections[0].entries[0].value, "32768");
  EXPECT_EQ(ini->sections[0].entries[1].key, "key");
  // Only the first equals sign splits a line; later ones belong to the value.
  EXPECT_EQ(ini->sections[0].entries[1].value, "a = b");
  // Blanks around a header are dropped, as with mvnc above, but blanks inside the brackets are
  // part of the name.
  EXPECT_EQ(ini->sections[1].name, " spaced");
  EXPECT_EQ(ini->sections[2].name, "empty");
  EXPECT_TRUE(ini->sections[2].entries.empty());
  ASSERT_NE(findConfigSection(*ini), nullptr);
  EXPECT_EQ(findConfigSection(*ini)->name, "mvnc");
}

// A section name may not come back even with another section in between. A key has to be unique
// only within its own section, so org may stand in both [a] and [b].
TEST(ParseIniFile, RepeatsAreRefused) {
  EXPECT_EQ(parseIniFile("[mvnc]\n[other]\n[mvnc]\n").error(), ErrorCode::DuplicateSection);
  EXPECT_EQ(parseIniFile("[mvnc]\norg=1\norg=2\n").error(), ErrorCode::DuplicateOption);
  EXPECT_TRUE(parseIniFile("[a]\norg=1\n[b]\norg=2\n"));
  EXPECT_TRUE(parseIniFile("[a]\nOrg=1\norg=2\n"));  // keys are case-sensitive
}

// Reading time must grow with the file, not with its square. The growth from n to
// 4n lines is compared rather than a wall-clock limit, so a loaded machine (or a
// sanitizer build) does not make the test fail; each size takes its fastest of
// three runs.
TEST(ParseIniFile, ManyLinesAreReadInLinearTime) {
  // Gives n one-entry sections and then one section with n keys, so a slow duplicate check on
  // either sections or keys would show. The numbered names keep them distinct; a repeat would be
  // refused and end the parse.
  auto build = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "[s" + std::to_string(i) + "]\nk=1\n";
    text += "[mvnc]\n";
    for (int i = 0; i < n; ++i) text += "key" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    return text;
  };
  // The thread's own CPU time, best of five: other tests running beside this
  // one (the suite runs in parallel) must not make it look slow.
  auto cpuSeconds = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  // The minimum is taken because disturbance can only add time. The clock is read before the
  // check, so neither the check nor freeing the result is timed, and the section count proves that
  // the whole text was parsed.
  auto fastest = [&](const std::string& text, std::size_t sections) {
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
      double start = cpuSeconds();
      auto ini = parseIniFile(text);
      best = std::min(best, cpuSeconds() - start);
      EXPECT_TRUE(ini && ini->sections.size() == sections);
    }
    return best;
  };
  const int n = 20000;
  const std::string small = build(n), large = build(4 * n);
  const double tSmall = fastest(small, n + 1);
  // The limit below lies between the two growth rates. If the small text takes 0.1 s, linear
  // reading needs about 0.4 s and quadratic about 1.6 s against a limit of 0.95 s. The constant
  // 0.05 absorbs clock noise when the times are tiny.
  const double tLarge = fastest(large, 4 * n + 1);
  // Parsed once more because fastest returns only a time, and the number of keys is still to be
  // checked.
  auto ini = parseIniFile(large);
  ASSERT_TRUE(ini);
  EXPECT_EQ(findConfigSection(*ini)->entries.size(), static_cast<std::size_t>(4 * n));
  // Linear reading grows about 4 times, quadratic about 16 times.
  EXPECT_LT(tLarge, 9 * tSmall + 0.05) << tSmall << "s for " << n << " lines, " << tLarge << "s for " << 4 * n;
}

// Section names are compared with their case, so [MVNC] parses but is not the configuration. The
// lookup reports that with a null pointer, not an error.
TEST(ParseIniFile, NoSectionNamedMvnc) {
  auto ini = parseIniFile("[MVNC]\norg=1\n");
  ASSERT_TRUE(ini);
  EXPECT_EQ(findConfigSection(*ini), nullptr);
}

// Case does not matter, but the whole text must be one of the known words. No value, as for
// "enabled" or the empty text, keeps an invalid word apart from a plain false.
TEST(ParseBoolWord, Words) {
  const std::pair<std::string_view, std::optional<bool>> cases[] = {
      {"1", true},        {"yes", true},         {"YES", true},          {"On", true},    {"true", true},
      {"0", false},       {"no", false},         {"off", false},         {"FALSE", false}, {"enabled", std::nullopt},
      {"", std::nullopt}, {"2", std::nullopt},   {"truetruetruetruetrue", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parseBoolWord(text), value) << text;
}

// The loader flag sits beside the options because applyConfigBooleans returns it through an
// argument of its own.
struct Applied {
  CompileOptions options;
  bool basic = false;
};

// The text must parse and hold an [mvnc] section, since both results are dereferenced. EXPECT is
// used because gtest's ASSERT macros need a function that returns void.
Applied apply(std::string_view text, const OptionSetFlags& set = {}, CompileOptions options = {}) {
  auto ini = parseIniFile(text);
  EXPECT_TRUE(ini);
  Applied a{std::move(options), false};
  const IniSection* s = findConfigSection(*ini);
  EXPECT_NE(s, nullptr);
  applyConfigNumbers(*s, a.options, set);
  applyConfigBooleans(*s, a.options, set, a.basic);
  return a;
}

TEST(ApplyConfig, NumbersAreDecimalOnly) {
  EXPECT_FALSE(apply("[mvnc]\norg = 0x8000\n").options.org);
  EXPECT_EQ(apply("[mvnc]\norg = 32768\n").options.org, 32768);
  // A leading plus and underscores between digits are accepted, while the 0x prefix above leaves
  // org unset.
  EXPECT_EQ(apply("[mvnc]\norg = +1_000\n").options.org, 1000);
  EXPECT_FALSE(apply("[mvnc]\norg = 65536\n").options.org);
  // A number that does not fit is dropped, not clamped or wrapped: 300 leaves the default level of
  // 2, just as 65536 leaves org unset.
  EXPECT_EQ(apply("[mvnc]\noptimization_level = 300\n").options.optimization_level, 2);
  EXPECT_EQ(apply("[mvnc]\noptimization_level = 3\n").options.optimization_level, 3);
  EXPECT_EQ(apply("[mvnc]\narray_base = -1\n").options.array_base, -1);
  // Negative values suit array_base but not this unsigned count, which stays at its default.
  EXPECT_EQ(apply("[mvnc]\nexpected_warnings = -1\n").options.expected_warnings, 0u);
  auto all = apply("[mvnc]\nstring_base=1\nexpected_warnings=7\nheap_size=100\nheap_address=49152\n");
  EXPECT_EQ(all.options.string_base, 1);
  EXPECT_EQ(all.options.expected_warnings, 7u);
  EXPECT_EQ(all.options.heap_size, 100);
  EXPECT_EQ(all.options.heap_address, 49152);
}

TEST(ApplyConfig, BooleansAndTheLoaderFlags) {
  for (auto word : {"YES", "On", "1"}) EXPECT_TRUE(apply(std::string("[mvnc]\nstrict = ") + word).options.strict);
  EXPECT_FALSE(apply("[mvnc]\nstrict = enabled\n").options.strict);
  auto a = apply(
      "[mvnc]\nheaderless=1\narray_check=1\nmemory_check=1\ncase_insensitive=1\nzxnext=1\n"
      "hide_warning_codes=1\ndefault_byref=1\nuse_basic_loader=1\nautorun=1\n"
      "explicit=true\nenable_break=true\ncow_strings=true\nbool_short_circuit=true\n"
      "architecture=zxnext\nopt_strategy=size\ninclude_path=a:b\n");
  const CompileOptions& o = a.options;
  EXPECT_TRUE(o.headerless && o.array_check && o.memory_check && o.case_insensitive && o.zxnext &&
              o.hide_warning_codes && o.default_byref && o.autorun && a.basic);
  // Keys that the file never sets.
  EXPECT_FALSE(o.explicit_ || o.enable_break || o.cow_strings || o.bool_short_circuit);
  // formatConfig writes these three keys, yet reading them back changes nothing, so a saved file
  // does not restore them.
  EXPECT_EQ(o.arch, "zx48k");
  EXPECT_EQ(o.opt_strategy, "auto");
  EXPECT_TRUE(o.include_dirs.empty());
}

TEST(ApplyConfig, CommandLineWins) {
  OptionSetFlags set;
  // These flags decide, not the values: autorun is still false in the given options, but its flag
  // alone keeps out the file's autorun=1.
  set.strict = set.org = set.optimization_level = set.basic_loader = set.autorun = set.case_insensitive = true;
  CompileOptions given;
  given.strict = true;
  given.org = 100;
  // Zero is a real level here and must not be mistaken for "not given".
  given.optimization_level = 0;
  auto a = apply("[mvnc]\nstrict=false\norg=200\noptimization_level=3\nuse_basic_loader=1\nautorun=1\n"
                 "case_insensitive=1\ndefault_byref=1\n",
                 set, given);
  EXPECT_TRUE(a.options.strict);
  EXPECT_EQ(a.options.org, 100);
  EXPECT_EQ(a.options.optimization_level, 0);
  EXPECT_FALSE(a.basic);
  EXPECT_FALSE(a.options.autorun);
  EXPECT_FALSE(a.options.case_insensitive);
  EXPECT_TRUE(a.options.default_byref);  // no command-line option: always applied
}

TEST(FormatConfig, WritesEveryKeyInOrder) {
  CompileOptions o;
  o.include_dirs = {"inc", "more"};
  o.arch = "zx128k";
  // The last argument becomes use_basic_loader. The org line shows 32768 although these options
  // hold no org, while an unset heap_address gets no line.
  EXPECT_EQ(formatConfig(IniFile{}, o, true),
            "[mvnc]\n"
            "optimization_level = 2\n"
            "array_base = 0\n"
            "string_base = 0\n"
            "expected_warnings = 0\n"
            "org = 32768\n"
            "heap_size = 4768\n"
            "explicit = false\n"
            "strict = false\n"
            "enable_break = false\n"
            "headerless = false\n"
            "autorun = false\n"
            "array_check = false\n"
            "memory_check = false\n"
            "case_insensitive = false\n"
            "zxnext = false\n"
            "hide_warning_codes = false\n"
            "default_byref = false\n"
            "cow_strings = false\n"
            "bool_short_circuit = false\n"
            "use_basic_loader = true\n"
            "architecture = zx128k\n"
            "opt_strategy = auto\n"
            "include_path = inc:more\n"
            "\n");
  o.heap_address = 49152;
  o.org = 24576;
  std::string text = formatConfig(IniFile{{IniSection{"other", {IniEntry{"k", "v"}}}}}, o, false);
  EXPECT_TRUE(text.starts_with("[other]\nk = v\n\n[mvnc]\n")) << text;
  // Searching for the four lines as one string also fixes the place of heap_address, between
  // heap_size and explicit.
  EXPECT_NE(text.find("org = 24576\nheap_size = 4768\nheap_address = 49152\nexplicit = false\n"), std::string::npos);
}

class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time out of each other's
    // files.
    dir_ = fs::temp_directory_path() / ("mvn_cfg_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(std::string_view name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(ConfigFileTest, SavingKeepsOtherSectionsAndReplacesMvnc) {
  ASSERT_TRUE(writeFileAtomic(path("p.ini"), "; note\n[mvnc]\norg=1\n[other]\nk = v\nj=w\n"));
  auto kept = sectionsKeptBySave(path("p.ini"));
  ASSERT_TRUE(kept);
  CompileOptions o;
  ASSERT_TRUE(writeConfig(path("p.ini"), *kept, o, false));
  auto text = readFile(path("p.ini"), kConfigFileLimit);
  ASSERT_TRUE(text);
  // The kept section is written anew, not copied: the note is gone, "j=w" gains its blanks, and
  // [mvnc] moves behind [other].
  EXPECT_TRUE(text->starts_with("[other]\nk = v\nj = w\n\n[mvnc]\noptimization_level = 2\n")) << *text;
  EXPECT_NE(text->find("org = 32768\n"), std::string::npos);
}

TEST_F(ConfigFileTest, SavingRefusesAFileItCannotRead) {
  // A missing file is fine, as it has no sections to lose. A file that exists but cannot be read
  // must give an error, or saving would wipe out what it holds.
  EXPECT_TRUE(sectionsKeptBySave(path("missing.ini")));
  ASSERT_TRUE(writeFileAtomic(path("dup.ini"), "[keep]\na=1\n[keep]\n"));
  EXPECT_EQ(sectionsKeptBySave(path("dup.ini")).error(), ErrorCode::DuplicateSection);
  EXPECT_EQ(sectionsKeptBySave(dir_.string()).error(), ErrorCode::IsDir);
  // One byte over the limit, and all semicolons, so the text would otherwise be a single harmless
  // comment and only its size can be the reason for refusal.
  ASSERT_TRUE(writeFileAtomic(path("big.ini"), std::string(kConfigFileLimit + 1, ';')));
  EXPECT_EQ(sectionsKeptBySave(path("big.ini")).error(), ErrorCode::FileTooBig);
}

}  // namespace
}  // namespace mvn::driver
