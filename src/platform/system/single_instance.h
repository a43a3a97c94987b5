#pragma once

#include <QString>

#include "platform/system/descriptor.h"

namespace pavex {

/// The claim to be the user's only running copy of a program. It ends with this object or with the process, however
/// that ends, and leaves nothing on disk.
class SingleInstance {
public:
    explicit SingleInstance(const QString& program);

    bool another_is_running() const { return another_is_running_; }

private:
    Descriptor socket_;
    bool another_is_running_ = false;
};

}  // namespace pavex
