// The process's cache of loaded dictionaries: loaded once per file state, failures not kept.
#include "hl7/dictionary_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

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

// The clock that stamps a file's time of change may step in milliseconds: an edit right after a
// load could get the load's own stamp.
void LetTheClockMove() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

// What `cp -p from to` does to an existing file: its bytes replaced, the modification time copied.
void CopyKeepingTimes(const std::string& from, const std::string& to) {
  {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
  }
  std::filesystem::last_write_time(to, std::filesystem::last_write_time(from));
}

// An edit that keeps size and modification time, as `touch -r` after an edit in place and
// `cp -p` of a file of the same size do, is seen by the file's time of change; another file
// moved into its place by its file number too.
TEST(DictionaryCache, AnEditThatKeepsSizeAndModificationTimeIsSeen) {
  ScratchDirectory scratch;
  const std::string file = scratch.write("hl7v2xml.dat", "X (A,B)\n");
  const auto modified = std::filesystem::last_write_time(file);
  EXPECT_EQ(loadedDictionary(file)->model("X"), "(A,B)");

  LetTheClockMove();
  scratch.write("hl7v2xml.dat", "X (C,D)\n");  // edited in place, then touch -r of the old time
  std::filesystem::last_write_time(file, modified);
  EXPECT_EQ(loadedDictionary(file)->model("X"), "(C,D)");

  LetTheClockMove();
  const std::string other = scratch.write("other.dat", "X (E,F)\n");
  std::filesystem::last_write_time(other, modified);
  CopyKeepingTimes(other, file);
  EXPECT_EQ(loadedDictionary(file)->model("X"), "(E,F)");

  const std::string moved = scratch.write("moved.dat", "X (G,H)\n");
  std::filesystem::last_write_time(moved, modified);
  std::filesystem::remove(file);
  std::filesystem::rename(moved, file);
  EXPECT_EQ(loadedDictionary(file)->model("X"), "(G,H)");
  EXPECT_EQ(std::filesystem::file_size(file), 8u);
  EXPECT_EQ(std::filesystem::last_write_time(file), modified);
}

// A relative name is kept as given: in another current directory it names another file.
TEST(DictionaryCache, ARelativeNameIsTheFileOfTheCurrentDirectory) {
  ScratchDirectory first;
  ScratchDirectory second;
  first.write("hl7v2xml.dat", "X (A)\n");
  second.write("hl7v2xml.dat", "X (B)\n");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(first.path());
  const std::string firstModel(loadedDictionary("hl7v2xml.dat")->model("X"));
  std::filesystem::current_path(second.path());
  const std::string secondModel(loadedDictionary("hl7v2xml.dat")->model("X"));
  std::filesystem::current_path(before);
  EXPECT_EQ(firstModel, "(A)");
  EXPECT_EQ(secondModel, "(B)");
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
