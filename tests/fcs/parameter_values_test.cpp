// The values an export writes for a parameter: channel numbers of a
// log-amplified parameter as the linear values they stand for. (How the
// output text then describes them is checked with the export's keyword
// texts, tests/app/output/export_text_test.cpp.)
#include "fcs/parameter_values.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dbc {
namespace {

TEST(ParameterValues, LinearValues) {
  const TLogToLinear four{4, 1, 1024};
  EXPECT_EQ(four(0), 1.0f);
  EXPECT_EQ(four(256), 10.0f);
  EXPECT_EQ(four(512), 100.0f);
  EXPECT_EQ(four(1024), 10000.0f);
  EXPECT_FLOAT_EQ(four(1023), static_cast<float>(std::pow(10.0, 4.0 * 1023 / 1024)));
  const TLogToLinear offset{4, 0.1024, 1024};
  EXPECT_FLOAT_EQ(offset(0), 0.1024f);
  EXPECT_FLOAT_EQ(offset(1024), 1024.0f);
}

}  // namespace
}  // namespace dbc
