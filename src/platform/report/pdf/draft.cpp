#include "platform/report/pdf/draft.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace pavex::pdf {

FileInMemory::FileInMemory(int file, off_t size) : size(static_cast<std::size_t>(size)) {
    if (size <= 0) return;
    void* mapped = ::mmap(nullptr, this->size, PROT_READ, MAP_PRIVATE, file, 0);
    if (mapped == MAP_FAILED) return;
    bytes = static_cast<unsigned char*>(mapped);
    // A buffer that doesn't own the bytes: they are unmapped below, once qpdf has let go of them.
    buffer = std::make_unique<Buffer>(bytes, this->size);
}

FileInMemory::~FileInMemory() {
    buffer.reset();
    if (bytes) ::munmap(bytes, size);
}

FILE* stream_of(int file) {
    const int own = ::dup(file);
    if (own < 0) throw std::system_error(errno, std::generic_category(), "reading the file");
    FILE* stream = ::fdopen(own, "rb");
    if (!stream) {
        const int error = errno;
        ::close(own);
        throw std::system_error(error, std::generic_category(), "reading the file");
    }
    return stream;
}

std::string read_at(int file, qint64 offset, qint64 size) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t read = ::pread(file, &bytes[done], bytes.size() - done, offset + static_cast<qint64>(done));
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) throw std::system_error(errno, std::generic_category(), "reading the file");
        if (read == 0) break;
        done += static_cast<std::size_t>(read);
    }
    bytes.resize(done);
    return bytes;
}

}  // namespace pavex::pdf
