#include "platform/ui/message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace pavex {
namespace {

std::function<bool(const Message&)> stand_in;

QMessageBox::Icon icon_of(Message::Kind kind) {
    if (kind == Message::Kind::Question) return QMessageBox::Question;
    return kind == Message::Kind::Stop ? QMessageBox::Critical : QMessageBox::Information;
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
    return box.exec() == QMessageBox::Yes;
}

void set_message_answerer(std::function<bool(const Message&)> answerer) {
    stand_in = std::move(answerer);
}

void show_database_error(const DbError& error) {
    message_box({Message::Kind::Stop, "数据库错误", "错误号：" + QString::number(error.code) + '\r' + error.text});
}

}  // namespace pavex
