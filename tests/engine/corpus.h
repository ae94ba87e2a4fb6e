// Documents the engine tests index: a few texts with known words, written
// by the tests into their temporary folders.
#ifndef RORARO_TESTS_ENGINE_CORPUS_H
#define RORARO_TESTS_ENGINE_CORPUS_H

#include <string>

#include "engine_fixture.h"

namespace enginetest {

std::string Gzip(const std::string& bytes);
// A one-page PDF whose page shows `text` and whose title is `title`.
std::string MakePdf(const std::string& title, const std::string& text);

// Writes the five documents a.txt, b.html, c.txt, d.txt.gz, e.html into
// dir/docs with fixed modification times (a oldest, e newest).
void WriteCorpus(const TempDir& dir);

// The file name of a key or source value ("docs/a.txt" -> "a.txt").
std::string Name(const std::string& path);

}  // namespace enginetest

#endif  // RORARO_TESTS_ENGINE_CORPUS_H
