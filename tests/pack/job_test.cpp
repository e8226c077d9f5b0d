// The job document reader, the command line and where block files are looked up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/pack/pack.h"

namespace mvn {
namespace {

// The three required members, for tests that are about other ones. The text ends in a comma and
// has no braces, so what follows must start with a member: withHead("") would close the object
// right after the comma, which is a SyntaxError. A second format, org or entry after it is a
// DuplicateField.
constexpr std::string_view kHead = R"("format":"tap","org":32768,"entry":32768,)";

// A complete document with `members` after the required format, org and entry.
std::string withHead(std::string_view members) { return "{" + std::string(kHead) + std::string(members) + "}"; }

// Leaves out name and loader, the two members with defaults. org and entry differ by one so that a
// reader that mixed them up would fail here.
TEST(JobDocument, DefaultsOfTheOptionalMembers) {
  auto job = parseJobDocument(R"({"format":"sna","org":24576,"entry":24577,"blocks":[]})");
  ASSERT_TRUE(job) << errorName(job.error());
  EXPECT_EQ(job->format, JobFormat::sna);
  EXPECT_EQ(job->org, 24576);
  EXPECT_EQ(job->entry, 24577);
  EXPECT_EQ(job->name, "program");
  EXPECT_TRUE(job->loader.basic);
  EXPECT_TRUE(job->loader.autorun);
  EXPECT_TRUE(job->blocks.empty());
}

// The blocks come before the format, blanks surround the document, and numbers sit at the ends of
// their ranges: org 0, entry and addr 65535, page 4294967295. The blocks must keep the order of
// the text, since the checks below go by index.
TEST(JobDocument, EveryMemberInAnyOrder) {
  // A raw string hands the backslashes on to the reader, so the JSON escapes are decoded there and
  // not by C++. The surrogate pair d83d, de00 is one character: 0x3D * 0x400 + 0x200 + 0x10000 =
  // 0x1F600.
  auto job = parseJobDocument(R"( {
    "blocks": [
      {"file": "main.bin", "addr": 32768},
      {"page": null, "addr": 0, "file": "low.bin"},
      {"page": 0, "addr": 49152, "file": "b0.bin"},
      {"addr": 65535, "page": 4294967295, "file": "far.bin"}
    ],
    "loader": {"autorun": false},
    "name": "m\u00e9\ud83d\ude00 \"q\"\\/\t",
    "entry": 65535, "org": 0, "format": "tzx" } )");
  ASSERT_TRUE(job) << errorName(job.error());
  EXPECT_EQ(job->format, JobFormat::tzx);
  EXPECT_EQ(job->org, 0);
  EXPECT_EQ(job->entry, 65535);
  // The name is kept as UTF-8: e9 becomes the two bytes C3 A9, and the surrogate pair becomes one
  // sequence of four bytes, not two of three.
  EXPECT_EQ(job->name, "m\xC3\xA9\xF0\x9F\x98\x80 \"q\"\\/\t");
  EXPECT_TRUE(job->loader.basic) << "left out: stays true";
  EXPECT_FALSE(job->loader.autorun);
  ASSERT_EQ(job->blocks.size(), 4u);
  EXPECT_EQ(job->blocks[0].file, "main.bin");
  EXPECT_EQ(job->blocks[0].addr, 32768);
  EXPECT_FALSE(job->blocks[0].page);
  EXPECT_FALSE(job->blocks[1].page) << "null is the fixed region";
  EXPECT_EQ(job->blocks[1].addr, 0);
  EXPECT_EQ(job->blocks[2].page, 0u) << "page 0 is a paged block";
  // The reader takes page up to the largest 32-bit value. Whether such a bank exists is decided
  // later, when the container is built: page 8 in a tap job is read without complaint and fails
  // there with InvalidBankNumber.
  EXPECT_EQ(job->blocks[3].page, 4294967295u);
  EXPECT_EQ(job->blocks[3].addr, 65535);
}

// A format may be a name, a number from 0 to 4 or that number in a string. The string form allows
// leading zeros, so "04" is tzx, and a JSON number counts by its value, so 3e0 is tap.
TEST(JobDocument, FormatByNameOrNumber) {
  const std::vector<std::pair<std::string, JobFormat>> cases = {
      {R"("bin")", JobFormat::bin}, {R"("sna")", JobFormat::sna}, {R"("z80")", JobFormat::z80},
      {R"("tap")", JobFormat::tap}, {R"("tzx")", JobFormat::tzx}, {"0", JobFormat::bin},
      {"4", JobFormat::tzx},        {"2.0", JobFormat::z80},      {"3e0", JobFormat::tap},
      {R"("1")", JobFormat::sna},   {R"("04")", JobFormat::tzx},  {R"("0")", JobFormat::bin},
  };
  for (const auto& [value, format] : cases) {
    auto job = parseJobDocument(R"({"org":1,"entry":1,"blocks":[],"format":)" + value + "}");
    ASSERT_TRUE(job) << value << ": " << errorName(job.error());
    EXPECT_EQ(job->format, format) << value;
    EXPECT_EQ(jobFormatName(format).size(), 3u);
  }
}

// An integer is judged by its value and not by its spelling: 100e-2 is 1, 6553500e-2 is 65535, and
// a zero stays zero whatever its exponent, even one that fits no machine integer.
TEST(JobDocument, IntegersWrittenAsAnyJsonNumber) {
  const std::vector<std::pair<std::string, std::uint16_t>> cases = {
      {"0", 0}, {"-0", 0}, {"65535", 65535}, {"3.2768e4", 32768}, {"32768.000", 32768},
      {"1E2", 100}, {"100e-2", 1}, {"0.0e99999999999999999999", 0}, {"6553500e-2", 65535},
  };
  for (const auto& [text, value] : cases) {
    auto job = parseJobDocument(withHead(R"("blocks":[{"addr":)" + text + R"(,"file":"a"}])"));
    ASSERT_TRUE(job) << text << ": " << errorName(job.error());
    EXPECT_EQ(job->blocks.at(0).addr, value) << text;
  }
}

TEST(JobDocument, EveryFaultHasItsErrorName) {
  struct Case {
    std::string text;
    ErrorCode error;
  };
  // The last required member, with no blocks in it. withHead(blocks) is thus a valid document, and
  // in a row such as withHead(blocks) + "x" the addition is the only fault.
  const std::string blocks = R"("blocks":[])";
  // Where the text stops separates the first two groups: 1. at the end of the input could still
  // become a number, while 1.} cannot. Many rows also lack required members; the fault in the text
  // is reported, not the absence. -1.5 breaks two rules and is an InvalidNumber, so the fraction
  // counts before the range. For format, a whole number out of range is an InvalidEnumTag and not
  // an Overflow. Keys are compared after their escapes are decoded: the key with the escaped g is
  // a second org.
  const std::vector<Case> cases = {
      // Input that ends inside the document.
      {"", ErrorCode::UnexpectedEndOfInput},
      {" \n\t ", ErrorCode::UnexpectedEndOfInput},
      {R"({"format":"tap")", ErrorCode::UnexpectedEndOfInput},
      {R"({"format":"ta)", ErrorCode::UnexpectedEndOfInput},
      {R"({"format":"tap","org":1)", ErrorCode::UnexpectedEndOfInput},
      {R"({"format":"tap","org":1.)", ErrorCode::UnexpectedEndOfInput},
      {R"({"format":"tap","org":-)", ErrorCode::UnexpectedEndOfInput},
      {R"({"loader":{"basic":tr)", ErrorCode::UnexpectedEndOfInput},
      {R"({"name":"a\u00)", ErrorCode::UnexpectedEndOfInput},
      {R"({"name":"a\)", ErrorCode::UnexpectedEndOfInput},
      {R"({"format":)", ErrorCode::UnexpectedEndOfInput},
      {R"({"format")", ErrorCode::UnexpectedEndOfInput},
      {R"({"format":"tap",)", ErrorCode::UnexpectedEndOfInput},
      {R"({"blocks":[)", ErrorCode::UnexpectedEndOfInput},
      {R"({"blocks":[{"addr":1,"file":"a"},)", ErrorCode::UnexpectedEndOfInput},
      // Text that is not JSON.
      {R"({"format":"tap",})", ErrorCode::SyntaxError},
      {R"({"format" "tap"})", ErrorCode::SyntaxError},
      {R"({format:"tap"})", ErrorCode::SyntaxError},
      {R"({"org":1 "entry":2})", ErrorCode::SyntaxError},
      {R"({"org":01})", ErrorCode::SyntaxError},
      {R"({"org":1.})", ErrorCode::SyntaxError},
      {R"({"org":.5})", ErrorCode::SyntaxError},
      {R"({"org":+1})", ErrorCode::SyntaxError},
      {R"({"org":1e})", ErrorCode::SyntaxError},
      {R"({"org":0x10})", ErrorCode::SyntaxError},
      {R"({"org":})", ErrorCode::SyntaxError},
      {R"({"org":tru})", ErrorCode::SyntaxError},
      {R"({"org":nul})", ErrorCode::SyntaxError},
      {R"({"org":'1'})", ErrorCode::SyntaxError},
      {R"({"name":"a\qb"})", ErrorCode::SyntaxError},
      {"{\"name\":\"a\tb\"}", ErrorCode::SyntaxError},
      {R"({"name":"\ud800"})", ErrorCode::SyntaxError},
      {R"({"name":"\ud800\u0041"})", ErrorCode::SyntaxError},
      {R"({"name":"\udc00"})", ErrorCode::SyntaxError},
      {R"({"name":"\u12G4"})", ErrorCode::SyntaxError},
      // Text that is not UTF-8.
      {"{\"name\":\"\xFF\"}", ErrorCode::InvalidUtf8},
      {"{\"name\":\"\xC0\x80\"}", ErrorCode::InvalidUtf8},
      {"{\"name\":\"\xED\xA0\x80\"}", ErrorCode::InvalidUtf8},
      {"{\"name\":\"\xE2\x82\"}", ErrorCode::InvalidUtf8},
      {"\xEF\xBB\xBF{}", ErrorCode::SyntaxError},
      {R"({"blocks":[{"addr":1,"file":"a"},]})", ErrorCode::SyntaxError},
      {R"({"blocks":[{"addr":1,"file":"a"} {"addr":1,"file":"a"}]})", ErrorCode::SyntaxError},
      {withHead(blocks) + "x", ErrorCode::SyntaxError},
      {withHead(blocks) + "{}", ErrorCode::SyntaxError},
      {withHead(blocks) + ",", ErrorCode::SyntaxError},
      // Values of the wrong kind.
      {"[]", ErrorCode::UnexpectedToken},
      {"3", ErrorCode::UnexpectedToken},
      {"null", ErrorCode::UnexpectedToken},
      {R"("job")", ErrorCode::UnexpectedToken},
      {R"({"org":"1"})", ErrorCode::UnexpectedToken},
      {R"({"org":null})", ErrorCode::UnexpectedToken},
      {R"({"org":true})", ErrorCode::UnexpectedToken},
      {R"({"org":[1]})", ErrorCode::UnexpectedToken},
      {R"({"format":true})", ErrorCode::UnexpectedToken},
      {R"({"format":null})", ErrorCode::UnexpectedToken},
      {R"({"name":5})", ErrorCode::UnexpectedToken},
      {R"({"name":null})", ErrorCode::UnexpectedToken},
      {R"({"loader":true})", ErrorCode::UnexpectedToken},
      {R"({"loader":null})", ErrorCode::UnexpectedToken},
      {R"({"loader":{"basic":1}})", ErrorCode::UnexpectedToken},
      {R"({"loader":{"autorun":"true"}})", ErrorCode::UnexpectedToken},
      {R"({"blocks":{}})", ErrorCode::UnexpectedToken},
      {R"({"blocks":null})", ErrorCode::UnexpectedToken},
      {R"({"blocks":[1]})", ErrorCode::UnexpectedToken},
      {R"({"blocks":[[]]})", ErrorCode::UnexpectedToken},
      {R"({"blocks":[{"addr":1,"file":2}]})", ErrorCode::UnexpectedToken},
      {R"({"blocks":[{"addr":1,"file":null}]})", ErrorCode::UnexpectedToken},
      {R"({"blocks":[{"page":"1"}]})", ErrorCode::UnexpectedToken},
      {R"({"blocks":[{"page":false}]})", ErrorCode::UnexpectedToken},
      // Numbers that are not integers or do not fit.
      {R"({"org":1.5})", ErrorCode::InvalidNumber},
      {R"({"org":1e-1})", ErrorCode::InvalidNumber},
      {R"({"org":-1.5})", ErrorCode::InvalidNumber},
      {R"({"org":65535.00001})", ErrorCode::InvalidNumber},
      {R"({"format":2.5})", ErrorCode::InvalidNumber},
      {R"({"blocks":[{"page":0.5}]})", ErrorCode::InvalidNumber},
      {R"({"org":65536})", ErrorCode::Overflow},
      {R"({"entry":-1})", ErrorCode::Overflow},
      {R"({"org":1e5})", ErrorCode::Overflow},
      {R"({"org":1e99999999999999999999999})", ErrorCode::Overflow},
      {R"({"org":99999999999999999999999999999999})", ErrorCode::Overflow},
      {R"({"org":18446744073709551616})", ErrorCode::Overflow},
      {R"({"blocks":[{"addr":-1}]})", ErrorCode::Overflow},
      {R"({"blocks":[{"addr":65536}]})", ErrorCode::Overflow},
      {R"({"blocks":[{"page":4294967296}]})", ErrorCode::Overflow},
      {R"({"blocks":[{"page":-1}]})", ErrorCode::Overflow},
      // Formats that are not one of the five.
      {R"({"format":"TAP"})", ErrorCode::InvalidEnumTag},
      {R"({"format":"nex"})", ErrorCode::InvalidEnumTag},
      {R"({"format":""})", ErrorCode::InvalidEnumTag},
      {R"({"format":"5"})", ErrorCode::InvalidEnumTag},
      {R"({"format":"+3"})", ErrorCode::InvalidEnumTag},
      {R"({"format":" 3"})", ErrorCode::InvalidEnumTag},
      {R"({"format":"99999999999999999999999"})", ErrorCode::InvalidEnumTag},
      {R"({"format":5})", ErrorCode::InvalidEnumTag},
      {R"({"format":-1})", ErrorCode::InvalidEnumTag},
      {R"({"format":1e30})", ErrorCode::InvalidEnumTag},
      // Keys: unknown, repeated, missing.
      {R"({"Format":"tap"})", ErrorCode::UnknownField},
      {R"({"size":1})", ErrorCode::UnknownField},
      {withHead(R"("blocks":[{"Page":1,"addr":1,"file":"a"}])"), ErrorCode::UnknownField},
      {withHead(R"("blocks":[{"addr":1,"file":"a","size":3}])"), ErrorCode::UnknownField},
      {withHead(R"("loader":{"Basic":true},)" + blocks), ErrorCode::UnknownField},
      {R"({"org":1,"org":1})", ErrorCode::DuplicateField},
      {R"({"org":1,"or\u0067":1})", ErrorCode::DuplicateField},
      {R"({"format":"tap","format":"tap"})", ErrorCode::DuplicateField},
      {withHead(R"("name":"a","name":"a",)" + blocks), ErrorCode::DuplicateField},
      {withHead(R"("loader":{"basic":true,"basic":true},)" + blocks), ErrorCode::DuplicateField},
      {withHead(R"("blocks":[{"addr":1,"addr":1,"file":"a"}])"), ErrorCode::DuplicateField},
      {withHead(R"("blocks":[{"page":null,"page":null,"addr":1,"file":"a"}])"), ErrorCode::DuplicateField},
      {withHead(blocks + R"(,"blocks":[])"), ErrorCode::DuplicateField},
      {"{}", ErrorCode::MissingField},
      {R"({"org":1,"entry":1,"blocks":[]})", ErrorCode::MissingField},
      {R"({"format":"tap","entry":1,"blocks":[]})", ErrorCode::MissingField},
      {R"({"format":"tap","org":1,"blocks":[]})", ErrorCode::MissingField},
      {R"({"format":"tap","org":1,"entry":1})", ErrorCode::MissingField},
      {withHead(R"("blocks":[{"file":"a"}])"), ErrorCode::MissingField},
      {withHead(R"("blocks":[{"page":1,"addr":1}])"), ErrorCode::MissingField},
      {withHead(R"("blocks":[{}])"), ErrorCode::MissingField},
  };
  for (const Case& c : cases) {
    auto job = parseJobDocument(c.text);
    // error() may be read only when there is no document, hence the ASSERT. The codes are then
    // compared by name so that a failure prints words and not numbers.
    ASSERT_FALSE(job) << c.text;
    EXPECT_EQ(errorName(job.error()), errorName(c.error)) << c.text;
  }
}

// The document must be JSON before its members are read; among the faults of
// its members the first in the text decides.
TEST(JobDocument, WhichFaultDecides) {
  // Repeated keys are judged along with the syntax, so one wins over the wrong kind of an earlier
  // "x". An unknown key is judged with the members, where its place in the text counts. A block's
  // missing key belongs to that block: the one without addr fails before the format after it is
  // looked at.
  const std::vector<std::pair<std::string, ErrorCode>> cases = {
      {R"({"org":1,} )", ErrorCode::SyntaxError},  // before the missing keys
      {R"({"org":"x"} junk)", ErrorCode::SyntaxError},
      {R"({"x": ])", ErrorCode::SyntaxError},
      {R"({"nope":1, "org":1.5})", ErrorCode::UnknownField},  // before the bad number
      {R"({"org":1.5, "nope":1})", ErrorCode::InvalidNumber},
      {R"({"org":1, "org":"x"})", ErrorCode::DuplicateField},
      {R"({"org":"x", "org":1})", ErrorCode::DuplicateField},  // a repeated key makes the text no document
      {R"({"blocks":[{"file":"a"}], "format":"TAP"})", ErrorCode::MissingField},
  };
  for (const auto& [text, error] : cases) {
    auto job = parseJobDocument(text);
    ASSERT_FALSE(job) << text;
    EXPECT_EQ(errorName(job.error()), errorName(error)) << text;
  }
}

// The arguments fill one slot for the job and one for the output. A slot that stays empty means
// standard input for the job and standard output for the container.
TEST(PackCommandLine, ArgumentsLeftToRight) {
  struct Case {
    std::vector<std::string> args;
    bool help;
    std::optional<std::string> job;
    std::optional<std::string> output;
  };
  // A lone dash empties the job slot, so b.json can follow a.json when one stands between them. -o
  // takes the next argument unseen, be it -h or a dash, and the last -o wins. Words such as -x and
  // -- are job paths. Help ends the reading: b.json would be one path too many and the last -o
  // lacks its value, yet neither is an error.
  const std::vector<Case> cases = {
      {{}, false, std::nullopt, std::nullopt},
      {{"job.json"}, false, "job.json", std::nullopt},
      {{"a.json", "-", "b.json"}, false, "b.json", std::nullopt},
      {{"a.json", "-"}, false, std::nullopt, std::nullopt},
      {{"-o", "x", "j", "-o", "y"}, false, "j", "y"},
      {{"-o", "-h"}, false, std::nullopt, "-h"},
      {{"-o", "-"}, false, std::nullopt, "-"},
      {{"-x"}, false, "-x", std::nullopt},
      {{"-o=x"}, false, "-o=x", std::nullopt},
      {{"--"}, false, "--", std::nullopt},
      {{"-h"}, true, std::nullopt, std::nullopt},
      {{"--help"}, true, std::nullopt, std::nullopt},
      {{"--help=x"}, true, std::nullopt, std::nullopt},
      {{"a.json", "-h", "b.json", "c.json"}, true, "a.json", std::nullopt},
      {{"-o", "out", "--help", "-o"}, true, std::nullopt, "out"},
  };
  for (const Case& c : cases) {
    auto command = parsePackCommandLine(c.args);
    ASSERT_TRUE(command) << command.error();
    EXPECT_EQ(command->help, c.help);
    EXPECT_EQ(command->jobPath, c.job);
    EXPECT_EQ(command->outputPath, c.output);
  }
}

TEST(PackCommandLine, FatalMessages) {
  // A fault found before -h wins over it. An argument that starts with two dashes is split at its
  // first =, and the halves count as two arguments: --out=1=2 gives --out, which fills the job
  // slot, and 1=2, which finds it taken. --= gives -- and an empty half, hence the message with
  // nothing after the colon and blank. With one dash there is no split: -o=x above is a job path.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-o"}, "argument -o: expected one argument"},
      {{"j", "-o"}, "argument -o: expected one argument"},
      {{"a.json", "b.json"}, "unrecognized argument: b.json"},
      {{"a.json", "b.json", "-h"}, "unrecognized argument: b.json"},
      {{"--out=1=2"}, "unrecognized argument: 1=2"},  // "--out" is taken as the job
      {{"--="}, "unrecognized argument: "},
      {{"-", "a", "-x"}, "unrecognized argument: -x"},
  };
  for (const auto& [args, message] : cases) {
    auto command = parsePackCommandLine(args);
    ASSERT_FALSE(command) << message;
    EXPECT_EQ(command.error(), message);
  }
}

