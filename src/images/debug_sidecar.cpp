/*
 * Prints the gathered debug tables and their resolved addresses as one indented JSON document.
 * writeDbgJson first has statementRows sort the statements that have an address, then calls one
 * section writer after another on a shared JsonWriter, whose stack of open containers places the
 * commas and indentation. The address lists run parallel to the tables, and an entry without an
 * address is normally left out while the others keep their original numbers. Since the writer only
 * appends, the order of the calls is the order of the document, and every begin needs its matching
 * end.
 */
#include <algorithm>
#include <charconv>
#include <new>

#include "images/debug.h"
#include "common/text.h"

namespace mvn {

// Two spaces for each container still open.
void JsonWriter::newline() {
  out_ += '\n';
  out_.append(2 * hasItems_.size(), ' ');
}

// Must run before every value, containers included. It writes the comma owed to an earlier sibling
// and marks the container as filled; the outermost value gets neither comma nor newline. An empty
// key is for array elements and writes no name.
void JsonWriter::startValue(std::string_view key) {
  if (!hasItems_.empty()) {
    if (hasItems_.back()) out_ += ',';
    hasItems_.back() = true;
    newline();
  }
  if (!key.empty()) {
    quoted(key);
    out_ += ": ";
  }
}

// The level is popped before the newline, so that the bracket lines up with the line that opened
// it. An empty container gets no newline and stays "{}" or "[]". With nothing open the call does
// nothing.
void JsonWriter::close(char bracket) {
  if (hasItems_.empty()) return;
  const bool had = hasItems_.back();
  hasItems_.pop_back();
  if (had) newline();
  out_ += bracket;
}

void JsonWriter::beginObject(std::string_view key) {
  startValue(key);
  out_ += '{';
  // Pushed only after startValue, which has to mark the parent as filled and not the new
  // container.
  hasItems_.push_back(false);
}

void JsonWriter::beginArray(std::string_view key) {
  startValue(key);
  out_ += '[';
  hasItems_.push_back(false);
}

void JsonWriter::string(std::string_view key, std::string_view text) {
  startValue(key);
  quoted(text);
}

void JsonWriter::number(std::string_view key, std::int64_t value) {
  startValue(key);
  // A 64-bit value needs at most 20 characters, sign included, so the conversion always fits. No
  // terminating zero is written, hence the append by pointer range.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out_.append(digits, end);
}

void JsonWriter::flag(std::string_view key, bool value) {
  startValue(key);
  out_ += value ? "true" : "false";
}

// Standard escapes; well-formed UTF-8 passes as it is, and a malformed byte
// becomes U+FFFD so that the document stays readable JSON.
void JsonWriter::quoted(std::string_view text) {
  // Each round copies a run of plain characters, then deals with the one character that stopped
  // the run.
  static constexpr char kHex[] = "0123456789abcdef";
  out_ += '"';
  while (!text.empty()) {
    // Plain characters go over in one piece.
    std::size_t plain = 0;
    while (plain < text.size()) {
      const auto p = static_cast<unsigned char>(text[plain]);
      if (p < 0x20 || p >= 0x80 || p == '"' || p == '\\') break;
      ++plain;
    }
    out_.append(text.substr(0, plain));
    text.remove_prefix(plain);
    if (text.empty()) break;
    const auto c = static_cast<unsigned char>(text.front());
    if (c >= 0x80) {
      const std::size_t n = utf8SequenceLength(text);
      if (n == 0) {
        appendUtf8(out_, 0xFFFD);
        // Only the one bad byte is dropped, so a valid character right after it is still read.
        text.remove_prefix(1);
      } else {
        out_.append(text.substr(0, n));
        text.remove_prefix(n);
      }
      continue;
    }
    text.remove_prefix(1);
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\b': out_ += "\\b"; break;
      case '\f': out_ += "\\f"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '\t': out_ += "\\t"; break;
      default:
        if (c < 0x20) {
          out_ += "\\u00";
          out_ += kHex[c >> 4];
          out_ += kHex[c & 0xF];
        } else {
          out_ += static_cast<char>(c);
        }
    }
  }
  out_ += '"';
}

