#pragma once
// CompileContext: the semantic context that the parser, the node builders, the
// front end and the translator share for one compile unit.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/diagnostics.h"
#include "semantic/ast.h"
#include "semantic/names.h"

namespace mvn {

// The options that #pragma may change, named as the pragma spells them.
struct PragmaOptions {
  bool explicit_ = false;
  bool strict = false;
  TypeCode default_implicit_type = TypeCode::float_;
  TypeCode default_type = TypeCode::float_;
  bool default_byref = false;
  std::int64_t string_base = 0;
  std::int64_t array_base = 0;
  bool enable_break = false;
  bool headerless = false;
  bool autorun = false;
  bool array_check = false;
  bool memory_check = false;
  bool cow_strings = false;
  bool bool_short_circuit = false;
  bool case_insensitive = false;
  std::uint16_t org = 32768;
  std::uint16_t heap_size = 4768;
  std::uint16_t heap_address = 0;
  bool heap_address_set = false;
};

// Saved values of the pushable options.
struct PragmaStacks {
  std::vector<bool> explicit_, strict, default_byref, enable_break, bool_short_circuit, case_insensitive;
  std::vector<std::int64_t> string_base, array_base;
};

struct DataItem {
  AstNode* node = nullptr;  // constant expression, or the id of the hidden routine
  bool isRoutine = false;
};

struct DataBlock {
  AstNode* label = nullptr;
  std::vector<DataItem> items;
};

struct ModuleFileRecord {
  std::string_view moduleName;
  std::uint32_t moduleLine = 0;
  bool hasOtherTopLevel = false;
};

struct ModuleBlock {
  AstNode* block = nullptr;
  std::string_view ns;
  bool topLevel = false;
};

// One call site that the translator recorded, read by the debug sidecar.
struct CallSiteRecord {
  std::uint32_t callerIndex = 0;
  AstNode* callee = nullptr;
  std::string_view kind;  // "gosub", "on-gosub", "sub", "function"
  std::string_view calleeLabel;
  std::uint32_t callIndex = 0;
  std::uint32_t sentence = 0;
};

struct CompileContext {
  CompileContext(Arena& arena, DiagnosticSink& sink) : arena(arena), sink(sink) {}
  CompileContext(const CompileContext&) = delete;
  CompileContext& operator=(const CompileContext&) = delete;

  Arena& arena;
  DiagnosticSink& sink;
  SymbolTable symbols;

  // Empty: the main program. Nodes take a stable copy (currentFileText).
  std::string_view currentFile;
  SourcePos currentPos;          // after the last token consumed

  PragmaOptions options;
  PragmaStacks pragmaStacks;
  std::uint8_t optLevel = 2;
  bool debug = false;
  // Sinclair BASIC (-Z): a number variable is a float, whatever its first value.
  bool sinclair = false;
  bool mainUnit = true;
  bool splitBuild = false;
  std::string_view unitLabelPrefix;  // "_" + module unit name, empty for the main unit

  std::vector<AstNode*> functionStack;  // routines being parsed, innermost last
  std::uint32_t sentenceCounter = 0;
  NodeList sentences;  // entry n is sentence number n

  UniqueNameGenerator names{"t", 0};       // unique labels of symbols
  UniqueNameGenerator temporaries{"t", 0};  // the translator's temporaries

  std::vector<std::string_view> requiredFiles;  // #require, in order, without repeats
  // Files of the libraries the compiler brought in by itself: their unused
  // routines go without a word, since the program never named them.
  std::vector<std::string_view> libraryFiles;
  // Where each of them was first named: its file (empty: the main program) and line.
  struct RequireSite {
    std::string_view file;
    std::uint32_t line = 0;
  };
  std::vector<RequireSite> requireSites;
  NodeList pendingCalls;                        // call checks waiting for the end of the parse
  // GOTO, GOSUB and ON targets with the routine they are written in (none in
  // the main program): a jump into another routine is refused at the end of the parse.
  struct PendingJump {
    AstNode* label = nullptr;
    AstNode* routine = nullptr;
    std::string_view file;
    std::uint32_t line = 0;
  };
  std::vector<PendingJump> pendingJumps;
  NodeList labels;                              // declared labels
  // Initial values and AT addresses of declared variables, constants and
  // arrays: they lie outside the tree, and the end-of-parse name checks walk
  // them too.
  NodeList declaredValues;

  // The privacy that declareSymbol copies into new symbols; the same flag as
  // the symbol table's private-section flag.
  bool& currentPrivate{symbols.privateSection};
  std::vector<bool> privacyStack;
  std::unordered_map<std::string_view, ModuleFileRecord> moduleFiles;
  std::vector<ModuleBlock> moduleBlocks;

  std::string_view currentDataLabel = ".DATA.__DATA__0";
  std::vector<DataBlock> dataBlocks;
  std::uint64_t dataRoutineCount = 0;
  bool readUsed = false;
  std::vector<std::string_view> dataLabels;  // DATA block labels in program order
  std::unordered_map<std::string_view, std::string_view> labelToData;
  std::vector<std::string_view> restoreTargets;  // in first-named order
  std::uint32_t lastChkbreakLine = 0;

  NodeList callables;  // functions in translation order
  std::uint32_t callCounter = 0;
  std::vector<CallSiteRecord> callSites;

  AstNode* root = nullptr;
  AstNode* declarations = nullptr;

  // Copies of the file names that nodes refer to, one per distinct name.
  std::unordered_set<std::string_view> fileNames;
  std::string_view lastFileName;
};

// A new context with the global scope open.
Status initCompileContext(CompileContext& ctx);

// The current file name as a text that lives as long as the arena, whatever
// storage `currentFile` points into; the builders store this in their nodes.
Result<std::string_view> currentFileText(CompileContext& ctx);

// A numbered error at a line of the current file.
inline Status errorInCurrentFile(CompileContext& ctx, std::uint32_t line, std::string_view code,
                                 const std::string& text) {
  return ctx.sink.errorWithCode(line, ctx.currentFile, code, text);
}

// A label, or a name in the routine class whose kind is label.
inline bool isLabelLike(const Symbol& s) {
  return s.cls() == SymbolClass::label || (s.cls() == SymbolClass::func && s.func().kind == SymbolKind::label);
}

// A name met before its declaration: neither its class nor, for a routine, its kind is known yet.
inline bool isUnclassified(const Symbol& s) {
  return s.cls() == SymbolClass::unknown || (s.cls() == SymbolClass::func && s.func().kind == SymbolKind::unknown);
}

}  // namespace mvn
