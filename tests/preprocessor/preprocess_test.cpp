/*
 * Checks the exact text and diagnostics that one preprocessing pass gives for short inputs. The
 * table tests hand their rows to runCases, which runs each input under the same two defines and
 * compares the whole output and the whole diagnostic list. Tests that need other options, the
 * assembly pass or a macro set beforehand call runPreprocessor or build a PpContext themselves.
 * Every run starts from a new context, so macros defined by one row are unknown to the next.
 */
#include <gtest/gtest.h>

#include "pp_test_util.h"

namespace mvn {
namespace {

using test::runPreprocessor;

// The diagnostics are compared as a complete ordered list, so an empty list in a row asserts that
// the pass stays silent.
struct PassCase {
  std::string_view name;
  std::string_view input;
  std::string_view output;                // without the first marker line
  std::vector<std::string> diagnostics;   // "main.bas:<line>: <kind>: <text>"
};

// Each case runs the BASIC pass over one main file with -D FOO=1 and -D BAR.
void runCases(const std::vector<PassCase>& cases) {
  CompileOptions options;
  // A define without "=" has an empty body, so "PRINT BAR;" comes out as "PRINT ;", while FOO
  // expands to 1.
  options.defines = {"FOO=1", "BAR"};
  for (const auto& c : cases) {
    // The rows share the same assertion lines, so the case name is what tells them apart in a
    // failure message.
    SCOPED_TRACE(std::string(c.name));
    auto run = runPreprocessor(c.input, options);
    // Errors in the source text show up as diagnostics and leave this code at Ok. A failed ASSERT
    // returns from runCases, so the remaining rows of that table are skipped.
    ASSERT_EQ(run.error, ErrorCode::Ok);
    // The marker is added here and names runPreprocessor's default path, so the rows list only
    // what follows it.
    EXPECT_EQ(run.output, "#line 1 \"main.bas\"\n" + std::string(c.output));
    EXPECT_EQ(run.diagnostics, c.diagnostics);
  }
}

TEST(PpMacros, Expansion) {
  runCases({
      {"function macro", "#define F(a,b) a+b\nPRINT F(1, 2)\n", "\nPRINT 1+2\n", {}},
      {"wrong argument count keeps the line", "#define F(a,b) a+b\nF(1)\nF(1,2,3)\nnext\n", "\n\n\nnext\n",
       {"main.bas:2: error: Macro \"F\" expected 2 params, got 1",
        "main.bas:3: error: Macro \"F\" expected 2 params, got 3"}},
      {"empty parameter list takes one argument", "#define F() X\nF()\nF(1)\nF(1,2)\n", "\nX\nX\n\n",
       {"main.bas:4: error: Macro \"F\" expected 1 params, got 2"}},
      {"recursion guard", "#define F(x) F(x)\nF(5)\n#define A A\nA\n", "\nF(5)\n#line 4 \"main.bas\"\nA\n", {}},
      {"arguments expanded before substitution", "#define G(x) x+x\n#define F(x) G(x)\nF(3)\n",
       "\n#line 3 \"main.bas\"\n3+3\n", {}},
      {"undefined call and bare function name", "undefd(1,2)\n#define F(x) x\nF\n",
       "undefd(1, 2)\n#line 3 \"main.bas\"\nF\n", {}},
      {"stringize", "#define S(x) #x\nS(word)\nS(\"a\"\"b\")\n", "\n\"word\"\n\"\"\"a\"\"\"\"b\"\"\"\n", {}},
      {"paste", "#define J(a,b) a##b\nJ(x , y)\n", "\nxy\n", {}},
      {"object macro with arguments", "#define K k\nK(1,2)\n", "\nk(1, 2)\n", {}},
      {"line builtin", "PRINT __LINE__\n#define L __LINE__\nPRINT L\n", "PRINT 1\n#line 3 \"main.bas\"\nPRINT 3\n",
       {}},
      {"file builtins", "__FILE__ __ABS_FILE__ __BASE_FILE__\n", "\"main.bas\" \"main.bas\" \"main.bas\"\n", {}},
      {"predefined macros", "__TESSALY_BASIC_VERSION__ __TESSALY_BASIC_ARCH__ __TESSALY_BASIC_OPT_STRATEGY__ FOO\n",
       "\"2.0.0-beta25\" zx48k auto 1\n", {}},
      {"empty expansions", "#define Z\nPRINT Z\nPRINT BAR;\n", "\nPRINT \nPRINT ;\n", {}},
      {"multi-line body ends with a marker", "#define M a _\nb\nM\nnext\n",
       "#line 3 \"main.bas\"\na \nb\n#line 4\nnext\n", {}},
      {"call split over lines is a syntax error", "#define M(x) x\nM(1\n)\n",
       "\n\n)\n", {"main.bas:2: error: Syntax error. Unexpected end of line"}},
  });
}

// A warning does not cancel the definition: "#define A+1" still makes A expand to +1, and a
// redefined Q gives its second value. Diagnostics on one line need not follow the input order; the
// row with two control bytes has \x02 first in the text but expects the message for \x01 first.
TEST(PpDefines, WarningsAndUndef) {
  runCases({
      {"no blank after name", "#define A+1\nA\n", "\n+1\n",
       {"main.bas:1: warning: [W520] missing whitespace after macro name"}},
      {"builtin redefined", "x\n#define __LINE__ 3\n__LINE__\n", "x\n#line 3 \"main.bas\"\n3\n",
       {"main.bas:2: warning: [W500] builtin macro \"__LINE__\" redefined"}},
      {"user macro redefined", "#define Q 1\n#define Q 2\nQ\n", "\n#line 3 \"main.bas\"\n2\n",
       {"main.bas:1: warning: [W510] \"Q\" redefined (previous definition at main.bas:1)"}},
      {"undef", "#define Q 1\n#undef Q\n#undef NOTHING\nQ\n", "\n\n\nQ\n", {}},
      {"duplicated parameter gives an object macro", "#define F(a,a) x\nF(1)\n", "\nx(1)\n",
       {"main.bas:1: error: Duplicated name parameter \"a\""}},
      {"bad define name skips the line", "#define 3\nnext\n", "\nnext\n",
       {"main.bas:1: error: illegal preprocessor character '3'",
        "main.bas:1: error: Syntax error. Unexpected end of line"}},
      {"control bytes shown in the message", "#undef \"a\tb\x1b\"\n", "\n",
       {"main.bas:1: error: Syntax error. Unexpected token '\"a|0x9|b|0x1b|\"' [STRING]"}},
      {"illegal characters of one line", "#undef \x02\x01\n", "\n",
       {"main.bas:1: error: illegal preprocessor character '\\x01'",
        "main.bas:1: error: illegal preprocessor character '\\x02'",
        "main.bas:1: error: Syntax error. Unexpected end of line"}},
      {"string not closed", "PRINT \"ab\nPRINT 1\n", "PRINT ab\nPRINT 1\n",
       {"main.bas:1: error: string not closed: the string on this line has no closing '\"'"}},
      {"unexpected token message", "#undef \"s\"\nx\n", "\nx\n",
       {"main.bas:1: error: Syntax error. Unexpected token '\"s\"' [STRING]"}},
  });
}

TEST(PpConditionals, BranchesAndMarkers) {
  // Comparison is numeric: "2 > 10" is false, though as text "2" sorts after "10". && binds
  // tighter than ||, since "1 || 0 && 0" read strictly from left to right would end as 0. A number
  // of twenty nines counts as false, as does an undefined name.
  runCases({
      {"else branch", "a\n#if 0\nb\n#else\nc\n#endif\nd\n", "a\n#line 5 \"main.bas\"\nc\n#line 7 \"main.bas\"\nd\n", {}},
      {"taken branch", "#if 1\nb\n#else\nc\n#endif\n", "\nb\n#line 6 \"main.bas\"\n", {}},
      {"ifdef and ifndef", "#ifdef FOO\ny\n#endif\n#ifndef FOO\nn\n#endif\n",
       "\ny\n#line 4 \"main.bas\"\n#line 7 \"main.bas\"\n", {}},
      {"numbers", "#if 00\nA\n#endif\n#if 007\nB\n#endif\n#if 99999999999999999999\nC\n#endif\n",
       "#line 4 \"main.bas\"\n\nB\n#line 7 \"main.bas\"\n#line 10 \"main.bas\"\n", {}},
      {"defined names", "#if FOO\nD\n#endif\n#if NOPE\nE\n#endif\n", "\nD\n#line 4 \"main.bas\"\n#line 7 \"main.bas\"\n",
       {}},
      {"operators", "#if 10 > 9 && 1 || 0 && 0\nA\n#endif\n#if 2 > 10\nB\n#endif\n#if \"a\" == \"a\"\nC\n#endif\n",
       "\nA\n#line 4 \"main.bas\"\n#line 7 \"main.bas\"\n\nC\n#line 10 \"main.bas\"\n", {}},
      {"nested", "#if 1\n#if 0\nx\n#else\ny\n#endif\n#endif\n",
       "\n#line 5 \"main.bas\"\ny\n#line 7 \"main.bas\"\n#line 8 \"main.bas\"\n", {}},
      {"stray else endif elif are text", "#else\n#endif\n#elif 1\n", "else\nendif\nelif1\n", {}},
      {"untaken branch has no effect", "#if 0\n#define Q 1\n#error hidden\n#warning hidden\n#endif\nQ\n",
       "#line 6 \"main.bas\"\nQ\n", {}},
      {"definition running off the end", "a\n#define X 1 _", "a\n",
       {"main.bas:2: error: Syntax error. Unexpected end of file"}},
      {"unterminated if reported at its line", "a\nb\n#if 1\nc\n", "a\nb\n",
       {"main.bas:3: error: Syntax error. Unexpected end of file"}},
      {"failed else keeps the text after it", "#if 0\nx\n#else junk\ny\n#endif\nz\n",
       "#line 4 \"main.bas\"\ny\nendif\nz\n",
       {"main.bas:3: error: Syntax error. Unexpected token 'junk' [ID]"}},
  });
}

TEST(PpPassThrough, Directives) {
  runCases({
      {"init", "#init foo\n#init \"bar\"\n#init \"x1\"\n", "#init foo\n#init bar\n#init \"x1\"\n", {}},
      {"failed line directive still follows its number", "#line 30 40\nq __LINE__\n", "#line 40 \"main.bas\"\nq 40\n",
       {"main.bas:40: error: Syntax error. Unexpected token '40' [NUMBER]"}},
      {"line with and without file", "#line 10 \"x.bas\"\n#line 20\nq\n", "#line 10 \"x.bas\"\n#line 20\nq\n", {}},
      {"require", "#require \"a\\b.asm\"\n", "#require \"a/b.asm\"\n", {}},
      {"pragmas", "#pragma once\n#pragma opt = \"v\"\n#pragma explicit\n#pragma push(explicit)\n#pragma pop(explicit)\n",
       "\n#pragma opt = v\n#pragma explicit\n#pragma push(explicit)\n#pragma pop(explicit)\n", {}},
      {"error and warning keep their lines", "#warning careful\n#error stop here\nlast __LINE__\n",
       "\n\nlast 3\n", {"main.bas:1: warning: careful", "main.bas:2: error: stop here"}},
      {"use after another word is text", "IF a THEN USE x\n", "IF a THEN USE x\n", {}},
  });
}

TEST(PpMainLoop, ErrorsKeepLineNumbers) {
  runCases({
      {"lexer errors in line order", "ok\na ? b\n#foo\nc\n", "ok\na  b\nfoo\nc\n",
       {"main.bas:2: error: illegal preprocessor character '?'", "main.bas:3: error: invalid directive #foo"}},
      {"error after a failed directive is on its own line", "#define F(a) a\n#undef 1\nF(1,2)\n", "\n\n\n",
       {"main.bas:2: error: Syntax error. Unexpected token '1' [NUMBER]",
        "main.bas:3: error: Macro \"F\" expected 1 params, got 2"}},
  });
}

TEST(PpContext, DefineOptions) {
  CompileOptions options;
  // The name ends at the first "=", so A gets the value "B=C", and "=v" defines a macro with an
  // empty name. __LINE__ can be replaced from here, but the architecture macro follows
  // options.arch, so "nope" has no effect.
  options.defines = {"A=B=C", "=v", "__LINE__=5", "__TESSALY_BASIC_ARCH__=nope", "W=  "};
  options.arch = "zx128k";
  options.opt_strategy = "size";
  auto run = runPreprocessor("A __LINE__ __TESSALY_BASIC_ARCH__ __TESSALY_BASIC_OPT_STRATEGY__\nPRINT W\n", options);
  EXPECT_EQ(run.output, "#line 1 \"main.bas\"\nB=C 5 zx128k size\nPRINT  \n");
  // runPreprocessor does not hand back its context, so a second one is built from the same options
  // to look at the macro table and the chosen architecture.
  PpContext context = initPreprocessor(test::plainArchTable(), options);
  EXPECT_TRUE(context.macros.contains(""));
  EXPECT_EQ(context.roots.arch, "zx128k");
}

// The one input yields a single W520 warning, which is then shown without its code, swallowed by
// an expected count of 1, and switched off by its number, given without the W.
TEST(PpContext, ExpectedWarningsAndHiddenCodesApply) {
  CompileOptions options;
  options.hide_warning_codes = true;
  auto run = runPreprocessor("#define A+1\n", options);
  EXPECT_EQ(run.diagnostics, std::vector<std::string>{"main.bas:1: warning: missing whitespace after macro name"});
  options.expected_warnings = 1;
  EXPECT_TRUE(runPreprocessor("#define A+1\n", options).diagnostics.empty());
  CompileOptions disabled;
  disabled.disabled_warnings = {"520"};
  EXPECT_TRUE(runPreprocessor("#define A+1\n", disabled).diagnostics.empty());
}

TEST(PpAsmPass, FreshTableAndNoFirstMarker) {
  auto run = runPreprocessor("#define V 3\n  ld a, V ; c\n#init \"my_init\"\n#pragma once\n", {}, true, "x.asm");
  EXPECT_EQ(run.output, "\n  ld a, 3 ; c\n#init \"my_init\"\n#pragma once\n");
  EXPECT_TRUE(run.diagnostics.empty());
}

TEST(PpAsmPass, FeatureMacroDefinedByCaller) {
  PpContext context = initPreprocessor(test::plainArchTable(), {});
  // The macro has to be in the context before the pass runs, which is why the context is built by
  // hand here. An empty body is enough for #ifdef.
  defineObjectMacro(context, "___PRINT_IS_USED___", "");
  auto out = preprocessAsmText(context, "#ifdef ___PRINT_IS_USED___\ncall PRINT\n#endif\n", "x.asm");
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "\ncall PRINT\n#line 4 \"x.asm\"\n");
}

}  // namespace
}  // namespace mvn
