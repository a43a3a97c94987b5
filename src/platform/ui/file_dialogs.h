#pragma once

#include <QStringList>

class QWidget;

namespace pavex {

/// Asks for an existing file; empty if the operator cancels. A filter reads "description (*.ending)", and a name typed
/// without an ending gets that of the first filter.
QString ask_file_to_open(QWidget* owner, const QString& title, const QStringList& filters);

/// Asks where to save; empty if the operator cancels. The path always has the ending of one of the filters, and if the
/// file exists the operator has agreed to replace it.
QString ask_file_to_save(QWidget* owner, const QString& title, const QStringList& filters);

}  // namespace pavex
