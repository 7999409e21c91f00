// What the run learns about its account set and keeps for the whole run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace closeout {

inline constexpr std::int64_t kSecondsInDay = 86'400;

// A set whose newest generation a close-out saved today (UTC): when, and the
// period it found and the one it left.
struct ClosedOutToday {
  std::string baseName;
  std::int64_t savedAt = 0;  // seconds since 1970-01-01 00:00 UTC
  std::int16_t periodBefore = 0;
  std::int16_t periodAfter = 0;
};

struct RunState {
  std::string baseName;   // first line of FILENAME
  std::string dataDrive;  // first line of DISKDRVE
  std::int16_t indexRecordCount = 0;
  std::int16_t bucketRecordCount = 0;
  std::int16_t currentPeriod = 0;
  std::uint8_t closeOutFlag = 0;

  // For the diagnostics only: the period as step 80 read it, and what the two
  // passes did.
  std::int16_t periodAsRead = 0;
  bool closeOutDue = false;
  std::int32_t accountsRolledUp = 0;
  std::int32_t bucketRecordsCleared = 0;
  // The host paths of the KEY and the AGE file, once step 30 has found the drive.
  std::string keyPath;
  std::string agePath;
  // Neither file of the set is there; the sets that are on its drive (by base
  // name, at most kSetsListed, and whether there are more), unless the drive's
  // directory could not be listed.
  static constexpr std::size_t kSetsListed = 10;
  bool setMissing = false;
  std::optional<std::vector<std::string>> setsOnDrive;
  bool moreSetsOnDrive = false;
  // FILENAME is not there: the sets on the drive DISKDRVE names that were closed
  // out today, in order, at most kSetsListed; unknown when DISKDRVE names no
  // drive that is there.
  std::optional<std::vector<ClosedOutToday>> closedOutToday;
};

}  // namespace closeout
