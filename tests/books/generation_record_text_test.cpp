// A generation's record as text: times before 1970 and after, a restore's record,
// every field carried through the text and back, and records damaged in any one
// word refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "books/generations.h"

namespace closeout {
namespace {

// Each expectation is the output of `date -u -d @SECONDS +%Y-%m-%dT%H:%M:%SZ`.
TEST(GenerationTimeTest, SecondsSince1970AreTheCivilTimeInUtc) {
  // The cases around -86400 fix how days are split before 1970. For -86401, dividing by 86400
  // toward zero would give day -1 and a second of -1; rounding down gives day -2 and second 86399,
  // which is 23:59:59 on 30 December. A whole day, -86400, must still stay on the 31st. The leap
  // day of 2000 is there because a century year has one only when 400 divides it.
  const struct {
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {-86400, "1969-12-31T00:00:00Z"},
      {-86401, "1969-12-30T23:59:59Z"},
      {-2208988800, "1900-01-01T00:00:00Z"},
      {951825600, "2000-02-29T12:00:00Z"},
      {1798162207, "2026-12-25T01:30:07Z"},
      {4102444799, "2099-12-31T23:59:59Z"},
      // The ends of the record's range: 12 687 428 days before 1970 (86 cycles of
      // 400 years from -32800, less 33 years with 9 leap days) and the last second
      // of 32767.
      {-1096193779200, "-32767-01-01T00:00:00Z"},
      {971890963199, "32767-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(utcTimeText(c.seconds), c.text);
  }
  // Before the year 0 the calendar's 400-year eras count down; the day before
  // 0000-01-01 is still 31 December.
  const std::string beforeYearZero = utcTimeText(-62167219201);
  // The last 16 characters are the month, day and time, so this holds whatever width the year
  // takes.
  EXPECT_EQ(beforeYearZero.substr(beforeYearZero.size() - 16), "-12-31T23:59:59Z");
  // The year is not padded with zeros: "-0001" would begin with "-0" and fail here.
  EXPECT_EQ(beforeYearZero.substr(0, 2), "-1");
}

// A restore's record whose fields differ from one another, so that one dropped or swapped shows.
// The two digests are crossed: the KEY has `one` in `files` and `two` in `left`, the AGE the other
// way round, so mixing up the lists or the books changes the record.
GenerationRecord restoreRecord() {
  GenerationRecord record;
  record.number = 12;
  record.savedAt = -86401;
  record.origin = GenerationOrigin::Restore;
  record.restoredFrom = 7;
  record.before = {3, 'I'};
  record.after = {2, 'U'};
  // A digest of one repeated byte is easy to spell in an expectation: 32 bytes of 0x11 are 64
  // times the digit 1.
  Digest one{};
  one.fill(0x11);
  Digest two{};
  two.fill(0xee);
  record.files = {{"ACME.KEY", 1024, one}, {"ACME.AGE", 2048, two}};
  record.left = {{"ACME.KEY", 896, two}, {"ACME.AGE", 1920, one}};
  return record;
}

TEST(GenerationRecordTextTest, ARestoresRecordReadsBackWithWhatItLeft) {
  const GenerationRecord record = restoreRecord();
  const std::string text = generationRecordText(record);
  // The line ends on both sides make the whole line match: "generation 72" would not pass for
  // "generation 7".
  EXPECT_NE(text.find("\nby restore of generation 7\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nsaved 1969-12-30T23:59:59Z -86401\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nleft ACME.AGE 1920 sha256 " + std::string(64, '1') + "\n"),
            std::string::npos)
      << text;
  const std::optional<GenerationRecord> read = parseGenerationRecord(text);
  // This must stop the test, as the next line dereferences the optional.
  ASSERT_NE(read, std::nullopt) << text;
  EXPECT_EQ(*read, record);
}

// A record changed in any one item is written and read back as that record, and
// is not the record it was changed from.
TEST(GenerationRecordTextTest, EveryItemIsCarriedThroughTheText) {
  // Many values sit at an edge. A length of UINT64_MAX is lost if it passes through a signed type,
  // and the periods are the ends of a signed 16-bit number. The flags 0x7f and 0x00 do not print;
  // a raw 0x7f is refused in the test of damaged records, so the text has to carry it in another
  // form. The digests change in the last byte of one and the first byte of another, to catch a
  // loop that stops short.
  const struct {
    const char* what;
    void (*change)(GenerationRecord&);
  } cases[] = {
      {"number", [](GenerationRecord& r) { r.number = 999'999'999; }},
      {"time", [](GenerationRecord& r) { r.savedAt = -62167219201; }},
      {"restored from", [](GenerationRecord& r) { r.restoredFrom = 8; }},
      {"period before", [](GenerationRecord& r) { r.before.period = -32768; }},
      {"flag before", [](GenerationRecord& r) { r.before.flag = 0x7f; }},
      {"period after", [](GenerationRecord& r) { r.after.period = 32767; }},
      {"flag after", [](GenerationRecord& r) { r.after.flag = 0x00; }},
      {"a file's name", [](GenerationRecord& r) { r.files[1].name = "ACME.AG_"; }},
      {"a file's length", [](GenerationRecord& r) { r.files[0].length = UINT64_MAX; }},
      {"a file's digest", [](GenerationRecord& r) { r.files[0].digest[31] = 0x12; }},
      {"one file", [](GenerationRecord& r) { r.files.pop_back(); }},
      {"what was left", [](GenerationRecord& r) { r.left[1].digest[0] = 0xab; }},
      {"one file left", [](GenerationRecord& r) { r.left.pop_back(); }},
      {"saved by a close-out",
       [](GenerationRecord& r) {
         // The number goes back to 0 with the origin, because the line "by close-out" has no place
         // for one: a 7 kept here could not be read back.
         r.origin = GenerationOrigin::CloseOut;
         r.restoredFrom = 0;
         r.left.clear();
       }},
  };
  const GenerationRecord original = restoreRecord();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GenerationRecord changed = original;
    c.change(changed);
    // A mistake made alike in writing and reading would cancel out here; the test above, which
    // looks for exact lines, guards against that.
    const std::optional<GenerationRecord> read =
        parseGenerationRecord(generationRecordText(changed));
    ASSERT_NE(read, std::nullopt) << generationRecordText(changed);
    EXPECT_EQ(*read, changed);
    // Guards the table itself: a change that set a value already there would otherwise pass and
    // prove nothing.
    EXPECT_NE(*read, original);
  }
}

TEST(GenerationRecordTextTest, ARecordDamagedInAnyOneWordIsNoRecord) {
  const std::string digest(64, 'a');
  const std::string head = "closeout generation 3\nsaved 2026-12-25T01:30:07Z 1798162207\n";
  const std::string by = "by close-out\n";
  const std::string periods = "before period 2 flag U\nafter period 3 flag I\n";
  const std::string file = "file ACME.KEY 1867776 sha256 " + digest + "\n";
  const std::string restore = "by restore of generation 2\n";
  const std::string left = "left ACME.KEY 1 sha256 " + digest + "\n";
  // The undamaged pieces must parse first, or the refusals below could come from a fault in the
  // pieces rather than from the damage.
  ASSERT_NE(parseGenerationRecord(head + by + periods + file), std::nullopt);
  ASSERT_NE(parseGenerationRecord(head + restore + periods + file + left), std::nullopt);
  const std::string rest = by + periods + file;
  // Each record is refused for one reason, with the rest kept sound. 1234567890 would fit in 32
  // bits, so it is its ten digits that are too many, while the time of twenty nines overflows 64
  // bits. In the 1969 case both forms of the time are valid but disagree. 971890963200 is one
  // second past the last of 32767. The damaged digests keep their 64 characters, 1 + 62 + 1 and 62
  // + 2, so only the wrong character can refuse them. \x55 is refused because U prints and stands
  // as itself.
  const std::string cases[] = {
      // The title and the time.
      "closeout generation \nsaved 2026-12-25T01:30:07Z 1798162207\n" + rest,
      "closeout generation\nsaved 2026-12-25T01:30:07Z 1798162207\n" + rest,
      "closedout generation 3\nsaved 2026-12-25T01:30:07Z 1798162207\n" + rest,
      "closeout generations 3\nsaved 2026-12-25T01:30:07Z 1798162207\n" + rest,
      "closeout generation 1234567890\nsaved 2026-12-25T01:30:07Z 1798162207\n" + rest,
      "closeout generation 3\nstored 2026-12-25T01:30:07Z 1798162207\n" + rest,
      "closeout generation 3\nsaved 2026-12-25T01:30:07Z 1798162207x\n" + rest,
      "closeout generation 3\nsaved 2026-12-25T01:30:07Z 99999999999999999999\n" + rest,
      "closeout generation 3\nsaved 1969-12-31T23:59:59Z 1798162207\n" + rest,
      // Beyond the calendar's years, whatever the text.
      "closeout generation 3\nsaved 32768-01-01T00:00:00Z 971890963200\n" + rest,
      "closeout generation 3\nsaved 32767-12-31T23:59:59Z 971890963200\n" + rest,
      "closeout generation 3\nsaved -32768-12-31T23:59:59Z -1096193779201\n" + rest,
      // Who saved it.
      head + "by close-in\n" + periods + file, head + "at close-out\n" + periods + file,
      head + "at restore of generation 2\n" + periods + file + left,
      head + "by restoring of generation 2\n" + periods + file + left,
      head + "by restore from generation 2\n" + periods + file + left,
      head + "by restore of number 2\n" + periods + file + left,
      head + "by restore of generation 02\n" + periods + file + left,
      head + "by restore of generation two\n" + periods + file + left,
      // The periods and flags.
      head + by + "before period 2 flag U\nafter period 3 flag I extra\n" + file,
      head + by + "before period 2 flag U\nafter 3 flag I\n" + file,
      head + by + "before period 2 flag U\nafter periods 3 flag I\n" + file,
      head + by + "before period 2 flags U\nafter period 3 flag I\n" + file,
      head + by + "before period 2x flag U\nafter period 3 flag I\n" + file,
      head + by + "before period  flag U\nafter period 3 flag I\n" + file,
      head + by + "before period 2 flag \t\nafter period 3 flag I\n" + file,
      head + by + "before period 2 flag \x7f\nafter period 3 flag I\n" + file,
      head + by + "before period 2 flag \xc9\nafter period 3 flag I\n" + file,
      head + by + "before period 2 flag /x49\nafter period 3 flag I\n" + file,
      head + by + "before period 2 flag \\x4\nafter period 3 flag I\n" + file,
      head + by + "before period 2 flag \\x4g\nafter period 3 flag I\n" + file,
      head + by + "before period 2 flag \\x55\nafter period 3 flag I\n" + file,  // U
      head + by + "before period 2 flag \\x0A\nafter period 3 flag I\n" + file,
      head + by + "before period 2 flag U\nafter period 3 flag \\x4g\n" + file,
      // The files.
      head + by + periods + "file ACME.KEY 1 sha256\n",
      head + by + periods + "kept ACME.KEY 1 sha256 " + digest + "\n",
      head + by + periods + "file  1 sha256 " + digest + "\n",
      head + by + periods + "file . 1 sha256 " + digest + "\n",
      head + by + periods + "file ACME.KEY 1x sha256 " + digest + "\n",
      // A number in another form than the record's own.
      head + by + periods + "file ACME.KEY 01 sha256 " + digest + "\n",
      head + by + "before period 02 flag U\nafter period 3 flag I\n" + file,
      head + by + "before period -0 flag U\nafter period 3 flag I\n" + file,
      "closeout generation 3\nsaved 2026-12-25T01:30:07Z 01798162207\n" + rest,
      head + by + periods + "file ACME.KEY 1 sha256 a" + digest.substr(2) + "g\n",
      head + by + periods + "file ACME.KEY 1 sha256 " + digest.substr(2) + "-1\n",
      head + restore + periods + file + left + left + left,  // three files left
      head + restore + periods + left,                       // no file before
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parseGenerationRecord(text), std::nullopt);
  }
}

TEST(GenerationMarkTextTest, AMarkRecordsEachFileLeftAndAnEmptyOneNone) {
  Digest digest{};
  digest.fill(0x2c);
  std::string hex;
  for (int i = 0; i < 32; ++i) hex += "2c";
  // The AGE of length 0 is still a file left, with a line of its own, unlike a file the mark does
  // not name.
  const std::vector<GenerationFile> left = {{"ACME.KEY", 1867776, digest}, {"ACME.AGE", 0, digest}};
  const std::string text = commitMarkText(left);
  EXPECT_EQ(text, "left ACME.KEY 1867776 sha256 " + hex + "\nleft ACME.AGE 0 sha256 " + hex + "\n");
  EXPECT_EQ(parseCommitMark(text), left);
  // Empty text gives an empty list, not nullopt: it is a valid mark that names no file. A lone
  // line end, below, is refused.
  EXPECT_EQ(parseCommitMark(""), std::vector<GenerationFile>());

  const std::string line = "left ACME.KEY 1 sha256 " + hex + "\n";
  // Each text is one step from a good line. The missing line end matters most: a mark cut just
  // before its last character has every field in full, and only the absent line end tells that it
  // is incomplete.
  const std::string refused[] = {
      line.substr(0, line.size() - 1),                   // no end to the line
      "file ACME.KEY 1 sha256 " + hex + "\n",            // a record's line
      line + line + line,                                // three files
      "left ACME.KEY 1 sha256 " + hex.substr(1) + "\n",  // a digit short
      "left ACME/KEY 1 sha256 " + hex + "\n",            // a path
      "left ACME.KEY -1 sha256 " + hex + "\n",           // no length
      "\n",                                              // an empty line
      "left ACME.KEY 1 sha256 " + hex + " \n",           // a blank at the end
  };
  for (const std::string& bad : refused) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parseCommitMark(bad), std::nullopt);
  }
}

}  // namespace
}  // namespace closeout
