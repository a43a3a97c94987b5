/*
 * Both questions build a file dialog from the same filter texts and return a path, or an empty
 * string on cancel. The ending inside a filter's brackets is what completes a typed name. Saving
 * repeats its dialog until the path is new or the operator agrees to replace the file.
 */
#include "platform/ui/file_dialogs.h"

#include <QFileDialog>
#include <algorithm>

#include "platform/ui/message_box.h"

namespace pavex {
namespace {

/// ".xls" for "Excel (*.xls)".
QString ending_of(const QString& filter) {
    return filter.section('*', -1).chopped(1);
}

void prepare(QFileDialog& dialog, const QStringList& filters) {
    dialog.setNameFilters(filters);
    dialog.resize(860, 500);
}

}  // namespace

QString ask_file_to_open(QWidget* owner, const QString& title, const QStringList& filters) {
    QFileDialog dialog(owner, title);
    prepare(dialog, filters);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(ending_of(filters.front()));
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

QString ask_file_to_save(QWidget* owner, const QString& title, const QStringList& filters) {
    QFileDialog dialog(owner, title);
    prepare(dialog, filters);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The dialog would ask about the name as typed; the question must be about the name with its ending.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    while (dialog.exec() == QDialog::Accepted) {
        QString path = dialog.selectedFiles().value(0);
        const auto fits = [&](const QString& filter) { return path.endsWith(ending_of(filter), Qt::CaseInsensitive); };
        // "list" under "Excel (*.xls)" becomes "list.xls"; "LIST.XLS" fits already and stays.
        if (std::ranges::none_of(filters, fits)) path += ending_of(dialog.selectedNameFilter());

        const QString question = "文件“" + QFileInfo(path).fileName() + "”已经存在，要替换它吗？";
        // The box opens only if the file exists; No leads back to the file dialog.
        if (!QFileInfo::exists(path) || message_box({Message::Kind::Question, hint_title, question})) return path;
    }
    return {};
}

}  // namespace pavex
