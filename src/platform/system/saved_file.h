#pragma once

#include <sys/stat.h>

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include "platform/base/result.h"

namespace pavex {

/// Lets a write past the user's limit on the size of a file fail as any failing write does, with its reason, rather
/// than end the program, which then goes on and can save elsewhere. Once, at the program's start.
void let_writes_past_the_size_limit_fail();

/// Whether a link that stands in a folder that anyone may write and that only owners may delete from, such as /tmp,
/// is followed only where its owner is the user or the folder's owner: as the system's setting fs.protected_symlinks
/// has it, or always, or never. Another user's link there could otherwise point a save at any file that the user may
/// write.
enum class StickyLinks { AsTheSystem, Protected, Followed };

/// A file that stands whole in its place.
struct Saved {
    /// Empty, or why the disk did not confirm that the file will still stand there after a loss of power.
    QString unconfirmed;
};

/// The one way in which the program saves a file. What is written goes to a draft in the folder of the file finally
/// written: the path's links are followed as the system follows them, to the file that the last one names, or would
/// make where it leads nowhere. A name that stands for a folder, a pipe, a device or a socket is refused at open(),
/// before anything is written, and is left as it is. The draft takes that file's place only at commit(), once all of
/// it has reached the disk. Until then, and whatever fails, the older file stays as it was and the draft is removed.
///
/// On a file system that holds files without a name, the draft has none while it is written. Where no file stands at
/// the name yet, it is given that name at once, so that a program ended at any moment leaves the new file whole or
/// nothing. Over an older file it is first given a name of its own, `.pavex-…`, hidden, and then put in the older one's
/// place: a program ended in the instant between these two steps leaves the older file as it was and the new one,
/// whole, beside it under that name. On a file system that holds no file without a name, such as FAT, the draft is
/// named so from the start, and a program ended while it writes leaves it behind.
///
/// The new file keeps the older one's mode, its group where the system lets the user give it, its access ACL and the
/// user's own extended attributes (`user.*`) where the file system takes them. Where the ACL can't be kept, the file
/// gives no one more than the older one did: its named users and groups lose their access.
///
/// The draft is written in large blocks, each write checked; the first failure is kept, and every write after it
/// fails too. A failure's reason is told in the operator's words, by reason_for().
class SavedFile : public QIODevice {
public:
    explicit SavedFile(QString path, StickyLinks sticky_links = StickyLinks::AsTheSystem);
    SavedFile(const SavedFile&) = delete;
    SavedFile& operator=(const SavedFile&) = delete;
    /// Lets go of a draft that has not been committed.
    ~SavedFile() override;

    /// Opens the draft; only writing is offered, and only from its start onwards.
    bool open(OpenMode mode) override;
    /// Lets go of the draft, as the destructor does.
    void close() override;
    bool isSequential() const override { return true; }

    /// Whether a write has failed: the draft can then no longer be committed.
    bool has_failed() const { return !failure_.isEmpty(); }
    /// Whether all that has been written so far is in the draft on disk, where a reader of `descriptor()` finds it.
    [[nodiscard]] bool flush();
    /// The draft's own descriptor, for reading it back; reads don't disturb the writing, which doesn't use its offset.
    int descriptor() const { return draft_; }

    /// Whether the draft now stands in the place of the file: written out, synced, closed and put in its place, and
    /// the folder synced, each step checked. Where one fails before the draft is in place, the older file stays and the
    /// draft is gone. Where the folder's sync fails after that, the new file stands whole in its place all the same,
    /// but is not sure to outlast a loss of power: it is saved, with the reason as a warning. A folder that may not be
    /// read, or that its file system can't sync, is not synced, and that is no warning.
    [[nodiscard]] Result<Saved, QString> commit();

protected:
    qint64 readData(char* data, qint64 length) override;
    qint64 writeData(const char* data, qint64 length) override;

private:
    /// Finds the file finally written; 0, or the system's reason why it can't be.
    int follow();
    /// Gives the draft who may read and change the older file.
    void take_rights_of(const struct stat& older);
    /// Links the finished draft into the folder under that name; 0, or the system's reason why it can't be.
    int link_draft_as(const QByteArray& name);
    bool write_out(const char* data, qint64 length);
    bool fail(int error);
    bool refuse(int error);
    void discard();

    QString path_;
    bool protects_sticky_links_;
    int folder_ = -1;  ///< the folder of the file finally written, held as a path to make files in, not to read
    QByteArray name_;  ///< the file's name in it
    int draft_ = -1;
    QByteArray draft_name_;  ///< empty while the draft has no name
    QByteArray block_;
    qint64 written_ = 0;
    QString failure_;
};

}  // namespace pavex
