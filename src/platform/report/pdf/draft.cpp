/*
 * Lets qpdf read the written file through one block held in memory. A read starts at the source's
 * own position: bytes in the block are copied from it, a long stretch outside it goes straight to
 * the caller, and anything else first loads the block around that position. Both ways to the file
 * pass through one check that remembers the first failure, while read_at goes to the descriptor
 * directly and leaves that memory alone.
 */
#include "platform/report/pdf/draft.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pavex::pdf {
namespace {

/// Read at once. qpdf reads small objects from all over the file, a few bytes at a time: a larger block would be read
/// again and again for little of it. What it reads at once that is larger, such as a stream's data, is read straight.
constexpr qpdf_offset_t block_size = 16 << 10;

/// Reads `length` bytes of `file` at `offset` into `bytes`, and throws where they can't all be read.
void read_whole(int file, char* bytes, std::size_t length, qpdf_offset_t offset) {
    std::size_t done = 0;
    while (done < length) {
        // pread may return fewer bytes than asked for, so the loop goes on from `done` until the
        // whole length is there.
        const ssize_t read = ::pread(file, bytes + done, length - done, static_cast<off_t>(offset) + done);
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) throw Damaged(std::string("读取时出错：") + std::strerror(errno), errno);
        if (read == 0) {
            char shorter[160];
            std::snprintf(shorter, sizeof shorter, "文件比写下的短：在第%lld字节处就结束了，应有%lld字节。",
                          static_cast<long long>(offset) + static_cast<long long>(done),
                          static_cast<long long>(offset) + static_cast<long long>(length));
            throw Damaged(shorter);
        }
        done += static_cast<std::size_t>(read);
    }
}

}  // namespace

DraftSource::DraftSource(int file, qint64 size)
    : file_(file), size_(size), block_(std::make_unique<char[]>(static_cast<std::size_t>(block_size))) {}

void DraftSource::load(qpdf_offset_t offset) {
    // Blocks start at multiples of 16384: offset 40000 loads 32768 up to 49152, or up to the end
    // of the file if that comes first.
    block_start_ = offset - offset % block_size;
    // Marked empty until the read succeeds: a failed read may have overwritten part of the buffer,
    // and the old bounds would pass those bytes off as the old block.
    block_end_ = block_start_;
    const qpdf_offset_t end = std::min(size_, block_start_ + block_size);
    read_checked(block_.get(), static_cast<std::size_t>(end - block_start_), block_start_);
    block_end_ = end;
}

void DraftSource::read_straight(char* bytes, std::size_t length) {
    read_checked(bytes, length, at_);
}

void DraftSource::read_checked(char* bytes, std::size_t length, qpdf_offset_t offset) {
    if (failure_) throw *failure_;
    try {
        read_whole(file_, bytes, length, offset);
    } catch (const Damaged& failure) {
        failure_ = failure;
        throw;
    }
}

qpdf_offset_t DraftSource::findAndSkipNextEOL() {
    const auto is_end_of_line = [](char byte) { return byte == '\r' || byte == '\n'; };
    // The size stands for "not found yet", and is also the result if no line end follows. In "ab",
    // CR, LF, "cd", read from 0, the result is 2 and the position ends at 4, past the whole run of
    // line ends.
    qpdf_offset_t found = size_;
    while (at_ < size_) {
        if (at_ < block_start_ || at_ >= block_end_) load(at_);
        const char byte = block_[static_cast<std::size_t>(at_ - block_start_)];
        if (found == size_ && is_end_of_line(byte)) {
            found = at_;
        } else if (found != size_ && !is_end_of_line(byte)) {
            break;
        }
        ++at_;
    }
    return found;
}

void DraftSource::seek(qpdf_offset_t offset, int whence) {
    const qpdf_offset_t from = whence == SEEK_END ? size_ : whence == SEEK_CUR ? at_ : 0;
    if (from + offset < 0) throw std::runtime_error(name_ + ": seek before the start of the file");
    at_ = from + offset;
}

size_t DraftSource::read(char* buffer, size_t length) {
    // A seek may go past the end, so the offset noted for qpdf is held to the size; the loop then
    // reads nothing and 0 is returned.
    last_offset = std::min(at_, size_);
    std::size_t done = 0;
    while (done < length && at_ < size_) {
        const bool is_in_block = at_ >= block_start_ && at_ < block_end_;
        // With 100 bytes left in the block, a read of 20000 copies those first, then reads the
        // other 19900 straight, as they are no fewer than a block.
        if (!is_in_block && length - done >= static_cast<std::size_t>(block_size)) {
            const std::size_t part = std::min(length - done, static_cast<std::size_t>(size_ - at_));
            read_straight(buffer + done, part);
            done += part;
            at_ += static_cast<qpdf_offset_t>(part);
            continue;
        }
        if (!is_in_block) load(at_);
        const std::size_t part = std::min(length - done, static_cast<std::size_t>(block_end_ - at_));
        std::memcpy(buffer + done, block_.get() + (at_ - block_start_), part);
        done += part;
        at_ += static_cast<qpdf_offset_t>(part);
    }
    return done;
}

std::string read_at(int file, qint64 offset, qint64 size) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    read_whole(file, bytes.data(), bytes.size(), offset);
    return bytes;
}

}  // namespace pavex::pdf
