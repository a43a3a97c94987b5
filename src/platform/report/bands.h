#pragma once

#include <QPainter>

#include "platform/data/data_store.h"

namespace pavex {

/// Draws a text or field with its colours into a rectangle.
void paint_object(QPainter& painter, const DataStore& rows, const FormObject& object, const QRectF& rectangle,
                  const Place& place);

/// Draws one band of the form with its top left corner at `origin`, for screen and paper alike.
void paint_band(QPainter& painter, const DataStore& rows, Band band, QPointF origin, const Place& place);

/// Draws the detail bands of the rows from `place.row` to `last_row` downwards from `origin`, then the summary band if
/// they end the list. Bands outside the painter's clip are passed over.
void paint_rows(QPainter& painter, const DataStore& rows, QPointF origin, Place place, int last_row);

}  // namespace pavex
