#include "support/faulty_calls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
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
    qint64 room = -1;  ///< where it is not negative, the fault limits memory instead
};

struct Plan {
    std::mutex mutex;
    std::atomic<bool> armed = false;
    std::vector<Fault> faults;
    std::string limited_folder;        ///< where memory is limited until a file in it is closed; ends in '/'
    rlim_t unlimited = RLIM_INFINITY;  ///< the limit before
    std::vector<void*> taken;          ///< what was free of the C library's memory where the limit was set
    std::atomic<int> thread_start_error = 0;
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

/// How many bytes the process maps, as the system counts them against its limit. Read with the system's own calls: the
/// C library's `close` is one of those that stand in for it here.
rlim_t mapped_bytes() {
    const int statm = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, "/proc/self/statm", O_RDONLY | O_CLOEXEC));
    char text[128] = {};
    const ssize_t length = statm < 0 ? -1 : ::read(statm, text, sizeof text - 1);
    if (statm >= 0) ::syscall(SYS_close, statm);
    const long pages = length > 0 ? std::strtol(text, nullptr, 10) : 0;
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

/// Lets the process map no more than it does, and takes what the C library holds free but for the room, which it
/// gives back as one block: the process has that room and no more.
void limit_memory(const Fault& fault) {
    void* const room = fault.room > 0 ? std::malloc(static_cast<std::size_t>(fault.room)) : nullptr;
    // What is free at the top of the C library's heap goes back to the system, and what is free inside it is taken.
    ::malloc_trim(0);
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    if (plan.limited_folder.empty()) plan.unlimited = limit.rlim_cur;
    limit.rlim_cur = std::min(limit.rlim_max, mapped_bytes());
    ::setrlimit(RLIMIT_AS, &limit);
    plan.limited_folder = fault.folder;
    for (std::size_t size = 1 << 20; size >= 16; size /= 4) {
        while (plan.taken.size() < plan.taken.capacity()) {
            void* const piece = std::malloc(size);
            if (!piece) break;
            plan.taken.push_back(piece);
        }
    }
    std::free(room);
}

void lift_memory_limit() {
    if (plan.limited_folder.empty()) return;
    for (void* const piece : plan.taken) std::free(piece);
    plan.taken.clear();
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = plan.unlimited;
    ::setrlimit(RLIMIT_AS, &limit);
    plan.limited_folder.clear();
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
    if (call == Call::Close && !plan.limited_folder.empty() && in_folder(file, plan.limited_folder)) {
        lift_memory_limit();
    }
    int error = 0;
    for (Fault& fault : plan.faults) {
        if (fault.call != call || !in_folder(file, fault.folder) || ++fault.count != fault.at) continue;
        if (fault.room >= 0) {
            limit_memory(fault);
            continue;
        }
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

void FaultyCalls::limit_memory(Call call, qint64 room, const QString& folder, int at) {
    const std::lock_guard lock(plan.mutex);
    // Enough for all the pieces that are free where the limit is set, taken while there is memory.
    plan.taken.reserve(1 << 20);
    plan.faults.push_back({call, 0, QFile::encodeName(folder).toStdString() + '/', at, 0, room});
    plan.armed = true;
}

void FaultyCalls::limit_memory_now(qint64 room) {
    const std::lock_guard lock(plan.mutex);
    plan.taken.reserve(1 << 20);
    // Lifted by no close: no path begins with a line end.
    Fault fault{Call::Close, 0, "\n", 0, 0, room};
    pavex::limit_memory(fault);
}

void FaultyCalls::lift_memory_limit() {
    const std::lock_guard lock(plan.mutex);
    pavex::lift_memory_limit();
}

void FaultyCalls::fail_thread_starts(int error) {
    plan.thread_start_error = error;
}

int FaultyCalls::disarm() {
    const std::lock_guard lock(plan.mutex);
    plan.thread_start_error = 0;
    pavex::lift_memory_limit();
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

ssize_t pread(int descriptor, void* data, size_t length, off_t offset) {
    static auto* const real = next<ssize_t(int, void*, size_t, off_t)>("pread");
    if (const int error = fault_at(Call::Read, descriptor)) {
        struct stat status {};
        if (error != pavex::FaultyCalls::cut && error != pavex::FaultyCalls::garble) return failed(error);
        if (::fstat(descriptor, &status) != 0) return -1;
        if (error == pavex::FaultyCalls::cut) {
            (void)::ftruncate(descriptor, status.st_size / 2);
        } else {
            // Written by the system's own call: the C library's stands in for it here.
            const std::vector<char> zeros(static_cast<std::size_t>(status.st_size / 3));
            (void)::syscall(SYS_pwrite64, descriptor, zeros.data(), zeros.size(), status.st_size / 3);
        }
    }
    return real(descriptor, data, length, offset);
}

ssize_t pread64(int descriptor, void* data, size_t length, off64_t offset) {
    return pread(descriptor, data, length, offset);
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

int dup(int descriptor) __THROW {
    static auto* const real = next<int(int)>("dup");
    if (const int error = fault_at(Call::Duplicate, descriptor)) return failed(error);
    return real(descriptor);
}

int fsetxattr(int descriptor, const char* name, const void* value, size_t size, int flags) __THROW {
    static auto* const real = next<int(int, const char*, const void*, size_t, int)>("fsetxattr");
    if (const int error = fault_at(Call::SetAttribute, descriptor)) return failed(error);
    return real(descriptor, name, value, size, flags);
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

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) __THROWNL {
    static auto* const real = next<int(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
    if (const int error = pavex::plan.thread_start_error.load()) return error;
    return real(thread, attributes, start, argument);
}

}  // extern "C"
// NOLINTEND(readability-inconsistent-declaration-parameter-name)
