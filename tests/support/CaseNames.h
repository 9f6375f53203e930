#pragma once

#include <string>

#include <gtest/gtest.h>

/// Names the instances of a parameterised test after their case's `name`
/// member: INSTANTIATE_TEST_SUITE_P(All, SomeTest, ValuesIn(cases), CaseName()).
struct CaseName
{
    template <class Case> std::string operator()(const testing::TestParamInfo<Case> &testCase) const
    {
        return std::string(testCase.param.name);
    }
};
