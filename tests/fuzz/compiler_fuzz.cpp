/*
 * Makes pseudo-random inputs for the compiler, runs it on them and judges what comes back.
 * makeFuzzInput turns a target and an index into files and options by seeding one Mutator and
 * drawing every choice from it, so adding, removing or reordering draws changes which input an
 * index stands for. runFuzzInput writes the files to a scratch directory, runs the compiler there
 * as a child process with a time limit and hands the outcome to judgeRun; paging inputs go
 * straight to the reader in this process. An empty string as the answer means no finding.
 * runKeptCase sends a saved file down the same path.
 */
#include "fuzz/compiler_fuzz.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>

#include "differential/program_gen.h"
#include "linker/linker.h"
#include "support/test_support.h"

namespace mvn::test {

namespace {

// Checked before a block is added, so the kept output can pass this limit by up to 4095 bytes.
constexpr std::size_t kOutputLimit = 1 << 20;

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, not
// an error.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A final newline adds no empty line, so "a" and "a\n" both give one line; empty text gives none.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Ends every line with a newline, so splitting and joining adds a final one where the text had
// none.
std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

// Hand-written seeds: macros, includes, inline assembly, modules, the
// preprocessor's conditions and pragmas. "lib.bas" and "shapes.bas" are written
// beside every BASIC input so that its #include and USE lines find them.
const std::array<const char*, 6> kHandSeeds = {
    "#define SQUARE(x) ((x) * (x))\n#define GREETING \"hi\"\nDIM a AS UINTEGER = SQUARE(7)\n"
    "#ifdef GREETING\nPRINT GREETING; a\n#else\n#error no greeting\n#endif\n#undef SQUARE\nEND\n",
    "#include \"lib.bas\"\nDIM n AS UBYTE\nFOR n = 1 TO 3\n  PRINT twice(n)\nNEXT n\n",
    "DIM v AS UBYTE = 5\nASM\n  ld a, (_v)\n  add a, a\n  ld (_v), a\nEND ASM\nPRINT v\n"
    "FUNCTION FASTCALL inc1(BYVAL x AS UBYTE) AS UBYTE\n  ASM\n    inc a\n  END ASM\nEND FUNCTION\nPRINT inc1(v)\n",
    "USE shapes\nPRINT shapes.area(3, 4)\nshapes.show()\n",
    "#pragma array_base = 1\n#if 2 > 1\nDIM t(3) AS STRING\n#elif 0\nDIM t(9) AS STRING\n#endif\nt(1) = \"ab\"\n"
    "PRINT t(1)(1 TO 1); LEN t(1)\n#line 100\n#warning checked\n",
    "TYPE P\n  x AS INTEGER\n  s AS STRING\nEND TYPE\nDIM p AS P\np.x = -3\np.s = \"q\" + STR$(p.x)\n"
    "SUB show(BYREF q AS P)\n  PRINT q.x; q.s\nEND SUB\nshow(p)\nGOSUB 10\nEND\n10 PRINT \"sub\": RETURN\n",
};
constexpr const char* kLibBas = "FUNCTION twice(BYVAL n AS UBYTE) AS UINTEGER\n  RETURN n * 2\nEND FUNCTION\n";
constexpr const char* kShapesBas =
    "MODULE shapes\nPUBLIC\nFUNCTION area(BYVAL w AS UBYTE, BYVAL h AS UBYTE) AS UINTEGER\n  RETURN w * h\n"
    "END FUNCTION\nSUB show()\n  PRINT \"shape\"\nEND SUB\nEND MODULE\n";

// Words that Mutator::mutate drops into BASIC text. Beside keywords there are numbers on both
// sides of type limits (65535 and 65536), unpaired quotes and brackets, and raw control and
// non-ASCII bytes.
const std::vector<std::string> kBasicWords = {
    "IF", "THEN", "ELSE", "ELSEIF", "END IF", "END", "FOR", "TO", "STEP", "NEXT", "WHILE", "WEND", "DO", "LOOP",
    "UNTIL", "SUB", "END SUB", "FUNCTION", "END FUNCTION", "RETURN", "GOSUB", "GOTO", "DIM", "AS", "BYREF",
    "BYVAL", "UBYTE", "INTEGER", "LONG", "ULONG", "FIXED", "FLOAT", "STRING", "TYPE", "END TYPE", "MODULE",
    "END MODULE", "USE", "PUBLIC", "PRIVATE", "ASM", "END ASM", "PRINT", "LET", "CAST", "LEN", "CODE", "CHR$",
    "STR$", "VAL", "(", ")", ",", ";", ":", "=", "<>", "<=", "+", "-", "*", "/", "^", "MOD", "SHL", "SHR",
    "BAND", "BOR", "BXOR", "NOT", "AND", "OR", "\"", "\"text\"", "'", "REM", "@", ".", "$", "#include",
    "#define", "#if", "#ifdef", "#else", "#endif", "#undef", "#line", "#pragma", "#require", "#init", "\\",
    "0", "-1", "255", "65535", "65536", "4294967296", "1e38", "1e-39", "0.5", "3.14159", "0x7FFF", "%1010",
    "99999999999999999999999", "a", "a$", "a(1)", "a(1 TO 2)", "\n", "\t", "\x01", "\xff", "FASTCALL",
    "STDCALL", "CONST", "STATIC", "ANDALSO", "ORELSE", "EXIT FOR", "CONTINUE DO", "DATA", "READ", "RESTORE",
    "ON", "ERROR", "BORDER", "INK", "PAPER", "AT", "TAB", "ALIGN", "DECLARE", "BYTE", "UINTEGER", "BOOLEAN"};

// Used both to build asmSoup lines and to mutate whole asm programs. Some operands are out of
// range on purpose: an index displacement is a signed byte, so (ix+200) does not fit while
// (ix+127) does. "END ASM" can close the block early.
const std::vector<std::string> kAsmWords = {
    "ld", "add", "adc", "sub", "sbc", "and", "or", "xor", "cp", "inc", "dec", "push", "pop", "ex", "exx",
    "jp", "jr", "djnz", "call", "ret", "rst", "halt", "di", "ei", "im", "in", "out", "ldir", "lddr", "cpir",
    "bit", "set", "res", "rl", "rr", "rla", "rlca", "sla", "sra", "srl", "neg", "daa", "cpl", "scf", "ccf",
    "nop", "reti", "retn", "defb", "defw", "defs", "defm", "db", "dw", "ds", "equ", "org", "align", "proc",
    "endp", "local", "namespace", "incbin", "#include", "nextreg", "mul", "swapnib", "ldix", "pixelad",
    "a", "b", "c", "d", "e", "h", "l", "af", "af'", "bc", "de", "hl", "sp", "ix", "iy", "ixh", "iyl", "i",
    "r", "(hl)", "(ix+127)", "(iy-128)", "(ix+200)", "(c)", "(bc)", "(de)", "(sp)", "(65535)", "nz", "z",
    "nc", "po", "pe", "p", "m", ",", ",", "$", "$+3", "0", "7", "8", "255", "256", "-129", "65536", "0FFFFh",
    "%1", "'x'", "\"str\"", "label:", "_v", ".local", "(", ")", "+", "-", "*", "/", "<<", ">>", "&", "|", "~",
    ";", ":", "\n", "label", "END ASM", "REM"};

// Mixes keys with fragments that break JSON or its numbers: lone brackets and quotes, an unpaired
// surrogate escape, 1e400 (too large for a double) and 18446744073709551616, one more than an
// unsigned 64-bit integer holds.
const std::vector<std::string> kJsonWords = {
    "{", "}", "[", "]", ",", ":", "\"", "\"id\"", "\"modules\"", "\"banks\"", "\"assets\"", "\"address\"",
    "\"size\"", "\"window\"", "\"fixed_region\"", "\"fixed_banks\"", "\"default_page\"", "\"far_call\"",
    "\"template\"", "null", "true", "false", "0", "-1", "65535", "65536", "4294967296",
    "18446744073709551616", "1.5", "1e400", "\"counter\"", "\"\\u0000\"", "\"\\ud800\"", "\xc3", "\xff",
    "\"", "\\", "\n", " ", "[[[[[[[[", "{\"a\":", "\"extra\": 1,"};

// The module "counter" exists in the program that makeFuzzInput writes for this target; "other"
// does not, so the third seed names a module with no source beside it.
const std::array<const char*, 4> kLayoutSeeds = {
    R"({"banks": [{"id": 3, "modules": ["counter"]}]})",
    R"({"banks": [{"id": 1, "modules": ["counter"]}, {"id": 4, "modules": []}]})",
    R"({"banks": [{"id": 6, "modules": ["counter", "other"]}], "assets": []})",
    R"({"banks": []})",
};

// The BASIC seed corpus: the end-to-end programs, generated programs and the
// hand-written seeds, read once.
const std::vector<std::string>& basicCorpus() {
  // Filled by the first call and shared by all later ones. Inputs are picked by position and by
  // corpus size, so adding a program to the directory changes what existing indexes produce.
  static const std::vector<std::string> corpus = [] {
    std::vector<std::string> c;
    // With an error code, a directory that cannot be opened yields no entries instead of an
    // exception, and the other seeds still make a corpus.
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto& e :
         std::filesystem::directory_iterator(std::filesystem::path(MVN_SOURCE_ROOT) / "tests/e2e/programs", ec))
      if (e.path().extension() == ".bas") files.push_back(e.path());
    // Directory order is unspecified; sorting keeps the positions the same from one machine to the
    // next.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) c.push_back(readText(f));
    for (std::uint64_t seed = 1; seed <= 6; ++seed) c.push_back(generateProgram(seed, GenMode::Full).compiled);
    for (std::uint64_t seed = 1; seed <= 3; ++seed) c.push_back(generateProgram(seed, GenMode::Sinclair).compiled);
    for (const char* s : kHandSeeds) c.emplace_back(s);
    return c;
  }();
  return corpus;
}

const std::vector<std::string>& pagingCorpus() {
  // An unreadable file still takes its place as an empty text, so the corpus has two entries
  // either way.
  static const std::vector<std::string> corpus = [] {
    std::vector<std::string> c;
    for (const char* arch : {"zx128k", "zxnext"})
      c.push_back(readText(std::filesystem::path(MVN_SOURCE_ROOT) / "arch" / arch / "paging.json"));
    return c;
  }();
  return corpus;
}

std::string asmSoup(Mutator& m) {
  std::string soup;
  const std::size_t lines = 1 + m.below(12);
  for (std::size_t i = 0; i < lines; ++i) {
    const std::size_t words = 1 + m.below(4);
    soup += "  ";
    // Only the first word is followed by a space, so it stands apart like a mnemonic and the rest
    // run together: ld, a, a comma and b give "ld a,b". The word list also holds a newline, so a
    // line may split in two.
    for (std::size_t w = 0; w < words; ++w) soup += kAsmWords[m.below(kAsmWords.size())] + (w == 0 ? " " : "");
    soup += "\n";
  }
  return soup;
}

// Programs of shapes that once broke the compiler: the address of a name inside
// an expression (and as an AT address), truth values as initial values, numbers
// at the edges of the types in DATA and FOR limits, whole records where a number
// is expected, record array fields indexed by a variable, labels in branches the
// optimizer removes, and jumps into routines. Each is compiled, not run.
std::string shapeProgram(Mutator& m) {
  static const std::array<const char*, 6> kTypes = {"UBYTE", "UINTEGER", "ULONG", "LONG", "FIXED", "FLOAT"};
  static const std::array<const char*, 17> kOps = {"+", "-", "*", "/", "MOD", "^", "SHL", "SHR", "BAND",
                                                   "BOR", "BXOR", "OR", "AND", "XOR", "ANDALSO", "<", "="};
  // Most of these names are declared by the opening lines built below: v, w, i, r and the label
  // L0. "@q" takes the address of a name that the program never declares.
  static const std::array<const char*, 21> kOperands = {
      "0", "1", ".5", "-1", "255", "65536", "1e38", "1e39", "-9223372036854775808", "9223372036854775807", "@v",
      "@w", "@q", "@L0", "r", "NOT PEEK(2)", "PEEK(fixed, 2)", "SIZEOF(integer)", "v", "i", "r.f(i)"};
  auto pick = [&](const auto& list) { return std::string(list[m.below(list.size())]); };
  // One time in three this is a bare operand, otherwise two operands joined by an operator in
  // parentheses. One result in four gets NOT in front.
  auto expr = [&] {
    std::string e = pick(kOperands);
    if (m.below(3) != 0) e = "(" + e + " " + pick(kOps) + " " + pick(kOperands) + ")";
    return m.below(4) == 0 ? "NOT " + e : e;
  };
  // Fixed opening that the operands rely on: i holds 3, so r.f(i) stays inside the array f(9), and
  // L0 gives "@L0" a label to point at.
  std::string p = "DIM v AS " + pick(kTypes) + "\nDIM w AS " + pick(kTypes) +
                  "\nDIM i AS UBYTE\ni = 3\nTYPE T\n  f(9) AS UBYTE\nEND TYPE\nDIM r AS T\nL0:\n";
  const std::size_t statements = 2 + m.below(6);
  for (std::size_t k = 0; k < statements; ++k) {
    // The statement number goes into each new name, so two DIM statements in one program make,
    // say, d1 and d4 and do not collide.
    const std::string n = std::to_string(k);
    switch (m.below(9)) {
      case 0: p += "PRINT " + expr() + "\n"; break;
      case 1: p += "DIM d" + n + " = " + expr() + "\nPRINT d" + n + "\n"; break;
      case 2: p += (m.below(2) == 0 ? "v = " : "w = ") + expr() + "\n"; break;
      case 3: p += "FOR c" + n + " = " + pick(kOperands) + " TO " + expr() + " STEP " + pick(kOperands) + "\nNEXT\n"; break;
      case 4: p += "DATA " + pick(kOperands) + "\nREAD e" + n + "\nPRINT e" + n + "\n"; break;
      case 5: p += "DIM a" + n + " AS " + pick(kTypes) + " AT " + expr() + "\nPRINT a" + n + "\n"; break;
      // The label sits inside the ELSEIF branch and the jump comes after END IF, so control enters
      // the branch from outside. The trailing x keeps L0x of statement 0 apart from the opening
      // label L0.
      case 6:
        p += "IF " + (m.below(2) == 0 ? pick(kOperands) : expr()) + " THEN\n  PRINT 1\nELSEIF " + expr() + " THEN\nL" +
             n + "x:\n  PRINT 2\nEND IF\n" + (m.below(2) == 0 ? "ON v GOTO L" : "GOTO L") + n + "x\n";
        break;
      case 7:
        p += "SUB s" + n + "()\n  M" + n + ":\nEND SUB\n" + (m.below(2) == 0 ? "GOTO M" + n : "s" + n + "()") + "\n";
        break;
      default: p += "PRINT r.f(" + expr() + ")\n"; break;
    }
  }
  return p;
}

}  // namespace

