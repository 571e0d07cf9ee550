// Reading a received XML message one segment (child of the root element) at a time.
#ifndef HL7XML_CORE_XML_SEGMENTS_H_
#define HL7XML_CORE_XML_SEGMENTS_H_

#include <tinyxml.h>

#include <string>

namespace hl7xml {

// What a reader takes from a message: the root element's name, then each of its child
// elements in document order. Returning false stops the reading.
class SegmentReader {
 public:
  virtual ~SegmentReader() = default;
  virtual bool TakeRoot(const std::string& name) = 0;
  virtual bool TakeSegment(const TiXmlElement& segment) = 0;
};

// Gives reader what the DOM library's tree of text would hold under its first element (refused
// text, as ParseReceived refuses it, holds none), parsing and releasing one segment after the
// other so that only one segment's tree is held at a time. Throws only what an allocation throws.
void ReadSegments(const char* text, SegmentReader& reader);

// ReadSegments with a reader of two callables: bool(const std::string&), bool(const TiXmlElement&).
template <typename RootFn, typename SegmentFn>
void ReadSegments(const char* text, RootFn takeRoot, SegmentFn takeSegment) {
  class Reader : public SegmentReader {
   public:
    Reader(RootFn& root, SegmentFn& segment) : root_(root), segment_(segment) {}
    bool TakeRoot(const std::string& name) override { return root_(name); }
    bool TakeSegment(const TiXmlElement& segment) override { return segment_(segment); }

   private:
    RootFn& root_;
    SegmentFn& segment_;
  } reader(takeRoot, takeSegment);
  ReadSegments(text, reader);
}

}  // namespace hl7xml

#endif  // HL7XML_CORE_XML_SEGMENTS_H_
