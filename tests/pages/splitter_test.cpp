// The page splitter, the loader lines and their plain text, and the names and paths
// both page tools derive.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "common/fs.h"
#include "tools/pages/pages.h"

namespace mvn::pages {
namespace {

// Table-driven tests hand in-memory binaries to splitPages and hand-built PageEntry lists to
// buildLoaderLines, then compare the results with literal values or golden texts. The loader tests
// do not go through splitPages, so they depend only on the page numbers and names set up here.
// Results that can be errors are asserted before their value is read. golden records a failure and
// returns an empty string when a file cannot be read, so its caller still runs its own comparison.
std::string golden(std::string_view name) {
  auto text = readFile(std::string(MVN_SOURCE_ROOT "/tests/pages/golden/") + std::string(name), 1 << 20);
  EXPECT_TRUE(text) << name;
  return text ? *text : std::string();
}

// Both ends of the range are inclusive: one byte has start 0 and end 0, and 9000 bytes give 0 to
// 8191 and 8192 to 8999, with 808 bytes copied on the second page.
struct ExpectedPage {
  unsigned page;
  std::uint64_t start, end;
  bool allZero;
  std::size_t copied;  // bytes of the binary at the start of the page file
};

struct SplitCase {
  const char* name;
  std::function<std::string()> binary;
  std::vector<ExpectedPage> pages;
};

std::string bytes(std::size_t n, char fill) { return std::string(n, fill); }

TEST(SplitPages, CutsNumbersAndSkipsZeroPages) {
  const SplitCase cases[] = {
      {"one byte", [] { return bytes(1, 'x'); }, {{8, 0, 0, false, 1}}},
      {"one zero page", [] { return bytes(8192, 0); }, {{8, 0, 8191, true, 0}}},
      {"zero page then one byte", [] { return bytes(8192, 0) + "\x05"; },
       {{8, 0, 8191, true, 0}, {9, 8192, 8192, false, 1}}},
      {"short zero last piece is written", [] { return bytes(8192, 1) + bytes(100, 0); },
       {{8, 0, 8191, false, 8192}, {9, 8192, 8291, false, 100}}},
      {"exactly two pages", [] { return bytes(16384, 7); }, {{8, 0, 8191, false, 8192}, {9, 8192, 16383, false, 8192}}},
      {"9000 bytes", [] { return bytes(9000, 3); }, {{8, 0, 8191, false, 8192}, {9, 8192, 8999, false, 808}}},
      {"zero page in the middle keeps positions", [] { return bytes(8192, 1) + bytes(8192, 0) + "z"; },
       {{8, 0, 8191, false, 8192}, {9, 8192, 16383, true, 0}, {10, 16384, 16384, false, 1}}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string binary = c.binary();
    auto entries = splitPages(binary, "GAME");
    ASSERT_TRUE(entries);
    // The loop below indexes entries by position in c.pages, so a different count has to stop the
    // test here.
    ASSERT_EQ(entries->size(), c.pages.size());
    for (std::size_t i = 0; i < c.pages.size(); ++i) {
      const ExpectedPage& want = c.pages[i];
      const PageEntry& got = (*entries)[i];
      EXPECT_EQ(got.page, want.page);
      EXPECT_EQ(got.block, want.page - 8);
      EXPECT_EQ(got.start, want.start);
      EXPECT_EQ(got.end, want.end);
      EXPECT_EQ(got.allZero, want.allZero);
      // A full page of zeros still gets an entry with its number and range, but no data and no
      // file name. A short last piece of 100 zeros does not take this branch: it is written and
      // padded.
      if (want.allZero) {
        EXPECT_TRUE(got.data.empty());
        EXPECT_TRUE(got.fileName.empty());
        continue;
      }
      EXPECT_EQ(got.fileName, "GAMEP" + std::to_string(want.page) + ".BIN");
      // A written page is filled up to 8192 bytes with 0xFF, so 9000 bytes leave 808 for page 9
      // followed by 7384 bytes of padding.
      std::string expected = binary.substr(want.start, want.copied) + bytes(8192 - want.copied, '\xFF');
      EXPECT_EQ(got.data, expected);
    }
  }
}

TEST(SplitPages, NumbersUpToPage255AndRefusesMore) {
  auto full = splitPages(bytes(kMaxPages * kPageSize, 1), "G");
  ASSERT_TRUE(full);
  ASSERT_EQ(full->size(), 248u);
  EXPECT_EQ(full->back().page, 255);
  EXPECT_EQ(full->back().block, 247);
  EXPECT_EQ(full->back().fileName, "GP255.BIN");
  // A 249th page would need page number 256, which the 8-bit number cannot hold.
  auto over = splitPages(bytes(kMaxPages * kPageSize + 1, 1), "G");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), ErrorCode::LimitExceeded);
}

// Range, data and the zero flag keep what PageEntry starts with. Numbers must lie in 8 to 255,
// since both casts drop higher bits without notice.
std::vector<PageEntry> writtenPages(std::initializer_list<unsigned> numbers, std::string_view base = "GAME") {
  std::vector<PageEntry> pages;
  for (unsigned n : numbers) {
    PageEntry p;
    p.page = static_cast<std::uint8_t>(n);
    p.block = static_cast<std::uint8_t>(n - 8);
    p.fileName = std::string(base) + "P" + std::to_string(n) + ".BIN";
    pages.push_back(p);
  }
  return pages;
}

TEST(LoaderLines, JoinToTheGoldenText) {
  struct Case {
    std::vector<PageEntry> pages;
    const char* golden;
  } cases[] = {{writtenPages({8, 9}), "two_pages_loader.txt"}, {{}, "no_pages_loader.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    auto lines = buildLoaderLines(c.pages);
    ASSERT_TRUE(lines);
    EXPECT_EQ(joinLoaderText(*lines), golden(c.golden));
  }
}

TEST(LoaderLines, KeepPageNumberGapsAndWriteThreeDigits) {
  auto lines = buildLoaderLines(writtenPages({8, 10, 100}, "3D"));
  ASSERT_TRUE(lines);
  std::vector<std::pair<unsigned, std::string>> got;
  for (const LoaderLine& l : *lines) got.emplace_back(l.number, l.text);
  std::vector<std::pair<unsigned, std::string>> want = {
      {2, "FAST"},
      {5, "LOAD THEN CLEAR 24575"},
      {10, "LOAD FAST \"BOOT1.BIN\"CODE 24576"},
      {20, "LOAD *MAP 7,8"},
      {25, "LOAD FAST \"3DP8.BIN\"CODE 57344"},
      {30, "LOAD *MAP 7,10"},
      {35, "LOAD FAST \"3DP10.BIN\"CODE 57344"},
      {40, "LOAD *MAP 7,100"},
      {45, "LOAD FAST \"3DP100.BIN\"CODE 57344"},
      {50, "LOAD *MAP 7,63"},
      {60, "RAND USR 24576"},
  };
  EXPECT_EQ(got, want);
}

TEST(LoaderLines, HighestLineNumberForTheMostPages) {
  std::vector<PageEntry> pages(kMaxPages);
  // The cast holds because i stops at 247, giving page 255. With 248 pages the last line is 30 +
  // 10 * 248 = 2510.
  for (std::size_t i = 0; i < pages.size(); ++i) pages[i].page = static_cast<std::uint8_t>(8 + i);
  auto lines = buildLoaderLines(pages);
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->back().number, 2510);
  EXPECT_EQ(lines->back().text, "RAND USR 24576");
}

std::string captured(const std::function<Status(std::FILE*)>& print) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* stream = ::open_memstream(&buffer, &size);
  EXPECT_TRUE(stream);
  EXPECT_TRUE(print(stream));
  // open_memstream brings buffer and size up to date only on a flush or close, so the stream is
  // closed before they are read. The buffer is then the caller's to free.
  std::fclose(stream);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

TEST(LoaderEcho, FramesTheTextAndNamesTheImage) {
  EXPECT_EQ(captured([](std::FILE* f) { return printTextLoader(f, "build/game_loader.txt", "2 FAST\n"); }),
            "\nBASIC loader (plain text): build/game_loader.txt\n---\n2 FAST\n---\n");
  EXPECT_EQ(captured([](std::FILE* f) { return printTokenizedLoaderLine(f, "build/GAME.P", 356); }),
            "Tokenized BASIC loader (.p): build/GAME.P  (356 bytes)\n");
}

TEST(LoaderEcho, ReportsAFullStream) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_TRUE(full);
  // /dev/full refuses writes for lack of space. Without buffering the error reaches the printing
  // call itself; a buffered stream could accept this short text and fail only when flushed.
  std::setvbuf(full, nullptr, _IONBF, 0);
  auto printed = printTextLoader(full, "x", "y");
  std::fclose(full);
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error(), ErrorCode::WriteFailed);
}

