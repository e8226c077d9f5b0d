/*
 * Renders statements as bracketed text by mutual recursion between stmtText and stmtList, leaving
 * expressions and unlisted node kinds to treeText. ProgramFixture::run() parses the fixture's
 * text, renders the resulting list and pairs it with the diagnostics gathered so far.
 */
#pragma once
// A compact text form of statement trees and a whole-program parse, so tests
// can compare the statements a text yields and the messages it reports.
#include <string>
#include <vector>

#include "frontend/statements.h"
#include "parser_fixture.h"
#include "tree_text.h"

namespace mvn {

// Declared ahead because stmtList calls it and it calls stmtList.
inline std::string stmtText(const AstNode* n);

inline std::string stmtList(const NodeList& items) {
  std::string out;
  // Every item brings its own leading space, so an empty list adds nothing after a statement's
  // name.
  for (const AstNode* a : items) out += " " + stmtText(a);
  return out;
}

inline std::string stmtText(const AstNode* n) {
  if (!n) return "<none>";
  switch (n->kind()) {
    case NodeKind::sentence: {
      const SentenceNode& s = n->as<SentenceNode>();
      std::string out = "(" + std::string(sentenceKindName(s.kind)) + stmtList(s.children);
      // A trailing semicolon marks a PRINT that does not end its line.
      if (s.kind == SentenceKind::PRINT && !s.newline) out += " ;";
      return out + ")";
    }
    case NodeKind::block: return "{" + stmtList(n->as<BlockNode>().statements) + " }";
    case NodeKind::nop: return "nop";
    case NodeKind::array_decl: {
      const ArrayDeclNode& a = n->as<ArrayDeclNode>();
      // A declaration may have no bound list, which counts as 0 dimensions.
      std::size_t bounds = a.bounds ? a.bounds->as<BoundListNode>().bounds.size() : 0;
      return "(dim " + stmtText(a.symbol) + " " + std::to_string(bounds) + (a.address ? " at" : "") + ")";
    }
    case NodeKind::redim_stmt: {
      const RedimNode& r = n->as<RedimNode>();
      return std::string(r.erase ? "(erase " : "(redim ") + stmtText(r.symbol) + (r.preserve ? " preserve" : "") + ")";
    }
    case NodeKind::call: {
      const CallNode& c = n->as<CallNode>();
      return "(call " + treeText(c.callee) + " " + treeText(c.args) + ")";
    }
    case NodeKind::func_decl: return "(func " + stmtText(n->as<FuncDeclNode>().symbol) + ")";
    case NodeKind::asm_stmt: {
      const AsmNode& a = n->as<AsmNode>();
      return "(asm" + (a.type ? " " + std::string(typeName(*a.type)) : std::string()) + ")";
    }
    default: return treeText(n);
  }
}

struct ProgramResult {
  std::string statements;
  std::vector<std::string> messages;
};

// Parses a whole text with the front end's statement loop.
struct ProgramFixture : ParserFixture {
  using ParserFixture::ParserFixture;

  // Names a test wants predeclared must be in place before this call, and it consumes the
  // fixture's tokens, so use one fixture per run.
  ProgramResult run() {
    ProgramResult r;
    auto program = parseProgram(p);
    if (!program) {
      r.statements = "<error " + std::to_string(static_cast<int>(program.error())) + ">";
    } else {
      r.statements = stmtList(*program);
      // Drops the first item's leading space.
      if (!r.statements.empty()) r.statements.erase(0, 1);
    }
    r.messages = messages();
    return r;
  }
};

}  // namespace mvn