// This is 32-bit FNV-1a: each byte is mixed in by xor before the multiplication, which wraps
// modulo 2^32. No bytes give 0x811C9DC5, and the single byte 0x61 gives 0xE40C292C. A reader
// comparing the checksum must use the same order of steps.
std::uint32_t imageChecksum(std::span<const std::uint8_t> bytes) {
  std::uint32_t hash = 0x811C9DC5u;
  for (std::uint8_t b : bytes) {
    hash ^= b;
    hash *= 16777619u;
  }
  return hash;
}

void writeFarTemplateJson(JsonWriter& w, std::string_view name, const FarTemplate& farTemplate) {
  w.beginObject(name);
  w.beginArray("bytes");
  for (std::uint8_t b : farTemplate.bytes) w.number({}, b);
  w.endArray();
  w.beginArray("slots");
  for (const FarSlot& slot : farTemplate.slots) {
    w.beginObject();
    w.number("offset", slot.offset);
    w.string("slot", farSlotName(slot.kind));
    w.endObject();
  }
  w.endArray();
  w.endObject();
}

namespace {

// The statement field is a position in info.statements, not the index that the statement itself
// carries and the document prints.
struct StatementRow {
  std::size_t statement = 0;
  std::uint16_t start = 0;
  std::uint16_t end = 0;
};

// Rows without partition come first, then each partition in ascending order.
std::uint64_t partitionKey(const std::optional<std::uint32_t>& partition) {
  return partition ? std::uint64_t{*partition} + 1 : 0;
}

// Null past the end, so an address list shorter than its table reads as "no address".
template <class T>
const T* at(std::span<const T> list, std::size_t i) {
  return i < list.size() ? &list[i] : nullptr;
}

OptionalAddress addressAt(std::span<const OptionalAddress> list, std::size_t i) {
  const OptionalAddress* a = at(list, i);
  return a ? *a : std::nullopt;
}

// Keeps the statements that have an address and sorts them by partition, then address. Each row
// ends where the next row of the same partition starts: starts 0x8000, 0x8010 and 0x8025 get the
// ends 0x8010, 0x8025 and 0x8025. The last row of a partition has no successor and keeps its end
// equal to its start.
std::vector<StatementRow> statementRows(const DbgJsonTables& info) {
  std::vector<StatementRow> rows;
  for (std::size_t i = 0; i < info.statements.size(); ++i)
    if (OptionalAddress a = addressAt(info.statementAddresses, i)) rows.push_back({i, *a, *a});
  // A stable sort keeps statements with the same address in their recorded order; the earlier ones
  // then become empty ranges.
  std::stable_sort(rows.begin(), rows.end(), [&](const StatementRow& x, const StatementRow& y) {
    const auto kx = partitionKey(info.statements[x.statement].partition);
    const auto ky = partitionKey(info.statements[y.statement].partition);
    return kx != ky ? kx < ky : x.start < y.start;
  });
  // Written as r + 1 < size because size - 1 would wrap around for an empty list.
  for (std::size_t r = 0; r + 1 < rows.size(); ++r)
    if (info.statements[rows[r].statement].partition == info.statements[rows[r + 1].statement].partition)
      rows[r].end = rows[r + 1].start;
  return rows;
}

// Recorded columns count from 1; the document counts from 0.
std::int64_t documentColumn(std::uint32_t column) { return column == 0 ? 0 : std::int64_t{column} - 1; }

void writeStatements(JsonWriter& w, const DbgJsonTables& info, const std::vector<StatementRow>& rows) {
  w.beginArray("statements");
  for (const StatementRow& row : rows) {
    const DebugStatement& s = info.statements[row.statement];
    w.beginObject();
    w.number("index", s.index);
    w.number("fileIndex", s.file_index);
    w.number("startLine", s.start_line);
    w.number("startColumn", documentColumn(s.start_column));
    w.number("endLine", s.end_line);
    w.number("endColumn", documentColumn(s.end_column));
    w.number("startAddress", row.start);
    w.number("endAddress", row.end);
    w.string("kind", s.kind);
    if (s.partition) w.number("partition", *s.partition);
    // Here a missing callable is written as -1, unlike the optional numbers elsewhere, whose key
    // is left out.
    w.number("callableIndex", s.callable_index ? static_cast<std::int64_t>(*s.callable_index) : -1);
    w.beginArray("callTargets");
    w.endArray();
    w.endObject();
  }
  w.endArray();
}

void writeCallables(JsonWriter& w, const DbgJsonTables& info) {
  w.beginArray("callables");
  for (std::size_t i = 0; i < info.callables.size(); ++i) {
    const CallableAddresses* a = at(info.callableAddresses, i);
    // A callable without an entry address is skipped, but "index" is still its table position, so
    // numbers may have gaps and references to the others stay right.
    if (!a || !a->entry) continue;
    const DebugCallable& c = info.callables[i];
    w.beginObject();
    w.number("index", static_cast<std::int64_t>(i));
    w.string("name", c.name);
    w.string("kind", c.kind);
    w.number("fileIndex", c.file_index);
    w.number("line", c.line);
    if (c.partition) w.number("partition", *c.partition);
    w.number("entryAddress", *a->entry);
    w.beginArray("exitAddresses");
    if (a->exit) w.number({}, *a->exit);
    w.endArray();
    w.endObject();
  }
  w.endArray();
}

// The second number is the statement's own index, as printed under "index" in the statements list.
void writeAddressPair(JsonWriter& w, std::uint16_t address, std::uint32_t statement) {
  w.beginArray();
  w.number({}, address);
  w.number({}, statement);
  w.endArray();
}

// Splits the rows in two: those without a partition go in one flat list, the others in one map per
// partition. This relies on the order made by statementRows, which puts all rows of a partition
// side by side; unsorted rows would give several objects for one partition.
void writeAddressMaps(JsonWriter& w, const DbgJsonTables& info, const std::vector<StatementRow>& rows, bool banking) {
  w.beginArray("addressToStatement");
  for (const StatementRow& row : rows) {
    const DebugStatement& s = info.statements[row.statement];
    if (!s.partition) writeAddressPair(w, row.start, s.index);
  }
  w.endArray();
  w.flag("usesBanking", banking);
  w.beginArray("partitionedAddressMap");
  for (std::size_t r = 0; r < rows.size();) {
    // A reference into info.statements and not into the row, so it stays the same while the inner
    // loop moves r on.
    const auto& partition = info.statements[rows[r].statement].partition;
    if (!partition) {
      ++r;
      continue;
    }
    w.beginObject();
    w.number("partition", *partition);
    w.beginArray("map");
    // The first row matches its own partition, so r moves on at least once and the outer loop
    // ends.
    for (; r < rows.size() && info.statements[rows[r].statement].partition == partition; ++r)
      writeAddressPair(w, rows[r].start, info.statements[rows[r].statement].index);
    w.endArray();
    w.endObject();
  }
  w.endArray();
}

void writeFrames(JsonWriter& w, const DbgJsonTables& info) {
  w.beginArray("frames");
  for (std::size_t i = 0; i < info.callables.size(); ++i) {
    const CallableAddresses* a = at(info.callableAddresses, i);
    // The same test as in writeCallables, so every frame has a callable row with the same number.
    if (!a || !a->entry) continue;
    const DebugCallable& c = info.callables[i];
    w.beginObject();
    w.number("callableIndex", static_cast<std::int64_t>(i));
    w.string("convention", c.convention);
    w.number("returnSlotOffset", c.return_slot_offset);
    w.number("argBytes", c.arg_bytes);
    w.number("startAddress", *a->entry);
    if (a->body) w.number("bodyStart", *a->body);
    if (a->epilogue) w.number("epilogueStart", *a->epilogue);
    if (a->end) w.number("endAddress", *a->end);
    if (c.return_type) w.string("returnType", *c.return_type);
    w.endObject();
  }
  w.endArray();
}

// A run of calls made by one statement is one group; "order" counts within it.
void writeCallSites(JsonWriter& w, const DbgJsonTables& info) {
  w.beginArray("callSites");
  const auto& sites = info.callSites;
  // Calls without a statement never share a group, even side by side; each starts again at order
  // 0.
  auto sameGroup = [&](std::size_t a, std::size_t b) {
    return sites[a].statement_index && sites[a].statement_index == sites[b].statement_index;
  };
  std::int64_t order = 0;
  for (std::size_t i = 0; i < sites.size(); ++i) {
    // Both values are worked out before calls without an address are skipped, so the numbering
    // follows the calls as recorded: if the middle one of three has no address, the other two keep
    // orders 0 and 2.
    order = i > 0 && sameGroup(i - 1, i) ? order + 1 : 0;
    const bool more = i + 1 < sites.size() && sameGroup(i, i + 1);
    const OptionalAddress ret = addressAt(info.callSiteAddresses, i);
    if (!ret) continue;
    const DebugCallSite& c = sites[i];
    w.beginObject();
    w.number("returnAddress", *ret);
    if (c.statement_index) w.number("statementIndex", *c.statement_index);
    if (c.caller_index) w.number("callerIndex", static_cast<std::int64_t>(*c.caller_index));
    if (c.callee_index) w.number("calleeIndex", static_cast<std::int64_t>(*c.callee_index));
    w.string("kind", c.kind);
    if (c.partition) w.number("partition", *c.partition);
    w.number("order", order);
    w.flag("moreCallsFollow", more);
    w.endObject();
  }
  w.endArray();
}

void writeVariables(JsonWriter& w, const DbgJsonTables& info) {
  w.beginArray("variables");
  for (std::size_t i = 0; i < info.variables.size(); ++i) {
    const DebugVariable& v = info.variables[i];
    const OptionalAddress resolved = addressAt(info.variableAddresses, i);
    // One of the three places must exist. This is also what allows reading *resolved below when
    // neither a frame place nor a constant address is present.
    if (!v.frame_location && !v.absolute_address && !resolved) continue;
    w.beginObject();
    w.string("name", v.name);
    w.string("displayName", v.display_name);
    if (v.type) w.string("type", *v.type);
    w.string("kind", v.kind);
    w.beginObject("location");
    if (v.frame_location) {
      w.string("at", "frame");
      w.number("ixOffset", v.ix_offset);
    } else {
      w.string("at", "absolute");
      // A constant address known at compile time wins over the resolved one.
      w.number("address", v.absolute_address ? *v.absolute_address : *resolved);
    }
    w.endObject();
    w.flag("byRef", v.by_ref);
    if (v.is_array) {
      w.beginObject("array");
      if (v.element_type) w.string("elementType", *v.element_type);
      // An array with a bound computed at run time has no dimensions at all, so a reader sees the
      // missing key and not a partial list.
      if (v.dimensions) {
        w.beginArray("dimensions");
        for (const auto& [lower, upper] : *v.dimensions) {
          w.beginArray();
          w.number({}, lower);
          w.number({}, upper);
          w.endArray();
        }
        w.endArray();
      }
      w.endObject();
    }
    // "scope" is an object for a callable's variable but a plain string for a global one, so
    // readers must accept both.
    if (v.scope) {
      w.beginObject("scope");
      w.number("callableIndex", static_cast<std::int64_t>(*v.scope));
      w.endObject();
    } else {
      w.string("scope", "global");
    }
    w.beginObject("declaredAt");
    w.number("fileIndex", v.file_index);
    w.number("line", v.line);
    w.endObject();
    if (v.bank) w.number("bank", *v.bank);
    w.endObject();
  }
  w.endArray();
}

void writeCodeBank(JsonWriter& w, const PagingConfig& bank) {
  w.beginObject("codebank");
  w.beginObject("window");
  w.number("start", bank.window.start);
  w.number("length", bank.window.length);
  w.endObject();
  w.number("defaultPage", bank.default_page);
  w.beginArray("banks");
  for (const BankSpec& b : bank.banks) {
    w.beginObject();
    w.number("id", b.id);
    w.number("address", b.address);
    w.number("size", b.size);
    w.endObject();
  }
  w.endArray();
  // Each far template is written only when the configuration has one.
  if (bank.call_far) writeFarTemplateJson(w, "callFar", *bank.call_far);
  if (bank.jp_far) writeFarTemplateJson(w, "jpFar", *bank.jp_far);
  w.endObject();
}

}  // namespace

