#include "platform/system/saved_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/system/descriptor.h"
#include "platform/system/system_reasons.h"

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

/// Whether the system follows a link in a sticky folder that anyone may write only where it is its follower's or the
/// folder owner's. Where the setting can't be read, it is taken as Debian's.
bool system_protects_sticky_links() {
    static const bool protects = [] {
        QFile setting("/proc/sys/fs/protected_symlinks");
        return !setting.open(QIODevice::ReadOnly) || setting.readAll().trimmed() != "0";
    }();
    return protects;
}

/// Whether the link of that name in the folder may be followed where sticky links are protected, as the system rules.
bool may_follow(int folder, const char* link) {
    struct stat link_status {};
    struct stat folder_status {};
    if (::fstatat(folder, link, &link_status, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(folder, &folder_status) != 0) {
        return false;
    }
    const bool is_shared = (folder_status.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    return !is_shared || link_status.st_uid == ::geteuid() || link_status.st_uid == folder_status.st_uid;
}

constexpr char access_acl[] = "system.posix_acl_access";

/// An extended attribute of a file: its name, and its value.
using Attribute = std::pair<QByteArray, QByteArray>;

/// The older file's access ACL, where it has one, and the user's own attributes: those that a new file in its place
/// keeps. Read through its path, from the folder's descriptor, so that the file itself is not opened; where the
/// process has no folder of its descriptors, through a descriptor of the file, where it may be read.
std::vector<Attribute> attributes_to_keep(int folder, const QByteArray& name) {
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(folder) + '/' + name;
    std::optional<Descriptor> file;
    // A call with no room answers the size that is needed; the value may grow in between.
    const auto read_into = [](QByteArray& value, const auto& read) {
        for (int tries = 0; tries < 3; ++tries) {
            const ssize_t size = read(nullptr, 0);
            if (size <= 0) return false;
            value.resize(size);
            const ssize_t length = read(value.data(), value.size());
            if (length >= 0) {
                value.resize(length);
                return true;
            }
            if (errno != ERANGE) return false;
        }
        return false;
    };
    QByteArray names;
    const auto list = [&](char* data, std::size_t size) {
        return file ? ::flistxattr(file->number(), data, size) : ::llistxattr(path.constData(), data, size);
    };
    if (!read_into(names, list) && errno == ENOENT) {
        file.emplace(::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        (void)read_into(names, list);
    }
    std::vector<Attribute> kept;
    for (const QByteArray& attribute : names.split('\0')) {
        if (attribute != access_acl && !attribute.startsWith("user.")) continue;
        QByteArray value;
        const bool is_read = read_into(value, [&](char* data, std::size_t size) {
            return file ? ::fgetxattr(file->number(), attribute.constData(), data, size)
                        : ::lgetxattr(path.constData(), attribute.constData(), data, size);
        });
        if (is_read) kept.emplace_back(attribute, value);
    }
    return kept;
}

/// The rights of the owning group that an access ACL gives where it has a mask: those of both.
mode_t group_rights_of(const QByteArray& acl) {
    // A version, then entries of a tag, rights and an id, in the byte order of the machine.
    constexpr std::uint16_t owning_group = 0x04;
    constexpr std::uint16_t mask = 0x10;
    std::uint16_t group_rights = 0;
    std::uint16_t mask_rights = 07;
    for (qsizetype at = 4; at + 8 <= acl.size(); at += 8) {
        std::uint16_t tag = 0;
        std::uint16_t rights = 0;
        std::memcpy(&tag, acl.constData() + at, sizeof tag);
        std::memcpy(&rights, acl.constData() + at + 2, sizeof rights);
        if (tag == owning_group) group_rights = rights & 07;
        if (tag == mask) mask_rights = rights & 07;
    }
    return group_rights & mask_rights;
}

}  // namespace

void let_writes_past_the_size_limit_fail() {
    // The system ends a program by SIGXFSZ at such a write; ignored, the write fails with EFBIG.
    ::signal(SIGXFSZ, SIG_IGN);
}

SavedFile::SavedFile(QString path, StickyLinks sticky_links)
    : path_(std::move(path)),
      protects_sticky_links_(sticky_links == StickyLinks::AsTheSystem ? system_protects_sticky_links()
                                                                      : sticky_links == StickyLinks::Protected) {}

SavedFile::~SavedFile() {
    discard();
}

bool SavedFile::open(OpenMode mode) {
    if (isOpen() || (mode & ReadOnly) || !(mode & WriteOnly) || (mode & (Append | ExistingOnly))) {
        setErrorString(reason_for(EINVAL));
        return false;
    }
    failure_.clear();
    if (const int error = follow(); error != 0) return refuse(error);
    struct stat older {};
    const bool has_older = ::fstatat(folder_, name_.constData(), &older, AT_SYMLINK_NOFOLLOW) == 0;
    if (!has_older && errno != ENOENT) return refuse(errno);
    // Renamed over, a pipe or a device would be gone, and the sheet would stand in its place: /dev/null, for root.
    if (has_older && !S_ISREG(older.st_mode)) return refuse(S_ISDIR(older.st_mode) ? EISDIR : no_plain_file);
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
    if (has_older) take_rights_of(older);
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

Result<Saved, QString> SavedFile::commit() {
    // Of a step that fails, the system says why; an earlier failure has said so already.
    const auto failed = [this](int error = 0) -> Result<Saved, QString> {
        if (error != 0) fail(error);
        QString reason = has_failed() ? failure_ : reason_for(EBADF);
        close();
        return reason;
    };
    if (!isOpen() || !flush()) return failed();
    if (::fsync(draft_) != 0) return failed(errno);
    // Some file systems tell of a failed write only when the file is closed; they do so at each of its descriptors.
    const int copy = ::dup(draft_);
    if (copy < 0 || ::close(copy) != 0) return failed(errno);
    bool is_in_place = false;
    if (draft_name_.isEmpty()) {
        // Where no file stands at the name, the draft takes it straight away, and is never seen under another name.
        struct stat standing {};
        if (::fstatat(folder_, name_.constData(), &standing, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
            const int error = link_draft_as(name_);
            // A file that has come meanwhile is replaced as any older file is.
            if (error != 0 && error != EEXIST) return failed(error);
            is_in_place = error == 0;
        }
        for (int tries = 0; !is_in_place && draft_name_.isEmpty() && tries < 100; ++tries) {
            draft_name_ = draft_name();
            const int error = link_draft_as(draft_name_);
            if (error == 0) break;
            draft_name_.clear();
            if (error != EEXIST) return failed(error);
        }
    }
    if (!is_in_place) {
        // What has come at the name since open() is held to the same rule.
        struct stat standing {};
        if (::fstatat(folder_, name_.constData(), &standing, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(standing.st_mode)) {
            return failed(S_ISDIR(standing.st_mode) ? EISDIR : no_plain_file);
        }
        // Linked and renamed at once: only between these two calls does a program that is ended leave its draft.
        if (::renameat(folder_, draft_name_.constData(), folder_, name_.constData()) != 0) return failed(errno);
        draft_name_.clear();
    }
    // What the file holds is on the disk and was checked at the close above; the last descriptor has no more to say.
    ::close(std::exchange(draft_, -1));
    // Only now is the new file sure to stand in the older one's place after a loss of power. A folder is synced through
    // a descriptor that reads it: one that may not be read, as a drop folder, is left to the system to write out, as is
    // one on a file system that can't sync its folders. The new file stands whole in its place all the same: a sync
    // that fails is a warning, since to call the save failed would have the operator look for the older file.
    Saved saved;
    const int readable = ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int error = readable >= 0 ? (::fsync(readable) == 0 ? 0 : errno) : errno == EACCES ? 0 : errno;
    if (readable >= 0) ::close(readable);
    if (error != 0 && error != EINVAL) saved.unconfirmed = reason_for(error);
    close();
    return saved;
}

int SavedFile::link_draft_as(const QByteArray& name) {
    const QByteArray draft = "/proc/self/fd/" + QByteArray::number(draft_);
    // Without the process's own folder of descriptors, the system links an unnamed file only for root.
    if (::linkat(AT_FDCWD, draft.constData(), folder_, name.constData(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno == ENOENT && ::linkat(draft_, "", folder_, name.constData(), AT_EMPTY_PATH) == 0) return 0;
    return errno;
}

void SavedFile::take_rights_of(const struct stat& older) {
    // The file keeps who may read and change it: its group, where the system lets the user give it that group, and its
    // mode. Where the file system has no such rights, or the group can't be given, the draft's serve as well. The group
    // comes first, since a change of group takes away a set-group-ID bit that the mode then gives back.
    (void)::fchown(draft_, static_cast<uid_t>(-1), older.st_gid);
    (void)::fchmod(draft_, older.st_mode & 07777);
    // A draft takes the folder's default ACL where it has one; the older file's own rights stand in its place.
    bool has_acl = false;
    for (const auto& [name, value] : attributes_to_keep(folder_, name_)) {
        const bool is_acl = name == access_acl;
        has_acl |= is_acl;
        // Under an ACL, the mode's rights of the group are the ACL's mask, which holds for the named users and groups
        // too. Without the ACL they would be the owning group's: it keeps only the rights that it had.
        if (::fsetxattr(draft_, name.constData(), value.constData(), value.size(), 0) != 0 && is_acl) {
            (void)::fremovexattr(draft_, access_acl);
            (void)::fchmod(draft_, (older.st_mode & 07707) | group_rights_of(value) << 3);
        }
    }
    if (!has_acl) (void)::fremovexattr(draft_, access_acl);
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
        const int failure = length < 0                                                      ? errno
                            : length == target.size()                                       ? ENAMETOOLONG
                            : links == link_limit()                                         ? ELOOP
                            : protects_sticky_links_ && !may_follow(from, name.constData()) ? foreign_link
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
        failure_ = reason_for(error);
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
