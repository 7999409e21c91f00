// The step numbers of the run. They are what the operator is shown when a step
// fails, so every one of them is fixed.
#pragma once

#include <array>
#include <cstdint>

namespace closeout::step {

using Number = std::uint16_t;

inline constexpr Number kArmErrorTrap = 5;
inline constexpr Number kReadBaseName = 10;
inline constexpr Number kReadDataDrive = 20;
inline constexpr Number kOpenKeyFile = 30;
inline constexpr Number kMapKeyFields = 40;
inline constexpr Number kReadKeyHeader = 50;
inline constexpr Number kOpenAgeFile = 60;
inline constexpr Number kMapAgeFields = 70;
inline constexpr Number kReadAgeHeader = 80;
inline constexpr Number kDefaultPeriod = 85;
inline constexpr Number kWorkingBanner = 90;

// Balance roll-up.
inline constexpr Number kStartRollUp = 95;
inline constexpr Number kReadAccount = 100;
inline constexpr Number kReadBucketFirstSlots = 110;
inline constexpr Number kLoadBucketOtherSlots = 115;
inline constexpr Number kCleanAmounts = 118;
inline constexpr Number kSelectPeriodSlots = 120;
// Summing the slots of periods 1 to 4.
inline constexpr std::array<Number, 4> kSumPeriod = {140, 160, 180, 200};
inline constexpr Number kCleanTotalNearZero = 220;
inline constexpr Number kCleanTotalBelowRange = 221;
inline constexpr Number kCleanTotalAboveRange = 222;
inline constexpr Number kStoreTotal = 224;
inline constexpr Number kWriteAccount = 225;
inline constexpr Number kAccountMark = 230;
// Range and near-zero cleaning of amount slots 1 to 12.
inline constexpr std::array<Number, 12> kRangeCleaning = {1000, 1020, 1030, 1040, 1050, 1060,
                                                          1070, 1080, 1090, 1100, 1110, 1120};
inline constexpr std::array<Number, 12> kNearZeroCleaning = {1200, 1220, 1230, 1240, 1250, 1260,
                                                             1270, 1280, 1290, 1300, 1310, 1320};
inline constexpr Number kEndOfCleaning = 1330;

// Period advance.
inline constexpr Number kAdvancePeriod = 240;
inline constexpr Number kRewriteAgeHeader = 250;
inline constexpr Number kClearingBanner = 251;
inline constexpr Number kReadBucketToClear = 253;
// Clearing the slots of periods 1 to 4.
inline constexpr std::array<Number, 4> kClearPeriod = {254, 255, 256, 257};
inline constexpr Number kWriteClearedBucket = 258;

// Completion and hand-over.
inline constexpr Number kDeleteHandOffFile = 260;
inline constexpr Number kWriteMarkerFile = 270;
inline constexpr Number kHandOver = 280;

// The error trap.
inline constexpr Number kTakeError = 300;

}  // namespace closeout::step
