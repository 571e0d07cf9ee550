// A lock that one process holds on a file while it runs; the system lets it go when the process
// ends, however it ends (kill -9 included). The holder's process id is written in the file so
// that the one refused can name it.
#ifndef HL7XML_LINK_PROCESS_LOCK_H_
#define HL7XML_LINK_PROCESS_LOCK_H_

#include <cstdint>
#include <string>

namespace hl7::link {

class ProcessLock {
 public:
  ProcessLock() = default;
  ~ProcessLock() { release(); }
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;

  // Takes the lock of the file (created when absent); with wait, waits while another holds it.
  // False with *error "locked by process N" (*held set) or the reason it could not.
  bool acquire(const std::string& path, bool wait, std::string* error, bool* held);
  void release();
  bool holds() const { return handle_ != kNone; }

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;
};

}  // namespace hl7::link

#endif  // HL7XML_LINK_PROCESS_LOCK_H_
