#include "platform/system/saved_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <utility>

namespace pavex {
namespace {

// A disk that is mounted to write through, as removable disks may be, takes as long for a small write as for a large
// one.
constexpr qint64 block_size = 256 << 10;

/// The file that a path names, its links followed; where a link leads nowhere, the file that it would name.
QString followed(const QString& path) {
    QString target = QFileInfo(path).absoluteFilePath();
    // As many links as the system follows.
    for (int link = 0; link < 40 && QFileInfo(target).isSymLink(); ++link) target = QFileInfo(target).symLinkTarget();
    return target;
}

/// A short name, whatever the length of the file's own: a long name of a file stays within the system's limit.
QByteArray draft_name() {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name = ".pavex-";
    for (int letter = 0; letter < 8; ++letter) name += letters[QRandomGenerator::global()->bounded(36)];
    return name;
}

}  // namespace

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
    target_ = followed(path_);
    const QFileInfo target(target_);
    folder_ = ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) return refuse(errno);
    // A file that may not be changed isn't replaced either, though its folder would let it be.
    if (target.exists() && ::access(QFile::encodeName(target_).constData(), W_OK) != 0) return refuse(errno);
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
    // The file keeps who may read and change it. Where the file system has no such rights, the draft's serve as well.
    if (struct stat older{}; ::stat(QFile::encodeName(target_).constData(), &older) == 0 && S_ISREG(older.st_mode)) {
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
    if (::close(::dup(draft_)) != 0) return failed(errno);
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
    const QByteArray name = QFile::encodeName(QFileInfo(target_).fileName());
    if (::renameat(folder_, draft_name_.constData(), folder_, name.constData()) != 0) return failed(errno);
    draft_name_.clear();
    // What the file holds is on the disk and was checked at the close above; the last descriptor has no more to say.
    ::close(std::exchange(draft_, -1));
    // Only now is the new file sure to stand in the older one's place after a loss of power.
    if (::fsync(folder_) != 0) return failed(errno);
    close();
    return Done{};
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
