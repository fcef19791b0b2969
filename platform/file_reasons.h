#pragma once
// Short Chinese reasons why a file could not be read or is no plain file, in the words every
// failure text of the program uses.
#include <sys/types.h>

#include <string>

// A short Chinese reason for an errno of a failed read ("没有读取权限", "磁盘读写错误", ...).
std::string ReadFailureReason(int err);
// What fstat or lstat found in place of a plain file ("是文件夹，不是文件", "是管道（FIFO），不是普通文件", ...).
std::string NotRegularFileReason(mode_t mode);