bool fuzzTargetFromName(std::string_view name, FuzzTarget& target) {
  // Searches by the names fuzzTargetName returns, so the spelling is kept in one place; a new
  // target must be added to this list too. An unknown name leaves the caller's target untouched.
  for (FuzzTarget t : {FuzzTarget::Basic, FuzzTarget::InlineAsm, FuzzTarget::BankLayout, FuzzTarget::Paging})
    if (fuzzTargetName(t) == name) {
      target = t;
      return true;
    }
  return false;
}

std::string_view fuzzTargetName(FuzzTarget target) {
  switch (target) {
    case FuzzTarget::Basic: return "basic";
    case FuzzTarget::InlineAsm: return "asm";
    case FuzzTarget::BankLayout: return "bank-layout";
    case FuzzTarget::Paging: return "paging";
  }
  return "?";
}

// Forks and executes argv, collects stdout and stderr through one pipe until end of file or the
// deadline, then reaps the child. execv does not search PATH, and a relative argv[0] is resolved
// after the change to cwd. If no pipe or child can be made, only the output text is set.
ToolRun runWithTimeout(const std::vector<std::string>& argv, const std::filesystem::path& cwd, int seconds) {
  ToolRun run;
  int fds[2];
  // Close-on-exec keeps the original descriptors out of the executed program. The copies made by
  // dup2 lack the flag, so its stdout and stderr stay open.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    run.output = "no pipe";
    return run;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // The child leaves with _exit, so it runs no exit handlers and flushes no buffers copied from
    // the parent. Both 126 and 127 lie above the statuses judgeRun accepts, so a failed start is
    // reported.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    // A program that reads its input gets end of file at once instead of waiting on a terminal.
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // The parent must drop its own write end, or read would never see end of file after the child
  // exits.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    run.output = "no fork";
    return run;
  }
  // The steady clock is not moved by changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::array<char, 4096> buffer;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      run.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    // Waits at most a second, and never past the deadline. A timeout or an interrupted poll
    // returns to the top, where the time left is worked out again.
    if (poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000))) <= 0) continue;
    const ssize_t n = read(fds[0], buffer.data(), buffer.size());
    // Zero means that every write end is closed, which is the normal way out of the loop.
    if (n <= 0) break;
    // Output over the limit is still read but thrown away; if reading stopped, the child could
    // block on a full pipe and look like a hang.
    if (run.output.size() < kOutputLimit) run.output.append(buffer.data(), static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  // Retries when a signal interrupts the wait, so the status is really collected and no zombie
  // stays behind.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

std::string judgeRun(const ToolRun& run) {
  // Must come before the signal test: a run that timed out was ended by SIGKILL and would
  // otherwise be reported as killed by signal 9.
  if (run.timedOut) return "hang (time limit)";
  if (run.signal != 0) return "killed by signal " + std::to_string(run.signal);
  // Statuses 0 to 2 pass here, so an input the compiler rejects with one of them is no finding by
  // itself. The output is still searched below.
  if (run.status < 0 || run.status > 2) return "exit status " + std::to_string(run.status);
  for (const auto& line : splitLines(run.output)) {
    if (line.find("internal error") != std::string::npos) return "internal error: " + line;
    // The words "runtime error" count only on a line that also has a .cpp or .h position, the form
    // the undefined-behaviour sanitizer prints.
    if (line.find("AddressSanitizer") != std::string::npos || line.find("LeakSanitizer") != std::string::npos ||
        (line.find(".cpp:") != std::string::npos && line.find(": runtime error:") != std::string::npos) ||
        (line.find(".h:") != std::string::npos && line.find(": runtime error:") != std::string::npos))
      return "sanitizer: " + line;
  }
  return {};
}

// Applies one to four edits, each to the result of the one before. The dictionary must not be
// empty, since a draw indexes it.
std::string Mutator::mutate(const std::string& text, const std::vector<std::string>& dictionary) {
  std::string out = text;
  const std::size_t edits = 1 + below(4);
  for (std::size_t e = 0; e < edits; ++e) {
    // Split again for each edit, because the previous one may have changed the text.
    std::vector<std::string> lines = splitLines(out);
    switch (below(9)) {
      case 0:  // a byte changed
        if (!out.empty()) out[below(out.size())] = static_cast<char>(below(256));
        break;
      case 1:  // a byte range removed
        if (!out.empty()) {
          const std::size_t at = below(out.size());
          // Removes 1 to 16 bytes but never runs past the end: three bytes from the end, the draw
          // is below(3), so 1 to 3 bytes go.
          out.erase(at, 1 + below(std::min<std::size_t>(16, out.size() - at)));
        }
        break;
      // Two of the nine numbers lead here, so this edit is twice as likely as the others.
      case 2:
      case 3:  // a dictionary word put in
        // The + 1 allows a position after the last byte, which also makes this work on empty text.
        out.insert(below(out.size() + 1), " " + dictionary[below(dictionary.size())] + " ");
        break;
      case 4:  // a line removed
        if (!lines.empty()) {
          lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(below(lines.size())));
          out = joinLines(lines);
        }
        break;
      case 5:  // a line repeated somewhere else
        if (!lines.empty()) {
          // A copy, because the insertion may move the vector's elements.
          const std::string l = lines[below(lines.size())];
          lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(below(lines.size() + 1)), l);
          out = joinLines(lines);
        }
        break;
      case 6:  // two lines swapped
        if (lines.size() > 1) {
          std::swap(lines[below(lines.size())], lines[below(lines.size())]);
          out = joinLines(lines);
        }
        break;
      case 7:  // cut short
        // The new length runs from 0 to the full size, so the text may end up empty or unchanged.
        out.resize(below(out.size() + 1));
        break;
      default: {  // a number replaced by an extreme one
        static const std::array<const char*, 8> kNumbers = {"0", "-1", "255", "65535", "2147483648",
                                                            "4294967295", "1e39", "99999999999999999999"};
        // Tries up to eight random positions for a digit; text with few digits may come through
        // unchanged.
        for (std::size_t tries = 0; tries < 8 && !out.empty(); ++tries) {
          const std::size_t at = below(out.size());
          if (out[at] >= '0' && out[at] <= '9') {
            std::size_t end = at;
            while (end < out.size() && out[end] >= '0' && out[end] <= '9') ++end;
            // Replaces from the digit hit to the end of its run and keeps the digits before it:
            // hitting the 3 in 1234 with 255 gives 12255.
            out.replace(at, end - at, kNumbers[below(kNumbers.size())]);
            break;
          }
        }
      }
    }
  }
  return out;
}

