// The process-wide cache of loaded dictionaries, keyed by absolute path and the file's stamp.
#include "hl7/dictionary_cache.h"

#include <filesystem>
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
// next call sees another stamp and loads it again.
std::shared_ptr<const HL7Dictionary> loadedDictionary(const std::string& file) {
  std::error_code error;
  const std::string key = std::filesystem::absolute(file, error).string();
  const hl7xml::FileStamp stamp = hl7xml::StampOf(file);
  if (stamp.exists && !error) {
    const std::lock_guard<std::mutex> lock(cacheMutex());
    const auto found = cache().find(key);
    if (found != cache().end() && found->second.stamp == stamp) {
      return found->second.dictionary;
    }
  }
  auto dictionary = std::make_shared<HL7Dictionary>();
  if (!dictionary->load(file) || !stamp.exists || error) return dictionary;
  const std::lock_guard<std::mutex> lock(cacheMutex());
  cache()[key] = Cached{stamp, dictionary};
  return dictionary;
}

}  // namespace hl7
