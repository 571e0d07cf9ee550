// The DLL's version resource carries the version of the header it was built with.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "HL7XML.h"

namespace {

// The version resource of the loaded hl7xml.dll; empty when the DLL has none.
std::vector<char> DllVersionInfo() {
  // This finds a module that is already loaded and loads nothing itself, so a test program that
  // does not use the DLL gets the empty result.
  HMODULE dll = GetModuleHandleA("hl7xml.dll");
  char path[MAX_PATH];
  if (dll == nullptr || GetModuleFileNameA(dll, path, MAX_PATH) == 0) return {};
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  std::vector<char> info(size);
  if (size == 0 || !GetFileVersionInfoA(path, 0, size, info.data())) return {};
  return info;
}

std::string StringValue(std::vector<char>& info, const char* name) {
  char* value = nullptr;
  UINT length = 0;
  // The texts are stored in a block for one language and code page; a resource built for another
  // block gives "(missing)".
  const std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length))
    return "(missing)";
  // The reported length counts the closing NUL, so a length of 6 gives 5 characters. A length of 0
  // is kept apart because subtracting 1 from it would wrap around.
  return std::string(value, length > 0 ? length - 1 : 0);
}

TEST(VersionResource, FixedVersionIsTheHeadersVersion) {
  CHL7XML api;  // the DLL is loaded through its import library
  api.GetSamResult(nullptr);
  std::vector<char> info = DllVersionInfo();
  ASSERT_FALSE(info.empty());
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The path of a single backslash selects the fixed block. The pointer leads into info, which
  // must therefore outlive it.
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  // Each DWORD packs two 16-bit numbers: version 2.3.4 has 2 and 3 in the high and low halves of
  // MS and 4 in the high half of LS.
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), HL7XML_VERSION_MAJOR);
  EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), HL7XML_VERSION_MINOR);
  EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), HL7XML_VERSION_PATCH);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST(VersionResource, TextsNameTheVersionAndTheFile) {
  std::vector<char> info = DllVersionInfo();
  ASSERT_FALSE(info.empty());
  EXPECT_EQ(StringValue(info, "FileVersion"), HL7XML_VERSION_STRING);
  EXPECT_EQ(StringValue(info, "ProductVersion"), HL7XML_VERSION_STRING);
  EXPECT_EQ(StringValue(info, "OriginalFilename"), "hl7xml.dll");
}

}  // namespace
