#pragma once
// Statements written once and rendered twice: as Sinclair BASIC for the ROM
// interpreter and as the runtime calls a compiled program makes for them, so
// that the screen the ROM draws is the expected result of the runtime routines.
//
//   ScreenProgram p;
//   p.print({str("A"), comma(), str("B")});
//   p.statement("INK", 2);
//   ScreenComparison c = compareWithRom(p);
//   EXPECT_TRUE(c.same) << c.difference;
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "harness/zx_basic.h"
#include "runtime_fixture.h"

namespace mvn::test {

// One item of a PRINT or of a graphics statement's modifier list.
struct Piece {
  std::string basic;  // its Sinclair BASIC text
  std::string code;   // the assembly lines that do the same
  std::string data;   // data lines it needs
};

Piece str(const std::string& bytes);  // a string of any bytes (control codes as CHR$)
Piece semi();                          // ";"
Piece comma();                         // ","
Piece tab(int n);                      // "TAB n;"
Piece at(int y, int x);                // "AT y,x;"
Piece tmp(const std::string& word, int n);  // "INK n;" inside PRINT or a graphics statement

struct ScreenProgram {
  std::vector<std::string> lines;  // BASIC statements, numbered 10, 20, ...
  std::string code;
  std::string data;
  std::vector<std::string> includes = {"print.asm", "cls.asm"};
  int strings = 0;

  // PRINT items...; newline: the PRINT ends the line (no ";" or "," at the end).
  void print(const std::vector<Piece>& items, bool newline = true);
  // INK, PAPER, FLASH, BRIGHT, INVERSE, OVER or BORDER n as a statement.
  void statement(const std::string& word, int n);
  void cls();
  // PLOT, DRAW (2 or 3 operands) and CIRCLE with their modifiers.
  void plot(int x, int y, const std::vector<Piece>& modifiers = {});
  void draw(int x, int y, const std::vector<Piece>& modifiers = {});
  void draw(int x, int y, const std::string& angle, const std::vector<Piece>& modifiers = {});
  void circle(int x, int y, int r, const std::vector<Piece>& modifiers = {});
  // Lines for both sides as they stand.
  void raw(const std::string& basic, const std::string& code, const std::string& data = {});

  std::string basicText() const;
  RuntimeProgram runtimeProgram() const;
  void add(const Piece& p);
};

struct ScreenComparison {
  bool same = false;
  std::string difference;  // the first differing byte, both screens, or why nothing ran
  RuntimeRun run;
  zx::BasicRun rom;
};

// Runs both and compares the bitmap and the attributes of rows 0-21.
ScreenComparison compareWithRom(const ScreenProgram& program);

// " ld a, ..\n ld e, ..\n ...": a float exactly representable in 32 mantissa
// bits (or cut to them) in A, E, D, C, B; floatPush: on the stack as "push bc",
// "push de", "push af" leave it.
std::string floatLoad(double v);
std::string floatPush(double v);

// The report the ROM shows on the lower screen, without its ", line:statement".
std::string reportText(const zx::Machine& machine);

// A runtime program run as a compiled program is, by a BASIC command
// (RANDOMIZE USR): the report it stops with (without ", line:statement"),
// whether it came back (the flag at 23728, set by `p`'s body when it goes on
// to its end), and whether BASIC still runs a command afterwards (PRINT 7).
// `before` sees the machine before the command is typed, `during` right after.
struct BasicStop {
  std::string report;
  bool finished = false;
  bool usable = false;
  std::string screen;
};
BasicStop runFromBasic(RuntimeProgram p, const std::function<void(zx::Machine&)>& during = {},
                       const std::function<void(zx::Machine&)>& before = {});

// The bitmap byte and the attribute byte addresses of a cell row/line/column.
std::uint16_t bitmapAddress(int row, int line, int column);

}  // namespace mvn::test
