/* vdk.h is a C interface: this file compiles it as C (C99, pedantic) and
 * makes the calls a C host makes, so that a C++-only construct in the header
 * or a block that C lays out differently breaks the build or this test. */
#include <stdio.h>
#include <string.h>

#include "vdk.h"

static int failures = 0;

#define CHECK(cond)                                                     \
  do {                                                                  \
    if (!(cond)) {                                                      \
      fprintf(stderr, "%s:%d: %s failed\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                       \
    }                                                                   \
  } while (0)

int main(void) {
  VdkSessionArg arg;
  VdkSession session = NULL;
  VdkSession searchSession = NULL;
  VdkSession refused = NULL;
  VdkSearchSessionArg searchArg;

  memset(&arg, 0, sizeof arg);
  arg.size = sizeof arg;
  arg.version = VDK_VERSION;
  arg.charmap = "utf8";
  CHECK(VdkSessionNew(&session, &arg) == VDK_OK);
  CHECK(session != NULL);

  memset(&searchArg, 0, sizeof searchArg);
  searchArg.size = sizeof searchArg;
  searchArg.version = VDK_VERSION;
  CHECK(VdkSearchSessionNew(session, &searchSession, &searchArg) == VDK_OK);

  /* A wrong size is refused, not read past. */
  searchArg.size = (uint16_t)(sizeof searchArg + 4);
  CHECK(VdkSearchSessionNew(session, &refused, &searchArg) == VDK_ERR_BLOCK_SIZE);
  CHECK(refused == NULL);

  CHECK(VdkSessionFree(session) == VDK_OK);
  /* Released handles are refused without touching their records. */
  CHECK(VdkSessionFree(session) == VDK_ERR_HANDLE);
  CHECK(VdkSessionFree(searchSession) == VDK_ERR_HANDLE);
  CHECK(strcmp(VdkStatusText(VDK_ERR_HANDLE), "bad handle") == 0);
  return failures == 0 ? 0 : 1;
}
