#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include "platform/base/result.h"

namespace pavex {

/// The one way in which the program saves a file. What is written goes to a draft that has no name, in the folder of
/// the file finally written (a link is followed to the file that it names); the draft takes that file's place only
/// at commit(), once all of it has reached the disk. Until then, and whatever fails or however the program ends, the
/// older file stays as it was and nothing is left beside it.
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
    /// folder can't be synced after the rename does the new file, whole, stand in the older one's place, not sure to
    /// outlast a loss of power, and that is told as a failure all the same.
    [[nodiscard]] Result<Done, QString> commit();

protected:
    qint64 readData(char* data, qint64 length) override;
    qint64 writeData(const char* data, qint64 length) override;

private:
    bool write_out(const char* data, qint64 length);
    bool fail(int error);
    bool refuse(int error);
    void discard();

    QString path_;
    QString target_;  ///< the file finally written: the path, with its links followed
    int folder_ = -1;
    int draft_ = -1;
    QByteArray draft_name_;  ///< empty while the draft has no name
    QByteArray block_;
    qint64 written_ = 0;
    QString failure_;
};

}  // namespace pavex
