#include "support/faulty_calls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <QFile>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace pavex {
namespace {

using Call = FaultyCalls::Call;

struct Fault {
    Call call = Call::Write;
    int error = 0;
    std::string folder;  ///< ends in '/'
    int at = 0;
    int count = 0;
};

struct Plan {
    std::mutex mutex;
    std::atomic<bool> armed = false;
    std::vector<Fault> faults;
};
Plan plan;

bool in_folder(const std::string& path, const std::string& folder) {
    return path.compare(0, folder.size(), folder) == 0 || path + '/' == folder;
}

std::string path_of(int descriptor) {
    char link[64];
    char path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    return length < 0 ? std::string() : std::string(path, static_cast<std::size_t>(length));
}

/// The error that the call is to fail with, or 0 where it is to be made. A path of `at` is taken as relative to it.
int fault_at(Call call, int descriptor, const char* path = nullptr, int at = AT_FDCWD) {
    if (!plan.armed.load()) return 0;
    const int saved = errno;
    std::string file;
    if (!path) {
        file = path_of(descriptor);
    } else if (path[0] == '/' || at == AT_FDCWD) {
        file = path[0] == '/' ? path : path_of(AT_FDCWD) + '/' + path;
    } else {
        file = path_of(at) + '/' + path;
    }
    const std::lock_guard lock(plan.mutex);
    int error = 0;
    for (Fault& fault : plan.faults) {
        if (fault.call != call || !in_folder(file, fault.folder) || ++fault.count != fault.at) continue;
        if (fault.error == FaultyCalls::kill) _exit(FaultyCalls::killed);
        error = fault.error;
    }
    errno = saved;
    return error;
}

template <class Function>
Function* next(const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

int failed(int error) {
    errno = error;
    return -1;
}

}  // namespace

void FaultyCalls::arm(Call call, int error, const QString& folder, int at) {
    const std::lock_guard lock(plan.mutex);
    plan.faults.push_back({call, error, QFile::encodeName(folder).toStdString() + '/', at, 0});
    plan.armed = true;
}

int FaultyCalls::disarm() {
    const std::lock_guard lock(plan.mutex);
    plan.armed = false;
    const int count = plan.faults.empty() ? 0 : plan.faults.front().count;
    plan.faults.clear();
    return count;
}

}  // namespace pavex

using pavex::Call;
using pavex::failed;
using pavex::fault_at;
using pavex::next;

// The C library's own declarations, which these take the place of in the test program. Its headers name the
// parameters in its own way.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
extern "C" {

ssize_t write(int descriptor, const void* data, size_t length) {
    static auto* const real = next<ssize_t(int, const void*, size_t)>("write");
    if (const int error = fault_at(Call::Write, descriptor)) return failed(error);
    return real(descriptor, data, length);
}

ssize_t pwrite(int descriptor, const void* data, size_t length, off_t offset) {
    static auto* const real = next<ssize_t(int, const void*, size_t, off_t)>("pwrite");
    if (const int error = fault_at(Call::Write, descriptor)) return failed(error);
    return real(descriptor, data, length, offset);
}

ssize_t pwrite64(int descriptor, const void* data, size_t length, off64_t offset) {
    static auto* const real = next<ssize_t(int, const void*, size_t, off64_t)>("pwrite64");
    if (const int error = fault_at(Call::Write, descriptor)) return failed(error);
    return real(descriptor, data, length, offset);
}

int fsync(int descriptor) {
    static auto* const real = next<int(int)>("fsync");
    if (const int error = fault_at(Call::Sync, descriptor)) return failed(error);
    return real(descriptor);
}

int fdatasync(int descriptor) {
    static auto* const real = next<int(int)>("fdatasync");
    if (const int error = fault_at(Call::Sync, descriptor)) return failed(error);
    return real(descriptor);
}

int close(int descriptor) {
    static auto* const real = next<int(int)>("close");
    const int error = fault_at(Call::Close, descriptor);
    const int closed = real(descriptor);
    return error ? failed(error) : closed;
}

int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) __THROW {
    static auto* const real = next<int(int, const char*, int, const char*, int)>("linkat");
    if (const int error = fault_at(Call::Link, -1, to, to_folder)) return failed(error);
    return real(from_folder, from, to_folder, to, flags);
}

int link(const char* from, const char* to) __THROW {
    static auto* const real = next<int(const char*, const char*)>("link");
    if (const int error = fault_at(Call::Link, -1, to)) return failed(error);
    return real(from, to);
}

int rename(const char* from, const char* to) __THROW {
    static auto* const real = next<int(const char*, const char*)>("rename");
    if (const int error = fault_at(Call::Rename, -1, to)) return failed(error);
    return real(from, to);
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) __THROW {
    static auto* const real = next<int(int, const char*, int, const char*)>("renameat");
    if (const int error = fault_at(Call::Rename, -1, to, to_folder)) return failed(error);
    return real(from_folder, from, to_folder, to);
}

int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned int flags) __THROW {
    static auto* const real = next<int(int, const char*, int, const char*, unsigned int)>("renameat2");
    if (const int error = fault_at(Call::Rename, -1, to, to_folder)) return failed(error);
    return real(from_folder, from, to_folder, to, flags);
}

int openat(int folder, const char* path, int flags, ...) {
    static auto* const real = next<int(int, const char*, int, ...)>("openat");
    mode_t mode = 0;
    if (flags & (O_CREAT | __O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if ((flags & __O_TMPFILE) == __O_TMPFILE) {
        if (const int error = fault_at(Call::Unnamed, -1, path, folder)) return failed(error);
    }
    return real(folder, path, flags, mode);
}

}  // extern "C"
// NOLINTEND(readability-inconsistent-declaration-parameter-name)