// Inserts a run of b's lines at a random place in a. With five lines in b and from = 3, count is 0
// to 2, so the run stays inside b. A count of 0 adds nothing.
std::string Mutator::splice(const std::string& a, const std::string& b) {
  std::vector<std::string> la = splitLines(a), lb = splitLines(b);
  const std::size_t cutA = below(la.size() + 1);
  const std::size_t from = below(lb.size() + 1);
  const std::size_t count = below(lb.size() - from + 1);
  la.insert(la.begin() + static_cast<std::ptrdiff_t>(cutA), lb.begin() + static_cast<std::ptrdiff_t>(from),
            lb.begin() + static_cast<std::ptrdiff_t>(from + count));
  return joinLines(la);
}

namespace {

// Shapes that the byte and line edits seldom reach: one line repeated a few
// thousand times (a block of thousands of lines for the block optimizer), a
// name hundreds of kilobytes long, a dynamic array's address and tape DATA.
std::string stretchBasic(Mutator& m, std::string text) {
  std::vector<std::string> lines = splitLines(text);
  // Stretching is rare: 56 draws of 60 leave the text as it is, which keeps most inputs small and
  // quick to compile.
  switch (m.below(60)) {
    case 0:
      if (!lines.empty()) {
        const std::size_t at = m.below(lines.size());
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), 200 + m.below(1000), lines[at]);
        text = joinLines(lines);
      }
      break;
    case 1: {
      const std::size_t at = m.below(text.size() + 1);
      std::size_t begin = at;
      // Returns false past the end, so the loops below stop there. The cast matters because the
      // text can hold bytes such as 0xff, and isalpha is undefined for negative values.
      auto letter = [&](std::size_t i) { return i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])); };
      while (begin > 0 && letter(begin - 1)) --begin;
      std::size_t end = at;
      while (letter(end)) ++end;
      // No letter touches the chosen position, so there is no word to lengthen.
      if (begin == end) break;
      const std::string word = text.substr(begin, end - begin);
      const std::string longer = word + std::string(300000 + m.below(300000), 'a');
      std::string out;
      for (std::size_t i = 0; i < text.size();) {
        // Every whole occurrence is replaced, so a declaration and its uses still match. Only
        // letters count as part of a word: with the word "a", "area" is left alone but the a in
        // "a1" is replaced. Case must match too.
        const bool whole = text.compare(i, word.size(), word) == 0 && (i == 0 || !letter(i - 1)) &&
                           !letter(i + word.size());
        out += whole ? longer : std::string(1, text[i]);
        i += whole ? word.size() : 1;
      }
      text = std::move(out);
      break;
    }
    case 2:
    case 3:
      text += "DIM DYNAMIC dz(3) AS LONG\ndz(1) = 9\nSAVE \"z\" DATA dz()\nLOAD \"z\" DATA dz()\n"
              "VERIFY \"z\" DATA dz()\nPRINT PEEK(@dz + 4)\n";
      break;
    default: break;
  }
  return text;
}

}  // namespace

