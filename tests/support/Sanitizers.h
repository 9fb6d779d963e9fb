// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TALLORA_ASAN is 1 in a build with the address sanitizer (GCC's or clang's way of
// saying so), for tests that cannot run under it (address-space limits, for one).

#if defined(__SANITIZE_ADDRESS__)
#define TALLORA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALLORA_ASAN 1
#endif
#endif
