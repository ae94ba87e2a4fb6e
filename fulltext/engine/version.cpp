// The engine's version text.
#include <xapian.h>

#include <string>

#include "vdk.h"

const char* VdkEngineVersion(void) {
  // The library's version as it runs, which may be newer than the headers.
  static const std::string text =
      std::string(RORARO_VERSION) + " (Xapian " + Xapian::version_string() + ")";
  return text.c_str();
}
