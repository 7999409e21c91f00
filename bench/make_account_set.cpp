// Writes an account set for the benchmarks: ACME.KEY and ACME.AGE in a directory
// (made when missing), with a close-out due.
//
//   make_account_set [--odd] DIRECTORY ACCOUNTS [PERIOD [SEED]]
//
// ACCOUNTS accounts (1 to 32765: the run's 16-bit counters allow no more) on KEY
// records 2 to ACCOUNTS + 1, and as many bucket records, 2 to ACCOUNTS + 1, in
// the AGE file. Bucket record 2 holds no account's amounts, so one account in a
// thousand or so (at least one) has none (bucket number 0, a new account) and the
// others each point at their own bucket record, in an order shuffled as years of
// opening and closing accounts leave it. The amounts are what a ledger holds:
// most slots are zero, the rest cents from a small credit to tens of thousands,
// a few below a cent (noise the run cleans) and, rarely, one beyond the plausible
// range. With --odd every bucket record that an account uses also holds an odd
// amount in each of its three amount groups (in a period drawn at random): one
// below a cent or beyond the plausible range, each a warning of acctset check,
// the most findings a set of that size gives. The same arguments always give the
// same bytes.
//
// The files are written through the program's own record files, as the suite's
// other programs write them.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "books/account_files.h"
#include "books/close_out_rules.h"
#include "files/drive_map.h"
#include "files/file_table.h"
#include "files/run_error.h"
#include "host/host_file_system.h"
#include "numbers/parse_number.h"

