/*
 * Maps a failed read's errno, or a stat mode that is not a plain file, to a short Chinese reason;
 * any errno not listed keeps strerror's text.
 */
#include "platform/file_reasons.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

std::string ReadFailureReason(int err) {
    switch (err) {
    case EACCES:
    case EPERM:
        return "没有读取权限";
    case EIO:
        return "磁盘读写错误";
    case ENOENT:
        return "文件不存在";
    case ENOTDIR:
        return "路径中有一项不是文件夹";
    case ELOOP:
        return "链接层次过多";
    case EISDIR:
        return "是文件夹，不是文件";
    case ENXIO:
    case ENODEV:
        return "是设备文件，不是普通文件";
    default:
        return std::strerror(err);
    }
}

std::string NotRegularFileReason(mode_t mode) {
    if (S_ISDIR(mode)) return "是文件夹，不是文件";
    if (S_ISFIFO(mode)) return "是管道（FIFO），不是普通文件";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "是设备文件，不是普通文件";
    if (S_ISSOCK(mode)) return "是套接字，不是普通文件";
    // Any other type, such as a symbolic link found by lstat, gets this generic reason.
    return "不是普通文件";
}
