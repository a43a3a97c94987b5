#include "platform/ui/window.h"

#include <QKeyEvent>
#include <QScreen>

namespace pavex {
namespace {

constexpr Qt::WindowFlags plain_frame =
    Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

}  // namespace

void centre_on_screen(QWidget* window) {
    window->move(window->screen()->availableGeometry().center() - window->rect().center());
}

Window::Window(const char* name, const QString& title)
    : WithControls(nullptr, Qt::Window | plain_frame | Qt::WindowMinimizeButtonHint) {
    setObjectName(name);
    setWindowTitle(title);
}

void Window::keyPressEvent(QKeyEvent* event) {
    // An Esc that is held down must not go on from a cell editor or another window to close this one.
    if (event->key() == Qt::Key_Escape && !event->isAutoRepeat()) {
        close();
    } else {
        QWidget::keyPressEvent(event);
    }
}

ResponseWindow::ResponseWindow(const char* name, const QString& title, int width, int height, QWidget* owner)
    : WithControls(owner, Qt::Dialog | plain_frame) {
    setObjectName(name);
    setWindowTitle(title);
    setFont(layout_font(Face::Song));
    setFixedSize(pixel_size(width, height - title_bar_height));
    centre_on_screen(this);
}

}  // namespace pavex
