#include "platform/system/system_reasons.h"

#include <QtGlobal>
#include <cerrno>

namespace pavex {
namespace {

struct Reason {
    int error;
    const char* text;
};

// The operator reads these in front of a hall, often with a USB stick in the machine: each says what happened in
// words of the desk, and what to try next.
constexpr Reason reasons[] = {
    {no_plain_file, "这个名字指的不是普通文件，而是设备、管道或套接字，不能保存到这里，请另起一个文件名。"},
    {foreign_link, "这个名字是别的用户放在公用文件夹里的链接，为安全起见不跟着它保存，请直接选择文件真正所在的位置。"},
    {EISDIR, "这个名字是一个文件夹，不能保存为文件，请另起一个文件名。"},
    {ENOENT, "保存的文件夹不存在，请重新选择保存位置。"},
    {ENOTDIR, "路径中有一部分不是文件夹，请重新选择保存位置。"},
    {ENAMETOOLONG, "文件名或路径太长，请用短一些的文件名，或换一个位置保存。"},
    {ELOOP, "路径中的链接太多或互相指向，找不到要保存的文件，请换一个位置保存。"},
    {EACCES, "没有权限写入这个位置，请换一个位置保存。"},
    {EPERM, "系统不允许修改这个文件，请换一个位置保存。"},
    {EROFS, "磁盘是只读的（例如U盘的写保护开关已打开），请换一个位置保存。"},
    {ENOSPC, "磁盘已满，请删除不用的文件，或换一个位置保存。"},
    {EDQUOT, "本用户在这个磁盘上能用的空间已经用完，请删除不用的文件，或换一个位置保存。"},
    {EFBIG, "文件超过了这个磁盘或本机允许的大小，请少打几份，或换一个位置保存。"},
    {EIO, "磁盘读写出错，U盘或硬盘可能已损坏或被拔出，请换一个位置保存。"},
    {EBUSY, "文件正被别的程序使用，请关掉那个程序后再试，或换一个位置保存。"},
    {ETXTBSY, "文件正被当作程序运行，请关掉它后再试，或另起一个文件名。"},
    {EXDEV, "文件所在的位置跨了两个磁盘，无法在那里替换，请直接选择文件真正所在的位置保存。"},
    {EMFILE, "本程序同时打开的文件太多，请关掉打开的窗口后再试，仍不行请重新启动本程序。"},
    {ENFILE, "本机同时打开的文件太多，请关掉别的程序后再试。"},
    {ENOMEM, "内存不够，请关掉别的程序后再试。"},
    {ESTALE, "网络上的文件夹已失效，请重新连接后再试，或换一个位置保存。"},
    {EAGAIN, "磁盘暂时不能写入，请稍后再试，或换一个位置保存。"},
};

}  // namespace

QString reason_for(int error) {
    for (const Reason& reason : reasons) {
        if (reason.error == error) return QString::fromUtf8(reason.text);
    }
    return qt_error_string(error);
}

}  // namespace pavex
