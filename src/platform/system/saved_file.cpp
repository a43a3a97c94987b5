#include "platform/system/saved_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <utility>

namespace pavex {
namespace {

// A disk that is mounted to write through, as removable disks may be, takes as long for a small write as for a large
// one.
constexpr qint64 block_size = 256 << 10;

/// How many links the system follows along one path before it gives up.
int link_limit() {
    const long limit = ::sysconf(_SC_SYMLOOP_MAX);
    // Linux has a limit, but doesn't publish it.
    return limit > 0 ? static_cast<int>(limit) : 40;
}

/// A path's folder, empty where the path has none, and its last name.
std::pair<QByteArray, QByteArray> split(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return {QByteArray(), path};
    return {slash == 0 ? QByteArray("/") : path.left(slash), path.mid(slash + 1)};
}

/// A short name, whatever the length of the file's own: a long name of a file stays within the system's limit.
QByteArray draft_name() {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name = ".pavex-";
    for (int letter = 0; letter < 8; ++letter) name += letters[QRandomGenerator::global()->bounded(36)];
    return name;
}

}  // namespace

void let_writes_past_the_size_limit_fail() {
    // The system ends a program by SIGXFSZ at such a write; ignored, the write fails with EFBIG.
    ::signal(SIGXFSZ, SIG_IGN);
}

SavedFile::SavedFile(QString path) : path_(std::move(path)) {}

SavedFile::~SavedFile() {
    discard();
}

bool SavedFile::open(OpenMode mode) {
    if (isOpen() || (mode & ReadOnly) || !(mode & WriteOnly) || (mode & (Append | ExistingOnly))) {
        setErrorString(qt_error_string(EINVAL));
        return false;
    }
    failure_.clear();
    if (const int error = follow(); error != 0) return refuse(error);
    struct stat older {};
    const bool has_older = ::fstatat(folder_, name_.constData(), &older, 0) == 0;
    // A file that may not be changed isn't replaced either, though its folder would let it be.
    if (has_older && ::faccessat(folder_, name_.constData(), W_OK, 0) != 0) return refuse(errno);
    // The draft stands in the folder of the file that it replaces, since only there can it be renamed over it, and it
    // has no name, so that a program that is killed while writing it leaves nothing behind.
    draft_ = ::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    // A file system without unnamed files gets a named draft, removed again wherever the program can.
    for (int tries = 0; draft_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EEXIST) && tries < 100;
         ++tries) {
        draft_name_ = draft_name();
        draft_ = ::openat(folder_, draft_name_.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
        if (draft_ < 0) draft_name_.clear();
    }
    if (draft_ < 0) return refuse(errno);
    // The file keeps who may read and change it: its group, where the system lets the user give it that group, and its
    // mode. Where the file system has no such rights, or the group can't be given, the draft's serve as well. The group
    // comes first, since a change of group takes away a set-group-ID bit that the mode then gives back.
    if (has_older && S_ISREG(older.st_mode)) {
        (void)::fchown(draft_, static_cast<uid_t>(-1), older.st_gid);
        (void)::fchmod(draft_, older.st_mode & 07777);
    }
    block_.reserve(block_size);
    written_ = 0;
    return QIODevice::open(mode | Unbuffered);
}

void SavedFile::close() {
    discard();
    QIODevice::close();
}

bool SavedFile::flush() {
    if (has_failed()) return false;
    const bool is_written = write_out(block_.constData(), block_.size());
    block_.resize(0);
    return is_written;
}

Result<Done, QString> SavedFile::commit() {
    // Of a step that fails, the system says why; an earlier failure has said so already.
    const auto failed = [this](int error = 0) -> Result<Done, QString> {
        if (error != 0) fail(error);
        QString reason = has_failed() ? failure_ : qt_error_string(EBADF);
        close();
        return reason;
    };
    if (!isOpen() || !flush()) return failed();
    if (::fsync(draft_) != 0) return failed(errno);
    // Some file systems tell of a failed write only when the file is closed; they do so at each of its descriptors.
    const int copy = ::dup(draft_);
    if (copy < 0 || ::close(copy) != 0) return failed(errno);
    if (draft_name_.isEmpty()) {
        const QByteArray draft = "/proc/self/fd/" + QByteArray::number(draft_);
        for (int tries = 0; draft_name_.isEmpty() && tries < 100; ++tries) {
            draft_name_ = draft_name();
            // Without the process's own folder of descriptors, the system links an unnamed file only for root.
            if (::linkat(AT_FDCWD, draft.constData(), folder_, draft_name_.constData(), AT_SYMLINK_FOLLOW) == 0 ||
                (errno == ENOENT && ::linkat(draft_, "", folder_, draft_name_.constData(), AT_EMPTY_PATH) == 0)) {
                break;
            }
            const int error = errno;
            draft_name_.clear();
            if (error != EEXIST) return failed(error);
        }
    }
    // Linked and renamed at once: only between these two calls does a program that is ended leave its draft behind.
    if (::renameat(folder_, draft_name_.constData(), folder_, name_.constData()) != 0) return failed(errno);
    draft_name_.clear();
    // What the file holds is on the disk and was checked at the close above; the last descriptor has no more to say.
    ::close(std::exchange(draft_, -1));
    // Only now is the new file sure to stand in the older one's place after a loss of power. A folder is synced through
    // a descriptor that reads it: one that may not be read, as a drop folder, is left to the system to write out, as is
    // one on a file system that can't sync its folders. The new file stands whole in its place all the same.
    const int readable = ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable < 0 && errno != EACCES) return failed(errno);
    if (readable >= 0) {
        const int error = ::fsync(readable) == 0 ? 0 : errno;
        ::close(readable);
        if (error != 0 && error != EINVAL) return failed(error);
    }
    close();
    return Done{};
}

