/*
 * Checks how the preprocessor finds, reads and joins files: #include in its forms, USE modules,
 * the sinclair library and the include lines of assembler text. The fixture builds a scratch tree
 * on disk for each test; a test writes its files there, then run() preprocesses a main text and
 * hands back output, error and diagnostics, leaving the loaded modules in a member. Expected
 * output is put together from #line markers, so the tests check where text lands and also which
 * file and line it is credited to. Options must be changed before run() is called, since that is
 * when the context is made.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "pp_test_util.h"
#include "support/test_support.h"

namespace mvn {
namespace {

namespace fs = std::filesystem;

// A scratch tree with a library for zx128k inheriting zx48k, and a project folder.
class PpFiles : public ::testing::Test {
 protected:
  // The folder carries the test's name, so tests do not see each other's files, and remove_all
  // first clears what an aborted run left behind. The lib and modules folders are only named here;
  // they exist once a test writes below them.
  void SetUp() override {
    root_ = fs::path(mvn::test::binaryRoot()) / "tests" / "pp_files" /
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root_);
    fs::create_directories(root_ / "proj");
    table_.lib_root = (root_ / "lib").generic_string();
    table_.module_root = (root_ / "modules").generic_string();
    table_.names = {"zx128k", "zx48k"};
    table_.inherits = {{"zx128k", "zx48k"}};
    options_.arch = "zx128k";
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string path(std::string_view rel) const { return (root_ / rel).generic_string(); }
  // Binary mode keeps "\n" and "\r\n" exactly as given. The stream is a temporary that closes at
  // the end of the statement, so the text is on disk before run() starts reading.
  void write(std::string_view rel, std::string_view text) const {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << text;
  }
  // The BASIC pass over proj/main.bas holding `text`.
  test::PpRun run(std::string_view text, bool sinclair = false) {
    // The pass is given the text directly; writing it as well makes the path handed over name a
    // file that exists.
    write("proj/main.bas", text);
    // Each run starts from a new context, so macros and include-once records from an earlier run
    // do not carry over and a test may call run() several times.
    PpContext context = initPreprocessor(table_, options_);
    auto result = preprocessMainFile(context, text, path("proj/main.bas"), sinclair);
    test::PpRun out;
    if (result) out.output = *result;
    out.error = result ? ErrorCode::Ok : result.error();
    // The name "main" appears only in messages that have no file of their own, such as the one for
    // a missing sinclair.bas; the others print their full path.
    out.diagnostics = formatDiagnostics("main", context.sink);
    // The context ends with this function, so the list is copied out; a later run replaces it.
    modules_ = context.modules;
    return out;
  }
  // Gives the marker without its newline, which is why the expected strings add "\n" after it.
  std::string marker(std::uint32_t line, std::string_view rel) const {
    return "#line " + std::to_string(line) + " \"" + path(rel) + "\"";
  }

  fs::path root_;
  ArchTable table_;
  CompileOptions options_;
  std::vector<ModuleEntry> modules_;
};

TEST_F(PpFiles, QuotedIncludeLandsInPlaceWithMarkers) {
  write("proj/inc.bas", "inner __LINE__ __BASE_FILE__");  // no final newline
  auto r = run("a\n#include \"inc.bas\"\nb __LINE__\n");
  EXPECT_EQ(r.output, marker(1, "proj/main.bas") + "\na\n" + marker(1, "proj/inc.bas") +
                          "\ninner 1 \"inc.bas\"\n" + marker(3, "proj/main.bas") + "\nb 3\n");
  EXPECT_TRUE(r.diagnostics.empty());
}

TEST_F(PpFiles, SearchOrderFollowsInheritance) {
  struct Case {
    std::string_view place;  // where x.bas is
    std::string_view directive;
    std::string_view found;  // "" when nothing is found
  };
  const Case cases[] = {
      {"proj/x.bas", "#include \"x.bas\"", "proj/x.bas"},
      {"lib/zx128k/stdlib/x.bas", "#include \"x.bas\"", "lib/zx128k/stdlib/x.bas"},
      {"lib/zx128k/runtime/x.bas", "#include <x.bas>", "lib/zx128k/runtime/x.bas"},
      {"lib/zx48k/stdlib/x.bas", "#include <x.bas>", "lib/zx48k/stdlib/x.bas"},
      {"lib/zx48k/runtime/x.bas", "#include <x.bas>", "lib/zx48k/runtime/x.bas"},
      {"inc/x.bas", "#include <x.bas>", "inc/x.bas"},
      {"proj/x.bas", "#include <x.bas>", ""},  // brackets skip the current directory
  };
  // Set once for all cases; the folder itself is there only in the round that writes inc/x.bas.
  options_.include_dirs = {path("inc")};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.place) + " " + std::string(c.directive));
    // Just one x.bas may exist per round, since a leftover from the case before could satisfy the
    // search. The marker in the output then proves which folder it was found in.
    fs::remove_all(root_ / "lib");
    fs::remove_all(root_ / "inc");
    fs::remove(root_ / "proj/x.bas");
    write(c.place, "x\n");
    auto r = run(std::string(c.directive) + "\n");
    if (c.found.empty()) {
      EXPECT_EQ(r.diagnostics, std::vector<std::string>{path("proj/main.bas") + ":1: error: file 'x.bas' not found"});
    } else {
      EXPECT_NE(r.output.find(marker(1, c.found)), std::string::npos) << r.output;
      EXPECT_TRUE(r.diagnostics.empty());
    }
  }
}

TEST_F(PpFiles, ArchModifier) {
  write("lib/zx48k/stdlib/x.bas", "old\n");
  write("lib/zx128k/stdlib/x.bas", "new\n");
  // The target is zx128k, whose own folder would give "new"; the modifier starts the search at
  // zx48k instead, so "old" is found.
  EXPECT_NE(run("#include [arch:zx48k] <x.bas>\n").output.find("old"), std::string::npos);
  // c64 is not in the table's names, so the search falls back to the target zx128k and finds
  // "new".
  EXPECT_NE(run("#include [arch:c64] <x.bas>\n").output.find("new"), std::string::npos);
  auto r = run("#include [foo:zx48k] <x.bas>\n");
  ASSERT_FALSE(r.diagnostics.empty());
  EXPECT_EQ(r.diagnostics[0], path("proj/main.bas") + ":1: error: unknown modifier foo");
}

// A backslash in the name is treated as a folder separator for the search, yet the message repeats
// the name as it was written. A number in place of a name is reported on its own line, and the
// earlier errors do not stop the pass from reaching it.
TEST_F(PpFiles, BackslashNameAndInvalidName) {
  write("proj/sub/x.bas", "found\n");
  auto r = run("#include \"sub\\x.bas\"\n#include \"sub\\none.bas\"\n#include 12\n");
  EXPECT_NE(r.output.find("found"), std::string::npos);
  const std::string main = path("proj/main.bas");
  EXPECT_EQ(r.diagnostics, (std::vector<std::string>{main + ":2: error: file 'sub\\none.bas' not found",
                                                      main + ":3: error: invalid filename 12"}));
}

// self.bas includes itself directly, while a.bas comes back through b.bas under the spelling
// "./a.bas", which must not hide that it is already open. Each warning sits at the directive that
// closes the circle, and the pass still reaches "end".
TEST_F(PpFiles, SelfInclusionAndCycles) {
  write("proj/self.bas", "s\n#include \"self.bas\"\n");
  write("proj/a.bas", "#include \"b.bas\"\n");
  write("proj/b.bas", "#include \"./a.bas\"\n");
  auto r = run("#include \"self.bas\"\n#include \"a.bas\"\nend\n");
  EXPECT_EQ(r.diagnostics, (std::vector<std::string>{path("proj/self.bas") + ":2: warning: Recursive inclusion",
                                                      path("proj/b.bas") + ":1: warning: Recursive inclusion"}));
  EXPECT_NE(r.output.find("end"), std::string::npos);
}

TEST_F(PpFiles, IncludeOnceAndPragmaOnce) {
  write("proj/x.bas", "x\n");
  write("proj/p.bas", "#pragma once\np\n");
  auto r = run("#include once \"x.bas\"\n#include once \"x.bas\"\n#include \"p.bas\"\n#include \"p.bas\"\n");
  EXPECT_EQ(r.output, marker(1, "proj/main.bas") + "\n" + marker(1, "proj/x.bas") + "\nx\n" +
                          marker(2, "proj/main.bas") + "\n\n" + marker(1, "proj/p.bas") + "\n\np\n" +
                          marker(4, "proj/main.bas") + "\n\n");
  EXPECT_TRUE(r.diagnostics.empty());
}

// A file is known by where it really is: reached through a linked folder, a
// link to the file itself or a path with "..", it is the same file.
TEST_F(PpFiles, FilesReachedThroughLinksAreTheSameFile) {
  write("proj/real/x.bas", "x\n");
  write("proj/real/r.bas", "r\n#include \"../rl.bas\"\n");
  fs::create_directory_symlink(root_ / "proj/real", root_ / "proj/linked");
  fs::create_symlink(root_ / "proj/real/x.bas", root_ / "proj/xl.bas");
  // A relative link target counts from the link's own folder, so proj/rl.bas leads to
  // proj/real/r.bas, and r.bas reaches itself through "../rl.bas".
  fs::create_symlink("real/r.bas", root_ / "proj/rl.bas");
  auto r = run(
      "#include once \"real/x.bas\"\n#include once \"linked/x.bas\"\n#include once \"xl.bas\"\n"
      "#include once \"linked/../real/x.bas\"\n#include \"real/r.bas\"\nend\n");
  std::size_t copies = 0;
  // The search moves on by one character and not past the match, so two neighbouring copies that
  // share a newline, as in "\nx\nx\n", would both be counted.
  for (std::size_t at = r.output.find("\nx\n"); at != std::string::npos; at = r.output.find("\nx\n", at + 1)) ++copies;
  EXPECT_EQ(copies, 1u) << r.output;
  EXPECT_EQ(r.diagnostics, std::vector<std::string>{path("proj/real/r.bas") + ":2: warning: Recursive inclusion"});
  EXPECT_NE(r.output.find("end"), std::string::npos);
}

TEST_F(PpFiles, IncludeOnceAfterTwoPlainIncludesWarns) {
  write("proj/x.bas", "x\n");
  auto r = run("#include \"x.bas\"\n#include \"x.bas\"\n#include once \"x.bas\"\n");
  EXPECT_EQ(r.diagnostics, std::vector<std::string>{path("proj/main.bas") +
                                                    ":1: warning: file 'x.bas' already included more than once, in "
                                                    "file '" +
                                                    path("proj/main.bas") + "' at line 1"});
}

// A file that is there but cannot be included says why; only an absent one is
// "not found".
TEST_F(PpFiles, UnusableFilesSayWhy) {
  // One byte above the limit, the smallest size that must be refused.
  write("proj/big.bas", std::string(kPpMaxFileSize + 1, 'x'));
  fs::create_directories(root_ / "proj/dir.bas");
  // Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero never ends.
  // The kind of file therefore has to be settled before any read, or this test would hang.
  ASSERT_EQ(::mkfifo(path("proj/fifo.bas").c_str(), 0600), 0);
  auto r = run("#include \"big.bas\"\n#include \"dir.bas\"\n#include \"fifo.bas\"\n#include \"/dev/zero\"\n"
               "#include \"none.bas\"\nnext __LINE__\n");
  const std::string main = path("proj/main.bas");
  EXPECT_EQ(r.diagnostics,
            (std::vector<std::string>{main + ":1: error: file 'big.bas' cannot be included: it is larger than 4 MiB",
                                      main + ":2: error: file 'dir.bas' cannot be included: it is a folder",
                                      main + ":3: error: file 'fifo.bas' cannot be included: it is not a regular file",
                                      main + ":4: error: file '/dev/zero' cannot be included: it is not a regular file",
                                      main + ":5: error: file 'none.bas' not found"}));
  // Each of the five failed includes leaves its newline, which keeps the count right: the last
  // line still reports 6.
  EXPECT_EQ(r.output, marker(1, "proj/main.bas") + "\n\n\n\n\n\nnext 6\n");
}

TEST_F(PpFiles, FileWithoutReadPermissionSaysSo) {
  write("proj/secret.bas", "x\n");
  // Cleanup still works, since deleting a file depends on the rights of its folder and not on its
  // own.
  fs::permissions(root_ / "proj/secret.bas", fs::perms::none);
  // A user such as root can read the file regardless of its mode, and then the refusal cannot be
  // provoked.
  if (::access(path("proj/secret.bas").c_str(), R_OK) == 0) GTEST_SKIP() << "permissions do not apply to this user";
  auto r = run("#include \"secret.bas\"\n");
  ASSERT_EQ(r.diagnostics.size(), 1u);
  // Compared only up to the opening bracket; the reason that follows is left open.
  EXPECT_TRUE(r.diagnostics[0].starts_with(path("proj/main.bas") +
                                           ":1: error: file 'secret.bas' cannot be included: it cannot be read ("))
      << r.diagnostics[0];
}

TEST_F(PpFiles, IncludedFileEndingInsideIfReportsTheIf) {
  write("proj/open.bas", "one\n#if 1\ntwo\n");
  auto r = run("#include \"open.bas\"\nthree\n#endif\n");
  ASSERT_FALSE(r.diagnostics.empty());
  EXPECT_EQ(r.diagnostics[0], path("proj/open.bas") + ":2: error: Syntax error. Unexpected end of file");
  EXPECT_NE(r.output.find("three"), std::string::npos);
  EXPECT_NE(r.output.find(marker(2, "proj/main.bas")), std::string::npos);
}

TEST_F(PpFiles, SyntaxErrorInsideIncludedFileIsRecoveredThere) {
  write("proj/inc.bas", "a\n#undef 1\nb __LINE__\n");
  auto r = run("#include \"inc.bas\"\nafter __LINE__\n");
  EXPECT_EQ(r.output, marker(1, "proj/main.bas") + "\n" + marker(1, "proj/inc.bas") + "\na\n\nb 3\n" +
                          marker(2, "proj/main.bas") + "\nafter 2\n");
  EXPECT_EQ(r.diagnostics,
            std::vector<std::string>{path("proj/inc.bas") + ":2: error: Syntax error. Unexpected token '1' [NUMBER]"});
}

TEST_F(PpFiles, LexerErrorsNameTheFileTheyAreIn) {
  write("proj/bad.bas", "ok\nx ? y\n#nope\n");
  auto r = run("#include \"bad.bas\"\nz `\n");
  EXPECT_EQ(r.diagnostics, (std::vector<std::string>{
                               path("proj/main.bas") + ":2: error: illegal preprocessor character '`'",
                               path("proj/bad.bas") + ":2: error: illegal preprocessor character '?'",
                               path("proj/bad.bas") + ":3: error: invalid directive #nope",
                           }));
}

TEST_F(PpFiles, DeepIncludeChainStopsAtTheBound) {
  // Builds n0 to n100, a chain of 101 different files, so the recursion warning cannot be what
  // ends it.
  for (int i = 0; i < 100; ++i)
    write("proj/n" + std::to_string(i) + ".bas", "#include \"n" + std::to_string(i + 1) + ".bas\"\n");
  write("proj/n100.bas", "bottom\n");
  auto r = run("#include \"n0.bas\"\nafter\n");
  // The refusal must be reported once and not again at every level on the way back. File and line
  // are left out of the check, so it does not fix the exact depth.
  ASSERT_EQ(r.diagnostics.size(), 1u);
  EXPECT_NE(r.diagnostics[0].find("error: Too many nested includes"), std::string::npos);
  EXPECT_NE(r.output.find("after"), std::string::npos);
}

TEST_F(PpFiles, RepeatedIncludesOfALargeFileAreBounded) {
  // Quote, filler and newline add up to exactly kPpMaxFileSize, so the limit for a single file
  // lets it through. The whole line is a comment, which keeps the output small.
  write("proj/big.bas", "'" + std::string(kPpMaxFileSize - 2, 'x') + "\n");
  std::string text;
  for (int i = 0; i < 66; ++i) text += "#include \"big.bas\"\n";
  auto r = run(text + "after\n");
  const std::string main = path("proj/main.bas");
  EXPECT_EQ(r.diagnostics, (std::vector<std::string>{main + ":65: error: Too much included text",
                                                      main + ":66: error: Too much included text"}));
  EXPECT_NE(r.output.find("after"), std::string::npos);
}

TEST_F(PpFiles, UseLoadsModulesOnceInFrontOfTheMainText) {
  write("proj/_modules/a/b.bas", "MODULE b\nEND MODULE\n");
  auto r = run("USE a.b\nFROM a.b USE x\nmain\n");
  ASSERT_EQ(modules_.size(), 1u);
  EXPECT_EQ(modules_[0].name, "a.b");
  // Compares the files themselves, since the spelling of the recorded path is not fixed; the
  // marker below takes that path as it was recorded.
  EXPECT_TRUE(fs::equivalent(modules_[0].path, root_ / "proj/_modules/a/b.bas"));
  // The module text goes in front of the main file's first marker. The USE lines stay in the
  // output with the dotted name cut to its last part, a.b becoming b, and the second line loads
  // nothing more.
  EXPECT_EQ(r.output, "#line 1 \"" + modules_[0].path + "\"\nMODULE b\nEND MODULE\n" + marker(1, "proj/main.bas") +
                          "\nUSE b\nFROM b USE x\nmain\n");
  EXPECT_TRUE(r.diagnostics.empty());
}

// Each name is found at a different stage: "up" in the _modules folder one level above proj,
// "root" in the module root of the table and "m" in a folder from the options. The colon puts two
// USE statements on one line, and both have to be seen.
TEST_F(PpFiles, ModuleSearchClimbsThenUsesModuleRoots) {
  write("_modules/up.bas", "up\n");
  write("modules/root.bas", "root\n");
  write("extra/m.bas", "m\n");
  options_.module_dirs = {path("extra")};
  auto r = run("USE up : USE root\nUSE m\n");
  ASSERT_EQ(modules_.size(), 3u);
  EXPECT_EQ(modules_[1].path, path("modules/root.bas"));
  EXPECT_EQ(modules_[2].path, path("extra/m.bas"));
  EXPECT_TRUE(r.diagnostics.empty());
}

TEST_F(PpFiles, UseInUntakenBranchLoadsNothing) {
  write("proj/_modules/m.bas", "module text\n");
  auto r = run("#if 0\nUSE m\n#endif\nUSE m\n");
  ASSERT_EQ(modules_.size(), 1u);
  EXPECT_NE(r.output.find("module text"), std::string::npos);
}

TEST_F(PpFiles, UseOfMissingModuleIsReportedAtItsLine) {
  auto r = run("x\nUSE no.such\n");
  EXPECT_EQ(r.diagnostics, std::vector<std::string>{path("proj/main.bas") + ":2: error: module 'no.such' not found"});
  // The USE line stays in the output even though its module could not be loaded.
  EXPECT_NE(r.output.find("USE no.such"), std::string::npos);
}

TEST_F(PpFiles, ModulesUsingEachOtherLoadOnce) {
  write("proj/_modules/p.bas", "USE q\np\n");
  write("proj/_modules/q.bas", "USE p\nq\n");
  auto r = run("USE p\n");
  // The list holds p before q, the order in which they were met, while the text comes out in the
  // order they finished. The USE p inside q must find p already known, or the two would load each
  // other without end.
  ASSERT_EQ(modules_.size(), 2u);
  EXPECT_EQ(modules_[0].name, "p");
  EXPECT_EQ(modules_[1].name, "q");
  // q finished loading first, so its text comes first.
  EXPECT_LT(r.output.find("\nq\n"), r.output.find("\np\n"));
}

TEST_F(PpFiles, SinclairLibraryComesFirst) {
  // Placed under zx48k although the target is zx128k, so finding it relies on the inherited
  // library folders.
  write("lib/zx48k/stdlib/sinclair.bas", "sinclair\n");
  auto r = run("main\n", true);
  EXPECT_EQ(r.output, marker(1, "lib/zx48k/stdlib/sinclair.bas") + "\nsinclair\n" + marker(1, "proj/main.bas") +
                          "\nmain\n");
  // Without the library no source line is to blame, so the message carries a bare "main" and no
  // line number.
  fs::remove_all(root_ / "lib");
  auto missing = run("main\n", true);
  EXPECT_EQ(missing.diagnostics, std::vector<std::string>{"main: error: file 'sinclair.bas' not found"});
}

TEST_F(PpFiles, AsmPassResolvesIncludeOnce) {
  write("lib/zx48k/runtime/print.asm", "#init \"print_init\"\nprint:\n  ret\n");
  // run() covers the BASIC pass only, so the assembler pass is called directly here.
  PpContext context = initPreprocessor(table_, options_);
  auto out = preprocessAsmText(context, "  call print\n#include once <print.asm>\n#include once <print.asm>\n",
                               path("proj/main.bas"));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "  call print\n" + marker(1, "lib/zx48k/runtime/print.asm") +
                      "\n#init \"print_init\"\nprint:\n  ret\n" + marker(3, "proj/main.bas") + "\n\n");
  EXPECT_TRUE(context.sink.diagnostics().empty());
}

}  // namespace
}  // namespace mvn
