#include "platform/ui/message_box.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>

namespace pavex {
namespace {

std::function<bool(const Message&)> stand_in;

/// What the window manager takes of a title bar besides the title: the icon, three buttons and the margins.
constexpr int title_bar_furniture = 160;

/// Keeps a box with a short text wide enough for its whole title, which the window manager would otherwise cut.
void make_room_for_title(QMessageBox& box) {
    QFont title_font = box.font();
    title_font.setBold(true);
    const int width = QFontMetrics(title_font).horizontalAdvance(box.windowTitle()) + title_bar_furniture;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
}

QMessageBox::Icon icon_of(Message::Kind kind) {
    switch (kind) {
        case Message::Kind::Notice: return QMessageBox::NoIcon;
        case Message::Kind::Information: return QMessageBox::Information;
        case Message::Kind::Stop: return QMessageBox::Critical;
        case Message::Kind::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

bool message_box(const Message& message) {
    if (stand_in) return stand_in(message);

    QWidget* owner = QApplication::activeModalWidget();
    QMessageBox box(owner ? owner : QApplication::activeWindow());
    box.setIcon(icon_of(message.kind));
    box.setWindowTitle(message.title);
    box.setTextFormat(Qt::PlainText);
    box.setText(QString(message.text).replace('\r', '\n'));
    if (message.kind == Message::Kind::Question) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    }
    make_room_for_title(box);
    return box.exec() == QMessageBox::Yes;
}

void set_message_answerer(std::function<bool(const Message&)> answerer) {
    stand_in = std::move(answerer);
}

void show_database_error(const DbError& error) {
    message_box({Message::Kind::Stop, "数据库错误", "错误号：" + QString::number(error.code) + '\r' + error.text});
}

}  // namespace pavex
