#pragma once

#include <QString>

namespace pavex::files {

/// The ways in which a file turns out to be unusable.
enum class Refusal {
    CannotOpen,
    TooLarge,
    Damaged,
    Encrypted,
    NotAWorkbook,
    WorkbookTooOld,
    NotAWorksheet,
    NotText,
    NotDbase,
    BadCharacters,
    OpenQuote,
    CellTooLong,
    ErrorValue,
    FormulaWithoutResult,
    UnreadableField,
    UnknownEnding,
    CannotWrite,
    ExportCellTooLong,
    NoScratchRoom,
};

/// Gives up on the file by throwing a FileError. Nearly every step of a parser can meet bad input and none can mend
/// it, so the steps don't hand the failure up one by one; read_table and write_table turn it into their result. The
/// system's own reason, where it gave one, follows on a line of its own; of a file that can't be written, it is the
/// whole reason.
[[noreturn]] void refuse(Refusal refusal, int row = 0, const QString& system_reason = {});

}  // namespace pavex::files
