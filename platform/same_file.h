#pragma once
// "The same file": one device and one inode, whatever names lead to it.
#include <sys/stat.h>

#include <string>

inline bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True while path itself (a link is not followed) names the file open as fd.
inline bool NamesOpenFile(const std::string& path, int fd) {
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && SameFile(open, named);
}
