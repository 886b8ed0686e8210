// Names parameterised test cases after the `name` field of their row.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "stage/stage.h"

namespace pellor::test {

struct CaseName {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return row.param.name;
    }
};

// Names the cases of a test parameterised by the byte order of the new format.
inline std::string order_name(const ::testing::TestParamInfo<StageFormat>& info) {
    return info.param == STAGE_FORMAT_NEW_BE ? "BigEndian" : "LittleEndian";
}

}  // namespace pellor::test
