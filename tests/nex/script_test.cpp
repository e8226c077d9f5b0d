// Script lines: numbers, paths, bank order, plain lines, snapshots and !MMU.
#include <gtest/gtest.h>

#include "nex/nex.h"
#include "nex/nex_internal.h"
#include "nex_test_util.h"

namespace {

using mvn::ErrorCode;
using namespace nextest;

TEST(NexNumbers, AddressAndDecimalForms) {
  // address selects the reader: true for readAddress, which knows the hex forms, and false for
  // readDecimal. value counts only when error is Ok.
  struct Case {
    std::string_view text;
    bool address;
    std::int64_t value;
    ErrorCode error;
  };
  // Underscores are allowed between digits but not at either end, blanks around the number are
  // dropped, and a sign comes after the $, so $-10 is -16. The h suffix works only for addresses,
  // and 0x is refused even there.
  const Case cases[] = {
      {"8000h", true, 0x8000, ErrorCode::Ok},
      {"$8000", true, 0x8000, ErrorCode::Ok},
      {"32768", true, 32768, ErrorCode::Ok},
      {"$c000", true, 0xC000, ErrorCode::Ok},
      {"$C000", true, 0xC000, ErrorCode::Ok},
      {"c0_00H", true, 0xC000, ErrorCode::Ok},
      {" \t$10\r\n", true, 16, ErrorCode::Ok},
      {"$-10", true, -16, ErrorCode::Ok},
      {"$", true, 0, ErrorCode::InvalidCharacter},
      {"h", true, 0, ErrorCode::InvalidCharacter},
      {"0x10", true, 0, ErrorCode::InvalidCharacter},
      {"1_000", false, 1000, ErrorCode::Ok},
      {"+7", false, 7, ErrorCode::Ok},
      {"-7", false, -7, ErrorCode::Ok},
      {"", false, 0, ErrorCode::InvalidCharacter},
      {"  ", false, 0, ErrorCode::InvalidCharacter},
      {"_1", false, 0, ErrorCode::InvalidCharacter},
      {"1_", false, 0, ErrorCode::InvalidCharacter},
      {"10h", false, 0, ErrorCode::InvalidCharacter},
      {"9223372036854775807", false, INT64_MAX, ErrorCode::Ok},
      {"9223372036854775808", false, 0, ErrorCode::Overflow},
      {"$8000000000000000", true, 0, ErrorCode::Overflow},
  };
  for (const Case& c : cases) {
    auto v = c.address ? mvn::nex::readAddress(c.text) : mvn::nex::readDecimal(c.text);
    // Ok marks the rows that must give a value; the others must fail with exactly the error named.
    if (c.error == ErrorCode::Ok) {
      ASSERT_TRUE(v.has_value()) << c.text;
      EXPECT_EQ(*v, c.value) << c.text;
    } else {
      ASSERT_FALSE(v.has_value()) << c.text;
      EXPECT_EQ(v.error(), c.error) << c.text;
    }
  }
}

TEST(NexPaths, Normalization) {
  struct Case {
    std::string_view in, out;
  };
  // Backslashes become slashes, repeated slashes become one and a slash at the end is dropped,
  // except when it is the whole path. Blanks are kept, since they can be part of a file name.
  const Case cases[] = {
      {"/", "/"},
      {"a\\b//c.bin", "a/b/c.bin"},
      {"dir/", "dir"},
      {"", ""},
      {"\\\\", "/"},
      // An absolute path stays absolute.
      {"/tmp/x.nex", "/tmp/x.nex"},
      {"\\tmp\\x.nex", "/tmp/x.nex"},
      {" a/ b", " a/ b"},
  };
  for (const Case& c : cases) {
    auto p = mvn::normalizeScriptPath(c.in);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(*p, c.out) << c.in;
  }
}

TEST(NexBankOrder, SuccessorsWalkTheFileOrder) {
  std::int64_t bank = 5;
  const std::int64_t expected[] = {5, 2, 0, 1, 3, 4, 6, 7, 8, 9, 10};
  // Checks two functions against each other: successorBank gives the next bank in the file order
  // and realBank gives a bank's place in it. Only banks 0 to 5 are out of numeric order, so from
  // bank 6 on both numbers agree.
  for (std::int64_t k = 0; k < 11; ++k) {
    EXPECT_EQ(bank, expected[k]);
    EXPECT_EQ(mvn::realBank(bank), k);
    bank = mvn::successorBank(bank);
  }
  EXPECT_EQ(mvn::realBank(111), 111);
}

TEST(NexSplit, AlwaysOnePart) {
  // An empty text still gives one empty part and a comma at the end adds one more. This is how a
  // line ending in a comma comes to have a field that is present but empty, which the number
  // readers then refuse.
  EXPECT_EQ(mvn::splitOnComma(""), std::vector<std::string>{""});
  EXPECT_EQ(mvn::splitOnComma(" a, b,"), (std::vector<std::string>{" a", " b", ""}));
}

class NexScript : public InScratchDir {};

TEST_F(NexScript, PlainLineRunsOnIntoTheNextBank) {
  writeFile("data.bin", pattern(24576));
  writeFile("more.bin", pattern(10, 7));
  auto b = freshBuilder();
  // The blanks around 5 and $6000 do no harm. Address $6000 is 0x2000 into bank 5, so 8192 bytes
  // fit there and the other 16384 fill bank 2, the next one in file order.
  ASSERT_TRUE(run(b, "data.bin, 5 , $6000"));
  EXPECT_EQ(messages_, "bank=5,addr=6000,realbank=0,8192\nbank=2,addr=8000,realbank=1,16384\n");
  EXPECT_EQ(slot(b, 0, 0x2000, 8192), pattern(24576).substr(0, 8192));
  EXPECT_EQ(slot(b, 1, 0, 16384), pattern(24576).substr(8192));
  // The builder now points at the place after the last byte, bank 0 at 0xC000. The bank is not
  // marked as present until something is loaded into it, as the flag for bank 0 shows.
  EXPECT_EQ(b.bank, 0);
  EXPECT_EQ(b.address, 0xC000);
  EXPECT_EQ(b.highestRealBank, 1);
  EXPECT_EQ(b.headerFields.bankPresent[5], 1);
  EXPECT_EQ(b.headerFields.bankPresent[2], 1);
  EXPECT_EQ(b.headerFields.bankPresent[0], 0);

  messages_.clear();
  // With no bank or address given, the line carries on from where the previous one stopped. Bank 0
  // is third in the file order, so its bytes are in slot 2.
  ASSERT_TRUE(run(b, "more.bin"));
  EXPECT_EQ(messages_, "bank=0,addr=c000,realbank=2,10\n");
  EXPECT_EQ(slot(b, 2, 0, 10), pattern(10, 7));
}

TEST_F(NexScript, AddressFormsNameTheSameAddress) {
  writeFile("data.bin", pattern(4));
  for (std::string_view line : {"data.bin,2,8000h", "data.bin,2,$8000", "data.bin,2,32768"}) {
    auto b = freshBuilder();
    messages_.clear();
    ASSERT_TRUE(run(b, line));
    EXPECT_EQ(messages_, "bank=2,addr=8000,realbank=1,4\n") << line;
  }
}

TEST_F(NexScript, FileNamesMatchIgnoringCase) {
  fs::create_directory("Sub");
  writeFile("Sub/Data.BIN", pattern(3));
  auto b = freshBuilder();
  // The folder is spelled exactly and only the file name differs in case, which is enough to find
  // Data.BIN.
  ASSERT_TRUE(run(b, "Sub\\data.bin,8,0"));
  EXPECT_EQ(slot(b, 8, 0, 3), pattern(3));
  // The directory part itself is not looked up without case.
  EXPECT_EQ(run(b, "sub/data.bin,8,0").error(), ErrorCode::FileNotFound);
}

TEST_F(NexScript, ExactSpellingWinsOverOtherCases) {
  // Each file contains its own name, so the loaded bytes tell which of the four was opened. This
  // needs a file system that keeps names differing only in case apart.
  for (std::string_view name : {"A.BIN", "a.bin", "A.bin", "a.BIN"}) writeFile(std::string(name), std::string(name));
  for (std::string_view name : {"A.BIN", "a.bin", "A.bin", "a.BIN"}) {
    auto b = freshBuilder();
    ASSERT_TRUE(run(b, std::string(name) + ",8,0"));
    EXPECT_EQ(slot(b, 8, 0, 5), name);
  }
}

TEST_F(NexScript, AbsoluteFileNamesStayAbsolute) {
  writeFile("abs.bin", pattern(5));
  auto b = freshBuilder();
  // Built from the scratch directory's full path; losing the leading slash would make it a
  // relative name that does not exist.
  std::string line = (dir_ / "abs.bin").string() + ",8,0";
  ASSERT_TRUE(run(b, line));
  EXPECT_EQ(slot(b, 8, 0, 5), pattern(5));
}

TEST_F(NexScript, SkippedAndIgnoredLines) {
  auto b = freshBuilder();
  // Directives that are cut short or unknown are passed over like blank lines and comments: they
  // succeed, print nothing and load nothing.
  for (std::string_view line : {"", "  \t\r", "   ; comment", "!SC", "!XYZ anything", "!PCS", "!BAN"}) {
    ASSERT_TRUE(run(b, line)) << line;
  }
  EXPECT_EQ(messages_, "");
  // The value -1 means that no bank has been loaded yet; 0 would already stand for bank 5.
  EXPECT_EQ(b.highestRealBank, -1);
}

TEST_F(NexScript, FourCharacterPrefixTakesTheRestAsArgument) {
  auto b = freshBuilder();
  // Read as !SCR with the file name EEN. That file does not exist, which gives a message and not
  // an error.
  ASSERT_TRUE(run(b, "!SCREEN"));
  EXPECT_EQ(messages_, "Can't find file 'EEN\n");
}

TEST_F(NexScript, FailingLines) {
  // Two banks long, so that starting in bank 111 it needs a bank 112.
  writeFile("data.bin", pattern(32768));
  // Shows that a negative bank is refused even when there are no bytes to place.
  writeFile("empty.bin", "");
  // One byte short of the 27-byte snapshot header.
  writeFile("tiny.sna", pattern(26));
  // A complete 48K snapshot, so the lines that use it can fail only on their flags. Exactly eight
  // are needed: none and nine are both refused, and !MMU has no place for them.
  writeFile("full.sna", pattern(27 + 49152));
  const LineFailure cases[] = {
      {"abc", ErrorCode::FilenameTooShort},
      {"abc,5,0", ErrorCode::FilenameTooShort},
      {"data.bin,x", ErrorCode::InvalidCharacter},
      {"data.bin,,0", ErrorCode::InvalidCharacter},
      {"data.bin,5,", ErrorCode::InvalidCharacter},
      {"data.bin,99999999999999999999", ErrorCode::Overflow},
      {"data.bin,-1", ErrorCode::NegativeBank},
      {"empty.bin,-1", ErrorCode::NegativeBank},
      {"data.bin,5,-1", ErrorCode::NumberOutOfRange},
      {"missing.bin", ErrorCode::FileNotFound},
      {"nodir/data.bin", ErrorCode::FileNotFound},
      // Banks past 111 do not exist in the image: refused rather than dropped.
      {"data.bin,112,0", ErrorCode::InvalidBankNumber},
      {"data.bin,111,0", ErrorCode::InvalidBankNumber},
      {"tiny.sna,5,0,1,1,1,1,1,1,1,1", ErrorCode::FileTooShort},
      {"full.sna,5,0", ErrorCode::WrongSnaBanks},
      {"full.sna,5,0,1,1,1,1,1,1,1,1,1", ErrorCode::WrongSnaBanks},
      {"full.sna,5,0,1,1,1,x,1,1,1,1", ErrorCode::InvalidCharacter},
      {"!MMU", ErrorCode::FilenameTooShort},
      {"!MMUdata.bin,,0", ErrorCode::InvalidCharacter},
      {"!MMUdata.bin,4,", ErrorCode::InvalidCharacter},
      {"!MMUdata.bin,4,$-10", ErrorCode::NumberOutOfRange},
      {"!MMUdata.bin,5,9223372036854775807", ErrorCode::Overflow},
      {"!MMUfull.sna,10,$4000", ErrorCode::WrongSnaBanks},
  };
  expectEachFails(cases);
}

TEST_F(NexScript, DataRunningPastTheLastBankFailsAfterTheBanksThatFit) {
  writeFile("data.bin", pattern(16384 + 1));
  auto b = freshBuilder();
  // 16385 bytes from the start of bank 111: the first 16384 fit and the last one has nowhere to
  // go.
  EXPECT_EQ(run(b, "data.bin,111,0").error(), ErrorCode::InvalidBankNumber);
  // The failure does not undo what came before it. The bank stays marked as present and its
  // message has already been printed.
  EXPECT_EQ(b.headerFields.bankPresent[111], 1);
  EXPECT_EQ(messages_, "bank=111,addr=0000,realbank=111,16384\n");
}

TEST_F(NexScript, SnaSuffixIsLowerCaseOnly) {
  writeFile("game.SNA", pattern(40));
  auto b = freshBuilder();
  // With the suffix in capitals the file is plain data: no flags are asked for, and all 40 bytes
  // are loaded, including those that a snapshot would treat as its header.
  ASSERT_TRUE(run(b, "game.SNA,8,0"));
  EXPECT_EQ(slot(b, 8, 0, 40), pattern(40));
}

// A 128K snapshot: header, 48K of banks 5, 2 and 0, PC, port and TR-DOS bytes,
// then banks 1, 3, 4, 6 and 7.
std::string snapshot128() {
  std::string sna = pattern(27);
  // Offsets 23 and 24 of the header hold SP, low byte first, here 0x1234.
  sna[23] = '\x34';
  sna[24] = '\x12';
  for (int k = 0; k < 3; ++k) sna += std::string(16384, static_cast<char>('A' + k));
  // The length is given because the text contains a zero byte, where a plain C string would end.
  // It holds PC 0x5678, the port value 7 and a zero for TR-DOS.
  sna += std::string("\x78\x56\x07\x00", 4);
  // Small letters for these banks and capitals for the first three, so each bank's bytes can be
  // told from the others.
  for (int k = 0; k < 5; ++k) sna += std::string(16384, static_cast<char>('a' + k));
  return sna;
}

TEST_F(NexScript, Snapshot128WithASkippedBank) {
  writeFile("game.sna", snapshot128());
  auto b = freshBuilder();
  // The bank 9 and address $1234 on the line have no effect, since the trace starts at bank 5,
  // $4000. The second flag is 0, which leaves out bank 2.
  ASSERT_TRUE(run(b, "game.sna,9,$1234,1,0,1,1,1,1,1,1"));
  // The address goes up by $4000 with each bank and wraps after $c000, so bank 1 is shown at 0000.
  // The skipped bank still takes its turn: bank 0 follows at c000.
  EXPECT_EQ(messages_,
            "bank=5,addr=4000,realbank=0,16384\n"
            "Skipping SNA bank 2\n"
            "bank=0,addr=c000,realbank=2,16384\n"
            "128KHeader len = 4\n"
            "SP=1234,PC=5678\n"
            "bank=1,addr=0000,realbank=3,16384\n"
            "bank=3,addr=4000,realbank=4,16384\n"
            "bank=4,addr=8000,realbank=5,16384\n"
            "bank=6,addr=c000,realbank=6,16384\n"
            "bank=7,addr=0000,realbank=7,16384\n");
  EXPECT_EQ(b.headerFields.bankPresent[2], 0);
  EXPECT_EQ(b.headerFields.bankPresent[5], 1);
  EXPECT_EQ(b.headerFields.sp, 0x1234);
  EXPECT_EQ(b.headerFields.pc, 0x5678);
  // The skipped bank's bytes were still copied; the header bytes were not.
  EXPECT_EQ(slot(b, 1, 0, 4), "BBBB");
  // Slot 3 is bank 1. Starting with its own letter shows that the four bytes after the 48K part
  // were stepped over and not loaded.
  EXPECT_EQ(slot(b, 3, 0, 2), "aa");
  EXPECT_EQ(b.bank, 8);
}

TEST_F(NexScript, Snapshot48TakesPcFromTheStack) {
  std::string sna = pattern(27) + std::string(49152, '\0');
  sna[23] = '\x00';
  sna[24] = '\x80';  // SP = $8000, in bank 2
  // The 48K part starts at address 0x4000, so the word at 0x8000 lies 0x4000 into it, after the 27
  // header bytes.
  sna[27 + 0x4000] = '\xCD';
  sna[27 + 0x4001] = '\xAB';
  writeFile("small.sna", sna);
  auto b = freshBuilder();
  ASSERT_TRUE(run(b, "small.sna,0,0,1,1,1,1,1,1,1,1"));
  EXPECT_NE(messages_.find("128KHeader len = 0\nSP=8002,PC=abcd\n"), std::string::npos) << messages_;
  EXPECT_EQ(b.headerFields.pc, 0xABCD);
  // Taking PC from the stack uses up two bytes, as a return would, so SP goes from 0x8000 to
  // 0x8002.
  EXPECT_EQ(b.headerFields.sp, 0x8002);
}

TEST_F(NexScript, SnapshotPcAndSpByWhatFollowsThe48K) {
  struct Case {
    std::string tail;        // bytes after the 48K part
    std::uint16_t fileSp;    // SP in the snapshot header
    std::string trace;       // the header-length and SP/PC lines
  };
  // With bytes after the 48K part, PC comes from them and SP stays as it was. One byte alone gives
  // only the low half, 0x0021, and no more than four bytes count as header, even when five are
  // there.
  const Case cases[] = {
      {std::string("\x21\x43", 2), 0x8000, "128KHeader len = 2\nSP=8000,PC=4321\n"},
      {std::string("\x21", 1), 0x8000, "128KHeader len = 1\nSP=8000,PC=0021\n"},
      {std::string("\x21\x43\x10\x00\x55", 5), 0x8000, "128KHeader len = 4\nSP=8000,PC=4321\n"},
      // A 48K snapshot whose stack is not in RAM has no PC to take.
      {"", 0x3FF0, "128KHeader len = 0\nSP=3ff0,PC=0000\n"},
      {"", 0xFFFF, "128KHeader len = 0\nSP=ffff,PC=0000\n"},
  };
  for (const Case& c : cases) {
    // The memory is filled with 0x11, so a PC wrongly taken from the stack would show up as 1111.
    std::string sna = pattern(27) + std::string(49152, '\x11') + c.tail;
    sna[23] = static_cast<char>(c.fileSp & 0xFF);
    sna[24] = static_cast<char>(c.fileSp >> 8);
    writeFile("t.sna", sna);
    auto b = freshBuilder();
    messages_.clear();
    ASSERT_TRUE(run(b, "t.sna,0,0,1,1,1,1,1,1,1,1"));
    // The trace is searched for together with the line of the last 48K bank, which makes sure that
    // it follows directly after it.
    EXPECT_NE(messages_.find("bank=0,addr=c000,realbank=2,16384\n" + c.trace), std::string::npos) << messages_;
  }
}

TEST_F(NexScript, FilesOverSixtyFourMegabytes) {
  writeFile("huge.bin", "");
  // Makes the file one byte larger than 64 MB without writing the data. The lines below reach it
  // through a plain line, !MMU, !SCR and !BMP, and the limit holds for each of them.
  fs::resize_file("huge.bin", (64u << 20) + 1);
  const LineFailure cases[] = {
      {"huge.bin,8,0", ErrorCode::StreamTooLong},
      {"!MMUhuge.bin,16,0", ErrorCode::StreamTooLong},
      {"!SCRhuge.bin", ErrorCode::StreamTooLong},
      {"!BMPhuge.bin", ErrorCode::StreamTooLong},
  };
  expectEachFails(cases);
}

TEST_F(NexScript, MmuNamesAnEightKilobyteBank) {
  writeFile("data.bin", pattern(6));
  struct Case {
    std::string_view line;
    std::string_view message;
    std::size_t realBank, offset;
  };
  // The 16K bank is half the 8K number, and an odd number adds 0x2000: 21 becomes bank 10 at 2000.
  // Address $8000 with bank 4 is the start of bank 2, so its offset in the slot is 0. Without a
  // bank, loading starts where a fresh builder stands, at bank 0.
  const Case cases[] = {
      {"!MMUdata.bin,21,$0000", "File 'data.bin' 8K bank 21(16K bank 10, 2000)\nbank=10,addr=2000,realbank=10,6\n", 10,
       0x2000},
      {"!MMUdata.bin,20,$0000", "File 'data.bin' 8K bank 20(16K bank 10, 0000)\nbank=10,addr=0000,realbank=10,6\n", 10,
       0},
      {"!MMUdata.bin,4,$8000", "File 'data.bin' 8K bank 4(16K bank 2, 8000)\nbank=2,addr=8000,realbank=1,6\n", 1, 0},
      {"!MMUdata.bin,17", "File 'data.bin' 8K bank 17(16K bank 8, 0000)\nbank=8,addr=0000,realbank=8,6\n", 8, 0},
      {"!MMUdata.bin", "File 'data.bin' 8K bank None(16K bank 0, 0000)\nbank=0,addr=0000,realbank=2,6\n", 2, 0},
  };
  for (const Case& c : cases) {
    auto b = freshBuilder();
    messages_.clear();
    ASSERT_TRUE(run(b, c.line)) << c.line;
    EXPECT_EQ(messages_, c.message);
    EXPECT_EQ(slot(b, c.realBank, c.offset, 6), pattern(6)) << c.line;
  }
}

TEST_F(NexScript, MmuAddressWithoutBankIsTheUpperHalf) {
  writeFile("data.bin", pattern(2));
  auto b = freshBuilder();
  // Called directly because a script line cannot express this case: leaving the bank empty between
  // two commas is refused as an invalid character.
  ASSERT_TRUE(mvn::handleMmuDirective(b, "data.bin", std::nullopt, "$0000"));
  EXPECT_EQ(messages_, "File 'data.bin' 8K bank None(16K bank 0, 2000)\nbank=0,addr=2000,realbank=2,2\n");
  EXPECT_EQ(slot(b, 2, 0x2000, 2), pattern(2));
}

TEST_F(NexScript, MmuFileNameIsNotTrimmed) {
  writeFile(" lead.bin", pattern(2));
  auto b = freshBuilder();
  ASSERT_TRUE(run(b, "!MMU lead.bin,16,0"));
  EXPECT_EQ(slot(b, 8, 0, 2), pattern(2));
  // The same name without the blank is not found, so the file was found above only because the
  // blank was kept.
  EXPECT_EQ(run(b, "!MMUlead.bin,16,0").error(), ErrorCode::FileNotFound);
}

}  // namespace
