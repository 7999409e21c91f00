// One shape for the outcome of a call: a status or a result, whose accessors
// stop the program when asked for what the outcome does not hold.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "host/host_failure.h"
#include "host/result.h"

namespace closeout {
namespace {

struct Problem {
  std::string reason;
};

TEST(Result, HoldsTheValueOfASuccess) {
  Result<int, Problem> result = 42;
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), 42);
  EXPECT_TRUE(result.status().ok());
}

TEST(Result, HoldsTheFailureOfAFailure) {
  Result<int, Problem> result = Problem{"no space"};
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.failure().reason, "no space");
  const Status<Problem> status = result.status();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.failure().reason, "no space");
}

// A verdict is a value like any other: false is a good answer, not a failure.
TEST(Result, AFalseVerdictIsASuccess) {
  Result<bool, Problem> verdict = false;
  ASSERT_TRUE(verdict.ok());
  EXPECT_FALSE(verdict.value());
}

TEST(Result, GivesUpAValueThatCanOnlyBeMoved) {
  Result<std::unique_ptr<int>, HostFailure> result = std::make_unique<int>(7);
  std::unique_ptr<int> taken = std::move(result).value();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, 7);
}

TEST(Status, ADefaultStatusIsASuccess) {
  const Status<HostFailure> status;
  EXPECT_TRUE(status.ok());
}

TEST(Status, HoldsTheHostFailure) {
  const Status<HostFailure> status = HostFailure(HostOperation::Write, ENOSPC, "books/ACME.KEY");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.failure().kind, HostFailureKind::NoSpace);
  EXPECT_EQ(status.failure().path, "books/ACME.KEY");
}

using ResultDeathTest = testing::Test;

TEST_F(ResultDeathTest, TheValueOfAFailureStopsTheProgram) {
  Result<int, Problem> result = Problem{"gone"};
  EXPECT_DEATH((void)result.value(), "internal error: the value of a failure was asked for");
}

TEST_F(ResultDeathTest, TheFailureOfASuccessStopsTheProgram) {
  const Result<int, Problem> result = 1;
  EXPECT_DEATH((void)result.failure(), "internal error: the failure of a success was asked for");
  const Status<Problem> status;
  EXPECT_DEATH((void)status.failure(), "internal error: the failure of a success was asked for");
}

}  // namespace
}  // namespace closeout
