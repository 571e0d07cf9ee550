// A store's file held open beside SQLite's own handle: locked, so that a second process that
// opens it is refused, and asked before each commit whether its path still names it.
#ifndef HL7XML_LINK_LOCKED_FILE_H_
#define HL7XML_LINK_LOCKED_FILE_H_

#include <memory>
#include <string>

namespace hl7::link {

class LockedFile {
 public:
  // Opens the file at path (creating it empty when absent) and takes its lock without waiting.
  // Null, with the reason in *error, when it cannot or another process holds the lock.
  static std::unique_ptr<LockedFile> open(const std::string& path, std::string* error);
  ~LockedFile();
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  // Empty while the path names the opened file (the same device and inode) and the file still
  // has a name; otherwise what changed ("the folder or file was removed", ...).
  std::string changed() const;
  // The file's first bytes (fewer near its end); false when they cannot be read.
  bool readHead(char* bytes, std::size_t size) const;

 private:
  struct Handle;
  LockedFile(std::string path, std::unique_ptr<Handle> handle);

  std::string path_;
  std::unique_ptr<Handle> handle_;
};

}  // namespace hl7::link

#endif  // HL7XML_LINK_LOCKED_FILE_H_
