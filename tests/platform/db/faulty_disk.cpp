/*
 * Wraps the default SQLite file system in one that counts chosen steps and can fail or kill at one
 * of them. open() puts a small header before the plain file system's own file data, and each
 * method finds the plain file behind that header and forwards to it. Writes, truncations, syncs
 * and the deletion of a journal first ask step(), which consults the plan that arm() has set. The
 * plan is shared by all connections that use this file system, so their steps are numbered in one
 * sequence.
 */
#include "platform/db/faulty_disk.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QFileInfo>
#include <algorithm>
#include <cstddef>

namespace pavex {
namespace {

struct Plan {
    bool armed = false;
    FaultyDisk::Fault fault = FaultyDisk::Fault::None;
    // Counted from 1; 0 matches no step, for a step is added to the list before the comparison.
    int at = 0;
    QStringList steps;
};
Plan plan;

// Null until set_up() has run, which also tells it not to run again.
sqlite3_vfs* plain = nullptr;
sqlite3_vfs faulty{};
sqlite3_io_methods methods{};

/// What the database holds of one open file; the plain file system's own follows it in memory.
struct File {
    // Must stay first: SQLite sees only a sqlite3_file at this address and finds the methods
    // through it.
    sqlite3_file base;
    /// The name of the database or journal; null for a file whose steps are not counted.
    const char* counted;
};
static_assert(sizeof(File) % alignof(std::max_align_t) == 0, "the plain file behind it must stay aligned");

sqlite3_file* plain_file(sqlite3_file* file) {
    // Adding 1 skips one whole File: with 8-byte pointers the plain file starts 16 bytes in.
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<File*>(file) + 1);
}

/// Counts a step; the error to answer in its place if it is the one to fail. Kills the process at the one to kill at.
int step(const QString& what, int error) {
    if (!plan.armed) return SQLITE_OK;
    plan.steps << what;
    // The size is now the number of this step. Only that one fails; the steps after it, such as
    // those of a rollback, go through.
    if (plan.steps.size() != plan.at) return SQLITE_OK;
    // _exit() runs no destructors or exit handlers, so no connection gets to close or roll back
    // and a journal stays behind as after a real kill.
    if (plan.fault == FaultyDisk::Fault::Kill) _exit(FaultyDisk::killed);
    // Only write() passes this error, so a full disk shows there alone; other steps answer their
    // own I/O error.
    if (plan.fault == FaultyDisk::Fault::Full && error == SQLITE_IOERR_WRITE) return SQLITE_FULL;
    return plan.fault == FaultyDisk::Fault::None ? SQLITE_OK : error;
}

int counted_step(sqlite3_file* file, const char* verb, int error) {
    const char* name = reinterpret_cast<File*>(file)->counted;
    return name ? step(QString(verb) + ' ' + QFileInfo(QString::fromUtf8(name)).fileName(), error) : SQLITE_OK;
}

const sqlite3_io_methods& of(sqlite3_file* file) {
    return *plain_file(file)->pMethods;
}

int close(sqlite3_file* file) {
    return of(file).xClose(plain_file(file));
}
int read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    return of(file).xRead(plain_file(file), buffer, amount, offset);
}
int write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    // Asked before forwarding, so at a failed or killed step nothing of this write reaches the
    // file.
    if (const int failed = counted_step(file, "write", SQLITE_IOERR_WRITE)) return failed;
    return of(file).xWrite(plain_file(file), buffer, amount, offset);
}
int truncate(sqlite3_file* file, sqlite3_int64 size) {
    if (const int failed = counted_step(file, "truncate", SQLITE_IOERR_TRUNCATE)) return failed;
    return of(file).xTruncate(plain_file(file), size);
}
int sync(sqlite3_file* file, int flags) {
    if (const int failed = counted_step(file, "sync", SQLITE_IOERR_FSYNC)) return failed;
    return of(file).xSync(plain_file(file), flags);
}
int file_size(sqlite3_file* file, sqlite3_int64* size) {
    return of(file).xFileSize(plain_file(file), size);
}
int lock(sqlite3_file* file, int level) {
    return of(file).xLock(plain_file(file), level);
}
int unlock(sqlite3_file* file, int level) {
    return of(file).xUnlock(plain_file(file), level);
}
int check_reserved_lock(sqlite3_file* file, int* out) {
    return of(file).xCheckReservedLock(plain_file(file), out);
}
int file_control(sqlite3_file* file, int operation, void* argument) {
    return of(file).xFileControl(plain_file(file), operation, argument);
}
int sector_size(sqlite3_file* file) {
    return of(file).xSectorSize(plain_file(file));
}
int device_characteristics(sqlite3_file* file) {
    return of(file).xDeviceCharacteristics(plain_file(file));
}
int shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** memory) {
    return of(file).xShmMap(plain_file(file), region, size, extend, memory);
}
int shm_lock(sqlite3_file* file, int offset, int count, int flags) {
    return of(file).xShmLock(plain_file(file), offset, count, flags);
}
void shm_barrier(sqlite3_file* file) {
    of(file).xShmBarrier(plain_file(file));
}
int shm_unmap(sqlite3_file* file, int delete_it) {
    return of(file).xShmUnmap(plain_file(file), delete_it);
}
int fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pages) {
    return of(file).xFetch(plain_file(file), offset, amount, pages);
}
int unfetch(sqlite3_file* file, sqlite3_int64 offset, void* pages) {
    return of(file).xUnfetch(plain_file(file), offset, pages);
}

