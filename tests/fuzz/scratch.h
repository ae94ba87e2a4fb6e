// A harness's own folder for the files its inputs make, and a fence that
// keeps a harness whose inputs name files (templates can write any path)
// from writing anywhere else.
#ifndef RORARO_TESTS_FUZZ_SCRATCH_H
#define RORARO_TESTS_FUZZ_SCRATCH_H

#include <string>

namespace fuzz {

// Makes a fresh folder under the current folder and returns its absolute
// path; it is removed with its contents when the process exits normally.
// Aborts when it cannot: a harness without it cannot run.
std::string MakeScratch(const char* prefix);

// From now on this process may create, change and delete files only beneath
// the current folder (where the fuzzer keeps its corpus and its crash
// inputs, and where the scratch folder lives); reading stays free. Returns
// false, changing nothing, when the kernel offers no such fence.
bool FenceWritesToCurrentFolder();

}  // namespace fuzz

#endif  // RORARO_TESTS_FUZZ_SCRATCH_H
