/*
 * Draws evenly spread whole numbers through libsodium.
 */
#include "platform/system/chance.h"

#include "platform/system/sodium_library.h"

namespace pavex {

int system_rand(int n) {
    start_sodium();
    // The draw starts at 0: for n = 6, 0 to 5 becomes 1 to 6.
    return 1 + static_cast<int>(randombytes_uniform(static_cast<uint32_t>(n)));
}

}  // namespace pavex
