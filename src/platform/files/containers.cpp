#include "platform/files/containers.h"

#include <gsf/gsf.h>
#include <zlib.h>

#include <QMultiHash>
#include <QSet>
#include <QStringList>
#include <QtEndian>
#include <memory>

#include "platform/files/refusals.h"

namespace pavex::files {
namespace {

// Room for 30,000 rows of 40 columns, and the end of a zip bomb.
constexpr gsf_off_t max_unpacked_size = 64 << 20;
// libgsf reads a container's directory by recursion and in quadratic time, so a huge one would overflow the stack or
// hang. A workbook has a few dozen entries.
constexpr int max_entries = 5'000;

struct Unref {
    void operator()(void* object) const { g_object_unref(object); }
};
using Input = std::unique_ptr<GsfInput, Unref>;
using OpenContainer = GsfInfile* (*)(GsfInput*, GError**);

/// While it lives, libgsf's remarks on damaged files stay off the terminal.
class QuietLog {
public:
    QuietLog() = default;
    ~QuietLog() {
        g_log_set_default_handler(previous_log_, nullptr);
        g_set_printerr_handler(previous_print_);
    }
    Q_DISABLE_COPY_MOVE(QuietLog)

private:
    GLogFunc previous_log_ = g_log_set_default_handler([](auto...) {}, nullptr);
    GPrintFunc previous_print_ = g_set_printerr_handler([](const char*) {});
};

/// Grows with the bytes that really arrive, not by the size that the entry claims.
QByteArray read_all(GsfInput* input) {
    constexpr gsf_off_t chunk_size = 64 << 10;
    if (gsf_input_size(input) > max_unpacked_size) refuse(Refusal::TooLarge);
    QByteArray content;
    while (gsf_input_remaining(input) > 0) {
        const gsf_off_t size = std::min(gsf_input_remaining(input), chunk_size);
        content.resize(content.size() + size);  // grows in place, where append() would copy it all
        if (!gsf_input_read(input, size, reinterpret_cast<guint8*>(content.end() - size))) refuse(Refusal::Damaged);
    }
    return content;
}

enum class Container { Zip, Ole };

/// A name as the container compares it. Both compare names without regard to letter case, and some programs write
/// "\" between the folders of a zip, which office programs take as "/".
QString comparable(QString name, Container container) {
    if (container == Container::Zip) name.replace('\\', '/');
    return name.toCaseFolded();
}

bool is_folder(GsfInput* entry) {
    return GSF_IS_INFILE(entry) && gsf_infile_num_children(GSF_INFILE(entry)) >= 0;
}

struct Entry {
    QString path;  ///< as the container spells it, folders joined by "/"
    Input input;
};

/// The entry that the name stands for: among the streams at the top of a compound file, or anywhere in a zip. Two
/// entries that the name could mean make the file damaged, since it is not clear which of them the office program
/// would read. An entry that libgsf cannot open counts as missing, as it does for libgsf's own search by name.
std::optional<Entry> find_entry(GsfInfile* root, const QString& name, Container container) {
    const QString wanted = comparable(name, container);
    std::optional<Entry> found;
    QSet<QString> seen;
    std::vector<Entry> folders;  // still to be searched, with the paths that lead to them
    folders.push_back({{}, Input(GSF_INPUT(g_object_ref(root)))});
    while (!folders.empty()) {
        const Entry folder = std::move(folders.back());
        folders.pop_back();
        auto* infile = GSF_INFILE(folder.input.get());
        for (int i = 0; i < gsf_infile_num_children(infile); ++i) {
            const QString path = folder.path + QString::fromUtf8(gsf_infile_name_by_index(infile, i));
            Input child(gsf_infile_child_by_index(infile, i));
            if (container == Container::Zip && child && is_folder(child.get())) {
                folders.push_back({path + '/', std::move(child)});
                continue;
            }
            const QString key = comparable(path, container);
            if (seen.contains(key)) refuse(Refusal::Damaged);
            seen.insert(key);
            if (key == wanted && child) found = Entry{path, std::move(child)};
        }
    }
    return found;
}

struct Unpacked {
    QString path;
    QByteArray content;
};

std::optional<Unpacked> unpack(const QByteArray& file, OpenContainer open, const QString& name, Container container) {
    const QuietLog quiet;
    gsf_init();
    const Input source(gsf_input_memory_new(reinterpret_cast<const guint8*>(file.data()), file.size(), FALSE));
    const Input root(GSF_INPUT(open(source.get(), nullptr)));
    if (!root) refuse(Refusal::Damaged);
    const auto entry = find_entry(GSF_INFILE(root.get()), name, container);
    if (!entry) return std::nullopt;
    return Unpacked{entry->path, read_all(entry->input.get())};
}

template <class T>
T number_at(const QByteArray& file, qint64 offset) {
    if (offset + qint64(sizeof(T)) > file.size()) refuse(Refusal::Damaged);
    return qFromLittleEndian<T>(file.data() + offset);
}

/// The checksums of an archive's entries by their paths. libgsf neither checks nor tells them, and without them a
/// flipped bit could change a name unnoticed.
QMultiHash<QByteArray, quint32> read_zip_directory(const QByteArray& file) {
    constexpr int checksum_at = 16;
    constexpr int path_size_at = 28;
    constexpr int path_at = 46;
    QMultiHash<QByteArray, quint32> checksums;
    qsizetype entries = 0;
    for (qsizetype at = 0; (at = file.indexOf("PK\x01\x02", at)) >= 0; ++at) {
        const QByteArray path = file.mid(at + path_at, number_at<quint16>(file, at + path_size_at));
        checksums.insert(path, number_at<quint32>(file, at + checksum_at));
        entries += 1 + path.count('/');  // each folder on the way may be an entry too
        if (entries > max_entries) refuse(Refusal::TooLarge);
    }
    return checksums;
}

quint32 checksum_of(const QByteArray& content) {
    return crc32(0, reinterpret_cast<const Bytef*>(content.data()), content.size());
}

/// The sectors of an OLE file. They form chains, whose links stand in table sectors; the header lists the first of
/// those, and a chain of list sectors the others.
class OleSectors {
public:
    explicit OleSectors(const QByteArray& file) : file_(file) {
        const auto size_bits = number_at<quint16>(file, size_bits_at);
        if (size_bits != 9 && size_bits != 12) refuse(Refusal::Damaged);
        size_ = 1 << size_bits;
    }

