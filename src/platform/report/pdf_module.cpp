#include "platform/report/pdf_module.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace pavex {
namespace {

Result<const PdfFile*, QString> load_pdf_file() {
    const QDir programs(QCoreApplication::applicationDirPath());
    QString reason;
    // Beside the program where it was built, and where it is installed.
    for (const char* folder : {".", PAVEX_PDF_MODULE_FOLDER}) {
        const QString path = QDir::cleanPath(programs.filePath(QString(folder) + "/libpavex_pdf.so"));
        void* const module = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            reason = QString::fromLocal8Bit(dlerror());
            continue;
        }
        if (const auto* functions = static_cast<const PdfFile*>(dlsym(module, "pavex_pdf_file"))) return functions;
        reason = QString::fromLocal8Bit(dlerror());
        dlclose(module);
    }
    return reason;
}

}  // namespace

Result<const PdfFile*, QString> pdf_file() {
    static const Result<const PdfFile*, QString> loaded = load_pdf_file();
    return loaded;
}

}  // namespace pavex
