/*
 * Feeds generated workbook files to read_table and aborts when a result breaks the rules checked
 * here. The mutator unpacks its input as a zip or OLE container, changes one piece of content and
 * packs it again, or falls back to plain byte changes. The test then writes the bytes it is given
 * to a file, has them read as a table of three columns and checks the rows or the error.
 */
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <random>

#include "platform/files/containers.h"
#include "platform/files/packing.h"
#include "platform/files/table_file.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

using namespace pavex;

// The 64 zero bytes give the mutator room to lengthen the content. It is told the old size as its
// input, and the truncation keeps just the length it returns.
QByteArray mutated(QByteArray bytes) {
    constexpr int room_to_grow = 64;
    const qsizetype size = bytes.size();
    bytes.append(room_to_grow, '\0');
    bytes.truncate(LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(bytes.data()), size, bytes.size()));
    return bytes;
}

QByteArray with_mutated_xml(const QByteArray& file, std::minstd_rand& random) {
    packing::ZipEntries parts;
    for (const char* path : {"_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml",
                             "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"}) {
        if (const auto content = files::zip_entry(file, path)) parts[path] = *content;
    }
    if (parts.empty()) return {};
    // Parts the file lacks were never put in, so the remainder picks among those present; the
    // check above keeps the divisor from being zero.
    QByteArray& part = *std::next(parts.begin(), random() % parts.size());
    part = mutated(part);
    return packing::zip(parts);
}

QByteArray with_mutated_records(const QByteArray& file) {
    for (const QString name : {"Workbook", "Book"}) {
        const auto stream = files::ole_stream(file, name);
        if (!stream) continue;
        // Without the padding of the last packing, or the stream would grow by a sector each time.
        QByteArray records = *stream;
        while (records.endsWith('\0')) records.chop(1);
        return packing::ole(name, mutated(records));
    }
    return {};
}

/// The workbook, soundly packed around changed content; empty if the file is no workbook that can be unpacked.
QByteArray repacked(const QByteArray& file, std::minstd_rand& random) try {
    if (files::is_zip(file)) return with_mutated_xml(file, random);
    if (files::is_ole(file)) return with_mutated_records(file);
    return {};
} catch (const FileError&) {
    return {};
}

// Row numbers start at 1 or higher and strictly rise, with gaps allowed: 2, 5 passes, 2, 2 fails.
bool keeps_its_promises(const Result<std::vector<FileRow>, FileError>& result, int columns) {
    if (!result) return !result.error().reason.isEmpty() && result.error().row >= 0;
    int previous = 0;
    for (const FileRow& row : *result) {
        if (row.number <= previous || row.cells.size() != columns) return false;
        if (row.cells.join("").trimmed().isEmpty()) return false;
        previous = row.number;
    }
    return true;
}

}  // namespace

/// Changes to a workbook's own bytes mostly end at a checksum, so three in four are made to what is packed inside.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned seed) {
    std::minstd_rand random(seed);
    const QByteArray file =
        random() % 4 == 0 ? QByteArray() : repacked(QByteArrayView(data, size).toByteArray(), random);
    // A repacked file larger than max_size would overrun the buffer, so plain mutation takes its
    // place.
    if (file.isEmpty() || size_t(file.size()) > max_size) return LLVMFuzzerMutate(data, size, max_size);
    std::copy(file.begin(), file.end(), data);
    return file.size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr int columns = 3;
    static const QTemporaryDir folder;
    QFile file(folder.filePath("input." PAVEX_FUZZ_FORMAT));
    if (!file.open(QIODevice::WriteOnly)) std::abort();
    file.write(reinterpret_cast<const char*>(data), size);
    file.close();
    if (!keeps_its_promises(read_table(file.fileName(), columns), columns)) std::abort();
    return 0;
}
