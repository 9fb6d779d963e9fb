#pragma once
// The additions of the adding run in line order.

#include <cstddef>
#include <vector>

namespace tallora::scan {

// Adds the values in line order (kFailed: nothing to add) and lists the lines whose
// addition fails. The same step as TryAddToSum: the exact sum rounded to extended,
// then to double. On all cores this chain of additions is what the other threads
// wait for, so on the x87 unit it runs as one loop of its own: the total stays in an
// x87 register, each value is added straight from memory, the sum is rounded to
// double by a store and loaded back, and the exponent bits tell a failed line (NaN)
// and an overflow off the chain; nothing passes through SSE registers.
void AddInLineOrder(double& total, const std::vector<double>& values, std::vector<std::size_t>& failed);

} // namespace tallora::scan
