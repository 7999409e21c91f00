// Checks that an action fails with a RunError of the given number.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "files/run_error.h"

namespace closeout::testing {

template <typename Action>
void expectRunError(std::uint8_t number, Action&& action) {
  try {
    action();
    ADD_FAILURE() << "no error, expected error " << int{number};
  } catch (const RunError& e) {
    EXPECT_EQ(int{e.number()}, int{number});
  }
}

}  // namespace closeout::testing