// Only the last extension is cut, so game.tar.bin gives game.tar, and a leading dot belongs to the
// name. A path with no slash has directory ".", and /game.bin keeps "/" instead of an empty
// string.
TEST(PageNames, StemsDirectoriesAndBases) {
  struct Case {
    const char* path;
    const char* stem;
    const char* dir;
  } cases[] = {
      {"game.bin", "game", "."},
      {"build/game.bin", "game", "build"},
      {"a/b/game.tar.bin", "game.tar", "a/b"},
      {".hidden", ".hidden", "."},
      {"dir/.hidden", ".hidden", "dir"},
      {"noext", "noext", "."},
      {"game.", "game", "."},
      {"/game.bin", "game", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(pathStem(c.path), c.stem);
    EXPECT_EQ(outputDirOf(c.path), c.dir);
  }
  EXPECT_EQ(textLoaderPath("build", "game"), "build/game_loader.txt");
  EXPECT_EQ(tokenizedLoaderName("GAME"), "GAME.P");

  // ASCII letters are raised, while the two UTF-8 bytes of the accented letter pass through
  // unchanged and then fail the charset check. An empty base counts as representable, so that
  // check alone does not prove there is a name.
  struct BaseCase {
    const char* text;
    const char* base;
    bool representable;
  } bases[] = {
      {"game", "GAME", true},       {"other/Demo", "DEMO", true}, {"my_game", "MY_GAME", false},
      {"other/", "", true},         {"3d-x", "3D-X", true},       {"caf\xc3\xa9", "CAF\xc3\xa9", false},
      {"a@b", "A@B", false},
  };
  for (const BaseCase& c : bases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(pageNameBase(c.text), c.base);
    EXPECT_EQ(isZx81Representable(pageNameBase(c.text)), c.representable);
  }
  EXPECT_EQ(baseNameMessage("MY_GAME"),
            "base name 'MY_GAME' is not representable in the ZX81 charset (avoid '_' and similar)");
}

}  // namespace
}  // namespace mvn::pages
