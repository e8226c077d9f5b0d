#pragma once
// An AsmObject as text lines, for table-driven comparisons.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "assembler/assembler.h"

namespace mvn::test {

// Relocation items as text: values in decimal, operators by their token,
// labels by name, the unit origin as "@".
inline std::string rpnString(std::span<const RpnItem> items) {
  static const char* ops[] = {"+", "-", "*", "/", "%", "^", "&", "|", "~", "<<", ">>"};
  std::string r;
  for (const auto& i : items) {
    if (!r.empty()) r += ' ';
    switch (i.tag) {
      case RpnTag::value: r += std::to_string(i.value); break;
      case RpnTag::op: r += ops[static_cast<int>(i.op)]; break;
      case RpnTag::label: r += i.label; break;
      case RpnTag::unit_origin: r += '@'; break;
    }
  }
  return r;
}

// "origin <n>|-", "size <n>", one "fixup" line per fixup, then the labels and
// externs sorted: "label <namespace> <name> = <items>|- line <n> [address] [public]".
inline std::string dumpObject(const AsmObject& o) {
  std::vector<std::string> lines;
  lines.push_back("origin " + (o.origin ? std::to_string(*o.origin) : std::string("-")));
  lines.push_back("size " + std::to_string(o.unit_size));
  for (const auto& f : o.fixups) {
    std::string l = "fixup " + std::to_string(f.offset) + " " + std::to_string(static_cast<int>(f.kind)) + " " + f.shape.str();
    if (!f.pattern.empty()) {
      l += " [" + f.pattern.str() + "]";
      for (auto w : f.widths) l += " w" + std::to_string(w);
    }
    l += " (";
    for (std::size_t i = 0; i < f.values.size(); ++i) l += (i ? " ; " : "") + rpnString(f.values[i]);
    l += ") line " + std::to_string(f.line);
    lines.push_back(l);
  }
  std::vector<std::string> rest;
  for (const auto& ns : o.namespaces)
    for (const auto& lab : ns.labels) {
      std::string l = "label " + ns.name + " " + lab.name + " = " + (lab.value ? rpnString(*lab.value) : "-") +
                      " line " + std::to_string(lab.line);
      if (lab.address) l += " address";
      if (lab.is_public) l += " public";
      rest.push_back(l);
    }
  for (const auto& e : o.externs) rest.push_back("extern " + e.name + " line " + std::to_string(e.line));
  std::sort(rest.begin(), rest.end());
  lines.insert(lines.end(), rest.begin(), rest.end());
  std::string r;
  for (const auto& l : lines) r += l + "\n";
  return r;
}

}  // namespace mvn::test
