#pragma once

#include <QDialog>

#include "platform/ui/controls.h"

namespace pavex {

/// What the title bar takes of a window's outer height, in layout units.
constexpr int title_bar_height = 88;

void centre_on_screen(QWidget* window);

/// A window that stands by itself, with a minimise box and a close box.
class Window : public WithControls<QWidget> {
public:
    Window(const char* name, const QString& title);

protected:
    /// Esc closes the window, as its cancel button does.
    void keyPressEvent(QKeyEvent* event) override;
};

/// A modal window of fixed size in the middle of the screen. Enter presses its default button and Esc closes it.
class ResponseWindow : public WithControls<QDialog> {
public:
    /// `width` and `height` are the outer size in layout units.
    ResponseWindow(const char* name, const QString& title, int width, int height, QWidget* owner);
};

}  // namespace pavex
