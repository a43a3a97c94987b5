#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include "platform/base/result.h"

namespace pavex {

/// Lets a write past the user's limit on the size of a file fail as any failing write does, with its reason, rather
/// than end the program, which then goes on and can save elsewhere. Once, at the program's start.
void let_writes_past_the_size_limit_fail();

/// The one way in which the program saves a file. What is written goes to a draft in the folder of the file finally
/// written: the path's links are followed as the system follows them, to the file that the last one names, or would
/// make where it leads nowhere. The draft takes that file's place only at commit(), once all of it has reached the
/// disk. Until then, and whatever fails, the older file stays as it was and the draft is removed. A program that is
/// ended meanwhile leaves nothing beside it on a file system that holds files without a name, where the draft has none;
/// on one that holds none, such as FAT, it leaves the draft, named `.pavex-…` and hidden. The new file keeps the older
/// one's mode, and its group where the system lets the user give it.
///
/// The draft is written in large blocks, each write checked; the first failure is kept, and every write after it
/// fails too. A failure's reason is the system's own, in the operator's language.
class SavedFile : public QIODevice {
public:
    explicit SavedFile(QString path);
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

    /// Whether the draft now stands in the place of the file: written out, synced, closed and renamed over it, and the
    /// folder synced, each step checked. Where one fails, the older file stays and the draft is gone; only where the
    /// folder's sync fails after the rename does the new file, whole, stand in the older one's place, not sure to
    /// outlast a loss of power, and that is told as a failure all the same. A folder that may not be read, or that
    /// its file system can't sync, is not synced, and that is no failure.
    [[nodiscard]] Result<Done, QString> commit();

protected:
    qint64 readData(char* data, qint64 length) override;
    qint64 writeData(const char* data, qint64 length) override;

private:
    /// Finds the file finally written; 0, or the system's reason why it can't be.
    int follow();
    bool write_out(const char* data, qint64 length);
    bool fail(int error);
    bool refuse(int error);
    void discard();

    QString path_;
    int folder_ = -1;  ///< the folder of the file finally written, held as a path to make files in, not to read
    QByteArray name_;  ///< the file's name in it
    int draft_ = -1;
    QByteArray draft_name_;  ///< empty while the draft has no name
    QByteArray block_;
    qint64 written_ = 0;
    QString failure_;
};

}  // namespace pavex