int open(sqlite3_vfs* /*vfs*/, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    auto* own = reinterpret_cast<File*>(file);
    // If opening fails early this stays null, and SQLite then doesn't call close() on the file.
    own->base.pMethods = nullptr;
    // Keeps the pointer without a copy; SQLite guarantees the name until the file is closed.
    // Temporary files may have no name and are not counted.
    own->counted = name && (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL)) ? name : nullptr;
    const int opened = plain->xOpen(plain, name, plain_file(file), flags, out_flags);
    // The database closes a file whose methods are set even when opening it failed.
    if (plain_file(file)->pMethods) {
        // SQLite calls the shared memory methods from version 2 and fetch from version 3, and a
        // plain file of a lower version may lack them. The table serves every file, so one of
        // version 1 takes it from 3 to 1 for good.
        methods.iVersion = std::min(methods.iVersion, plain_file(file)->pMethods->iVersion);
        own->base.pMethods = &methods;
    }
    return opened;
}

/// Deletes the journal first and syncs its folder after that, so that each can fail or be killed at on its own.
int remove(sqlite3_vfs* /*vfs*/, const char* path, int sync_folder) {
    const QString file = QFileInfo(QString::fromUtf8(path)).fileName();
    if (!file.endsWith("-journal")) return plain->xDelete(plain, path, sync_folder);

    if (const int failed = step("delete " + file, SQLITE_IOERR_DELETE)) return failed;
    // Passing 0 keeps the plain file system from syncing the folder itself, which would hide that
    // step in the deletion. Without a wish to sync, the work ends here.
    if (const int deleted = plain->xDelete(plain, path, 0); deleted != SQLITE_OK || !(sync_folder & 1)) return deleted;
    // The journal is already deleted when this step fails, so the error comes too late to undo the
    // change.
    if (const int failed = step("sync folder", SQLITE_IOERR_DIR_FSYNC)) return failed;
    // As the plain file system does: a folder that can't be opened is not synced, and that is no error.
    const int folder = ::open(QFileInfo(QString::fromUtf8(path)).absolutePath().toUtf8().constData(), O_RDONLY);
    if (folder < 0) return SQLITE_OK;
    const bool synced = ::fsync(folder) == 0;
    ::close(folder);
    return synced ? SQLITE_OK : SQLITE_IOERR_DIR_FSYNC;
}

void set_up() {
    // A second run while the faulty disk is the default would find it as the plain one, and its
    // calls would forward to themselves.
    if (plain) return;
    plain = sqlite3_vfs_find(nullptr);
    // The copy brings along the functions that are not replaced below, such as those for random
    // bytes and sleeping.
    faulty = *plain;
    faulty.zName = "faulty";
    faulty.pNext = nullptr;
    // SQLite allocates this many bytes per open file, so it must cover the header and the plain
    // file behind it.
    faulty.szOsFile = static_cast<int>(sizeof(File)) + plain->szOsFile;
    faulty.xOpen = open;
    faulty.xDelete = remove;
    methods = {.iVersion = 3,
               .xClose = close,
               .xRead = read,
               .xWrite = write,
               .xTruncate = truncate,
               .xSync = sync,
               .xFileSize = file_size,
               .xLock = lock,
               .xUnlock = unlock,
               .xCheckReservedLock = check_reserved_lock,
               .xFileControl = file_control,
               .xSectorSize = sector_size,
               .xDeviceCharacteristics = device_characteristics,
               .xShmMap = shm_map,
               .xShmLock = shm_lock,
               .xShmBarrier = shm_barrier,
               .xShmUnmap = shm_unmap,
               .xFetch = fetch,
               .xUnfetch = unfetch};
}

}  // namespace

FaultyDisk::PluggedIn::PluggedIn() {
    set_up();
    sqlite3_vfs_register(&faulty, 1);
}

FaultyDisk::PluggedIn::~PluggedIn() {
    // Only takes it off the list; connections already open keep their pointer to it, which stays
    // valid because it is static.
    sqlite3_vfs_unregister(&faulty);
    // Named as the default again explicitly, since SQLite doesn't promise which one takes over
    // after the default is unregistered.
    sqlite3_vfs_register(plain, 1);
}

void FaultyDisk::arm(Fault fault, int at) {
    // Replaces the whole plan, so leftover steps are dropped and numbering starts again at 1.
    plan = {.armed = true, .fault = fault, .at = at, .steps = {}};
}

QStringList FaultyDisk::disarm() {
    // The fault and its step stay in the plan but have no effect, as step() returns first when
    // unarmed.
    plan.armed = false;
    return std::exchange(plan.steps, {});
}

}  // namespace pavex
