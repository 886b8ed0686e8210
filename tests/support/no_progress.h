// The decoder's progress, taken and shown nowhere, for callers of decode_lz
// that do not print it.
#pragma once

#include "lz/lz.h"

namespace pellor::test {

class NoProgress final : public LzProgress {
public:
    void completed(int) override {}
};

}  // namespace pellor::test
