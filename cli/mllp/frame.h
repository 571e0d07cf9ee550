// The MLLP frame and its reader, from the library's link, under the names the tool uses.
#ifndef HL7XML_CLI_MLLP_FRAME_H_
#define HL7XML_CLI_MLLP_FRAME_H_

#include "hl7_link.h"

namespace hl7xml_cli {

using hl7::link::Framed;
using hl7::link::FrameEvent;
using hl7::link::FrameReader;
using hl7::link::HasFrame;
using hl7::link::kDefaultMaxFrame;
using hl7::link::kEndBlock;
using hl7::link::kStartBlock;
using hl7::link::Legible;
using hl7::link::Unframed;
using hl7::link::WithoutByteOrderMark;

}  // namespace hl7xml_cli

#endif  // HL7XML_CLI_MLLP_FRAME_H_
