#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>

#include "platform/data/form.h"

namespace pavex {

enum class Face { Tahoma, Song };

/// A font whose size keeps its proportion to the layout units. Noto stands in for a face that the machine lacks, and
/// BabelStone Han and HanaMinB draw the rare characters that neither has.
QFont layout_font(Face face = Face::Tahoma, int points = 12, bool bold = false);
QFont layout_font(const Style& style);

/// The colour that a colour expression's value stands for.
QColor to_colour(const Value& code);

Qt::Alignment to_alignment(Align align);

/// A text as a sheet or a display draws it: a letter typed apart from its marks is drawn as the character that Unicode
/// composes them to, where it has one. The fonts that draw marks by themselves place them without regard to the
/// letter of another font.
QString drawn_form(const QString& text);

/// Draws a text whole inside its cell with the painter's font and pen: smaller if it is too long, and on two lines
/// where that leaves it larger.
void draw_fitted_text(QPainter& painter, const QRectF& cell, Qt::Alignment alignment, const QString& typed);

/// Where `draw_fitted_text` splits a text that it draws on two lines, laid out in the painter's font: between two of
/// its clusters where the halves come closest to the same width, never inside a cluster or a surrogate pair; 0 for a
/// text of one cluster.
qsizetype middle_of(const QString& text, const QPainter& painter);

}  // namespace pavex