namespace closeout {
namespace {

constexpr int kMaxAccounts = 32765;
constexpr std::int16_t kKeySlot = 1;
constexpr std::int16_t kAgeSlot = 2;

std::optional<long> numberArgument(std::string_view text) {
  long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A 16-bit field.
std::array<std::uint8_t, 2> int16Field(int value) {
  return int16ToField(static_cast<std::int16_t>(value));
}

MbfDouble amountOf(const std::string& decimal) {
  NumberResult<MbfDouble> parsed = parseNumber(decimal);
  if (parsed.overflow) std::abort();
  return parsed.value;
}

// The text of a number of cents, as an operator types it: "-12.05", "1530".
std::string centsText(long cents) {
  std::string text = cents < 0 ? "-" : "";
  const long magnitude = cents < 0 ? -cents : cents;
  text += std::to_string(magnitude / 100);
  if (magnitude % 100 != 0) {
    text += '.';
    text += static_cast<char>('0' + magnitude % 100 / 10);
    text += static_cast<char>('0' + magnitude % 10);
  }
  return text;
}

class Ledger {
 public:
  explicit Ledger(std::uint32_t seed) : random_(seed) {}

  std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(random_() % bound); }

  std::string amountText() {
    const std::uint32_t kind = below(1000);
    if (kind < 600) return "0";
    if (kind < 700) return centsText(-static_cast<long>(below(200'000)));  // credits
    if (kind < 985) return centsText(static_cast<long>(below(2'500'000)));
    return oddAmountText(kind < 997);
  }
  // An amount the roll-up counts as zero: noise below a cent, or one beyond the
  // plausible range.
  std::string oddAmountText(bool belowACent) {
    if (belowACent) return below(2) == 0 ? ".004" : "-.003";
    return below(2) == 0 ? "1.5E9" : "-2E8";
  }

  template <class T>
  void shuffle(std::vector<T>& items) {
    for (std::size_t i = items.size(); i > 1; --i)
      std::swap(items[i - 1], items[below(static_cast<std::uint32_t>(i))]);
  }

 private:
  std::mt19937 random_;
};

// A text field filled with blanks, as storeLeft leaves it.
void storeText(FieldView& field, std::string_view text) { field.storeLeft(text); }

int writeSet(const std::string& directory, int accounts, int period, std::uint32_t seed, bool odd) {
  std::error_code made;
  std::filesystem::create_directories(directory, made);
  std::unique_ptr<HostFileSystem> host = makePosixFileSystem();
  std::array<std::optional<std::string>, 25> drives;
  drives[1] = directory;  // drive B
  const DriveMap driveMap(DriveMap::kDefaultCurrentDrive, drives);
  // A fresh set: whatever was there goes first.
  for (const char* name : {"/ACME.KEY", "/ACME.AGE"}) {
    if (!host->remove(directory + name).ok()) {
      std::fprintf(stderr, "make_account_set: cannot remove %s%s\n", directory.c_str(), name);
      return 1;
    }
  }

  FileTable files(*host, driveMap);
  files.openRandom(kKeySlot, "B:ACME.KEY", kKeyRecordLength);
  files.openRandom(kAgeSlot, "B:ACME.AGE", kAgeRecordLength);
  RecordFile& keyFile = files.recordFile(kKeySlot, error::kBadFileMode);
  RecordFile& ageFile = files.recordFile(kAgeSlot, error::kBadFileMode);
  std::array<FieldView, KeyRecord::kWidths.size()> key;
  std::array<FieldView, AgeRecord::kWidths.size()> age;
  keyFile.mapFields(KeyRecord::kWidths, key);
  ageFile.mapFields(AgeRecord::kWidths, age);

  const int indexRecords = accounts + 1;
  const int bucketRecords = accounts + 1;
  Ledger ledger(seed);

  // Which account has which bucket record: 3.. for all but the accounts without one.
  std::vector<int> buckets;
  for (int b = kFirstAccountBucket; b <= bucketRecords; ++b) buckets.push_back(b);
  const std::size_t withoutBucket = static_cast<std::size_t>(accounts) - buckets.size();
  for (std::size_t i = 0; i < withoutBucket; ++i) buckets.push_back(0);
  for (int extra = accounts / 1000; extra > 0 && buckets.size() > 1; --extra) {
    buckets.erase(buckets.begin());  // a bucket record that no account uses any more
    buckets.push_back(0);
  }
  ledger.shuffle(buckets);

  // KEY header: field 1 a number as text, field 2 the index record count.
  storeText(key[0], " 0");
  key[1].storeLeft(std::span<const std::uint8_t>(int16Field(indexRecords)));
  storeText(key[2], "");
  storeText(key[3], "ACME TRADING CO");
  storeText(key[4], "");
  storeText(key[5], "");
  keyFile.writeRecord(kHeaderRecord);

  for (int a = 1; a <= accounts; ++a) {
    storeText(key[0], "C" + std::to_string(100000 + a));
    key[1].storeLeft(
        std::span<const std::uint8_t>(int16Field(static_cast<int>(ledger.below(90)) + 10)));
    key[2].storeLeft(amountOf(centsText(static_cast<long>(ledger.below(5'000'000)))).toField());
    storeText(key[3], "CUSTOMER " + std::to_string(a) + " LTD");
    key[4].storeLeft(
        std::span<const std::uint8_t>(int16Field(buckets[static_cast<std::size_t>(a - 1)])));
    storeText(key[5], ledger.below(10) == 0 ? "H" : "A");
    keyFile.writeRecord(static_cast<std::int16_t>(a + 1));
  }

  // AGE header: field 1 the bucket record count, field 3 the period, field 4 the flag.
  for (FieldView& field : age) storeText(field, "");
  storeText(age[0], " " + std::to_string(bucketRecords));
  storeText(age[2], " " + std::to_string(period));
  storeText(age[3], "U");
  ageFile.writeRecord(kHeaderRecord);

  for (int b = kFirstBucketRecord; b <= bucketRecords; ++b) {
    std::array<std::string, kAgeFields> amounts;
    for (std::string& amount : amounts) amount = ledger.amountText();
    if (odd && b >= kFirstAccountBucket) {
      // Slot (group - 1) * 4 + period of each group.
      for (int group = 0; group < kAmountGroups; ++group) {
        const auto slot = static_cast<std::size_t>(group * kPeriods) + ledger.below(kPeriods);
        amounts[slot] = ledger.oddAmountText(ledger.below(2) == 0);
      }
    }
    for (std::size_t slot = 0; slot < age.size(); ++slot) {
      age[slot].storeLeft(amountOf(amounts[slot]).toField());
    }
    ageFile.writeRecord(static_cast<std::int16_t>(b));
  }

  if (!files.closeAll().ok()) {
    std::fprintf(stderr, "make_account_set: cannot close the set in %s\n", directory.c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace closeout

int main(int argc, char** argv) {
  const bool odd = argc > 1 && std::string_view(argv[1]) == "--odd";
  if (odd) {
    --argc;
    ++argv;
  }
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: make_account_set [--odd] DIRECTORY ACCOUNTS [PERIOD [SEED]]\n");
    return 2;
  }
  const std::optional<long> accounts = closeout::numberArgument(argv[2]);
  const std::optional<long> period = argc > 3 ? closeout::numberArgument(argv[3]) : 2;
  const std::optional<long> seed = argc > 4 ? closeout::numberArgument(argv[4]) : 1;
  if (!accounts || *accounts < 1 || *accounts > closeout::kMaxAccounts || !period || *period < 1 ||
      *period > 4 || !seed || *seed < 0) {
    std::fprintf(stderr, "make_account_set: ACCOUNTS 1 to 32765, PERIOD 1 to 4, SEED 0 or more\n");
    return 2;
  }
  try {
    return closeout::writeSet(argv[1], static_cast<int>(*accounts), static_cast<int>(*period),
                              static_cast<std::uint32_t>(*seed), odd);
  } catch (const closeout::RunError& e) {
    std::fprintf(stderr, "make_account_set: error %d writing the set in %s\n", e.number(), argv[1]);
    return 1;
  }
}
