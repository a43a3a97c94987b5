#pragma once

#include <zlib.h>

#include <QByteArray>
#include <QMap>
#include <QtEndian>

// Puts hand-made content into the containers of workbooks, for the tests and the fuzzer.
namespace pavex::packing {

template <class T>
QByteArray little_endian(T value) {
    QByteArray bytes(sizeof(T), '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

inline QByteArray u16(quint16 value) {
    return little_endian(value);
}

inline QByteArray u32(quint32 value) {
    return little_endian(value);
}

inline QByteArray zeros(qsizetype count) {
    return {count, '\0'};
}

inline QByteArray utf16(QStringView text) {
    QByteArray bytes;
    for (const QChar c : text) bytes += u16(c.unicode());
    return bytes;
}

using ZipEntries = QMap<QByteArray, QByteArray>;

/// A zip archive whose entries are stored as they are.
inline QByteArray zip(const ZipEntries& entries) {
    QByteArray body;
    QByteArray directory;
    for (const auto& [path, content] : entries.asKeyValueRange()) {
        const uLong checksum = crc32(0, reinterpret_cast<const Bytef*>(content.data()), content.size());
        const QByteArray header =
            u16(20) + zeros(8) + u32(checksum) + u32(content.size()).repeated(2) + u16(path.size()) + u16(0);
        directory += "PK\x01\x02" + u16(20) + header + zeros(10) + u32(body.size()) + path;
        body += "PK\x03\x04" + header + path + content;
    }
    const QByteArray counts = u16(entries.size()).repeated(2);
    return body + directory + "PK\x05\x06" + zeros(4) + counts + u32(directory.size()) + u32(body.size()) + u16(0);
}

/// An OLE compound file with one stream of up to 63 KB, which is padded with zeros. Sector 0 holds the chains of
/// sectors, sector 1 the directory.
inline QByteArray ole(QStringView name, const QByteArray& content) {
    constexpr int sector_size = 512;
    constexpr int small_stream_limit = 4096;  // a smaller stream would have to be stored differently
    const QByteArray none = u32(0xFFFFFFFF);
    const QByteArray end = u32(0xFFFFFFFE);
    const int sectors = (std::max<int>(content.size(), small_stream_limit) + sector_size - 1) / sector_size;

    const QByteArray header = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + zeros(16) + u16(0x3E) + u16(3) + u16(0xFFFE) +
                              u16(9) + u16(6) + zeros(10) + u32(1) + u32(1) + u32(0) + u32(small_stream_limit) + end +
                              u32(0) + end + u32(0) + u32(0);
    QByteArray chains = u32(0xFFFFFFFD) + end;
    for (int i = 1; i < sectors; ++i) chains += u32(2 + i);
    chains += end;

    const auto entry = [&](QStringView title, quint8 type, const QByteArray& child, const QByteArray& start, int size) {
        return utf16(title).leftJustified(64, '\0') + u16(2 * title.size() + 2) + u16(type) + none + none + child +
               zeros(36) + start + u32(size) + u32(0);
    };
    const QByteArray directory =
        entry(u"Root Entry", 5, u32(1), end, 0) + entry(name, 2, none, u32(2), sectors * sector_size);

    return header.leftJustified(sector_size, '\xFF') + chains.leftJustified(sector_size, '\xFF') +
           directory.leftJustified(sector_size, '\0') + content.leftJustified(sectors * sector_size, '\0');
}

}  // namespace pavex::packing
