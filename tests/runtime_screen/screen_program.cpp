/*
 * Records screen statements in two forms at once, BASIC lines and assembly calls to the runtime,
 * then runs them and compares the results. Each item of a statement is a Piece holding its BASIC
 * text, its code and its data; the ScreenProgram methods join pieces into a numbered listing and a
 * program body. compareWithRom runs the listing in the ROM interpreter and the body on the
 * runtime, then checks the upper 22 rows cell by cell. runFromBasic instead starts a runtime
 * program by a typed command, to see how it stops and whether BASIC still works afterwards. The
 * two forms must be extended together, or the comparison loses its meaning.
 */
#include "screen_program.h"

#include <cmath>
#include <sstream>

namespace mvn::test {

namespace {

std::string byteList(const std::string& bytes) {
  std::string out;
  // Unsigned, so codes above 127 come out as 128 to 255 and not as negative numbers.
  for (unsigned char c : bytes) {
    out += out.empty() ? " DEFB " : ", ";
    out += std::to_string(c);
  }
  return out;
}

// The BASIC expression of a byte string: quoted runs of printable characters
// and CHR$ n for the rest, joined with "+".
std::string basicString(const std::string& bytes) {
  // run collects printable characters until a code interrupts it: A, 8, B becomes "A"+CHR$ 8+"B".
  // Flushing an empty run does nothing, so neighbouring codes get no empty quotes between them.
  std::string out, run;
  auto flush = [&] {
    if (run.empty()) return;
    if (!out.empty()) out += "+";
    out += "\"" + run + "\"";
    run.clear();
  };
  for (unsigned char c : bytes) {
    // A quote would end the BASIC literal, so it goes out as CHR$ 34; backslash and backtick also
    // take the CHR$ form.
    if (c >= 32 && c < 127 && c != '"' && c != '\\' && c != '`') {
      run += static_cast<char>(c);
      continue;
    }
    flush();
    if (!out.empty()) out += "+";
    out += "CHR$ " + std::to_string(c);
  }
  flush();
  // PRINT still needs an operand for an empty string.
  return out.empty() ? "\"\"" : out;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Loads v in the Spectrum's five-byte floating-point form: exponent plus 128 in A, then the
// mantissa from its high byte in E, D, C and B. 1 is 0.5 * 2^1, which gives A = 129 and zeros
// elsewhere; -1 differs only in E = 128. Zero is five zero bytes. The binary exponent must lie
// within -127 to 127 to fit A.
std::string floatLoad(double v) {
  std::uint8_t b[5] = {0, 0, 0, 0, 0};
  if (v != 0) {
    int e = 0;
    double m = std::frexp(std::fabs(v), &e);  // 0.5 <= m < 1
    auto bits = static_cast<std::uint32_t>(std::ldexp(m, 32));
    b[0] = static_cast<std::uint8_t>(e + 128);
    // With m at least 0.5 the top mantissa bit is always 1, so it need not be stored, and the sign
    // takes its place.
    b[1] = static_cast<std::uint8_t>(((bits >> 24) & 0x7F) | (v < 0 ? 0x80 : 0));
    b[2] = static_cast<std::uint8_t>(bits >> 16);
    b[3] = static_cast<std::uint8_t>(bits >> 8);
    b[4] = static_cast<std::uint8_t>(bits);
  }
  std::ostringstream s;
  s << " ld a, " << int(b[0]) << "\n ld e, " << int(b[1]) << "\n ld d, " << int(b[2]) << "\n ld c, " << int(b[3])
    << "\n ld b, " << int(b[4]) << "\n";
  return s.str();
}

// Pushed in this order, the bytes lie in memory as A, E, D, C, B from SP+1 upwards, with F below
// them at SP.
std::string floatPush(double v) { return floatLoad(v) + " push bc\n push de\n push af\n"; }

// Cuts off the line and statement numbers after the last comma: "0 OK, 0:1" gives "0 OK". A text
// without a comma and space is returned whole.
std::string reportText(const zx::Machine& machine) {
  auto shown = zx::shownReport(machine);
  if (!shown) return "(no report)";
  return shown->substr(0, shown->rfind(", "));
}

// @S stands for the label in both code and data. An empty string gets a length of 0 and no DEFB
// line.
Piece str(const std::string& bytes) {
  // The label is made unique when the piece is added.
  return {basicString(bytes), " ld hl, @S\n call .core.__PRINT_STRING\n",
          "@S:\n DEFW " + std::to_string(bytes.size()) + "\n" + (bytes.empty() ? "" : byteList(bytes) + "\n")};
}
// Only BASIC needs the separator; calls in the assembly simply follow one another.
Piece semi() { return {";", "", ""}; }
Piece comma() { return {",", " call .core.PRINT_COMMA\n", ""}; }
// Brings its own semicolon, as AT and the colour items do. Strings do not, so an item after a
// string needs semi() or comma() first.
Piece tab(int n) { return {"TAB " + std::to_string(n) + ";", " ld a, " + std::to_string(n) + "\n call .core.PRINT_TAB\n", ""}; }
Piece at(int y, int x) {
  return {"AT " + std::to_string(y) + "," + std::to_string(x) + ";",
          " ld a, " + std::to_string(y) + "\n push af\n ld a, " + std::to_string(x) + "\n call .core.PRINT_AT\n", ""};
}
// One word serves as the BASIC keyword and, with _TMP added, as the name of the runtime routine.
Piece tmp(const std::string& word, int n) {
  return {upper(word) + " " + std::to_string(n) + ";",
          " ld a, " + std::to_string(n) + "\n call .core." + upper(word) + "_TMP\n", ""};
}

// The counter rises for each piece, with or without a string, so the same Piece can be added twice
// without a label clash. Code and data get the same label.
void ScreenProgram::add(const Piece& p) {
  std::string label = "str" + std::to_string(strings++);
  auto expand = [&](std::string s) {
    for (std::size_t at = s.find("@S"); at != std::string::npos; at = s.find("@S", at)) s.replace(at, 2, label);
    return s;
  };
  code += expand(p.code);
  data += expand(p.data);
}

void ScreenProgram::print(const std::vector<Piece>& items, bool newline) {
  std::string basic = "PRINT ";
  // Each statement starts again from the permanent colours, since temporary ones end with their
  // PRINT.
  code += " call .core.COPY_ATTR\n";
  for (const Piece& p : items) {
    basic += p.basic;
    add(p);
  }
  // BASIC ends the line unless the statement closes with a separator, so one is added where the
  // items lack it.
  if (!newline && (items.empty() || (items.back().basic.back() != ';' && items.back().basic.back() != ',')))
    basic += ";";
  // The reverse case: the semicolon that AT, TAB or a colour item brings along would hold back the
  // line end that the code emits below.
  if (newline && !items.empty() && items.back().basic.back() == ';') basic.pop_back();
  if (newline) code += " call .core.PRINT_EOL\n";
  lines.push_back(basic);
}

void ScreenProgram::statement(const std::string& word, int n) {
  lines.push_back(upper(word) + " " + std::to_string(n));
  code += " ld a, " + std::to_string(n) + "\n call .core." + upper(word) + "\n";
}

void ScreenProgram::cls() {
  lines.push_back("CLS");
  code += " call .core.CLS\n";
}

namespace {
// Writes the modifiers' code straight into p and returns only their BASIC text, so callers must
// run it before appending their own call.
std::string modifierText(ScreenProgram& p, const std::vector<Piece>& modifiers) {
  std::string basic;
  p.code += " call .core.COPY_ATTR\n";
  for (const Piece& m : modifiers) {
    basic += m.basic;
    p.add(m);
  }
  return basic;
}
}  // namespace

void ScreenProgram::plot(int x, int y, const std::vector<Piece>& modifiers) {
  std::string m = modifierText(*this, modifiers);
  lines.push_back("PLOT " + m + std::to_string(x) + "," + std::to_string(y));
  code += " ld a, " + std::to_string(x) + "\n push af\n ld a, " + std::to_string(y) + "\n call .core.PLOT\n";
}

// Offsets may be negative, so they travel as 16-bit words, unlike the byte coordinates of PLOT.
void ScreenProgram::draw(int x, int y, const std::vector<Piece>& modifiers) {
  std::string m = modifierText(*this, modifiers);
  lines.push_back("DRAW " + m + std::to_string(x) + "," + std::to_string(y));
  code += " ld hl, " + std::to_string(x) + "\n push hl\n ld hl, " + std::to_string(y) + "\n call .core.DRAW\n";
}

// The angle stays text for the listing and is parsed for the registers, so it must be a plain
// number such as "1.5"; std::stod throws on an expression like PI.
void ScreenProgram::draw(int x, int y, const std::string& angle, const std::vector<Piece>& modifiers) {
  std::string m = modifierText(*this, modifiers);
  lines.push_back("DRAW " + m + std::to_string(x) + "," + std::to_string(y) + "," + angle);
  code += " ld hl, " + std::to_string(x) + "\n push hl\n ld hl, " + std::to_string(y) + "\n push hl\n" +
          floatLoad(std::stod(angle)) + " call .core.DRAW3\n";
}

void ScreenProgram::circle(int x, int y, int r, const std::vector<Piece>& modifiers) {
  std::string m = modifierText(*this, modifiers);
  lines.push_back("CIRCLE " + m + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(r));
  code += " ld a, " + std::to_string(x) + "\n push af\n ld a, " + std::to_string(y) + "\n push af\n ld a, " +
          std::to_string(r) + "\n call .core.CIRCLE\n";
}

// Code and data go in as given, without @S being replaced, so labels must not clash with the
// generated str0, str1 and so on. An empty basic adds code with no BASIC line.
void ScreenProgram::raw(const std::string& basic, const std::string& c, const std::string& d) {
  if (!basic.empty()) lines.push_back(basic);
  code += c;
  data += d;
}

std::string ScreenProgram::basicText() const {
  std::string out;
  int n = 10;
  for (const std::string& l : lines) {
    out += std::to_string(n) + " " + l + "\n";
    n += 10;
  }
  return out;
}

RuntimeProgram ScreenProgram::runtimeProgram() const {
  RuntimeProgram p;
  p.includes = includes;
  // CLS comes first, so the recorded statements start on a cleared screen.
  p.body = " call .core.CLS\n" + code;
  p.data = data;
  return p;
}

BasicStop runFromBasic(RuntimeProgram p, const std::function<void(zx::Machine&)>& during,
                       const std::function<void(zx::Machine&)>& before) {
  BasicStop s;
  // The fixture calls the program from BASIC's editor, which keeps errors to
  // itself; a compiled program is started by a BASIC command. So the work is
  // done by RANDOMIZE USR typed before the fixture's own call, and that call,
  // with the flag at 23729 clear, does nothing. 23728 and 23729 are the
  // system variables that BASIC leaves unused.
  p.body = " ld a, (23729)\n or a\n jp z, unarmed\n" + p.body + " ld a, 1\n ld (23728), a\nunarmed:\n";
  p.beforeRun = [&s, &during, &before, origin = p.origin](zx::Machine& m) {
    m.poke(23728, 0);
    m.poke(23729, 1);
    if (before) before(m);
    if (!m.typeText("RANDOMIZE USR " + std::to_string(origin) + "\n")) return;
    if (during) during(m);
    m.runFrames(50);
    m.releaseAllKeys();
    // Report, flag and screen are read before PRINT 7 is typed, which would change the display.
    s.report = reportText(m);
    s.finished = m.peek(23728) == 1;
    s.screen = m.screenDump();
    m.runFrames(10);
    // BASIC counts as usable if it still carries out a typed command.
    if (m.typeText("PRINT 7\n")) {
      m.runFrames(50);
      s.usable = m.screenLine(0) == "7";
    }
    // Disarms the program, so the fixture's own call jumps straight to unarmed.
    m.poke(23729, 0);
  };
  RuntimeRun r = runRuntimeProgram(p);
  if (!r.ok) s.report = r.failure;
  return s;
}

std::uint16_t bitmapAddress(int row, int line, int column) {
  return static_cast<std::uint16_t>(0x4000 + (row & 0x18) * 256 + line * 256 + (row & 7) * 32 + column);
}

ScreenComparison compareWithRom(const ScreenProgram& program) {
  ScreenComparison c;
  c.rom = zx::runSinclairBasic(program.basicText());
  if (!c.rom.ok) {
    c.difference = "ROM run failed: " + c.rom.failure + "\n" + program.basicText();
    return c;
  }
  c.run = runRuntimeProgram(program.runtimeProgram());
  if (!c.run.ok) {
    c.difference = "runtime run failed: " + c.run.failure;
    return c;
  }
  if (!c.run.returned()) {
    c.difference = "runtime program did not return (" + std::string(zx::stopReasonName(c.run.result.reason)) + ")\n" +
                   c.run.machine->screenDump();
    return c;
  }
  const zx::Machine& rom = *c.rom.machine;
  const zx::Machine& ours = *c.run.machine;
  std::ostringstream diff;
  // Rows 22 and 23 are left out, as the ROM uses them for its reports and input. The text in diff
  // also ends both loops, so only the first differing cell is reported.
  for (int row = 0; row < 22 && diff.str().empty(); ++row)
    for (int col = 0; col < 32 && diff.str().empty(); ++col) {
      for (int line = 0; line < 8; ++line) {
        std::uint16_t a = bitmapAddress(row, line, col);
        if (rom.peek(a) != ours.peek(a)) {
          diff << "bitmap differs at row " << row << " column " << col << " line " << line << ": ROM "
               << int(rom.peek(a)) << ", runtime " << int(ours.peek(a)) << "\n";
          break;
        }
      }
      // Attributes are looked at only when the cell's eight bitmap lines agree.
      if (diff.str().empty() && rom.attribute(row, col) != ours.attribute(row, col))
        diff << "attribute differs at row " << row << " column " << col << ": ROM " << int(rom.attribute(row, col))
             << ", runtime " << int(ours.attribute(row, col)) << "\n";
    }
  if (!diff.str().empty()) {
    // The listing and both screens go into the message, so a failure can be read without running
    // it again.
    c.difference = diff.str() + program.basicText() + "ROM " + rom.screenDump() + "\nruntime " + ours.screenDump();
    return c;
  }
  c.same = true;
  return c;
}

}  // namespace mvn::test
