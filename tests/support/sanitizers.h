// PELLOR_UNDER_ASAN is defined when the tests are built with AddressSanitizer
// (by GCC or Clang), for the few tests whose limits the sanitizer's own
// needs defeat: a memory limit below its shadow memory, a limit of one
// thread where its leak checker needs one at exit.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define PELLOR_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELLOR_UNDER_ASAN 1
#endif
#endif
