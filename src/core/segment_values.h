// The constant field values of the segments that both encodings build, written once.
#ifndef HL7XML_CORE_SEGMENT_VALUES_H_
#define HL7XML_CORE_SEGMENT_VALUES_H_

namespace hl7xml {

// A constant value of a segment field. In XML it stands at xmlPath below the field element
// ("" for the field's own text); in ER7 the values of one field are its components, in order.
struct FixedValue {
  int field;
  const char* xmlPath;
  const char* text;
};

// The sending application and the instrument model.
constexpr const char* kSendingApplication = "zavo";
constexpr const char* kSendingFacility = "4726";

// How the analyzer answers a query: accepted, no error.
constexpr const char* kAcceptedCode = "AA";
constexpr const char* kAcceptedText = "Message accepted";

inline constexpr FixedValue kHeaderValues[] = {
    {2, "", "^~\\&"},  {3, "HD.1", kSendingApplication}, {4, "HD.1", kSendingFacility},
    {11, "PT.1", "P"}, {12, "VID.1", "2.3.1"},           {16, "", "0"},
    {18, "", "ASCII"},
};
inline constexpr FixedValue kOrderValues[] = {
    {4, "CE.1", kSendingApplication},
    {4, "CE.2", kSendingFacility},
};
inline constexpr FixedValue kObservationValues[] = {{2, "", "NM"}, {8, "", "N"}, {11, "", "F"}};
inline constexpr FixedValue kQueryValues[] = {
    {2, "", "R"}, {3, "", "D"}, {7, "CQ.1", "RD"}, {9, "CE.1", "OTH"}, {12, "", "T"},
};
inline constexpr FixedValue kFilterValues[] = {
    {1, "", kSendingFacility},
    {6, "", "RCT"},
    {7, "", "COR"},
    {8, "", "ALL"},
};
inline constexpr FixedValue kErrorValues[] = {{1, "ELD.1", "0"}};
inline constexpr FixedValue kQueryAckValues[] = {{1, "", "SR"}};

}  // namespace hl7xml

#endif  // HL7XML_CORE_SEGMENT_VALUES_H_
