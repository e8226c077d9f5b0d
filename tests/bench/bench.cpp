// mvn-bench: the numbers users choose a compiler by.
//
//   mvn-bench --root SOURCE_DIR --mvnc PATH --asm-dump PATH [--out FILE] [--quick]
//             [--form typed|float] [--only N]   (just those rows, no compiler timings)
//             [--tools-only]                    (just the compiler and assembler timings)
//
// 1. The Rugg/Feldman benchmarks BM1-BM8 (bench/programs): each run by the ROM
//    interpreter from its Sinclair BASIC text (tokenized by zmakebas), and
//    compiled in a typed and a float ("Sinclair") form at -O2 and -O3, all on
//    the headless Spectrum. Every program marks its start and its end by
//    POKEing 1 and 2 into the printer buffer; the T-states between the two
//    writes are the benchmark's time, so loading and BASIC's own set-up count
//    for neither side.
// 2. The compiler on generated programs of 1,000, 10,000 and 100,000 lines
//    (wall time and peak memory of mvnc), and the assembler beside pasmo on a
//    25,000-line file (same bytes required).
//
// The table goes to standard output and, with the date and machine, to --out.
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "harness/zx_basic.h"
#include "harness/zx_machine.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace mvn;

namespace {

constexpr std::uint16_t kMarker = 23296;  // the printer buffer, unused on a 48K machine

struct Options {
  fs::path root;
  fs::path mvnc;
  fs::path asmDump;
  fs::path out;
  bool quick = false;
  std::string form;        // "typed" or "float": only that form (and no compiler timings)
  int only = 0;            // 1-8: only that benchmark
  bool toolsOnly = false;  // only the compiler and assembler sections
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::uint8_t> slurpBytes(const fs::path& path) {
  std::string s = slurp(path);
  return {s.begin(), s.end()};
}

// Runs in small slices until the marker reads `value`; the T-states at that
// moment, or none when the program stops or the frames run out first.
std::optional<std::uint64_t> runUntilMarker(zx::Machine& m, std::uint8_t value, std::uint64_t maxTStates) {
  std::uint64_t start = m.programTStates();
  while (m.programTStates() - start < maxTStates) {
    auto r = m.run({.maxFrames = 1000, .maxTStates = 64});
    if (m.peek(kMarker) == value) return m.programTStates();
    if (r.reason != zx::StopReason::Timeout) return std::nullopt;
  }
  return std::nullopt;
}

struct Timing {
  std::optional<std::uint64_t> tstates;
  std::string note;
};

Timing timeMarkedRun(zx::Machine& m) {
  constexpr std::uint64_t kLimit = 3500ull * 1000 * 1000;  // about 14 minutes of Spectrum time
  m.poke(kMarker, 0);
  auto start = runUntilMarker(m, 1, kLimit);
  if (!start) return {std::nullopt, "no start mark"};
  auto end = runUntilMarker(m, 2, kLimit);
  if (!end) return {std::nullopt, "no end mark"};
  return {*end - *start, ""};
}

// The program text as zmakebas takes it, with the markers in place of the
// benchmarks' PRINT "S" and PRINT "E".
Timing timeInterpreter(const std::string& text) {
  test::ScratchDir dir;
  auto source = dir.writeText("bm.bas", text);
  auto tape = dir.path() / "bm.tap";
  auto made = test::runProgram({"zmakebas", "-a", "10", "-n", "bm", "-o", tape.string(), source.string()},
                               {.mergeStderr = true});
  if (made.status != 0) return {std::nullopt, "zmakebas: " + made.out};
  auto machine = zx::Machine::create(zx::Model::Spectrum48K);
  if (!machine) return {std::nullopt, "no machine"};
  auto bytes = slurpBytes(tape);
  if (!(*machine)->loadTap(bytes)) return {std::nullopt, std::string((*machine)->errorText())};
  return timeMarkedRun(**machine);
}

struct Compiled {
  Timing timing;
  std::optional<std::size_t> codeSize;
};

Compiled timeCompiled(const Options& o, const fs::path& program, const std::string& level) {
  Compiled c;
  test::ScratchDir dir;
  auto tap = dir.path() / "bm.tap";
  auto bin = dir.path() / "bm.bin";
  auto r = test::runProgram({o.mvnc.string(), "-f", "tap", "-B", "-a", level, "-o", tap.string(), program.string()},
                            {.mergeStderr = true});
  if (r.status != 0) {
    c.timing.note = "mvnc: " + r.out.substr(0, r.out.find('\n'));
    return c;
  }
  auto rb = test::runProgram({o.mvnc.string(), "-f", "bin", level, "-o", bin.string(), program.string()},
                             {.mergeStderr = true});
  if (rb.status == 0) c.codeSize = fs::file_size(bin);
  auto machine = zx::Machine::create(zx::Model::Spectrum48K);
  if (!machine) {
    c.timing.note = "no machine";
    return c;
  }
  auto bytes = slurpBytes(tap);
  if (!(*machine)->loadTap(bytes)) {
    c.timing.note = std::string((*machine)->errorText());
    return c;
  }
  c.timing = timeMarkedRun(**machine);
  return c;
}

// The Sinclair text and the compiled forms use the same markers.
std::string marked(std::string text) {
  auto swap = [&](const std::string& from, const std::string& to) {
    auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
  };
  swap("PRINT \"S\"", fmt::format("POKE {},1", kMarker));
  swap("PRINT \"E\"", fmt::format("POKE {},2", kMarker));
  return text;
}

std::string cell(const std::optional<std::uint64_t>& v) { return v ? fmt::format("{}", *v) : "-"; }
std::string ratio(const std::optional<std::uint64_t>& base, const std::optional<std::uint64_t>& v) {
  if (!base || !v || *v == 0) return "-";
  return fmt::format("{:.1f}", static_cast<double>(*base) / static_cast<double>(*v));
}

std::string benchmarks(const Options& o) {
  std::string md = "## BM1-BM8 on the headless Spectrum 48K (T-states between the start and end marks)\n\n";
  md += "| bench | interpreter | typed -O2 | x | typed -O3 | x | bytes | float -O2 | x | float -O3 | x | bytes |\n";
  md += "|---|---|---|---|---|---|---|---|---|---|---|---|\n";
  std::string notes;
  fs::path dir = o.root / "bench" / "programs";
  for (int n = 1; n <= 8; ++n) {
    if (o.only != 0 && n != o.only) continue;
    auto name = fmt::format("bm{}", n);
    Timing interp = timeInterpreter(marked(slurp(dir / (name + ".sinclair.txt"))));
    if (!interp.note.empty()) notes += fmt::format("- {} interpreter: {}\n", name, interp.note);
    std::string row = fmt::format("| BM{} | {} |", n, cell(interp.tstates));
    for (std::string form : {"typed", "float"}) {
      if (!o.form.empty() && form != o.form) {
        row += " - | - | - | - | - |";
        continue;
      }
      test::ScratchDir scratch;
      auto source = scratch.writeText(name + ".bas", marked(slurp(dir / (name + "_" + form + ".bas"))));
      std::optional<std::size_t> size;
      for (std::string level : {"-O2", "-O3"}) {
        Compiled c = timeCompiled(o, source, level);
        if (!c.timing.note.empty()) notes += fmt::format("- {} {} {}: {}\n", name, form, level, c.timing.note);
        row += fmt::format(" {} | {} |", cell(c.timing.tstates), ratio(interp.tstates, c.timing.tstates));
        if (c.codeSize) size = c.codeSize;
      }
      row += fmt::format(" {} |", size ? fmt::format("{}", *size) : "-");
    }
    md += row + "\n";
  }
  if (!notes.empty()) md += "\nRuns that gave no time:\n" + notes;
  return md + "\n";
}

// A program of about `lines` lines: SUBs with loops, arithmetic, strings,
// array accesses and PRINT, each called from the main program.
std::string generatedProgram(int lines) {
  std::string text = "DIM total AS ULONG\nDIM table(15) AS UINTEGER\nDIM word AS STRING\n";
  int subs = lines / 12;
  for (int i = 0; i < subs; ++i) {
    text += fmt::format(
        "SUB work{0}(n AS UINTEGER)\n"
        "  DIM i AS UINTEGER\n"
        "  FOR i = 1 TO n\n"
        "    table(i MOD 16) = table(i MOD 16) + i * {1} - {2}\n"
        "    total = total + table(i MOD 16)\n"
        "  NEXT i\n"
        "  word = \"w{0}\" + word\n"
        "  IF LEN(word) > 40 THEN word = \"\"\n"
        "  PRINT AT 0, 0; total; \" \"; word\n"
        "END SUB\n",
        i, i % 7 + 1, i % 3);
  }
  for (int i = 0; i < subs; ++i) text += fmt::format("work{}({})\n", i, i % 5 + 1);
  return text;
}

struct ProcessCost {
  int status = -1;
  double seconds = 0;
  long maxRssKb = 0;
};

ProcessCost measure(const std::vector<std::string>& argv) {
  ProcessCost cost;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) return cost;
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) < 0) return cost;
  cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  cost.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  cost.maxRssKb = usage.ru_maxrss;
  return cost;
}

