/*
 * Makes uniquely named folders, remembered in one process-wide list until an exit handler deletes
 * them, and puts the process under a Landlock ruleset. The two halves share no state, but each
 * uses the current folder at the time of its call, so a change of folder in between could leave
 * the scratch folder outside the fence.
 */
#include "scratch.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fuzz {

namespace {

std::vector<std::string>& Made() {
  static std::vector<std::string> folders;
  return folders;
}

// The error_code overload reports a failed removal without throwing, so the remaining folders
// still get their turn.
void RemoveMade() {
  std::error_code ec;
  for (const std::string& f : Made()) std::filesystem::remove_all(f, ec);
}

}  // namespace

std::string MakeScratch(const char* prefix) {
  std::string pattern =
      (std::filesystem::current_path() / (std::string(prefix) + "-XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  // mkdtemp needs a writable, null-terminated buffer, because it overwrites the six X's in place.
  buffer.push_back(0);
  if (mkdtemp(buffer.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  // Calling Made() first constructs the list before the handler is registered; exit work runs in
  // reverse order, so the list outlives RemoveMade.
  if (Made().empty()) std::atexit(RemoveMade);
  Made().push_back(buffer.data());
  return buffer.data();
}

bool FenceWritesToCurrentFolder() {
  // Every right that changes the file system; rights the running kernel does
  // not know are dropped by ABI version, as the kernel wants.
  uint64_t handled = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                     LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                     LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                     LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                     LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
  long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) return false;
#ifdef LANDLOCK_ACCESS_FS_REFER
  if (abi >= 2) handled |= LANDLOCK_ACCESS_FS_REFER;
#endif
#ifdef LANDLOCK_ACCESS_FS_TRUNCATE
  if (abi >= 3) handled |= LANDLOCK_ACCESS_FS_TRUNCATE;
#endif
  landlock_ruleset_attr attr{};
  attr.handled_access_fs = handled;
  int ruleset = int(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
  if (ruleset < 0) return false;
  landlock_path_beneath_attr beneath{};
  // Handled rights are denied everywhere unless a rule grants them; the same mask here gives them
  // back beneath one folder.
  beneath.allowed_access = handled;
  beneath.parent_fd = open(".", O_PATH | O_CLOEXEC);
  // The order matters: an unprivileged process must set no_new_privs before the kernel lets it
  // restrict itself.
  bool ok = beneath.parent_fd >= 0 &&
            syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) == 0 &&
            prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
            syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  if (beneath.parent_fd >= 0) close(beneath.parent_fd);
  close(ruleset);
  return ok;
}

}  // namespace fuzz
