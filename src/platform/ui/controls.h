#pragma once

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/report/appearance.h"
#include "platform/report/units.h"

class QFocusEvent;

namespace pavex {

/// A line of plain text that is drawn smaller rather than cut off.
class StaticText : public QLabel {
public:
    StaticText(const QString& text, Align align, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// A field for as many digits as its largest value has, with arrows that step from 1 to that value. What is typed
/// stays as it is, also when it is empty or out of range: that is for the window to judge.
class EditMask : public QAbstractSpinBox {
    Q_OBJECT

public:
    EditMask(int value, int largest, QWidget* parent);

    /// 0 while the field is empty.
    int value() const { return text().toInt(); }
    void set_value(int value);
    void stepBy(int steps) override;

signals:
    void changed();

protected:
    StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }
    void keyPressEvent(QKeyEvent* event) override;

private:
    int largest_;
};

void set_colour(QWidget* widget, QPalette::ColorRole role, const QColor& colour);

/// Lets no more than so many characters be typed or pasted.
void limit_input(QLineEdit* edit, int characters);

/// Whether a field that loses the focus loses it to another control, rather than only for a while to a message, a
/// list that drops down or another window.
bool leaves_for_another_control(const QFocusEvent& event);

/// A widget that holds named controls at fixed places, given in layout units. The Tab key visits them in the order in
/// which they are added.
template <class Widget>
class WithControls : public Widget {
public:
    using Widget::Widget;

protected:
    /// Makes a control from the arguments that its constructor takes before the parent.
    template <class Control, class... Arguments>
    Control* add(const char* name, Box box, Arguments&&... arguments) {
        auto* control = new Control(std::forward<Arguments>(arguments)..., this);
        control->setObjectName(name);
        control->setGeometry(whole_pixels(box));
        return control;
    }

    QPushButton* add_button(const char* name, const char* text, Box box, const char* tooltip = "") {
        auto* button = add<QPushButton>(name, box, QString(text));
        button->setToolTip(tooltip);
        return button;
    }

    QLabel* add_label(const char* name, const QString& text, Box box, Align align = Align::Left) {
        return add<StaticText>(name, box, text, align);
    }

    /// A drop-down list without typing, with its first item selected.
    QComboBox* add_list(const char* name, const QStringList& items, int x, int y, int width) {
        constexpr int closed_height = 108;
        auto* list = add<QComboBox>(name, {x, y, width, closed_height});
        list->addItems(items);
        return list;
    }
};

}  // namespace pavex