std::string compilerSpeed(const Options& o) {
  std::string md =
      "## The compiler on generated programs (to TAP)\n\n| lines | status | seconds (best of 3) | peak MB |\n"
      "|---|---|---|---|\n";
  test::ScratchDir dir;
  for (int lines : {1000, 10000, 100000}) {
    if (o.quick && lines > 10000) break;
    auto source = dir.writeText(fmt::format("gen{}.bas", lines), generatedProgram(lines));
    // Wall time on a shared machine varies from run to run: the best of three
    // is the compiler's own.
    ProcessCost cost;
    for (int round = 0; round < 3; ++round) {
      auto run = measure({o.mvnc.string(), "-f", "tap", "-o", (dir.path() / "gen.tap").string(), source.string()});
      if (round == 0 || run.seconds < cost.seconds) cost = run;
    }
    md += fmt::format("| {} | {} | {:.2f} | {:.1f} |\n", lines, cost.status, cost.seconds, cost.maxRssKb / 1024.0);
  }
  return md + "\n";
}

// 25,000 lines that both assemblers read the same way.
std::string generatedAssembly() {
  std::string text = "\torg 4096\n";  // 50 KB of code
  for (int i = 0; i < 2500; ++i) {
    text += fmt::format(
        "l{0}:\n\tld a, {1}\n\tadd a, b\n\tld hl, l{0}\n\tld (ix+{2}), a\n\tjr nz, l{0}\n\tcall l{3}\n"
        "\tdefb {1}, {2}\n\tdefw l{0}\n\tsub {4}\n",
        i, i % 256, i % 100, (i + 1) % 2500, i % 17);
  }
  return text;
}

