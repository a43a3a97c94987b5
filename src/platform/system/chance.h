#pragma once

#include <functional>

namespace pavex {

/// A source of chance: given n, a whole number from 1 to n.
using Rand = std::function<int(int)>;

/// A number from 1 to n, each equally likely, from the operating system's random source. There is no seed.
int system_rand(int n);

}  // namespace pavex
