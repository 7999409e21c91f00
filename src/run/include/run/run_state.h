// What the run learns about its account set and keeps for the whole run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace closeout {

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
};

}  // namespace closeout
