// The whole-document reading that ReadSegments replaces, kept for tests and fuzzing to compare.
#ifndef HL7XML_CORE_XML_SEGMENTS_WHOLE_H_
#define HL7XML_CORE_XML_SEGMENTS_WHOLE_H_

#include <tinyxml.h>

#include <string>

#include "core/xml_parse.h"
#include "core/xml_segments.h"
#include "core/xml_walk.h"

namespace hl7xml {

// Parses all of text into one tree, then gives reader its first element's name and children.
inline void ReadWholeDocument(const char* text, SegmentReader& reader) {
  TiXmlDocument document;
  ParseReceived(text, document);
  const TiXmlElement* root = document.FirstChildElement();
  if (root == nullptr || !reader.TakeRoot(root->ValueStr())) return;
  for (const TiXmlElement& segment : ChildElements(*root)) {
    if (!reader.TakeSegment(segment)) return;
  }
}

// What a reading gives, as one text: the root's name, then each segment printed by the library.
inline std::string SegmentsText(const char* text, bool whole) {
  class Recorder : public SegmentReader {
   public:
    bool TakeRoot(const std::string& name) override {
      text_ += "root " + name + "\n";
      return true;
    }
    bool TakeSegment(const TiXmlElement& segment) override {
      TiXmlPrinter printer;
      segment.Accept(&printer);
      text_ += printer.Str() + "\n";
      return true;
    }
    std::string text_ = "document\n";
  } recorder;
  if (whole) {
    ReadWholeDocument(text, recorder);
  } else {
    ReadSegments(text, recorder);
  }
  return recorder.text_;
}

}  // namespace hl7xml

#endif  // HL7XML_CORE_XML_SEGMENTS_WHOLE_H_
