// The reference for the start: the least that a Qt program with Chinese text can be.

#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[]) {
    const QApplication qt(argc, argv);
    QLabel label("监考员抽签");
    label.show();
    return QApplication::exec();
}
