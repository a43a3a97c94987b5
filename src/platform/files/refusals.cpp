/*
 * Turns a Refusal into the Chinese sentence shown to the operator and throws it as a FileError,
 * together with the row and any reason the system gave. The parsers and writers only choose the
 * enumerator; the wording is kept here.
 */
#include "platform/files/refusals.h"

#include "platform/files/table_file.h"

namespace pavex::files {
namespace {

// There is deliberately no default case, so that compilers can warn of an enumerator without a
// sentence. Such a value would run into Q_UNREACHABLE, which is undefined behaviour.
const char* reason_for(Refusal refusal) {
    switch (refusal) {
        case Refusal::CannotOpen: return "文件无法打开，请检查文件是否存在、是否有权读取。";
        case Refusal::TooLarge: return "文件内容太多，请只把名单复制到新的 .xlsx 文件后再导入。";
        case Refusal::Damaged: return "文件已损坏或不完整，请重新复制一份，或用办公软件另存为 .xlsx 后再导入。";
        case Refusal::Encrypted: return "文件已加密，请用办公软件取消密码和保护，另存为 .xlsx 后再导入。";
        case Refusal::NotAWorkbook: return "文件内容不是 Excel 工作簿，请用办公软件另存为 .xlsx 后再导入。";
        case Refusal::WorkbookTooOld: return "文件格式早于 Excel 97，请用办公软件另存为 .xlsx 后再导入。";
        case Refusal::NotAWorksheet: return "保存时显示的不是数据表，请切换到名单所在的工作表，保存后再导入。";
        case Refusal::NotText: return "文件内容不是纯文本，请用办公软件另存为 .xlsx 后再导入。";
        case Refusal::NotDbase: return "文件已损坏或不是 dBASE 数据表，请用办公软件另存为 .xlsx 后再导入。";
        case Refusal::BadCharacters: return "有无法识别的文字，请用办公软件核对，另存为 .xlsx 后再导入。";
        case Refusal::OpenQuote: return "双引号不成对，请改正后再导入。";
        case Refusal::CellTooLong: return "单元格的内容太长，请改正后再导入。";
        case Refusal::ErrorValue: return "单元格里是错误值(如 #N/A)，请改正后再导入。";
        case Refusal::FormulaWithoutResult: return "公式没有计算结果，请用办公软件打开并保存后再导入。";
        case Refusal::UnreadableField: return "要导入的字段不是字符型或数值型，请用办公软件另存为 .xlsx 后再导入。";
        case Refusal::UnknownEnding: return "不支持这种扩展名，请选用对话框中列出的文件类型。";
        case Refusal::CannotWrite:
            return "文件无法写入，请检查磁盘是否已满、文件是否只读或正被使用，或换一个位置保存。";
        case Refusal::ExportCellTooLong:
            return "有一格的文字超过了 Excel 一个单元格能容纳的 32767 个字，请改短后再导出，或导出为 .csv 文件。";
        // Ends in a colon because refuse() puts system_reason on the line below it.
        case Refusal::NoScratchRoom:
            return "生成工作簿要用的临时文件夹写不进去，请在那里腾出磁盘空间后再试，或导出为 .csv 文件。临时文件夹：";
    }
    Q_UNREACHABLE();
}

}  // namespace

void refuse(Refusal refusal, int row, const QString& system_reason) {
    // The system's reason for a file that can't be written says what to do; guesses at it would only stand in its way.
    if (refusal == Refusal::CannotWrite && !system_reason.isEmpty()) throw FileError{system_reason, row};
    // CannotWrite gets here only without a system reason, and then falls back on its own sentence.
    const QString reason = reason_for(refusal);
    throw FileError{system_reason.isEmpty() ? reason : reason + '\n' + system_reason, row};
}

}  // namespace pavex::files
