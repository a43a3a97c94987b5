/*
 * Paints a form's bands, from a run of rows down to single cells. paint_rows steps through the
 * detail bands, paint_band places the objects of one band, and those other than lines go on to
 * paint_object, which evaluates their colours and value at the row they belong to. The place
 * carries that row down through the calls, while the origin carries the position on the painter.
 */
#include "platform/report/bands.h"

#include "platform/report/appearance.h"
#include "platform/report/units.h"

namespace pavex {
namespace {

void paint_line(QPainter& painter, const FormObject& line, const QRectF& rectangle) {
    painter.setPen(QPen(Qt::black, pixels_across(line.pen_width), Qt::SolidLine, Qt::SquareCap));
    painter.drawLine(rectangle.topLeft(), rectangle.bottomRight());
}

/// Making a font takes longer than drawing a cell with it.
const QFont& font_of(const Style& style) {
    // The key holds the parts of a style that layout_font(style) reads, so another one read there
    // must join it. The references handed out stay valid as fonts are added, since a map doesn't
    // move its entries.
    static std::map<std::pair<int, bool>, QFont> fonts;
    const std::pair key(style.points, style.bold);
    const auto known = fonts.find(key);
    return known != fonts.end() ? known->second : fonts[key] = layout_font(style);
}

}  // namespace

void paint_object(QPainter& painter, const DataStore& rows, const FormObject& object, const QRectF& rectangle,
                  const Place& place) {
    // An empty cell keeps its row's colour, so that the eye can follow the row.
    const QColor background = to_colour(rows.evaluate(object.style.background, place));
    if (background.alpha() > 0) painter.fillRect(rectangle, background);

    painter.setFont(font_of(object.style));
    painter.setPen(to_colour(rows.evaluate(object.style.colour, place)));
    draw_fitted_text(painter, rectangle, to_alignment(object.style.align), rows.shown_value(object, place).text());
}

void paint_band(QPainter& painter, const DataStore& rows, Band band, QPointF origin, const Place& place) {
    for (const FormObject& object : rows.form().objects) {
        if (object.band != band) continue;
        const QRectF rectangle = exact_pixels(object.box).translated(origin);
        Place own_place = place;
        // With 7 rows and rows_per_detail 3, the last band starts at row 7: its objects at offsets
        // 1 and 2 would stand for rows 8 and 9 and are left out, while its lines are still drawn.
        own_place.row += object.row_offset;
        if (object.kind == FormObject::Kind::Line) {
            paint_line(painter, object, rectangle);
        } else if (band != Band::Detail || own_place.row <= rows.row_count()) {
            paint_object(painter, rows, object, rectangle, own_place);
        }
    }
}

void paint_rows(QPainter& painter, const DataStore& rows, QPointF origin, Place place, int last_row) {
    const Form& form = rows.form();
    const QRectF clip = painter.clipBoundingRect();
    const auto is_in_view = [&](int height) {
        return !painter.hasClipping() ||
               (origin.y() <= clip.bottom() && origin.y() + pixels_down(height) >= clip.top());
    };

    for (; place.row <= last_row; place.row += form.rows_per_detail) {
        if (is_in_view(form.bands.detail)) paint_band(painter, rows, Band::Detail, origin, place);
        // Moved past bands out of view as well, so that the later ones keep their position.
        origin.ry() += pixels_down(form.bands.detail);
    }
    if (last_row == rows.row_count() && is_in_view(form.bands.summary)) {
        paint_band(painter, rows, Band::Summary, origin, place);
    }
}

}  // namespace pavex
