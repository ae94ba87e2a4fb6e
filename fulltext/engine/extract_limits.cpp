// Reading a file under limits: the readers of formats read by libraries run
// in a helper process (roraro-extract, started afresh for each file: a fork
// of a process with threads could find a lock taken forever) that may use
// so much memory and is killed when it takes too long, so that a document
// that makes a reader loop, crash or swell costs that document only.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extract_formats.h"
#include "internal.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Has a file read by a helper process and brings the answer back through a pipe.
// ExtractDocumentsLimited reads simple formats itself, as ReadHere decides, and otherwise spawns
// the program that HelperPath finds. There VdkExtractHelperMain limits its own memory and
// processor time, opens the file by its path, calls ExtractDocuments and writes one block made by
// Encode to stdout. The parent collects until the pipe closes or the deadline passes, reaps the
// child, and only then calls Decode, which must read the fields in Encode's order.
#define RORARO_NO_MEMORY_LIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Sanitizers reserve huge ranges of address space for their own use, so a limit on address space
// would stop such a build at once.
#define RORARO_NO_MEMORY_LIMIT 1
#endif
#endif

namespace vdk {
namespace {

// The documents of a file as one block of bytes: each text a length and its bytes.
void Put(std::string* out, std::string_view s) {
  // Lengths and numbers go out as 8 raw bytes in the machine's own order, which is enough between
  // two processes on one machine. "abc" takes 8 + 3 = 11 bytes.
  uint64_t n = s.size();
  out->append(reinterpret_cast<const char*>(&n), sizeof n);
  out->append(s);
}
void PutNumber(std::string* out, int64_t v) {
  out->append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Takes values off the front of `in`. Once a read falls short, ok stays false, so a caller can
// read several values and check once.
struct Reader {
  std::string_view in;
  bool ok = true;
  int64_t Number() {
    int64_t v = 0;
    if (in.size() < sizeof v) {
      ok = false;
      return 0;
    }
    std::memcpy(&v, in.data(), sizeof v);
    in.remove_prefix(sizeof v);
    return v;
  }
  std::string Text() {
    uint64_t n = static_cast<uint64_t>(Number());
    // The length is compared with what is left before a string is made, so a wrong length cannot
    // ask for a huge allocation.
    if (!ok || n > in.size()) {
      ok = false;
      return std::string();
    }
    std::string s(in.substr(0, n));
    in.remove_prefix(n);
    return s;
  }
};

std::string Encode(ExtractResult r, const std::string& reason, const std::vector<Extracted>& docs,
                   const std::vector<PartFailure>& failures) {
  std::string out;
  PutNumber(&out, static_cast<int64_t>(r));
  Put(&out, reason);
  PutNumber(&out, static_cast<int64_t>(docs.size()));
  for (const Extracted& x : docs) {
    // Decode has the same list in the same order; a new field of Extracted must be added to both,
    // or it is lost on the way or shifts those after it.
    for (const std::string* s : {&x.mime, &x.title, &x.author, &x.keywords, &x.description, &x.text,
                                 &x.part, &x.from, &x.to, &x.container})
      Put(&out, *s);
    PutNumber(&out, static_cast<int64_t>(x.date));
    PutNumber(&out, x.size);
    PutNumber(&out, x.inArchive ? 1 : 0);
  }
  PutNumber(&out, static_cast<int64_t>(failures.size()));
  for (const PartFailure& f : failures) {
    Put(&out, f.part);
    Put(&out, f.reason);
  }
  return out;
}

bool Decode(std::string_view in, ExtractResult* r, std::string* reason,
            std::vector<Extracted>* docs, std::vector<PartFailure>* failures) {
  Reader rd{in};
  *r = static_cast<ExtractResult>(rd.Number());
  *reason = rd.Text();
  int64_t n = rd.Number();
  // A count larger than the data ends at the first short read. The entry being filled is still
  // added, so after false the caller has to discard both lists.
  for (int64_t i = 0; rd.ok && i < n; ++i) {
    Extracted x;
    for (std::string* s : {&x.mime, &x.title, &x.author, &x.keywords, &x.description, &x.text,
                           &x.part, &x.from, &x.to, &x.container})
      *s = rd.Text();
    x.date = static_cast<time_t>(rd.Number());
    x.size = rd.Number();
    x.inArchive = rd.Number() != 0;
    docs->push_back(std::move(x));
  }
  n = rd.Number();
  for (int64_t i = 0; rd.ok && i < n; ++i) {
    PartFailure f;
    f.part = rd.Text();
    f.reason = rd.Text();
    failures->push_back(std::move(f));
  }
  // Bytes left over are a mismatch too, just like missing ones.
  return rd.ok && rd.in.empty();
}

#ifndef RORARO_NO_MEMORY_LIMIT
// Bytes of address space this process holds.
size_t AddressSpace() {
  // The first number in statm is the total size in pages: 25,000 pages of 4096 bytes are
  // 102,400,000 bytes. The result is 0 when it cannot be read.
  FILE* f = std::fopen("/proc/self/statm", "re");
  if (f == nullptr) return 0;
  unsigned long pages = 0;
  if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
  std::fclose(f);
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}
#endif

bool WriteAll(int fd, std::string_view s) {
  // A pipe may take a long answer in pieces, so the rest is offered again until nothing is left.
  while (!s.empty()) {
    ssize_t n = write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    s.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A test of the limits: "RORARO_ENGINE_LOOP_ON=NAME" makes the reader of a
// file of that name never end.
bool LoopsOn(std::string_view name) {
  // An unset or empty variable matches no file; the comparison is with the name without its
  // folders.
  const char* wanted = getenv("RORARO_ENGINE_LOOP_ON");
  return wanted != nullptr && *wanted != 0 && BaseNameOf(name) == wanted;
}

// Where the helper program is: beside the engine's library, in the
// libexec folder beside its folder, or beside the running program.
const std::string& HelperPath() {
  // The search runs once, at the first call, and its result is kept even when nothing was found.
  static const std::string path = [] {
    std::vector<std::string> folders;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&HelperPath), &info) != 0 && info.dli_fname != nullptr) {
      std::string lib(info.dli_fname);
      folders.push_back(lib.substr(0, lib.rfind('/') + 1));
      // For "/usr/lib/libx.so" the folders tried are "/usr/lib/" and
      // "/usr/lib/../libexec/roraro/".
      folders.push_back(folders.back() + "../libexec/roraro/");
    }
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink does not end the string with a zero, so the length comes from n.
    if (n > 0) {
      std::string self(exe, static_cast<size_t>(n));
      folders.push_back(self.substr(0, self.rfind('/') + 1));
    }
    for (const std::string& folder : folders) {
      std::string candidate = folder + "roraro-extract";
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::string();
  }();
  return path;
}

}  // namespace

// The helper's work: argv path, seconds, megabytes; the answer on stdout.
extern "C" __attribute__((visibility("default"))) int VdkExtractHelperMain(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("roraro-extract is started by the indexer: roraro-extract FILE SECONDS MB\n",
               stderr);
    return 2;
  }
  const std::string name = argv[1];
  ExtractLimits limits;
  limits.seconds = std::atof(argv[2]);
  limits.memoryBytes = static_cast<size_t>(std::atol(argv[3])) << 20;
#ifndef RORARO_NO_MEMORY_LIMIT
  if (limits.memoryBytes > 0) {
    rlimit as{};
    // RLIMIT_AS counts everything mapped, including the program and its libraries, so the
    // allowance is added to what is already held: 100 MB held and 512 MB allowed give 612 MB.
    as.rlim_cur = as.rlim_max = AddressSpace() + limits.memoryBytes;
    setrlimit(RLIMIT_AS, &as);
  }
#endif
  if (limits.seconds > 0) {
    rlimit cpu{};
    // Processor time in whole seconds, with 2 to spare (30 gives 32), so the parent's deadline
    // normally comes first. This limit works without the parent.
    cpu.rlim_cur = cpu.rlim_max = static_cast<rlim_t>(limits.seconds) + 2;
    setrlimit(RLIMIT_CPU, &cpu);
  }
  std::string out;
  try {
    if (LoopsOn(name)) {
      // Being volatile keeps the compiler from dropping a loop that has no other effect.
      volatile unsigned long spin = 0;
      while (true) spin = spin + 1;
    }
    std::string bytes;
    FILE* f = std::fopen(name.c_str(), "rbe");
    if (f == nullptr) {
      // A file that cannot be opened is still a proper answer: kFailed travels in the block.
      out = Encode(ExtractResult::kFailed, std::string("cannot be opened: ") + std::strerror(errno),
                   {}, {});
    } else {
      char buffer[65536];
      size_t n;
      // Stops once the limit is passed, so a huge file is not taken in whole; up to one buffer
      // beyond kMaxFileBytes may be held.
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && bytes.size() <= kMaxFileBytes)
        bytes.append(buffer, n);
      std::fclose(f);
      std::vector<Extracted> docs;
      std::vector<PartFailure> failures;
      std::string reason;
      ExtractResult r = ExtractDocuments(name, bytes, &docs, &failures, &reason);
      // Exhaustion that ExtractDocuments reports as a result is thrown again here, so both ways of
      // running out end in the one message that names the limit.
      if (r == ExtractResult::kFailed && reason == kMemoryExhausted) throw std::bad_alloc();
      out = Encode(r, reason, docs, failures);
    }
  } catch (const std::bad_alloc&) {
    // The file's bytes and documents were freed on leaving the try block, which leaves room to
    // build this short answer.
    out = Encode(
        ExtractResult::kFailed,
        "reading it needs more than " + std::to_string(limits.memoryBytes >> 20) + " MB of memory",
        {}, {});
  } catch (const std::exception& e) {
    out = Encode(ExtractResult::kFailed, std::string("reading failed: ") + e.what(), {}, {});
  }
  // The exit status tells only whether the answer was written; the outcome of the reading is
  // inside the block.
  return WriteAll(1, out) ? 0 : 1;
}

