// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Extended: the 80-bit extended type that the number model computes with. The x87
// type where the machine has one, the software type elsewhere or when the build
// forces it (TALLORA_FORCE_SOFT_EXTENDED, the CMake option TALLORA_SOFT_EXTENDED).
//
// Both types offer the same operations: FromBits, FromUint64, FromDouble, + - * /,
// unary -, <, >=, RoundToInteger, ToUint64, IsFinite, IsZero, ToDouble (false on
// overflow of a double), Significand and SignExponent.

#include "summing/HardExtended.h"
#include "summing/SoftExtended.h"

#if TALLORA_HAVE_HARD_EXTENDED && !(defined(TALLORA_FORCE_SOFT_EXTENDED) && TALLORA_FORCE_SOFT_EXTENDED)
#define TALLORA_USES_HARD_EXTENDED 1
#else
#define TALLORA_USES_HARD_EXTENDED 0
#endif

namespace tallora {

#if TALLORA_USES_HARD_EXTENDED
using Extended = HardExtended;
#else
using Extended = SoftExtended;
#endif
#if !TALLORA_HAVE_HARD_EXTENDED
// No x87 unit: nothing to check.
inline bool EnsureExtendedPrecision() noexcept
{
    return true;
}
#endif

} // namespace tallora