    bool has_huge_directory() const {
        quint32 sector = first_directory_sector();
        for (qint64 entries = 0; sector < end_of_chain; sector = next(sector)) {
            entries += size_ / entry_size;
            if (entries > max_entries) return true;
        }
        return false;
    }

    /// libgsf would leak such entries. Some programs write 0 for "none".
    bool has_entries_beside_root() const {
        constexpr int left_link = 17;
        constexpr int right_link = 18;
        const auto is_entry = [](quint32 link) { return link != 0 && link != no_entry; };
        const quint32 root = first_directory_sector();
        return is_entry(link(root, left_link)) || is_entry(link(root, right_link));
    }

private:
    static constexpr int size_bits_at = 30;
    static constexpr int first_directory_sector_at = 48;
    static constexpr int first_list_sector_at = 68;
    static constexpr int header_list_at = 76;
    static constexpr int header_list_length = 109;
    static constexpr int entry_size = 128;
    static constexpr int link_size = 4;
    static constexpr quint32 end_of_chain = 0xFFFFFFFE;
    static constexpr quint32 no_entry = 0xFFFFFFFF;

    quint32 first_directory_sector() const { return number_at<quint32>(file_, first_directory_sector_at); }
    qint64 links_per_sector() const { return size_ / link_size; }

    quint32 link(qint64 sector, qint64 index) const {
        return number_at<quint32>(file_, (sector + 1) * size_ + index * link_size);
    }

    quint32 table_sector(qint64 index) const {
        if (index < header_list_length) return number_at<quint32>(file_, header_list_at + index * link_size);
        const qint64 last = links_per_sector() - 1;  // leads on to the next list sector
        auto list = number_at<quint32>(file_, first_list_sector_at);
        for (index -= header_list_length; index >= last; index -= last) list = link(list, last);
        return link(list, index);
    }

    quint32 next(quint32 sector) const {
        if (sector > file_.size() / size_) refuse(Refusal::Damaged);
        return link(table_sector(sector / links_per_sector()), sector % links_per_sector());
    }

    const QByteArray& file_;
    qint64 size_;
};

}  // namespace

bool is_zip(const QByteArray& file) {
    return file.startsWith("PK\x03\x04");
}

bool is_ole(const QByteArray& file) {
    return file.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
}

std::optional<QByteArray> zip_entry(const QByteArray& file, const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    const auto checksums = read_zip_directory(file);
    auto entry = unpack(file, gsf_infile_zip_new, path, Container::Zip);
    if (!entry) return std::nullopt;
    if (!checksums.contains(entry->path.toUtf8(), checksum_of(entry->content))) refuse(Refusal::Damaged);
    return std::move(entry->content);
}

std::optional<QByteArray> ole_stream(const QByteArray& file, const QString& name) {
    const OleSectors sectors(file);
    if (sectors.has_huge_directory() || sectors.has_entries_beside_root()) refuse(Refusal::Damaged);
    auto stream = unpack(file, gsf_infile_msole_new, name, Container::Ole);
    if (!stream) return std::nullopt;
    return std::move(stream->content);
}

}  // namespace pavex::files
