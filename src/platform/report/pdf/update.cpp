#include "platform/report/pdf/update.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "platform/report/pdf/draft.h"

namespace pavex::pdf {
namespace {

/// Where the last cross-reference section of a PDF file of `size` bytes begins, as the file's last lines say. Readers
/// look for the last "startxref" within the file's last 1,024 bytes, and take the number after it.
qint64 last_cross_reference(int file, qint64 size) {
    const qint64 tail_size = std::min<qint64>(size, 1024);
    const std::string tail = read_at(file, size - tail_size, tail_size);
    const std::size_t keyword = tail.rfind("startxref");
    if (keyword == std::string::npos)
        throw Damaged("the file does not end with the place of its cross-reference table");
    std::size_t at = tail.find_first_not_of(" \t\r\n\f", keyword + 9);
    const std::size_t digits = at == std::string::npos ? 0 : tail.find_first_not_of("0123456789", at) - at;
    if (digits == 0 || digits > 15) throw Damaged("the place of the cross-reference table is not a number");
    const qint64 offset = std::stoll(tail.substr(at, digits));
    if (offset >= size) throw Damaged("the cross-reference table lies beyond the end of the file");
    return offset;
}

}  // namespace

QByteArray compressed(const std::string& data) {
    // Qt answers nothing where memory runs out.
    const QByteArray compressed = qCompress(QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size())));
    if (compressed.size() < 4) throw std::bad_alloc();
    return compressed.sliced(4);
}

Update::Update(QPDF& pdf, int file, qint64 size, QIODevice& target)
    : pdf_(pdf), file_(file), size_(size), target_(target) {}

void Update::begin() {
    previous_ = last_cross_reference(file_, size_);
    const std::string section = read_at(file_, previous_, 16);
    const std::size_t start = section.find_first_not_of(" \t\r\n\f");
    if (start == std::string::npos || section.compare(start, 4, "xref") != 0) {
        throw Unexpected{"its last cross-reference section is a stream"};
    }
    // A file that has both forms keeps a stream behind its table; an update of the table alone would hide it.
    if (pdf_.getTrailer().hasKey("/XRefStm")) throw Unexpected{"its cross-reference table has a stream beside it"};
    // The new streams are written as they are, which readers of an encrypted file would decrypt into nothing.
    if (pdf_.isEncrypted()) throw Unexpected{"it is encrypted"};
    // The update starts on a line of its own.
    write("\n");
}

void Update::add(QPDFObjGen stream, const QByteArray& data) {
    if (!has_begun()) begin();
    places_.emplace(stream, size_ + written_);
    write(QByteArray::number(stream.getObj()) + ' ' + QByteArray::number(stream.getGen()) + " obj\n<< /Length " +
          QByteArray::number(data.size()) + " /Filter /FlateDecode >>\nstream\n");
    write(data);
    write("\nendstream\nendobj\n");
}

void Update::finish() {
    if (places_.empty()) return;
    const qint64 table_place = size_ + written_;
    QByteArray table = "xref\n";
    for (const auto& [id, place] : places_) {
        table += QByteArray::number(id.getObj()) + " 1\n" + QByteArray::number(place).rightJustified(10, '0') + ' ' +
                 QByteArray::number(id.getGen()).rightJustified(5, '0') + " n \n";
    }
    QPDFObjectHandle trailer = pdf_.getTrailer().shallowCopy();
    trailer.replaceKey("/Prev", QPDFObjectHandle::newInteger(previous_));
    table += "trailer\n" + QByteArray::fromStdString(trailer.unparse()) + "\nstartxref\n" +
             QByteArray::number(table_place) + "\n%%EOF\n";
    write(table);
}

void Update::write(const QByteArray& bytes) {
    if (target_.write(bytes) != bytes.size()) throw Refused{target_.errorString()};
    written_ += bytes.size();
}

}  // namespace pavex::pdf