namespace {

// Whether the readers of this file are all this program's own (plain text,
// HTML, and compressed files of those): they need no process of their own.
// A compressed file goes by the name of its content ("a.txt" of "a.txt.gz").
bool ReadHere(std::string_view name, std::string_view bytes) {
  // The looping test has to run in the helper, where it can be stopped, even for a plain text
  // name.
  if (LoopsOn(name)) return false;
  Format f = DetectFormat(name, bytes);
  if (f == Format::kCompressed) {
    std::string_view ext = ExtensionOf(name);
    // "a.txt.gz" has 8 characters and loses 3, leaving "a.txt". The min keeps the subtraction from
    // going below zero for a very short name.
    std::string_view inner = name.substr(0, name.size() - std::min(name.size(), ext.size() + 1));
    // The content is still compressed, so only the inner name is given to decide by.
    f = DetectFormat(inner, std::string_view());
  }
  return f == Format::kText || f == Format::kHtml || f == Format::kUnknown;
}

}  // namespace

ExtractResult ExtractDocumentsLimited(std::string_view name, std::string_view bytes,
                                      const ExtractLimits& limits, std::vector<Extracted>* docs,
                                      std::vector<PartFailure>* failures, std::string* reason) {
  if (ReadHere(name, bytes)) return ExtractDocuments(name, bytes, docs, failures, reason);
  const std::string& helper = HelperPath();
  if (helper.empty()) {
    // Without the helper (a program of its own that is not installed),
    // the file is read here, without limits.
    return ExtractDocuments(name, bytes, docs, failures, reason);
  }
  int fds[2];
  // Close-on-exec keeps the pipe out of programs that other threads start meanwhile; a stray copy
  // of the write end would hold back the end of the data.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *reason = std::string("cannot start a reader: ") + std::strerror(errno);
    return ExtractResult::kFailed;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copy made as descriptor 1 does not inherit close-on-exec, so it stays open in the helper
  // as its stdout.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The helper gets the path, not the bytes, so `name` must be a path it can open from the same
  // working folder.
  const std::string path(name);
  const std::string seconds = std::to_string(limits.seconds);
  const std::string megabytes = std::to_string(limits.memoryBytes >> 20);
  char* argv[] = {const_cast<char*>("roraro-extract"), const_cast<char*>(path.c_str()),
                  const_cast<char*>(seconds.c_str()), const_cast<char*>(megabytes.c_str()),
                  nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, which is why strerror takes `spawned` and not
  // errno.
  if (spawned != 0) {
    close(fds[0]);
    close(fds[1]);
    *reason = std::string("cannot start a reader: ") + std::strerror(spawned);
    return ExtractResult::kFailed;
  }
  // The parent's copy of the write end must go, or read would never report the end after the
  // helper exits.
  close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long>(limits.seconds * 1000));
  std::string got;
  bool timedOut = false;
  char buffer[65536];
  // The pipe is emptied before waitpid: a helper with an answer larger than the pipe's buffer
  // blocks in write until someone reads, and waiting first would hang both.
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (limits.seconds > 0 && left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    // The wait is only for the time left, so a helper that sends nothing still meets the deadline;
    // without a limit, -1 waits for as long as it takes.
    int ready = poll(&p, 1, limits.seconds > 0 ? static_cast<int>(left) : -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;  // the deadline is looked at above
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  // The child has not been reaped yet, so its pid cannot belong to another process.
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) {
    *reason = "reading it took longer than " + std::to_string(static_cast<long>(limits.seconds)) +
              " s; stopped";
    return ExtractResult::kFailed;
  }
  // With equal soft and hard processor limits the signal may be SIGXCPU or SIGKILL, so both are
  // reported as taking too long; other signals count as a crash.
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    *reason = sig == SIGXCPU || sig == SIGKILL
                  ? "reading it took too long; stopped"
                  : std::string("the reader crashed on it (") + strsignal(sig) + ")";
    return ExtractResult::kFailed;
  }
  ExtractResult r = ExtractResult::kFailed;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !Decode(got, &r, reason, docs, failures)) {
    // Decode may have added entries before it found the block cut short, so both lists are
    // emptied.
    docs->clear();
    failures->clear();
    *reason = "the reader ended without an answer (out of memory?)";
    return ExtractResult::kFailed;
  }
  return r;
}

}  // namespace vdk