// The values are matched by position, so this order must follow the fields of DbgJsonTables. The
// result views the callable addresses without owning them, so the unit passed in must outlive it.
DbgJsonTables dbgJsonTables(const DebugInfo& info, const AssembledUnit& addresses) {
  return {info.files,      info.statements,           addresses.statement_addresses,
          info.callables,  addresses.callable_addresses, info.call_sites,
          addresses.call_site_addresses, info.variables, addresses.variable_addresses};
}

DbgJsonTables dbgJsonTables(const MergedDebugTables& merged) {
  return {merged.files,      merged.statements,           merged.statement_addresses,
          merged.callables,  merged.callable_addresses,   merged.call_sites,
          merged.call_site_addresses, merged.variables, merged.variable_addresses};
}

Result<std::string> writeDbgJson(const DbgJsonTables& info, const DbgJsonInput& input) {
  try {
    // Made once and shared, so that the statements list and both address maps agree on which
    // statements appear and in what order.
    const std::vector<StatementRow> rows = statementRows(info);
    JsonWriter w;
    w.beginObject();
    w.string("format", "zx-source-debug");
    w.number("version", 1);
    w.string("architecture", input.architecture);
    w.number("binaryLength", static_cast<std::int64_t>(input.image.size()));
    w.number("binaryChecksum", imageChecksum(input.image));
    w.beginObject("sourceLevelDebug");
    w.string("language", "basic");
    w.beginArray("files");
    for (std::size_t i = 0; i < info.files.size(); ++i) {
      w.beginObject();
      w.number("index", static_cast<std::int64_t>(i));
      w.string("filename", info.files[i]);
      w.endObject();
    }
    w.endArray();
    writeStatements(w, info, rows);
    writeCallables(w, info);
    writeAddressMaps(w, info, rows, input.usesBanking);
    w.beginObject("extensions");
    writeFrames(w, info);
    // Sits between the frames and the call sites inside "extensions"; the key is left out when
    // there is no value.
    if (input.mainBaselineSymbol) w.number("mainBaselineSymbol", *input.mainBaselineSymbol);
    writeCallSites(w, info);
    writeVariables(w, info);
    if (input.codeBank) writeCodeBank(w, *input.codeBank);
    // Closes "extensions", then "sourceLevelDebug", then the document itself.
    w.endObject();
    w.endObject();
    w.endObject();
    return w.text();
  } catch (const std::bad_alloc&) {
    return fail(ErrorCode::OutOfMemory);
  }
}

Result<std::string> writeBankedDbgJson(const MergedDebugTables& tables, std::span<const std::uint8_t> image,
                                       std::string_view arch, const PagingConfig* codeBank) {
  // Banking is reported exactly when a code bank is given. The temporary tables last until the
  // call returns, and the text that comes back is a string of its own.
  return writeDbgJson(dbgJsonTables(tables), {arch, image, codeBank != nullptr, tables.main_baseline, codeBank});
}

}  // namespace mvn