// What jobDirectory gives is what blockFilePath takes as its first argument. The empty string
// stands for the current directory, be it for a job on standard input or for a bare job name.
TEST(PackCommandLine, BlockFilesResolveFromTheJobsDirectory) {
  EXPECT_EQ(jobDirectory(std::nullopt), "");
  EXPECT_EQ(jobDirectory("job.json"), "");
  EXPECT_EQ(jobDirectory("d/e/job.json"), "d/e");
  // The root keeps its slash: cut down to an empty string it would mean the current directory.
  EXPECT_EQ(jobDirectory("/job.json"), "/");
  EXPECT_EQ(blockFilePath("d/e", "a.bin"), "d/e/a.bin");
  EXPECT_EQ(blockFilePath("d/e", "../a.bin"), "d/e/../a.bin");
  EXPECT_EQ(blockFilePath("d/e", "/abs/a.bin"), "/abs/a.bin");
  // No slash is put in front for an empty directory, as /a.bin would be looked up in the root.
  EXPECT_EQ(blockFilePath("", "a.bin"), "a.bin");
}

// Both functions give the text without the program's name and without a line end; the program's
// own output has both around it.
TEST(PackMessages, BuildAndWriteFailures) {
  EXPECT_EQ(reportBuildFailure(JobFormat::z80, ErrorCode::ClearAddressInPagingWindow),
            "cannot build z80: ClearAddressInPagingWindow");
  EXPECT_EQ(reportBuildFailure(JobFormat::bin, ErrorCode::BankedImageIsNotFlat),
            "cannot build bin: BankedImageIsNotFlat");
  EXPECT_EQ(reportWriteFailure("out/x.tap", ErrorCode::FileNotFound), "cannot write output: out/x.tap: FileNotFound");
}

}  // namespace
}  // namespace mvn
