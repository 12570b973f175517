#pragma once
// Names of parametrized test cases: readable, the same from build to build, and usable in a
// filter (GoogleTest takes only letters, digits and underscores in them).

#include <gtest/gtest.h>

#include <string>

namespace test_support {

// `text` with every character other than a letter or a digit made an underscore.
std::string CaseName(const std::string& text);

// A name generator for INSTANTIATE_TEST_SUITE_P that names each case by one text field of
// its parameter: test_support::CaseNameFrom(&Scenario::name).
template <typename Param>
auto CaseNameFrom(const char* Param::*field)
{
    return [field](const ::testing::TestParamInfo<Param>& info) { return CaseName(info.param.*field); };
}

} // namespace test_support
