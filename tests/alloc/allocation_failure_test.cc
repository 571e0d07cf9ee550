// Every allocation a public entry point makes is made to fail in turn: the call reports failure
// or gives the same answer as with memory to spare, and never crashes or throws. Leaks show in
// the sanitizer builds, which run this suite too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "hl7xml_c.h"

namespace {

// The allocation number that fails (counted from 1 while armed), or 0 for none.
std::atomic<long> g_failAt{0};
std::atomic<long> g_allocations{0};
std::atomic<bool> g_armed{false};

// Arms the count for the library call it spans, not for the test's own allocations.
struct Armed {
  Armed() { g_armed = true; }
  ~Armed() { g_armed = false; }
};

template <typename Call>
auto Library(Call&& call) {
  Armed armed;
  return call();
}

bool ShouldFail() {
  if (!g_armed.load(std::memory_order_relaxed)) return false;
  return g_allocations.fetch_add(1, std::memory_order_relaxed) + 1 == g_failAt.load();
}

void* Allocate(std::size_t size) {
  if (ShouldFail()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  if (ShouldFail()) return nullptr;
  auto align = static_cast<std::size_t>(alignment);
  return std::aligned_alloc(align, (size + align - 1) / align * align);
}

}  // namespace

// The replacements pair malloc with free themselves; GCC cannot see that they do.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* block = AllocateAligned(size, alignment)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return operator new(size, alignment);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }

namespace {

// One call of the C interface: its answer as text, or nothing when it reported a failure.
// Readers have no failure to report; theirs is "any answer" (only the crash and the leak count).
struct EntryPoint {
  const char* name;
  std::function<std::optional<std::string>()> call;
  bool anyAnswer = false;
};

std::optional<std::string> Taken(char* buffer, size_t length) {
  if (buffer == nullptr) return std::nullopt;
  std::string text(buffer, length);
  hl7xml_free(buffer);
  return text;
}

hl7xml_sample Sample() {
  hl7xml_sample sample{};
  std::snprintf(sample.FillerOrderNo, sizeof sample.FillerOrderNo, "20240611-0042");
  std::snprintf(sample.PatientName, sizeof sample.PatientName, "Doe^Jane");
  std::snprintf(sample.Sex, sizeof sample.Sex, "F");
  sample.BirthDate = 19800101;
  sample.ItemCount = 3;
  for (int i = 0; i < sample.ItemCount; ++i) {
    std::snprintf(sample.Items[i].ItemCode, sizeof sample.Items[i].ItemCode, "GLU%d", i);
    std::snprintf(sample.Items[i].ResultValue, sizeof sample.Items[i].ResultValue, "5.%d", i);
  }
  return sample;
}

// The ORU's segments, without the MLLP frame the builder puts around them.
std::string BuiltOru() {
  hl7xml_sample sample = Sample();
  size_t length = 0;
  char* oru = hl7xml_build_oru_r01(&sample, 1, &length);
  std::string text(oru + 1, length - 3);
  hl7xml_free(oru);
  return text;
}

std::string BuiltOruXml() {
  hl7xml_sample sample = Sample();
  size_t length = 0;
  char* xml = hl7xml_build_oru_r01_xml(&sample, 1, &length);
  std::string text(xml, length);
  hl7xml_free(xml);
  return text;
}

std::string SampleText(const hl7xml_sample& sample) {
  return std::string(reinterpret_cast<const char*>(&sample), sizeof sample);
}

// What use gives of a new, empty outbox, which is removed afterwards. Named by the process too:
// each case runs in a process of its own, side by side with the others.
template <typename Use>
std::optional<std::string> InFreshOutbox(Use use) {
  static int made = 0;
  const std::string path =
      (std::filesystem::temp_directory_path() /
       ("hl7xml-alloc-outbox-" + std::to_string(getpid()) + "-" + std::to_string(++made) + ".db"))
          .string();
  hl7xml_outbox* outbox = hl7xml_outbox_open(path.c_str(), nullptr, 0);
  std::optional<std::string> answer = outbox != nullptr ? use(outbox) : std::nullopt;
  hl7xml_outbox_close(outbox);
  for (const char* suffix : {"", "-wal", "-shm", ".lock"}) std::remove((path + suffix).c_str());
  return answer;
}

std::vector<EntryPoint> EntryPoints() {
  static const std::string oru = BuiltOru();
  static const std::string oruXml = BuiltOruXml();
  return {
      {"hl7xml_build_oru_r01",
       [] {
         hl7xml_sample sample = Sample();
         size_t length = 0;
         char* text = Library([&] { return hl7xml_build_oru_r01(&sample, 1, &length); });
         return Taken(text, length);
       }},
      {"hl7xml_build_ack",
       [] {
         size_t length = 0;
         char* text = Library(
             [&] { return hl7xml_build_ack("R01", "20240611-0042", "AA", "", 0, &length); });
         return Taken(text, length);
       }},
      {"hl7xml_build_dsr_q03",
       [] {
         hl7xml_sample sample = Sample();
         size_t length = 0;
         char* text = Library([&] {
           return hl7xml_build_dsr_q03(7, "OK", "S1", &sample, "20240101", "20240102", &length);
         });
         return Taken(text, length);
       }},
      {"hl7xml_build_oru_r01_xml",
       [] {
         hl7xml_sample sample = Sample();
         size_t length = 0;
         char* text = Library([&] { return hl7xml_build_oru_r01_xml(&sample, 1, &length); });
         return Taken(text, length);
       }},
      {"hl7xml_parse",
       [] {
         hl7xml_sample sample{};
         int read = Library([&] { return hl7xml_parse(oru.c_str(), &sample, nullptr); });
         return std::optional<std::string>(std::to_string(read) + SampleText(sample));
       },
       true},
      {"hl7xml_read_oru_r01_xml",
       [] {
         hl7xml_sample sample{};
         Library([&] { hl7xml_read_oru_r01_xml(oruXml.c_str(), &sample); });
         return std::optional<std::string>(SampleText(sample));
       },
       true},
      {"hl7xml_convert",
       [] {
         char* xml = nullptr;
         size_t length = 0;
         if (Library([&] { return hl7xml_convert(oru.data(), oru.size(), &xml, &length); }) != 0) {
           hl7xml_free(xml);
           return std::optional<std::string>();
         }
         return Taken(xml, length);
       }},
      {"hl7xml_msg_parse",
       [] {
         hl7xml_msg* m =
             Library([&] { return hl7xml_msg_parse(oru.data(), oru.size(), nullptr, 0); });
         if (m == nullptr) return std::optional<std::string>();
         size_t length = 0;
         char* text = hl7xml_msg_encode(m, 0, &length);
         hl7xml_msg_free(m);
         return Taken(text, length);
       }},
      {"hl7xml_msg_get",
       [] {
         hl7xml_msg* m = hl7xml_msg_parse(oru.data(), oru.size(), nullptr, 0);
         char value[64];
         const size_t length =
             Library([&] { return hl7xml_msg_get(m, "OBX[2]-3", value, sizeof value); });
         hl7xml_msg_free(m);
         if (length == static_cast<size_t>(-1)) return std::optional<std::string>();
         return std::optional<std::string>(value);
       }},
      {"hl7xml_msg_error",
       [] {
         hl7xml_msg* m = hl7xml_msg_parse(oru.data(), oru.size(), nullptr, 0);
         char reason[256];
         Library([&] { return hl7xml_msg_get(m, "OBX[2]-0", nullptr, 0); });
         Library([&] { return hl7xml_msg_error(m, reason, sizeof reason); });
         hl7xml_msg_free(m);
         // Out of memory, the reason is that, or lost.
         if (std::string(reason).empty() || std::string(reason) == "out of memory") {
           return std::optional<std::string>();
         }
         return std::optional<std::string>(reason);
       }},
      {"hl7xml_msg_set",
       [] {
         hl7xml_msg* m = hl7xml_msg_parse(oru.data(), oru.size(), nullptr, 0);
         std::optional<std::string> answer;
         if (Library([&] { return hl7xml_msg_set(m, "OBX[5]-5[2].3", "a^b"); }) == 0) {
           size_t length = 0;
           answer = Taken(hl7xml_msg_encode(m, 1, &length), length);
         }
         hl7xml_msg_free(m);
         return answer;
       }},
      {"hl7xml_outbox_add",
       [] {
         return InFreshOutbox([](hl7xml_outbox* outbox) {
           const std::int64_t id =
               Library([&] { return hl7xml_outbox_add(outbox, oru.data(), oru.size(), "a.hl7"); });
           return id == 1 ? std::optional<std::string>("1") : std::nullopt;
         });
       }},
      {"hl7xml_outbox_list",
       [] {
         return InFreshOutbox([](hl7xml_outbox* outbox) {
           hl7xml_outbox_add(outbox, oru.data(), oru.size(), "a.hl7");
           size_t length = 0;
           char* list = Library([&] { return hl7xml_outbox_list(outbox, &length); });
           // The line without its time stamp.
           std::optional<std::string> text = Taken(list, length);
           if (text) text = text->substr(0, text->find("\t20"));
           return text;
         });
       }},
      {"hl7xml_to_er7",
       [] {
         size_t length = 0;
         char* er7 = Library([&] { return hl7xml_to_er7(oruXml.data(), oruXml.size(), &length); });
         if (er7 != nullptr && length == 0) {  // the empty buffer is its "not converted"
           hl7xml_free(er7);
           return std::optional<std::string>();
         }
         return Taken(er7, length);
       }},
      {"hl7xml_parse_with_report",
       [] {
         const std::string cut = oru + "OBX|4|NM|GLU|x|12345678901234\r";
         hl7xml_sample sample{};
         char report[512] = "";
         int read = Library([&] {
           return hl7xml_parse_with_report(cut.c_str(), &sample, nullptr, report, sizeof report);
         });
         return std::optional<std::string>(std::to_string(read) + SampleText(sample) + report);
       },
       true},
      {"hl7xml_field_fits",
       [] {
         char error[128] = "";
         const int fits =
             Library([&] { return hl7xml_field_fits("ResultValue", 3, 20, error, sizeof error); });
         return std::optional<std::string>(std::to_string(fits) + error);
       },
       true},
      {"hl7xml_next_message",
       [] {
         const std::string file = oru + "\r" + oru;
         size_t offset = 0, length = 0;
         char* message = Library(
             [&] { return hl7xml_next_message(file.data(), file.size(), &offset, &length); });
         return Taken(message, length);
       }},
  };
}

// Runs call with allocation number failAt failing (0: none); how many allocations it made.
template <typename Call>
long RunFailing(long failAt, Call&& call) {
  g_allocations = 0;
  g_failAt = failAt;
  call();
  return g_allocations.load();
}

void PrintTo(const EntryPoint& entry, std::ostream* out) { *out << entry.name; }

class AllocationFailure : public ::testing::TestWithParam<EntryPoint> {};

TEST_P(AllocationFailure, EachFailedAllocationIsReportedOrHarmless) {
  const EntryPoint& entry = GetParam();
  std::optional<std::string> reference;
  const long allocations = RunFailing(0, [&] { reference = entry.call(); });
  ASSERT_TRUE(reference.has_value()) << entry.name << " fails with memory to spare";
  RecordProperty("allocations", std::to_string(allocations));
  for (long failAt = 1; failAt <= allocations; ++failAt) {
    std::optional<std::string> answer;
    RunFailing(failAt, [&] { answer = entry.call(); });
    if (entry.anyAnswer || !answer) continue;
    EXPECT_EQ(*answer, *reference) << entry.name << " with allocation " << failAt << " of "
                                   << allocations << " failing gave another answer";
  }
}

INSTANTIATE_TEST_SUITE_P(CInterface, AllocationFailure, ::testing::ValuesIn(EntryPoints()),
                         [](const ::testing::TestParamInfo<EntryPoint>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