// The target goes into the seed, so the same index draws differently for each target.
FuzzInput makeFuzzInput(FuzzTarget target, std::uint64_t index) {
  Mutator m(index * 0x9E3779B97F4A7C15ULL + static_cast<std::uint64_t>(target) + 1);
  FuzzInput input;
  static const std::array<const char*, 5> kLevels = {"-O0", "-O1", "-O2", "-O3", "-O4"};
  switch (target) {
    case FuzzTarget::Basic: {
      const auto& corpus = basicCorpus();
      std::string text = corpus[m.below(corpus.size())];
      // Both picks come from the same corpus, so a program may be spliced with itself.
      if (m.below(3) == 0) text = m.splice(text, corpus[m.below(corpus.size())]);
      text = stretchBasic(m, m.mutate(text, kBasicWords));
      // One time in four the mutated program is dropped for a generated one. The draws spent on it
      // still count, so moving this test up would change every input after it.
      if (m.below(4) == 0) text = shapeProgram(m);
      // lib.bas is mutated too, so damage can also arrive through an #include; shapes.bas is
      // written unchanged.
      input.files = {{"prog.bas", text}, {"lib.bas", m.mutate(kLibBas, kBasicWords)}, {"shapes.bas", kShapesBas}};
      input.options = {kLevels[m.below(kLevels.size())]};
      if (m.below(4) == 0) input.options.push_back("--sinclair");
      if (m.below(6) == 0) input.options.push_back("--explicit");
      break;
    }
    case FuzzTarget::InlineAsm: {
      // Declares v because the asm words include _v, the name by which inline assembly reaches it.
      std::string text = "DIM v AS UBYTE = 1\nASM\n" + asmSoup(m) + "END ASM\n";
      if (m.below(2) == 0)
        text += "FUNCTION FASTCALL f(BYVAL x AS UBYTE) AS UBYTE\n  ASM\n" + asmSoup(m) + "  END ASM\nEND FUNCTION\n"
                "PRINT f(v)\n";
      // Edits the whole text, so the BASIC lines around the assembly can break as well.
      if (m.below(3) == 0) text = m.mutate(text, kAsmWords);
      input.files = {{"prog.bas", text}};
      input.options = {kLevels[m.below(kLevels.size())]};
      break;
    }
    case FuzzTarget::BankLayout: {
      std::string layout = kLayoutSeeds[m.below(kLayoutSeeds.size())];
      layout = m.mutate(layout, kJsonWords);
      // The program and its module are never mutated; only the layout varies between inputs.
      const std::string program =
          "USE counter\ncounter.tick()\nIF counter.seven() <> 7 THEN PRINT \"no\"\nEND\n";
      const std::string module =
          "MODULE counter\nPUBLIC\nSUB tick()\nEND SUB\nFUNCTION seven() AS UBYTE\n  RETURN 7\nEND FUNCTION\n"
          "END MODULE\n";
      // layout.json must stay last: runKeptCase puts a saved layout in place of the last file.
      input.files = {{"prog.bas", program}, {"counter.bas", module}, {"layout.json", layout}};
      input.options = {"--arch", m.below(2) == 0 ? "zx128k" : "zxnext", "--split-modules", "--bank-layout",
                       "layout.json"};
      break;
    }
    case FuzzTarget::Paging: {
      const auto& corpus = pagingCorpus();
      std::string text = corpus[m.below(corpus.size())];
      const std::size_t rounds = 1 + m.below(3);
      // One to three rounds of one to four edits give between 1 and 12 edits in all.
      for (std::size_t r = 0; r < rounds; ++r) text = m.mutate(text, kJsonWords);
      input.files = {{"paging.json", text}};
      break;
    }
  }
  return input;
}

