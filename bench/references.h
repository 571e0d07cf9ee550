// Plain C++ on the same bytes as a member: what the table measures each member against.
#ifndef HL7XML_BENCH_REFERENCES_H_
#define HL7XML_BENCH_REFERENCES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// What a walk saw: the fields, and a sum of the first byte of every component that the caller
// keeps from being optimised away.
struct Walked {
  std::size_t fields = 0;
  unsigned touched = 0;
};
// Walks every segment (CR), field (|) and component (^) with memchr.
Walked MemchrWalk(std::string_view message);
// The fields of the first segment up to MSH-9 with memchr; MSH-9, or empty when the segment
// ends first.
std::string_view WalkToMessageType(std::string_view message);
// The memchr walk, then the document's bytes appended to a new string, as a converter must hand
// them over: the floor of any converter that reads message and writes document. The string's
// size, with the walk's fields, so neither is optimised away.
std::size_t WalkAndAppend(std::string_view message, std::string_view document);
// The text of field (from 1) of the segment at index (from 0), found with memchr from the start
// and copied: what a reader without an index does for one value.
std::string FieldByWalk(std::string_view message, std::size_t segment, int field);
// The fields a walk must see: one more than the bars of each segment.
std::size_t FieldCount(std::string_view message);

// A built text cut after every delimiter: the pieces a builder writes one after the other.
std::vector<std::string> CutPieces(std::string_view text, std::string_view delimiters);
// The pieces appended into one string and copied into a new malloc block, as a builder hands
// its text over; the caller frees the block.
char* JoinPieces(const std::vector<std::string>& pieces);

// A plain TinyXML parse of text into a document; true when it has a root element.
bool TinyXmlParse(const char* text);
// A pugixml parse of text in place of TinyXML's: the same answer.
bool PugixmlParse(std::string_view text);

}  // namespace bench

#endif  // HL7XML_BENCH_REFERENCES_H_
