/*
 * Delivers a new site's database into the folder given as the one argument, using the installation
 * settings read from the program's own directory.
 */
#include <QCoreApplication>
#include <cstdlib>
#include <iostream>

#include "delivered_database.h"

namespace {

int fail(const QString& reason) {
    std::cerr << "pavex-mkdb: " << reason.toStdString() << '\n';
    return EXIT_FAILURE;
}

}  // namespace

int main(int argc, char* argv[]) {
    // A leading dash is refused, so "-h" prints the usage instead of naming a folder.
    if (argc != 2 || argv[1][0] == '-') return fail("usage: pavex-mkdb FOLDER");
    const QString folder = QString::fromUtf8(argv[1]);
    // applicationDirPath needs this object to exist.
    const QCoreApplication qt(argc, argv);

    const auto installation = pavex::read_installation(QCoreApplication::applicationDirPath());
    if (!installation) return fail(installation.error());
    const auto delivered = pavex::deliver_database(folder, *installation);
    return delivered ? EXIT_SUCCESS : fail(delivered.error());
}