std::string runFuzzInput(FuzzTarget target, const FuzzInput& input, const std::string& mvnc, int seconds) {
  // Runs in this process, without the compiler or a time limit, so a crash here ends the fuzzer
  // itself. The text is read once without an origin and once with 32768.
  if (target == FuzzTarget::Paging) {
    // Any answer is fine; the reader must only not crash (the sanitizer build
    // reports what it touches out of bounds).
    for (std::optional<std::int64_t> origin : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{32768}})
      (void)parsePagingConfig(input.files.front().second, origin);
    return {};
  }
  ScratchDir dir;
  for (const auto& [name, text] : input.files) dir.writeText(name, text);
  // The relative names resolve in the scratch directory, where the child runs, so mvnc must be a
  // path that is still valid from there.
  std::vector<std::string> argv = {mvnc, "-f", "tap", "-o", "prog.tap", "-m", "."};
  argv.insert(argv.end(), input.options.begin(), input.options.end());
  argv.push_back("prog.bas");
  return judgeRun(runWithTimeout(argv, dir.path(), seconds));
}

// The options a kept BASIC case asks for on a comment line of its own,
// "' options: --sinclair -O1"; every run of the case adds them.
static std::vector<std::string> keptCaseOptions(const std::string& text) {
  std::vector<std::string> options;
  for (const auto& line : splitLines(text)) {
    if (!line.starts_with("' options:")) continue;
    // The prefix is 10 characters long, so this keeps what follows the colon. Options are split at
    // white space and cannot contain any; several such lines add up.
    std::istringstream words(line.substr(10));
    for (std::string w; words >> w;) options.push_back(w);
  }
  return options;
}

