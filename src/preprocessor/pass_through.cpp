#include <string>

#include "common/text.h"
#include "preprocessor/pp_internal.h"

namespace mvn::pp {
namespace {

using K = PpTokenKind;

Status needToken(const PpCursor& cursor) {
  if (!cursor.current) return fail(ErrorCode::UnexpectedEof);
  return {};
}

// Letters and "_" only: the BASIC parser's '#' line reader takes such a word as
// one identifier, where a digit would split it.
bool isPlainWord(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) return false;
  return true;
}

Status ppInit(PpContext& context, PpCursor& cursor, std::string& output) {
  advance(cursor);
  if (Status s = needToken(cursor); !s) return s;
  std::string name;
  if (cursor.current->kind == K::ID) {
    name = cursor.current->text;
  } else if (cursor.current->kind == K::STRING) {
    std::string_view text = cursor.current->text;
    name = text.substr(1, text.size() - 2);
  } else {
    return fail(ErrorCode::UnexpectedToken);
  }
  advance(cursor);
  auto newline = expect(cursor, K::NEWLINE);
  if (!newline) return fail(newline.error());
  if (!context.outputEnabled) return {};
  // The assembly pass reads the quoted form; the BASIC parser wants a plain
  // identifier after INIT, so a name that lexes as one is written bare there.
  output += "#init ";
  if (!cursor.lexer->asmMode && isPlainWord(name))
    output += name;
  else
    output += "\"" + name + "\"";
  output += *newline;
  return {};
}

Status ppLine(PpContext& context, PpCursor& cursor, std::string& output) {
  advance(cursor);
  auto number = expect(cursor, K::NUMBER);
  if (!number) return fail(number.error());
  if (Status s = needToken(cursor); !s) return s;
  std::optional<std::string> file;
  if (cursor.current->kind == K::STRING) {
    file = std::string(cursor.current->text);
    advance(cursor);
  }
  auto newline = expect(cursor, K::NEWLINE);
  if (!newline) return fail(newline.error());
  if (!context.outputEnabled) return {};
  output += "#line ";
  output += *number;
  if (file) output += " \"" + *file + "\"";
  output += *newline;
  return {};
}

Status ppRequire(PpContext& context, PpCursor& cursor, std::string& output) {
  std::string_view word = cursor.current->text;
  advance(cursor);
  auto path = expect(cursor, K::STRING);
  if (!path) return fail(path.error());
  auto newline = expect(cursor, K::NEWLINE);
  if (!newline) return fail(newline.error());
  if (!context.outputEnabled) return {};
  std::string normalised(*path);
  for (char& c : normalised)
    if (c == '\\') c = '/';
  output += "#";
  output += word;
  output += " ";
  output += normalised;
  output += "\n";
  return {};
}

Status ppPragma(PpContext& context, PpCursor& cursor, std::string& output) {
  std::string word(cursor.current->text);
  advance(cursor);
  if (Status s = needToken(cursor); !s) return s;
  const PpToken head = *cursor.current;
  switch (head.kind) {
    case K::PRAGMA_ONCE: {
      advance(cursor);
      if (!context.includeStack.empty()) context.includedFiles[fileKey(context, context.includeStack.back())].once = true;
      return {};
    }
    case K::ID: {
      advance(cursor);
      std::string line = "#" + word + " " + std::string(head.text);
      if (currentIs(cursor, K::EQ)) {
        std::string eq(cursor.current->text);
        advance(cursor);
        if (Status s = needToken(cursor); !s) return s;
        std::string value;
        if (cursor.current->kind == K::STRING) {
          std::string_view text = cursor.current->text;
          value = text.substr(1, text.size() - 2);
        } else if (cursor.current->kind == K::NUMBER || cursor.current->kind == K::ID) {
          value = cursor.current->text;
        } else {
          return fail(ErrorCode::UnexpectedToken);
        }
        advance(cursor);
        line += " " + eq + " " + value;
      }
      if (context.outputEnabled) output += line;
      return {};
    }
    case K::PUSH:
    case K::POP: {
      advance(cursor);
      if (auto lp = expect(cursor, K::LP); !lp) return fail(lp.error());
      auto name = expect(cursor, K::ID);
      if (!name) return fail(name.error());
      if (auto rp = expect(cursor, K::RP); !rp) return fail(rp.error());
      if (context.outputEnabled) output += "#" + word + " " + std::string(head.text) + "(" + std::string(*name) + ")";
      return {};
    }
    default: return fail(ErrorCode::UnexpectedToken);
  }
}

Status ppMessage(PpContext& context, PpCursor& cursor, std::string& output) {
  const bool isError = cursor.current->kind == K::ERROR;
  const std::uint32_t line = cursor.current->pos.line;
  advance(cursor);
  auto text = expect(cursor, K::TEXT);
  if (!text) return fail(text.error());
  if (context.outputEnabled) {
    if (isError)
      errorHere(context, line, *text);
    else
      warningHere(context, line, *text);
  }
  // The message took its line's newline with it; the output keeps the line.
  output += '\n';
  return {};
}

}  // namespace

Status ppPassThrough(PpContext& context, PpCursor& cursor, std::string& output) {
  switch (cursor.current->kind) {
    case K::INIT: return ppInit(context, cursor, output);
    case K::LINE: return ppLine(context, cursor, output);
    case K::REQUIRE: return ppRequire(context, cursor, output);
    case K::PRAGMA: return ppPragma(context, cursor, output);
    default: return ppMessage(context, cursor, output);
  }
}

