#include "platform/system/single_instance.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <QCryptographicHash>
#include <QDir>
#include <algorithm>
#include <cerrno>

namespace pavex {

SingleInstance::SingleInstance(const QString& program) : socket_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // A user is an account with its home folder, so tests with a home of their own run beside the user's copy.
    const QString user = QString::number(::getuid()) + QDir::homePath();
    const QByteArray name = QCryptographicHash::hash((program + user).toUtf8(), QCryptographicHash::Sha256).toHex();

    // The leading zero byte puts the name into the kernel's abstract namespace, where only one socket can hold it.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::ranges::copy(name, &address.sun_path[1]);
    another_is_running_ =
        ::bind(socket_.number(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == EADDRINUSE;
}

}  // namespace pavex
