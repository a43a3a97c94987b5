#pragma once

#include <sodium.h>

#include <QtGlobal>

namespace pavex {

/// Makes libsodium ready at its first use.
inline void start_sodium() {
    static const bool started = sodium_init() >= 0;
    if (!started) qFatal("libsodium could not be started");
}

}  // namespace pavex
