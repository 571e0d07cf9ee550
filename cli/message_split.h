// A file or stream of several messages cut into single messages.
#ifndef HL7XML_CLI_MESSAGE_SPLIT_H_
#define HL7XML_CLI_MESSAGE_SPLIT_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hl7xml_cli {

// The messages of the text, without frames: MLLP frames when the text is framed; otherwise one
// XML document, or ER7 cut at each MSH segment, with batch and file header and trailer segments
// (FHS, BHS, BTS, FTS) and blank lines left out and every segment ended by CR. A UTF-8 byte
// order mark before the text or inside a frame is dropped.
std::vector<std::string> SplitMessages(std::string_view text);

// The same messages handed to take one by one as they are cut (unframed ER7 as it is cut, so
// that the first can be worked on meanwhile). False when the cut ended early (out of memory).
bool ForEachMessage(std::string_view text, const std::function<void(std::string&&)>& take);
// The same for a whole string, cut without a copy of it.
bool ForEachMessage(const std::string& text, const std::function<void(std::string&&)>& take);

// The same messages while the text is still being read: readMore appends the next bytes to the
// text, false at its end. Text that starts with an MSH segment is cut at message headers as it
// comes (as the whole would be: only at headers that end the message before), MLLP frames
// before each start block that follows an end block; other text is read whole first.
// Exceptions of readMore are let through.
bool ForEachMessageAsRead(const std::function<bool(std::string&)>& readMore,
                          const std::function<void(std::string&&)>& take);

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_MESSAGE_SPLIT_H_
