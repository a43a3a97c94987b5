#pragma once

#include <QPainter>

#include "platform/data/data_store.h"

namespace pavex {

/// The rows of a DataStore cut into pages and newspaper columns by its form's bands and print settings.
class Pages {
public:
    /// `paper_height` is in layout units.
    Pages(const DataStore& rows, int paper_height);

    /// At least 1: a list without rows still has its headings.
    int count() const;
    int rows_per_column() const { return bands_per_column_ * rows_.form().rows_per_detail; }

    /// How far down a full column reaches, with room for the summary, in layout units.
    int used_height() const;

    /// Draws a page, counted from 1, with the top left corner of the paper at the painter's origin.
    void paint(QPainter& painter, int page) const;

private:
    const DataStore& rows_;
    int paper_height_;
    int bands_per_column_;
};

/// How wide the paper must be for the form's columns and margins, in layout units.
int needed_paper_width(const Form& form);

}  // namespace pavex
