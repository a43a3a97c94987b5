#include "platform/ui/desktop.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLibraryInfo>
#include <QProxyStyle>
#include <QTranslator>

#include "platform/report/appearance.h"

namespace pavex {
namespace {

class PlainStyle : public QProxyStyle {
public:
    PlainStyle() : QProxyStyle("Fusion") {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* extra) const override {
        switch (hint) {
            case SH_DialogButtonLayout: return QDialogButtonBox::WinLayout;  // 是 before 否
            case SH_DialogButtonBox_ButtonsHaveIcons:
            case SH_ComboBox_Popup: return 0;  // a list drops down instead of covering its box
            default: return QProxyStyle::styleHint(hint, option, widget, extra);
        }
    }
};

}  // namespace

void set_up_desktop() {
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    auto* translator = new QTranslator(qApp);
    if (translator->load(chinese, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(translator);
    }

    // The desktop's own dialogs would speak the desktop's language.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication::setStyle(new PlainStyle);
    QApplication::setPalette(QApplication::style()->standardPalette());
    QApplication::setFont(layout_font());
}

}  // namespace pavex