std::string assemblerSpeed(const Options& o) {
  test::ScratchDir dir;
  auto source = dir.writeText("big.asm", generatedAssembly());
  auto ours = dir.path() / "ours.bin";
  auto theirs = dir.path() / "pasmo.bin";
  double best[2] = {1e9, 1e9};
  int status[2] = {-1, -1};
  for (int round = 0; round < 3; ++round) {
    auto a = measure({o.asmDump.string(), source.string(), ours.string()});
    auto b = measure({"pasmo", source.string(), theirs.string()});
    best[0] = std::min(best[0], a.seconds);
    best[1] = std::min(best[1], b.seconds);
    status[0] = a.status;
    status[1] = b.status;
  }
  bool same = status[0] == 0 && status[1] == 0 && slurp(ours) == slurp(theirs);
  return fmt::format(
      "## The assembler on 25,000 lines\n\n| assembler | status | seconds (best of 3) |\n|---|---|---|\n"
      "| ours | {} | {:.3f} |\n| pasmo | {} | {:.3f} |\n\nSame bytes: {}\n\n",
      status[0], best[0], status[1], best[1], same ? "yes" : "NO");
}

std::string machineLine() {
  struct utsname u {};
  uname(&u);
  std::time_t now = std::time(nullptr);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
  return fmt::format("Run {} on {} ({} {}, {} cores)\n\n", date, u.nodename, u.sysname, u.machine,
                     sysconf(_SC_NPROCESSORS_ONLN));
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--root") o.root = value();
    else if (a == "--mvnc") o.mvnc = value();
    else if (a == "--asm-dump") o.asmDump = value();
    else if (a == "--out") o.out = value();
    else if (a == "--quick") o.quick = true;
    else if (a == "--form") o.form = value();
    else if (a == "--only") o.only = std::atoi(value().c_str());
    else if (a == "--tools-only") o.toolsOnly = true;
    else {
      std::fprintf(stderr, "usage: mvn-bench --root DIR --mvnc PATH --asm-dump PATH [--out FILE] [--quick] [--form typed|float] [--only N] [--tools-only]\n");
      return 2;
    }
  }
  if (o.root.empty() || o.mvnc.empty() || o.asmDump.empty()) {
    std::fprintf(stderr, "usage: mvn-bench --root DIR --mvnc PATH --asm-dump PATH [--out FILE] [--quick] [--form typed|float] [--only N] [--tools-only]\n");
    return 2;
  }
  std::string md = "# Benchmarks\n\n" + machineLine();
  if (!o.toolsOnly) md += benchmarks(o);
  std::fputs(md.c_str(), stdout);
  std::fflush(stdout);
  if (!o.form.empty() || o.only != 0) return 0;
  std::string rest = compilerSpeed(o) + assemblerSpeed(o);
  std::fputs(rest.c_str(), stdout);
  md += rest;
  if (!o.out.empty()) {
    std::ofstream out(o.out);
    out << md;
    if (!out) {
      std::fprintf(stderr, "mvn-bench: could not write %s\n", o.out.c_str());
      return 1;
    }
  }
  return 0;
}
