// JsonLine writes the same bytes as the JSON library's own one-line dump, whatever the value.
#include "json_values.h"

#include <gtest/gtest.h>

namespace hl7xml_cli {
namespace {

TEST(JsonLine, WritesWhatTheLibrarysDumpWrites) {
  const Json values[] = {
      Json::object(),
      Json::array(),
      Json(nullptr),
      Json(true),
      Json(-2147483648LL),
      Json(18446744073709551615ULL),
      Json(0.5),
      Json("plain text"),
      Json("quote \" and backslash \\"),
      Json("MSH|^~\\&|A\r\x0b\x1c\t\x7f"),
      Json("caf\xc3\xa9 and \xff\xfe not UTF-8"),
      Json::parse(R"({"time":"t","event":"message","message":{"Items":[{"ItemCode":"GLU",
                  "ResultValue":"5.4"},{}],"BirthDate":19650412},"answers":["ACK^R01"],
                  "n\u00e9":[1,[2,[3]],{"k":null}]})"),
  };
  for (const Json& value : values) {
    EXPECT_EQ(JsonLine(value), value.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
}

}  // namespace
}  // namespace hl7xml_cli