namespace {

bool isUseWord(std::string_view text) { return equalsIgnoreCase(text, "use") || equalsIgnoreCase(text, "from"); }

MacroItem textItem(std::string_view text) {
  MacroItem item;
  item.text = text;
  return item;
}

// USE or FROM, an optional blank and a dotted module name; every token becomes
// a text item of the line.
std::optional<UseReference> collectUseReference(PpCursor& cursor, std::vector<MacroItem>& items) {
  items.push_back(textItem(cursor.current->text));
  advance(cursor);
  if (currentIs(cursor, K::SEPARATOR)) {
    items.push_back(textItem(cursor.current->text));
    advance(cursor);
  }
  if (!currentIs(cursor, K::ID)) return std::nullopt;
  UseReference ref;
  ref.name = cursor.current->text;
  ref.firstItem = ref.lastItem = items.size();
  items.push_back(textItem(cursor.current->text));
  advance(cursor);
  while (currentIs(cursor, K::TOKEN) && cursor.current->text == ".") {
    items.push_back(textItem("."));
    advance(cursor);
    if (!currentIs(cursor, K::ID)) break;
    ref.name += ".";
    ref.name += cursor.current->text;
    ref.lastItem = items.size();
    items.push_back(textItem(cursor.current->text));
    advance(cursor);
  }
  return ref;
}

// trim(name) for the names of a line, which seldom carry blanks.
std::string_view trimmedName(std::string_view name) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  if (!name.empty() && !blank(name.front()) && !blank(name.back())) return name;
  return trim(name);
}

// Ends a line that produced no text, keeping the line count of what it spanned.
void writeEmptyLine(std::string& output, std::uint32_t firstLine, std::uint32_t lastLine) {
  output += '\n';
  if (lastLine > firstLine) output += "#line " + std::to_string(lastLine + 1) + "\n";
}

}  // namespace

Status ppTextLine(PpContext& context, PpCursor& cursor, std::string& output) {
  // The place of the line, taken before its newline lets the lexer leave the file.
  const std::string file(cursorFile(cursor));
  const std::uint32_t firstLine = cursor.current->pos.line;
  std::uint32_t line = firstLine;
  std::vector<MacroItem> items;
  // Room for a usual line's items: growing moves every item, and a line is
  // read for each line of the program and of its assembly.
  items.reserve(8);
  std::vector<UseReference> uses;
  // Plain text joins the text item before it, except the items a USE
  // reference points at (those up to `heldItems`).
  std::size_t heldItems = 0;
  auto addText = [&](std::string_view text) {
    if (items.size() > heldItems && items.back().kind == MacroItemKind::TEXT) {
      items.back().text += text;
      return;
    }
    items.emplace_back().text = text;
  };
  bool statementStart = true;
  while (cursor.current) {
    const PpToken tok = *cursor.current;
    line = tok.pos.line;
    if (tok.kind == K::ENDFILE) break;
    if (tok.kind == K::NEWLINE) {
      advance(cursor);
      break;
    }
    if (tok.kind == K::SEPARATOR) {
      addText(tok.text);
      advance(cursor);
      continue;
    }
    if (tok.kind == K::ID && statementStart && isUseWord(tok.text)) {
      statementStart = false;
      if (auto ref = collectUseReference(cursor, items)) {
        ref->line = tok.pos.line;
        uses.push_back(std::move(*ref));
      }
      heldItems = items.size();
      continue;
    }
    statementStart = tok.kind == K::TOKEN && tok.text == ":";
    if (tok.kind == K::ID) {
      // Most names are read here as they are; parseMacroRef would give the same.
      MacroItem& name = items.emplace_back();
      name.kind = MacroItemKind::ID;
      name.text = tok.text;
      advance(cursor);
      if (Status s = continueMacroRef(context, cursor, items); !s) return s;
      continue;
    }
    if (tok.kind == K::STRINGIZING) {
      auto ref = parseMacroRef(context, cursor);
      if (!ref) return fail(ref.error());
      items.push_back(std::move(*ref));
      continue;
    }
    addText(tok.text);
    advance(cursor);
  }
  if (!context.outputEnabled) return {};
  if (!uses.empty())
    if (Status s = loadModules(context, uses, items); !s) return s;

  std::string text;
  for (const MacroItem& item : items) {
    if (item.kind == MacroItemKind::TEXT) {
      text += item.text;
      continue;
    }
    // A name that is no macro stands for itself.
    if (item.kind == MacroItemKind::ID && !isMacroDefined(context, item.text)) {
      std::string_view trimmed = trimmedName(item.text);
      if (!trimmed.empty())
        text += trimmed;
      else if (!item.text.empty())
        text += ' ';
      continue;
    }
    auto expanded = expandReference(context, item, file, line);
    if (!expanded) {
      if (expanded.error() == ErrorCode::OutOfMemory) return fail(ErrorCode::OutOfMemory);
      reportMacroArgCount(context, line);
      writeEmptyLine(output, firstLine, line);
      return {};
    }
    std::string_view trimmed = trim(*expanded);
    if (!trimmed.empty())
      text += trimmed;
    else if (!expanded->empty())
      text += ' ';
  }
  if (text.find('\n') != std::string::npos) text += "\n#line " + std::to_string(line + 1);
  text += '\n';
  if (context.outputBytes + text.size() > kPpMaxOutputSize) {
    if (!context.outputLimitReported) errorHere(context, line, "Preprocessed text too large");
    context.outputLimitReported = true;
    return {};
  }
  context.outputBytes += text.size();
  output += text;
  return {};
}

}  // namespace mvn::pp
