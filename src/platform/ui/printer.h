#pragma once

#include "platform/data/data_store.h"
#include "platform/report/page_selection.h"

class QWidget;

namespace pavex {

/// Lets the operator choose the printer, the paper and two-sided printing for the rest of the run.
void print_setup(QWidget* owner);

/// Prints on the chosen printer or else the default one; on a machine without printers it asks for a file name and
/// writes a PDF. Whatever goes wrong is shown to the operator.
void print(const DataStore& sheet, const PrintRequest& request, QWidget* owner);

}  // namespace pavex
