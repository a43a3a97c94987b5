#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QtGlobal>
#include <map>
#include <string>

namespace pavex::pdf {

/// A file that is whole, but written otherwise than the update below is written for, and how.
struct Unexpected {
    std::string shape;
};

/// A device that took less than it was given, and why.
struct Refused {
    QString reason;
};

/// The data of a stream, compressed as zlib does, without the length that Qt puts in front.
QByteArray compressed(const std::string& data);

/// An update of the PDF file `file`, of `size` bytes, that gives some of its streams new data, as a PDF may be updated:
/// readers take the new data in the place of the old. It is appended to `target`, which goes on from the end of the
/// file, a stream as soon as it is given, so that the streams of many pages never stand in memory together. It is
/// written in the form of the file's last cross-reference section, a table with its trailer, which is the one form
/// that it is written in; a file whose last section is a stream gets none, nor does an encrypted file.
class Update {
public:
    Update(QPDF& pdf, int file, qint64 size, QIODevice& target);

    /// Whether the stream has been given new data.
    bool has(QPDFObjGen stream) const { return places_.count(stream) > 0; }
    /// Whether anything has been appended.
    bool has_begun() const { return written_ > 0; }

    /// Appends new data for a stream that has none yet, compressed as `compressed` gives it. Throws `Refused` where
    /// the target takes less, and before anything is appended, `Unexpected` where the file is of a shape that gets no
    /// update.
    void add(QPDFObjGen stream, const QByteArray& data);
    /// Appends the cross-reference table and the trailer, which make the update whole; where no stream has been given
    /// new data, nothing, as an update without entries is no valid one.
    void finish();

private:
    /// Checks the file's shape, and starts the update.
    void begin();
    void write(const QByteArray& bytes);

    QPDF& pdf_;
    int file_;
    qint64 size_;
    QIODevice& target_;
    qint64 previous_ = 0;  ///< where the file's last cross-reference section begins
    qint64 written_ = 0;
    std::map<QPDFObjGen, qint64> places_;  ///< where each stream's new object begins
};

}  // namespace pavex::pdf
