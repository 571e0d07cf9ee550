// The Win32 platform layer seen through the DLL: result buffers fill their process-heap block
// exactly, and timestamps come from the local clock (run-windows-tests.sh sets a zone off UTC).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "HL7XML.h"

namespace {

// The Win32 local clock as YYYYMMDDhhmmss.
std::string LocalClockStamp() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  // Fourteen digits and the terminating NUL fill the 15 bytes exactly.
  char stamp[15];
  std::snprintf(stamp, sizeof stamp, "%04u%02u%02u%02u%02u%02u", now.wYear, now.wMonth, now.wDay,
                now.wHour, now.wMinute, now.wSecond);
  return stamp;
}

// The bar-separated token at index of the first segment line named segment (the start block
// ignored); for MSH, whose MSH-1 is the bar itself, token n is MSH-(n + 1).
std::string SegmentToken(const std::string& message, const std::string& segment,
                         std::size_t index) {
  std::istringstream lines(message);
  std::string line;
  while (std::getline(lines, line, '\r')) {
    // The start block byte stands before the first segment's name and would keep MSH from
    // matching.
    if (!line.empty() && line[0] == '\x0b') line.erase(0, 1);
    // The bar is part of the comparison, so a longer name that merely begins with the segment's
    // does not match.
    if (line.compare(0, segment.size() + 1, segment + "|") != 0) continue;
    std::istringstream fields(line);
    std::vector<std::string> tokens;
    for (std::string token; std::getline(fields, token, '|');) tokens.push_back(token);
    // An index past the last token gives the empty text, the same result as a segment that is not
    // found.
    return index < tokens.size() ? tokens[index] : "";
  }
  return "";
}

_HL7SamInfo OneItemSample() {
  // Value initialisation zeroes the record, so the text fields not set below are empty strings.
  _HL7SamInfo sample{};
  std::strcpy(sample.FillerOrderNo, "F-17");
  std::strcpy(sample.PatientName, "Doe^Jane");
  sample.ItemCount = 1;
  std::strcpy(sample.Items[0].ItemCode, "GLU");
  std::strcpy(sample.Items[0].ResultValue, "5.4");
  return sample;
}

TEST(ResultBufferOnWindows, FillsItsProcessHeapBlockExactly) {
  const _HL7SamInfo sample = OneItemSample();
  char sampleId[] = "S-9";
  char controlId[] = "C-1";
  char code[] = "AA";
  char text[] = "Message accepted";
  // Each row wraps one builder as a call on a given object, so a single loop can apply the same
  // heap checks to them. The lambdas hold references to the local record and buffers above, which
  // must outlive the loop.
  const struct Row {
    const char* builder;
    std::function<const char*(CHL7XML&)> build;
  } rows[] = {
      {"ORU_R01SAMmsgHL7", [&](CHL7XML& lib) { return lib.ORU_R01SAMmsgHL7(sample, 1); }},
      {"ACKmsgHL7", [&](CHL7XML& lib) { return lib.ACKmsgHL7("R01", controlId, code, text, 0); }},
      {"QRY_Q02msgHL7",
       [&](CHL7XML& lib) { return lib.QRY_Q02msgHL7(7, sampleId, "", "", controlId); }},
      {"QCK_Q02msgHL7", [&](CHL7XML& lib) { return lib.QCK_Q02msgHL7("Q02", controlId, "OK"); }},
      {"DSR_Q03msgHL7",
       [&](CHL7XML& lib) { return lib.DSR_Q03msgHL7(7, "OK", sampleId, sample, "", ""); }},
      {"ORU_R01SAMmsgXML", [&](CHL7XML& lib) { return lib.ORU_R01SAMmsgXML(sample, 1); }},
      {"ORU_R01STDmsgXML", [&](CHL7XML& lib) { return lib.ORU_R01STDmsgXML(); }},
      {"ACKmsgXML", [&](CHL7XML& lib) { return lib.ACKmsgXML("R01"); }},
      {"QRY_Q02msgXML", [&](CHL7XML& lib) { return lib.QRY_Q02msgXML(7, sampleId, "", ""); }},
      {"QCK_Q02msgXML", [&](CHL7XML& lib) { return lib.QCK_Q02msgXML("Q02", "OK"); }},
      {"DSR_Q03msgXML",
       [&](CHL7XML& lib) { return lib.DSR_Q03msgXML(7, "OK", sampleId, sample, "", ""); }},
      {"GetHL7MessageType",
       [&](CHL7XML& lib) { return lib.GetHL7MessageType("MSH|^~\\&|||||||ACK^R01|1|P|2.3.1|\r"); }},
  };
  CHL7XML builder;
  // Buffers are built by one object and released by another, so a release that depended on the
  // building object would show up here.
  CHL7XML releaser;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.builder);
    const char* buffer = row.build(builder);
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(HeapValidate(GetProcessHeap(), 0, buffer));
    // The block must be the text plus its NUL and nothing more: a text of 100 bytes needs a block
    // of 101. A buffer from another heap already stops the test at the validation above.
    EXPECT_EQ(HeapSize(GetProcessHeap(), 0, buffer), std::strlen(buffer) + 1);
    releaser.HL7XMLDelete(const_cast<char*>(buffer));
  }
}

// The clock is read on both sides of the build, so the message's stamps must lie between the two
// readings, whichever second the call falls in.
TEST(TimestampOnWindows, MshAndQrdCarryTheLocalClock) {
  CHL7XML lib;
  char sampleId[] = "S-9";
  const std::string before = LocalClockStamp();
  const char* buffer = lib.QRY_Q02msgHL7(7, sampleId, "", "", "C-1");
  const std::string after = LocalClockStamp();
  ASSERT_NE(buffer, nullptr);
  // The text is copied before the buffer is released, since the fields are read afterwards.
  const std::string message = buffer;
  lib.HL7XMLDelete(const_cast<char*>(buffer));

  const struct Row {
    const char* field;
    std::string stamp;
  } rows[] = {
      {"MSH-7", SegmentToken(message, "MSH", 6)},
      {"QRD-1", SegmentToken(message, "QRD", 1)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field);
    // Comparing stamps as text gives their order in time just because each has the same 14 digits;
    // a missing field, which comes back empty, stops here.
    ASSERT_EQ(row.stamp.size(), 14u);
    EXPECT_LE(before, row.stamp);
    EXPECT_LE(row.stamp, after);
  }
}

}  // namespace
