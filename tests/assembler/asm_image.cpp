#include "asm_image.h"

#include <functional>
#include <optional>

#include "assembler/z80_table.h"

namespace mvn::test {

namespace {

class Linker {
 public:
  Linker(const AsmObject& object, DiagnosticSink& sink) : object_(object), sink_(sink) {
    base_ = object.origin ? static_cast<std::int64_t>(*object.origin) : 0;
    for (const auto& ns : object.namespaces)
      for (const auto& l : ns.labels)
        if (l.value) values_[ns.name == "." ? "." + l.name : ns.name + "." + l.name] = &*l.value;
  }

  AsmImage run() {
    AsmImage image;
    image.base = base_;
    image.bytes.assign(static_cast<std::size_t>(object_.unit_size), 0);
    for (const auto& [name, items] : values_)
      if (auto v = eval(*items, 0, 0)) image.labels[name] = *v;
    for (const auto& f : object_.fixups) place(f, image);
    return image;
  }

 private:
  std::optional<std::int64_t> eval(const std::vector<RpnItem>& items, std::uint32_t line, int depth) {
    if (depth > 64) return std::nullopt;
    std::vector<std::int64_t> stack;
    for (const auto& i : items) {
      switch (i.tag) {
        case RpnTag::value: stack.push_back(i.value); break;
        case RpnTag::unit_origin: stack.push_back(base_); break;
        case RpnTag::label: {
          auto it = values_.find(i.label);
          std::optional<std::int64_t> v;
          if (it != values_.end()) v = eval(*it->second, line, depth + 1);
          if (!v) {
            (void)reportAsmError(sink_, line, "Undefined label '" + i.label + "'");
            return std::nullopt;
          }
          stack.push_back(*v);
          break;
        }
        case RpnTag::op: {
          if (stack.size() < 2) return std::nullopt;
          std::int64_t r = stack.back();
          stack.pop_back();
          auto v = applyAsmOperator(i.op, stack.back(), r);
          if (!v) return std::nullopt;
          stack.back() = *v;
          break;
        }
      }
    }
    if (stack.size() != 1) return std::nullopt;
    return stack.back();
  }

  void put(AsmImage& image, std::int64_t offset, std::uint8_t b) {
    if (offset >= 0 && static_cast<std::size_t>(offset) < image.bytes.size())
      image.bytes[static_cast<std::size_t>(offset)] = b;
  }

  void place(const AsmFixup& f, AsmImage& image) {
    std::vector<std::int64_t> values;
    for (const auto& items : f.values) {
      auto v = eval(items, f.line, 0);
      if (!v) return;
      values.push_back(*v);
    }
    std::int64_t at = f.offset;
    switch (f.kind) {
      case AsmInstructionKind::instruction: {
        const Z80InstructionRow* row = findZ80Instruction(f.shape);
        if (!row) return;
        std::string_view m = std::string_view(f.shape).substr(0, f.shape.find(' '));
        if ((m == "JR" || m == "DJNZ") && !values.empty() && (values[0] < -128 || values[0] > 127)) {
          (void)reportAsmError(sink_, f.line, "Relative jump out of range");
          return;
        }
        auto bytes = encodeInstruction(arena_, tableEntryOf(*row), std::span<const std::int64_t>(values), f.line, sink_);
        if (!bytes) return;
        for (std::uint8_t b : *bytes) put(image, at++, b);
        return;
      }
      case AsmInstructionKind::defb:
        for (auto v : values) put(image, at++, static_cast<std::uint8_t>(v));
        return;
      case AsmInstructionKind::defw:
        for (auto v : values) {
          put(image, at++, static_cast<std::uint8_t>(v));
          put(image, at++, static_cast<std::uint8_t>(v >> 8));
        }
        return;
      case AsmInstructionKind::defs:
        if (values.size() >= 2)
          for (std::int64_t i = 0; i < values[0]; ++i) put(image, at++, static_cast<std::uint8_t>(values[1]));
        return;
      default:
        (void)reportAsmError(sink_, f.line, "far calls are not linked by this tool");
        return;
    }
  }

  const AsmObject& object_;
  DiagnosticSink& sink_;
  AsmArena arena_;
  std::int64_t base_ = 0;
  std::map<std::string, const std::vector<RpnItem>*> values_;
};

}  // namespace

AsmImage linkSingleObject(const AsmObject& object, DiagnosticSink& sink) { return Linker(object, sink).run(); }

void assembleText(const std::string& text, AsmRun& run, AsmUnitOptions options, bool link) {
  auto ctx = makeAsmContext(text, run.sink, std::move(options));
  if (!ctx) return;
  if (!asmLex(**ctx, 2) || !asmPass1(**ctx) || run.sink.hasErrors()) return;
  auto object = asmPass2(**ctx);
  if (!object) return;
  run.object = std::move(*object);
  run.assembled = true;
  if (link && !run.sink.hasErrors()) run.image = linkSingleObject(run.object, run.sink);
}

}  // namespace mvn::test
