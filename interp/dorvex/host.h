// The host functions of the template runner.
#ifndef RORARO_INTERP_DORVEX_HOST_H
#define RORARO_INTERP_DORVEX_HOST_H

#include "interp.h"

extern const HostFunctions kRunnerHost;

#endif  // RORARO_INTERP_DORVEX_HOST_H
