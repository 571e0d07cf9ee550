// The processors a process may run on, for the default number of jobs.
#include "io/ordered_jobs.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace hl7xml_cli {

unsigned AvailableCores() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
#endif
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

}  // namespace hl7xml_cli
