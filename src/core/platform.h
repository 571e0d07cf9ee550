// The platform layer: the process heap, the local clock and the library's own folder, the only
// calls into the OS API.
#ifndef HL7XML_CORE_PLATFORM_H_
#define HL7XML_CORE_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace hl7xml {

// A block of the process heap (HeapAlloc(GetProcessHeap(), 0, size) on Windows), or null when
// the heap cannot supply it. The caller owns it and gives it back with FreeHeapBlock.
void* AllocateHeapBlock(std::size_t size);
// Releases a block of AllocateHeapBlock; null is ignored.
void FreeHeapBlock(void* block);

struct LocalTime {
  int year;
  int month;  // 1 to 12
  int day;
  int hour;
  int minute;
  int second;
};

// The machine's current local date and time (GetLocalTime on Windows).
LocalTime CurrentLocalTime();

// The id of the running process (GetCurrentProcessId on Windows, getpid elsewhere).
std::uint32_t CurrentProcessId();

// Writes size bytes to the process's standard output after what its C stream holds: in one
// system call where the system takes them at once, so that the text of concurrent writers stays
// whole (through the C stream and its text mode on Windows). An output that fails is given up.
void WriteStandardOutput(const char* data, std::size_t size);

// What one status call tells of a file's state: any edit changes at least one of these, as
// does replacing the file by another (a copy that keeps size and modification time, `cp -p`,
// `touch -r`), since no call of a user's sets the time of change back.
struct FileStamp {
  bool exists = false;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the system's own unit (100 ns on Windows, ns elsewhere)
  std::int64_t changed = 0;   // of the data or the status: ctime (ChangeTime on Windows)
  std::uint64_t volume = 0;   // st_dev (the volume serial number on Windows)
  std::uint64_t file = 0;     // st_ino (the file index on Windows)

  bool operator==(const FileStamp& other) const {
    return exists == other.exists && size == other.size && modified == other.modified &&
           changed == other.changed && volume == other.volume && file == other.file;
  }
};

// The stamp of the file at path (GetFileInformationByHandle and GetFileInformationByHandleEx on
// an attribute-only handle on Windows, stat elsewhere); exists is false when it cannot be read.
FileStamp StampOf(const std::filesystem::path& path);

// The folder of the loaded file that holds the library's code (the DLL on Windows, found with
// GetModuleHandleEx and GetModuleFileName; dladdr elsewhere); empty when the system cannot tell.
std::filesystem::path LoadedLibraryDirectory();

}  // namespace hl7xml

#endif  // HL7XML_CORE_PLATFORM_H_
