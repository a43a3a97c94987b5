#pragma once

#include <QRectF>

#include "platform/data/form.h"

// Layout units and pixels at 96 to the inch. Qt scales those pixels to the screen, and the printing to the paper.

namespace pavex {

constexpr double pixels_per_inch = 96;

constexpr double pixels_across(double units) {
    return units * 7 / 32;
}

constexpr double pixels_down(double units) {
    return units / 4;
}

constexpr int units_down(double pixels) {
    return qRound(pixels / pixels_down(1));
}

constexpr QRectF exact_pixels(const Box& box) {
    return {pixels_across(box.x), pixels_down(box.y), pixels_across(box.width), pixels_down(box.height)};
}

constexpr QSize pixel_size(int width, int height) {
    return {qRound(pixels_across(width)), qRound(pixels_down(height))};
}

constexpr QRect whole_pixels(const Box& box) {
    return {exact_pixels(box).topLeft().toPoint(), pixel_size(box.width, box.height)};
}

}  // namespace pavex
