// The process-wide cache of loaded dictionaries, keyed by the file's name and its stamp.
#include "hl7/dictionary_cache.h"

#include <map>
#include <mutex>

#include "core/platform.h"

namespace hl7 {

namespace {

struct Cached {
  hl7xml::FileStamp stamp;
  std::shared_ptr<const HL7Dictionary> dictionary;
};

std::mutex& cacheMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, Cached>& cache() {
  static std::map<std::string, Cached> cached;
  return cached;
}

}  // namespace

// A file that changes between the status call and the load is kept under the older stamp: the
// next call sees another stamp and loads it again. The name is the key as given: the stamp holds
// the volume and file number, so a relative name that the current directory turns into another
// file has another stamp and is loaded again (no call for the current directory per conversion).
std::shared_ptr<const HL7Dictionary> loadedDictionary(const std::string& file) {
  const hl7xml::FileStamp stamp = hl7xml::StampOf(file);
  if (stamp.exists) {
    const std::lock_guard<std::mutex> lock(cacheMutex());
    const auto found = cache().find(file);
    if (found != cache().end() && found->second.stamp == stamp) {
      return found->second.dictionary;
    }
  }
  auto dictionary = std::make_shared<HL7Dictionary>();
  if (!dictionary->load(file) || !stamp.exists) return dictionary;
  const std::lock_guard<std::mutex> lock(cacheMutex());
  cache()[file] = Cached{stamp, dictionary};
  return dictionary;
}

}  // namespace hl7
