#pragma once

#include <qpdf/Buffer.hh>

#include <sys/types.h>

#include <QtGlobal>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace pavex::pdf {

/// The first `size` bytes of the file that a descriptor holds, mapped into memory for reading, where they can be; no
/// buffer where they can't, such as where the address space is short.
struct FileInMemory {
    FileInMemory(int file, off_t size);
    FileInMemory(const FileInMemory&) = delete;
    FileInMemory& operator=(const FileInMemory&) = delete;
    ~FileInMemory();

    std::size_t size;
    unsigned char* bytes = nullptr;
    std::unique_ptr<Buffer> buffer;
};

/// Lets qpdf read the file that a descriptor holds through a descriptor of its own, which it closes.
FILE* stream_of(int file);

/// The bytes of `file` from `offset` on, at most `size` of them.
std::string read_at(int file, qint64 offset, qint64 size);

}  // namespace pavex::pdf
