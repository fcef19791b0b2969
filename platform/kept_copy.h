#pragma once
// A copy of a file kept aside (a damaged state file, before it is replaced).
#include <string>

// Keeps the file open as fd aside as keep, a name that no file has yet: a copy of its own
// (never a second name, which a write of the file in place would change), this user's,
// whose holes stay holes. In the folder the file was opened in it takes the file's permission
// bits at most (none for a group that is not the file's), anywhere else 0600. False (and
// nothing made) when keep exists or the copy cannot be made.
bool KeepFileAs(int fd, const std::string& keep);
// True when the files open as a and b hold the same bytes (compared a piece at a time).
bool SameFileContent(int a, int b);
