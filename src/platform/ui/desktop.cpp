#include "platform/ui/desktop.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFont>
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
    // A letter that Noto Sans CJK lacks, such as Ą or Қ, is taken from DejaVu Sans rather than from whichever
    // sans-serif font fontconfig puts first among those installed, so that a name looks the same wherever the
    // program's fonts are.
    for (const char* face : {"Tahoma", "宋体"}) QFont::insertSubstitution(face, "DejaVu Sans");
    QApplication::setFont(layout_font());
}

}  // namespace pavex
