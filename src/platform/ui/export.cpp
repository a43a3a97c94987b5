#include "platform/ui/export.h"

#include <QFileInfo>

#include "platform/ui/file_dialogs.h"
#include "platform/ui/message_box.h"

namespace pavex {

void save_as(GridWindow& grid) {
    const QString path =
        ask_file_to_save(&grid, "导出", {"Excel工作簿 (*.xlsx)", "逗号分隔的文本 (*.csv)", "制表符分隔的文本 (*.txt)"});
    if (path.isEmpty()) return;
    if (const auto written = write_table(path, grid.shown_table()); !written) {
        message_box({Message::Kind::Stop, hint_title,
                     "无法导出到文件“" + QFileInfo(path).fileName() + "”。\n" + written.error().reason});
    }
}

}  // namespace pavex