std::string runKeptCase(const std::filesystem::path& file, const std::string& mvnc, int seconds) {
  const std::string text = readText(file);
  const std::string name = file.filename().string();
  FuzzInput input;
  // Tested before the extension, because a paging case that ends in .json would otherwise be taken
  // for a bank layout.
  if (name.starts_with("paging")) {
    input.files = {{"paging.json", text}};
    return runFuzzInput(FuzzTarget::Paging, input, mvnc, seconds);
  }
  if (file.extension() == ".json") {
    // Index 0 supplies the program, the module and the options, including the --arch drawn for it.
    // A change to the draws or layout seeds can therefore switch the architecture that saved
    // layouts run with.
    input = makeFuzzInput(FuzzTarget::BankLayout, 0);
    input.files.back().second = text;
    return runFuzzInput(FuzzTarget::BankLayout, input, mvnc, seconds);
  }
  input.files = {{"prog.bas", text}, {"lib.bas", kLibBas}, {"shapes.bas", kShapesBas}};
  const std::vector<std::string> extra = keptCaseOptions(text);
  // The first run has only the case's own options, with no level added. The loop then tries -O0
  // and -O3 and stops at the first finding, which is the one returned.
  input.options = extra;
  std::string why = runFuzzInput(FuzzTarget::Basic, input, mvnc, seconds);
  for (const char* level : {"-O0", "-O3"}) {
    if (!why.empty()) break;
    input.options = {level};
    input.options.insert(input.options.end(), extra.begin(), extra.end());
    why = runFuzzInput(FuzzTarget::Basic, input, mvnc, seconds);
  }
  return why;
}

}  // namespace mvn::test