int SavedFile::follow() {
    // Each link is read, and what it names is looked for from the folder that the link really stands in, as the
    // system does: a link's text can't be joined to the path that led to it, where that path went through a link.
    QByteArray path = QFile::encodeName(path_);
    int from = AT_FDCWD;
    for (int links = 0;; ++links) {
        const auto [folder, name] = split(path);
        const int opened =
            ::openat(from, folder.isEmpty() ? "." : folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int error = errno;
        if (from != AT_FDCWD) ::close(from);
        if (opened < 0) return error;
        from = opened;
        if (name.isEmpty() || name == "." || name == "..") break;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlinkat(from, name.constData(), target.data(), target.size());
        // No link: the file itself, or where nothing stands yet, the file that is to be made there.
        if (length < 0 && (errno == EINVAL || errno == ENOENT)) {
            folder_ = from;
            name_ = name;
            return 0;
        }
        const int failure = length < 0                ? errno
                            : length == target.size() ? ENAMETOOLONG
                            : links == link_limit()   ? ELOOP
                                                      : 0;
        if (failure != 0) {
            ::close(from);
            return failure;
        }
        path = target.left(length);
    }
    // A path that ends in a folder names no file to write.
    ::close(from);
    return EISDIR;
}

qint64 SavedFile::readData(char*, qint64) {
    return -1;
}

qint64 SavedFile::writeData(const char* data, qint64 length) {
    if (has_failed()) return -1;
    if (block_.size() + length < block_size) {
        block_.append(data, length);
        return length;
    }
    if (!flush()) return -1;
    if (length >= block_size) return write_out(data, length) ? length : -1;
    block_.append(data, length);
    return length;
}

bool SavedFile::write_out(const char* data, qint64 length) {
    for (qint64 done = 0; done < length;) {
        const ssize_t written = ::pwrite(draft_, data + done, static_cast<std::size_t>(length - done), written_);
        if (written < 0 && errno == EINTR) continue;
        // A disk that takes nothing more without saying why is full.
        if (written <= 0) return fail(written < 0 ? errno : ENOSPC);
        done += written;
        written_ += written;
    }
    return true;
}

bool SavedFile::fail(int error) {
    // The first failure says why; those after it follow from it.
    if (!has_failed()) {
        failure_ = qt_error_string(error);
        setErrorString(failure_);
    }
    return false;
}

bool SavedFile::refuse(int error) {
    fail(error);
    discard();
    return false;
}

void SavedFile::discard() {
    if (draft_ >= 0) ::close(std::exchange(draft_, -1));
    if (!draft_name_.isEmpty()) ::unlinkat(folder_, draft_name_.constData(), 0);
    draft_name_.clear();
    if (folder_ >= 0) ::close(std::exchange(folder_, -1));
    block_ = QByteArray();
}

}  // namespace pavex
