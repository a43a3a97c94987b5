#pragma once

#include <QString>
#include <QStringView>

namespace pavex {

/// The text that a reader which takes the characters of a word from the left and turns its right-to-left pieces
/// around, as pdftotext does, reads as `typed`: its pieces written from the right turned around, so that they come
/// out as typed. Where such a piece ends in characters of no direction, such as the blank in "علي 123", the reader
/// would take them into the piece and turn them with it: a pop of the direction and a right-to-left embedding
/// (U+202C U+202B) after them end the piece there. The reader marks each piece that it turns with an embedding and a
/// pop of its own, which pair with these.
QString in_left_to_right_reading(QStringView typed);

/// Whether such a reader takes a character of the text as written from the right, and may so read the text in
/// another order than it stands.
bool holds_right_to_left(QStringView text);

}  // namespace pavex
