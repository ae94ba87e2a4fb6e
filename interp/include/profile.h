// The reader and writer of initialisation files ("[section]" lines and
// "key=value" lines). The template functions that read and write settings
// files and the server's own settings code share this one implementation.
//
// Reading follows the classic profile reader: section and key names are
// compared without regard to the case of ASCII letters, the first section of
// a name counts, names and values lose their surrounding blanks and tabs, a
// value enclosed in a pair of equal quotes (' or ") loses the quotes, and
// lines that begin with ";" are comments. A line without "=" inside a section
// is a key without a value: it is listed among the keys, and reading it gives
// the default.
//
// Writing changes only the line (or lines) it must: every other line of the
// file, comments and blank lines included, is written back byte for byte.
// The new file is written to a temporary file in the same folder, flushed to
// disk and renamed over the original, so a failure or a crash leaves either
// the old file or the new one, never a mixture.
//
// Both functions are safe to call from several threads for different files;
// two writers of the same file at once may lose one of the two changes.
#ifndef RORARO_INTERP_PROFILE_H
#define RORARO_INTERP_PROFILE_H

#include <string>

// Reads from `file`:
// - section null: the names of all sections, each followed by a zero byte;
// - key null: the names of the keys of `section`, each followed by a zero byte;
// - otherwise the value of `key` in `section`, or `def` (null counts as "")
//   without its trailing blanks when there is none.
// Returns true when the file could be read and, for a value, the key was
// found with a value; false otherwise (*out then holds the default, or is
// empty for a listing). `out` must not be null.
bool ProfileGetString(const std::string& file, const char* section, const char* key,
                      const char* def, std::string* out);

// Writes to `file`:
// - key null: removes `section` with all its lines;
// - value null: removes the line of `key` in `section`;
// - otherwise sets `key` in `section` to `value`: the key's line is replaced
//   (keeping the key as it was written), or a new line "key=value" goes behind
//   the last non-blank line of the section; a missing section is appended at
//   the end of the file, and a missing file is created.
// New lines follow the line ends of the file (CR LF when its first line ends
// so, else LF). Returns true on success, also when nothing had to change.
// Returns false, leaving the file as it was, when section is null, when a
// name or value holds a line break (or a key holds "=", or a section "]"),
// when a name begins or ends with a blank or a tab or a key begins with ";"
// or "[" (the reader could not find it again), or when the file cannot be
// read or the new file cannot be written.
bool ProfileWriteString(const std::string& file, const char* section, const char* key,
                        const char* value);

#endif  // RORARO_INTERP_PROFILE_H
