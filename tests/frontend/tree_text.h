/*
 * Renders an expression tree as one line of nested parentheses. treeText picks a form by node kind
 * and calls itself for the children; numberText writes number leaves and listText writes runs of
 * arguments. A null child still leaves a visible mark, so a missing slice bound shows up in a
 * comparison. Kinds without a form of their own print only their name, and the descent ends there.
 */
#pragma once
// A compact text form of expression trees, so tests can compare whole trees.
#include <string>

#include "frontend/fold.h"
#include "frontend/lexer.h"
#include "semantic/ast.h"
#include "semantic/expr.h"
#include "semantic/types.h"

namespace mvn {

// Declared early because listText and treeText call each other.
inline std::string treeText(const AstNode* n);

inline std::string numberText(const NumberNode& num) {
  std::string v = num.value.isFloat() ? formatDoubleText(num.value.floatValue()) : std::to_string(num.value.intValue());
  // A float whose text has no point, such as 2, becomes 2.0, so it cannot pass for the integer 2.
  if (num.value.isFloat() && v.find('.') == std::string::npos) v += ".0";
  return v + ":" + std::string(typeName(num.type));
}

inline std::string listText(const NodeList& items) {
  std::string out;
  // Each item brings its own leading space, so the result can follow a name directly and an empty
  // list adds nothing.
  for (const AstNode* a : items) out += " " + treeText(a);
  return out;
}

inline std::string treeText(const AstNode* n) {
  if (!n) return "<none>";
  switch (n->kind()) {
    case NodeKind::number: return numberText(n->as<NumberNode>());
    case NodeKind::string: return "\"" + std::string(n->as<StringNode>().text) + "\"";
    case NodeKind::id: return std::string(n->symbol().name);
    case NodeKind::poison: return "POISON";
    case NodeKind::binary: {
      const BinaryNode& b = n->as<BinaryNode>();
      return "(" + std::string(binaryOpName(b.op)) + " " + treeText(b.left) + " " + treeText(b.right) + ")";
    }
    case NodeKind::unary: {
      // Indexed by the operator's numeric value, so the order here must match the enum's.
      static const char* names[] = {"NEG", "NOT", "BNOT", "ADDR"};
      const UnaryNode& u = n->as<UnaryNode>();
      return "(" + std::string(names[static_cast<int>(u.op)]) + ":" + std::string(typeName(u.type.value_or(TypeCode::unknown))) +
             " " + treeText(u.operand) + ")";
    }
    case NodeKind::typecast: {
      const TypecastNode& c = n->as<TypecastNode>();
      return "(" + std::string(typeName(c.type)) + " " + treeText(c.operand) + ")";
    }
    case NodeKind::constexpr_: return "(const " + treeText(n->as<ConstExprNode>().expr) + ")";
    case NodeKind::builtin: {
      // Indexed directly by the node's function number; the order must match that numbering.
      static const char* names[] = {"RND", "INKEY", "CHR", "STR", "PEEK", "IN", "USR$", "USR", "LBOUND", "UBOUND", "LEN", "VAL",
                                    "CODE", "SGN", "ABS", "SIN", "COS", "TAN", "ASN", "ACS", "ATN", "LN", "EXP", "SQR"};
      const BuiltinNode& b = n->as<BuiltinNode>();
      return "(" + std::string(names[b.function]) + ":" + std::string(typeName(b.type.value_or(TypeCode::unknown))) +
             listText(b.args) + ")";
    }
    case NodeKind::argument: {
      const ArgumentNode& a = n->as<ArgumentNode>();
      return (a.keyword.empty() ? "" : std::string(a.keyword) + ":=") + treeText(a.value);
    }
    // Drops listText's first space, so ids a and b give [a b]. An empty list must start at 0,
    // because substr(1) on an empty string throws.
    case NodeKind::arg_list: return "[" + listText(n->as<ArgListNode>().args).substr(n->as<ArgListNode>().args.empty() ? 0 : 1) + "]";
    case NodeKind::strslice: {
      const StrSliceNode& s = n->as<StrSliceNode>();
      return "(slice " + treeText(s.string) + " " + treeText(s.lower) + " " + treeText(s.upper) + ")";
    }
    case NodeKind::funccall: {
      const FuncCallNode& c = n->as<FuncCallNode>();
      return "(call " + treeText(c.callee) + " " + treeText(c.args) + ")";
    }
    case NodeKind::arrayload: {
      const ArrayLoadNode& a = n->as<ArrayLoadNode>();
      return "(load " + treeText(a.array) + " " + treeText(a.indexes) + ")";
    }
    case NodeKind::arrayaccess: {
      const ArrayAccessNode& a = n->as<ArrayAccessNode>();
      return "(element " + treeText(a.array) + " " + treeText(a.indexes) + ")";
    }
    case NodeKind::field_access: {
      const FieldAccessNode& fa = n->as<FieldAccessNode>();
      std::string out = "(field " + treeText(fa.record) + " +" + std::to_string(fa.offset) + ":" +
                        std::string(typeName(fa.type));
      if (fa.subscript) out += " [" + treeText(fa.subscript) + "]";
      return out + ")";
    }
    // The children are not shown, so trees that differ only below such a node give the same text.
    default: return "<" + std::string(nodeKindName(n->kind())) + ">";
  }
}

}  // namespace mvn
