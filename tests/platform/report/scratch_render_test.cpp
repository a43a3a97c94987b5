/*
 * Draws names with stacked marks, joined emoji and several scripts through draw_fitted_text, each
 * over a red outline of its box, into one picture to be judged by eye.
 */
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "platform/report/appearance.h"

namespace pavex {
namespace {

TEST(ScratchRender, Pictures) {
    const char* names[] = {"কককককক😀কককককক", "កកកកក👨\u200D👩\u200D👧កកកកក", "Nguye\u0302\u0303n", "Nguyễn", "Tra\u0302\u0300n", "Lu\u0308\u030C N\u0300g", "\u1AB9\u0317理工类第1考场", "கௌௌவ", "Anna\u0301\u0317"};
    QImage image(400, 60 * std::size(names), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(layout_font());
    int y = 0;
    for (const char* name : names) {
        // Boxes are 40 high in rows of 60, so 20 pixels part them and text that leaves its box
        // shows.
        const QRectF box(100, y + 10, 120, 40);
        painter.setPen(Qt::red);
        painter.drawRect(box);
        painter.setPen(Qt::black);
        draw_fitted_text(painter, box, Qt::AlignLeft, QString::fromUtf8(name));
        y += 60;
    }
    // Ends the painting before the image is read.
    painter.end();
    image.scaled(image.size() * 2).save(qEnvironmentVariable("SCRATCH_PNG", "/tmp/scratch.png"));
}

}  // namespace
}  // namespace pavex
