#pragma once

#include <qpdf/InputSource.hh>

#include <QtGlobal>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace pavex::pdf {

/// The file written is not as it was written: a read of it failed, it ends before the length that it had, or what it
/// holds is not a whole PDF.
struct Damaged : std::runtime_error {
    explicit Damaged(const std::string& why, int error = 0) : std::runtime_error(why), error(error) {}

    int error;  ///< the system's number of the error where a read failed
};

/// The first `size` bytes of the file that a descriptor holds, as qpdf reads a file: read from the descriptor in
/// blocks, each read checked, without moving its offset. A read that fails, or that finds the file shorter, throws
/// `Damaged`, and so does every read after it. The file is not mapped into memory: a page of a mapping that can't be
/// read would end the program.
class DraftSource : public InputSource {
public:
    DraftSource(int file, qint64 size);

    /// Why a read failed; none while every read has succeeded. Kept also where qpdf takes the exception for a warning.
    const std::optional<Damaged>& failure() const { return failure_; }

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const& getName() const override { return name_; }
    qpdf_offset_t tell() override { return at_; }
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override { at_ = 0; }
    size_t read(char* buffer, size_t length) override;
    void unreadCh(char) override {
        if (at_ > 0) --at_;
    }

private:
    /// Makes the block that holds `offset`, which lies before the end, the one at hand.
    void load(qpdf_offset_t offset);
    /// Reads `length` bytes from where the source stands, which lie before the end, into `bytes`.
    void read_straight(char* bytes, std::size_t length);
    void read_checked(char* bytes, std::size_t length, qpdf_offset_t offset);

    int file_;
    qpdf_offset_t size_;
    qpdf_offset_t at_ = 0;
    std::unique_ptr<char[]> block_;
    qpdf_offset_t block_start_ = 0;
    qpdf_offset_t block_end_ = 0;  ///< where the block at hand ends; at its start while it holds nothing
    std::string name_ = "the file written";
    std::optional<Damaged> failure_;
};

/// The bytes of `file` from `offset` on, `size` of them; throws `Damaged` where they can't be read, or the file ends
/// before them.
std::string read_at(int file, qint64 offset, qint64 size);

}  // namespace pavex::pdf
