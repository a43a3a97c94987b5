#include "platform/report/pdf_module.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

namespace pavex {
namespace {

/// What the loader said, less the path that it begins with.
QString loader_message(const QString& path) {
    const QString message = QString::fromLocal8Bit(dlerror());
    return message.startsWith(path + ": ") ? message.sliced(path.size() + 2) : message;
}

Result<const PdfFile*, PdfFault> load_pdf_file() {
    const QDir programs(QCoreApplication::applicationDirPath());
    QStringList tried;
    // Beside the program where it was built, and where it is installed.
    for (const char* folder : {".", PAVEX_PDF_MODULE_FOLDER}) {
        const QString path = QDir::cleanPath(programs.filePath(QString(folder) + "/libpavex_pdf.so"));
        void* const module = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            tried << path + "（" + loader_message(path) + "）";
            continue;
        }
        if (const auto* functions = static_cast<const PdfFile*>(dlsym(module, "pavex_pdf_file"))) return functions;
        tried << path + "（" + loader_message(path) + "）";
        dlclose(module);
    }
    return PdfFault{PdfFault::Kind::NotInstalled, tried.join('\n')};
}

}  // namespace

Result<const PdfFile*, PdfFault> pdf_file() {
    // Once loaded, the module stays; a failure is not kept, so that a module put in place is found by the next PDF.
    static const PdfFile* loaded = nullptr;
    if (loaded) return loaded;
    auto found = load_pdf_file();
    if (found) loaded = *found;
    return found;
}

}  // namespace pavex
