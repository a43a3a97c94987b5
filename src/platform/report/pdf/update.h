#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>

#include <QByteArray>
#include <QtGlobal>
#include <map>
#include <string>

namespace pavex::pdf {

/// A file that is whole, but written otherwise than the update below is written for, and how.
struct Unexpected {
    std::string shape;
};

/// The data of a stream, compressed as zlib does, without the length that Qt puts in front.
QByteArray compressed(const std::string& data);

/// Answers an update of the PDF file `file`, of `size` bytes, that gives some of its streams new data, as a PDF may be
/// updated: readers take the new data in the place of the old. It is written in the form of the file's last
/// cross-reference section, a table with its trailer, which is the one form that it is written in; a file whose
/// last section is a stream gets none, nor does an encrypted file.
QByteArray update_with_new_streams(QPDF& pdf, int file, qint64 size, const std::map<QPDFObjGen, QByteArray>& streams);

}  // namespace pavex::pdf
