// The process's cache of loaded dictionaries: loaded once per file state, failures not kept.
#include "hl7/dictionary_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/scratch_directory.h"

namespace hl7 {
namespace {

using hl7xml_test::ScratchDirectory;

TEST(DictionaryCache, AnUnchangedFileIsLoadedOnce) {
  ScratchDirectory scratch;
  const std::string file = scratch.write("hl7v2xml.dat", "X (A)\n");
  const auto first = loadedDictionary(file);
  const auto second = loadedDictionary(file);
  EXPECT_TRUE(first->loaded());
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(second->model("X"), "(A)");
}

TEST(DictionaryCache, AnEditedFileIsReadAgain) {
  ScratchDirectory scratch;
  const std::string file = scratch.write("hl7v2xml.dat", "X (A)\n");
  const auto before = loadedDictionary(file);
  scratch.write("hl7v2xml.dat", "X (A,B)\n");  // another size
  const auto resized = loadedDictionary(file);
  EXPECT_NE(before.get(), resized.get());
  EXPECT_EQ(resized->model("X"), "(A,B)");
  scratch.write("hl7v2xml.dat", "X (C,D)\n");  // the same size, a later time of change
  std::filesystem::last_write_time(
      file, std::filesystem::last_write_time(file) + std::chrono::seconds(10));
  const auto rewritten = loadedDictionary(file);
  EXPECT_EQ(rewritten->model("X"), "(C,D)");
  EXPECT_EQ(before->model("X"), "(A)");  // a conversion holding the old one keeps it
}

TEST(DictionaryCache, AFailedLoadIsNotKept) {
  ScratchDirectory scratch;
  const std::string file = scratch.write("hl7v2xml.dat", "NOBLANK\n");
  const auto first = loadedDictionary(file);
  const auto second = loadedDictionary(file);
  EXPECT_FALSE(first->loaded());
  EXPECT_FALSE(second->loaded());
  EXPECT_NE(first.get(), second.get());
  EXPECT_FALSE(loadedDictionary((scratch.path() / "absent.dat").string())->loaded());
  scratch.write("hl7v2xml.dat", "X (A)\n");
  std::filesystem::last_write_time(
      file, std::filesystem::last_write_time(file) + std::chrono::seconds(10));
  EXPECT_TRUE(loadedDictionary(file)->loaded());
}

}  // namespace
}  // namespace hl7
