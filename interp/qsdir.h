// A directory enumerator that delivers every entry of one folder, "." and
// ".." included, in the order the system keeps them, and the file-name
// pattern match of the directory listings.
#ifndef RORARO_INTERP_QSDIR_H
#define RORARO_INTERP_QSDIR_H

#include <cstddef>

struct QsDir;

inline constexpr int kDirEntryDir = 1;    // a folder (or a link to one)
inline constexpr int kDirEntryOther = 2;  // anything else

// Opens the folder `path` ("\" counts as "/"; a trailing "/" is allowed).
// Returns a new enumerator positioned on the first entry, or null when the
// folder does not exist, cannot be read or has no entry. Release it with
// DirClose.
QsDir* DirOpen(const char* path);
// The kind of the next entry, its name copied into `name` (size bytes,
// always zero-terminated, a longer name is cut), or 0 when no entry is left.
int DirNext(QsDir* dir, char* name, size_t size);
// Closes the folder and releases the enumerator; null is allowed.
void DirClose(QsDir* dir);

// True when `name` matches `pattern`: letters compared in upper case, "?"
// any one character, "*" skips forward to the first occurrence of the
// pattern character behind it without ever backtracking, and a name without
// "." matches a pattern whose rest is "." or ".*" (so "*.*" matches every
// name, "*.htm" matches "index.htm" but not "a.b.htm").
bool MatchPattern(const char* name, const char* pattern);

#endif  // RORARO_INTERP_QSDIR_H
