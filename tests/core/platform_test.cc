// The platform layer's folder of the loaded code: linked statically here, the test program's own.
#include "core/platform.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <string>

namespace hl7xml {
namespace {

std::filesystem::path ProgramDirectory() {
#if defined(_WIN32)
  std::wstring file(32768, L'\0');
  file.resize(GetModuleFileNameW(nullptr, file.data(), static_cast<DWORD>(file.size())));
  return std::filesystem::path(file).parent_path();
#else
  return std::filesystem::canonical("/proc/self/exe").parent_path();
#endif
}

TEST(LoadedLibraryDirectory, IsTheFolderOfTheFileHoldingTheCode) {
  const std::filesystem::path directory = LoadedLibraryDirectory();
  EXPECT_FALSE(directory.empty());
  EXPECT_TRUE(std::filesystem::equivalent(directory, ProgramDirectory()));
}

}  // namespace
}  // namespace hl7xml
