// The public interface of hl7xml: the exported class CHL7XML and the two sample records.
//
// Every member works only on its arguments: the library keeps no state between calls, so any
// instance may be used from any thread. Builders never fail; a message builder returns a new
// result buffer (NUL-terminated text from the process heap, owned by the caller, released once with
// HL7XMLDelete), or a null pointer only when the heap has no block to give. Readers report through
// their result and out-parameters and never write past a record field or a caller's buffer.
#ifndef HL7XML_H_
#define HL7XML_H_

#include <cstddef>
#include <cstdint>
#include <string>

// The version of these declarations, written here so that the header stands alone; the build
// checks them against the project's version.
#define HL7XML_VERSION_MAJOR 1
#define HL7XML_VERSION_MINOR 0
#define HL7XML_VERSION_PATCH 0
#define HL7XML_VERSION_STRING "1.0.0"

// HL7XML_STATIC: linked from a static archive (the library's own tests).
#if defined(HL7XML_STATIC)
#define HL7XML_API
#elif defined(_WIN32)
#if defined(HL7XML_BUILDING)
#define HL7XML_API __declspec(dllexport)
#else
#define HL7XML_API __declspec(dllimport)
#endif
#else
#define HL7XML_API __attribute__((visibility("default")))
#endif

class TiXmlElement;  // from TinyXML (tinyxml.h, built with TIXML_USE_STL); used by the XML builders

// ---------------------------------------------------------------------------------------------
// Records. Field order and widths are part of the interface. Text fields hold NUL-terminated
// 8-bit text (at most width - 1 characters); integers are signed 32-bit.
// ---------------------------------------------------------------------------------------------

// One result item (an OBX of ORU^R01) or one requested test (a DSP item line of DSR^Q03).
struct _HL7ItemInfo {  // NOLINT(bugprone-reserved-identifier): a name of the interface
  char ItemCode[20];
  char ItemName[50];
  char AccessChecks[10];
  char ResultValue[13];
  char Units[20];
  char ReferenceRange[24];
};

enum { HL7XML_MAX_ITEMS = 50 };

// A whole sample: order and patient data plus up to 50 items, of which ItemCount are used.
struct _HL7SamInfo {  // NOLINT(bugprone-reserved-identifier): a name of the interface
  char FillerOrderNo[31];
  char PlacerOrderNo[31];
  char SpecimenSource[21];
  char PatientName[50];
  char Sex[11];
  std::int32_t BirthDate;
  std::int32_t CountyCode;
  char PatientIdExternal[50];
  char PatientIdInternal[50];
  char AlternatePatientId[50];
  char CallbackPhone[50];
  char OrderingProvider[30];
  char ResponsibleObserver[30];
  char ClinicalInfo[52];
  std::int32_t ItemCount;
  _HL7ItemInfo Items[HL7XML_MAX_ITEMS];
  char ObservationTime[20];
  char Priority[20];
};

// The layout is fixed: no padding inside either record, whatever the compiler.
static_assert(sizeof(_HL7ItemInfo) == 137, "_HL7ItemInfo layout");
static_assert(offsetof(_HL7SamInfo, BirthDate) == 144, "_HL7SamInfo layout");
static_assert(offsetof(_HL7SamInfo, CountyCode) == 148, "_HL7SamInfo layout");
static_assert(offsetof(_HL7SamInfo, PatientIdExternal) == 152, "_HL7SamInfo layout");
static_assert(offsetof(_HL7SamInfo, ItemCount) == 464, "_HL7SamInfo layout");
static_assert(offsetof(_HL7SamInfo, Items) == 468, "_HL7SamInfo layout");
static_assert(offsetof(_HL7SamInfo, ObservationTime) == 7318, "_HL7SamInfo layout");
static_assert(offsetof(_HL7SamInfo, Priority) == 7338, "_HL7SamInfo layout");
static_assert(sizeof(_HL7SamInfo) == 7360, "_HL7SamInfo layout");

// Capacity, NUL included, of each of the three text buffers that GetACKHL7 fills. MSA-1 holds 2
// characters, MSA-2 20 and MSA-3 80 in HL7 v2.3.1; longer values are cut to fit.
enum { HL7XML_ACK_TEXT_CAPACITY = 81 };

class HL7XML_API CHL7XML {
 public:
  // -------------------------------------------------------------------------------------------
  // Library interface: special members, result buffers
  // -------------------------------------------------------------------------------------------
  CHL7XML();
  ~CHL7XML();
  CHL7XML& operator=(const CHL7XML& other);  // copies nothing: there is nothing to copy

  void HL7XMLDelete(char* buffer);    // releases a result buffer of any instance; null is ignored
  void GetSamResult(char* buffer);    // does nothing
  void GetQCResult(char* buffer);     // does nothing
  void GetCalibResult(char* buffer);  // does nothing

  // -------------------------------------------------------------------------------------------
  // XML message construction: tree conventions, inspection of XML files
  // -------------------------------------------------------------------------------------------
  bool readXML(char* fileName);   // prints the element tree and a pipe-joined form to stdout
  bool writeXML(char* fileName);  // saves a document holding every XML segment
  bool PrintXML(char* fileName);  // prints the file's document to stdout

  // Appends <name>value</name> to parent: "null" for an empty value, no child for "NODE". The
  // "&" of a "&#x" in value is stored as "\X26\" (so are the segment builders' values below):
  // TinyXML would print "&#x" unescaped, as a character reference, and change the value.
  void InsertFields(TiXmlElement* parent, const char* name, const char* value);

  // -------------------------------------------------------------------------------------------
  // XML segment builders: each appends one segment element to the parent
  // -------------------------------------------------------------------------------------------
  void MSHSegXML(TiXmlElement* parent, const char* messageType, const char* triggerEvent);
  void PIDSegXML(TiXmlElement* parent, _HL7SamInfo sample, int setId);
  void OBRSAMSegXML(TiXmlElement* parent, _HL7SamInfo sample, int setId);
  void OBRSTDSegXML(TiXmlElement* parent);
  void OBRQCSegXML(TiXmlElement* parent);
  void OBXSegXML(TiXmlElement* parent, _HL7SamInfo sample, int itemIndex);
  void MSASegXML(TiXmlElement* parent);
  void QRDSegXML(TiXmlElement* parent, int queryId, char* sampleId);
  void QRFSegXML(TiXmlElement* parent, const char* startTime, const char* endTime);
  void ERRSegXML(TiXmlElement* parent);
  void QAKSegXML(TiXmlElement* parent, const char* queryResponseStatus);
  void DSPSegXMLSAM(TiXmlElement* parent, int lineNumber, char* text);
  void DSPSegXMLResult(TiXmlElement* parent, int lineNumber, _HL7ItemInfo item);
  void DSCSegXML(TiXmlElement* parent, char* continuationPointer);

  // -------------------------------------------------------------------------------------------
  // XML message builders: framed result buffers (0x0B, document, 0x0D 0x1C 0x0D)
  // -------------------------------------------------------------------------------------------
  const char* ORU_R01SAMmsgXML(_HL7SamInfo sample, int setId);
  const char* ORU_R01STDmsgXML();
  const char* ORU_R01QCmsgXML();
  const char* ACKmsgXML(const char* triggerEvent);
  const char* QRY_Q02msgXML(int queryId, char* sampleId, const char* startTime,
                            const char* endTime);
  const char* QCK_Q02msgXML(const char* triggerEvent, const char* queryResponseStatus);
  const char* DSR_Q03msgXML(int queryId, const char* queryResponseStatus, char* sampleId,
                            _HL7SamInfo sample, const char* startTime, const char* endTime);

  // -------------------------------------------------------------------------------------------
  // ER7 segment prototypes: "NAME|NAME.1|...|NAME.n|" CR, MSH led by the start block 0x0B
  // -------------------------------------------------------------------------------------------
  void SegStart(std::string& text);                             // text becomes the start block 0x0B
  std::string SegEnd();                                         // the end block 0x1C
  std::string SegHL7(std::string segmentName, int fieldCount);  // empty above 999 fields
  std::string GetSegProtoType(std::string segmentName);         // empty for an unknown segment
  std::string GetMSHProtoType();
  std::string GetPIDProtoType();
  std::string GetOBRProtoType();
  std::string GetOBXProtoType();
  std::string GetMSAProtoType();
  std::string GetQRDProtoType();
  std::string GetQRFProtoType();
  std::string GetERRProtoType();
  std::string GetQAKProtoType();
  std::string GetDSPProtoType();
  std::string GetDSCProtoType();
  // Replaces the first "placeholder|" in segment by "value|" ("MSH.1|" by nothing).
  void ReplaceHL7ProtoType(std::string placeholder, std::string value, std::string& segment);
  // Deletes every "NAME.digits" left in segment; the name is matched literally.
  void RemoveHL7ProtoType(std::string segmentName, std::string& segment);

  // -------------------------------------------------------------------------------------------
  // ER7 segment builders: one line each, ending in "|" CR
  // -------------------------------------------------------------------------------------------
  std::string MSHSegHL7(std::string messageType, std::string triggerEvent,
                        const char* messageControlId);
  std::string PIDSegHL7(_HL7SamInfo sample, int setId);
  std::string OBRSAMSegHL7(_HL7SamInfo sample, int setId);
  std::string OBRSTDSegHL7();
  std::string OBRQCSegHL7();
  std::string OBXSegHL7(_HL7SamInfo sample, int itemIndex);
  std::string MSASegHL7(const char* messageControlId, const char* acknowledgmentCode,
                        const char* textMessage, int errorCondition);
  std::string QRDSegHL7(int queryId, char* sampleId);
  std::string QRFSegHL7(const char* startTime, const char* endTime);
  std::string ERRSegHL7();
  std::string QAKSegHL7(const char* queryResponseStatus);
  std::string DSPSegHL7SAM(int lineNumber, char* text);
  std::string DSPSegHL7Result(int lineNumber, _HL7ItemInfo item);
  std::string DSCSegHL7(char* continuationPointer);

  // -------------------------------------------------------------------------------------------
  // ER7 message builders: framed result buffers (0x0B, segments, 0x1C 0x0D)
  // -------------------------------------------------------------------------------------------
  const char* ORU_R01SAMmsgHL7(_HL7SamInfo sample, int setId);
  const char* ORU_R01STDmsgHL7();  // a constant empty text, not a result buffer
  const char* ORU_R01QCmsgHL7();   // a constant empty text, not a result buffer
  const char* ACKmsgHL7(const char* triggerEvent, char* messageControlId, char* acknowledgmentCode,
                        char* textMessage, int errorCondition);
  const char* QRY_Q02msgHL7(int queryId, char* sampleId, const char* startTime, const char* endTime,
                            const char* messageControlId);
  const char* QCK_Q02msgHL7(const char* triggerEvent, const char* messageControlId,
                            const char* queryResponseStatus);
  const char* DSR_Q03msgHL7(int queryId, const char* queryResponseStatus, char* sampleId,
                            _HL7SamInfo sample, const char* startTime, const char* endTime);

  // Encodes an XML message as ER7 text ending in 0x1C; empty when the text has no root element.
  std::string XML2HL7(std::string xml);

  // -------------------------------------------------------------------------------------------
  // Incoming message reading: ER7 text utilities
  // -------------------------------------------------------------------------------------------
  void RemoveSB(std::string& text);                // drops a leading start block 0x0B
  void RemoveEB(std::string& text);                // drops the last end block 0x1C (not at index 0)
  std::string GetHL7Fields(std::string text);      // returns text
  std::string GetHL7Components(std::string text);  // returns text
  std::string GetHL7SubComponents(std::string text);  // returns text
  std::string GetHL7Repetitions(std::string text);    // returns text
  // "TYPE_EVENT" from MSH-9 in a new result buffer (no frame); "_" when there is none.
  const char* GetHL7MessageType(const char* message);

  // -------------------------------------------------------------------------------------------
  // Incoming message reading: acknowledgements and queries (strings are appended to)
  // -------------------------------------------------------------------------------------------
  void GetQAK(char* xmlMessage, std::string& queryResponseStatus);
  void GetQAKHL7(char* message, std::string& messageControlId, std::string& queryResponseStatus);
  // Each text buffer holds HL7XML_ACK_TEXT_CAPACITY bytes.
  void GetACKHL7(char* message, char* messageControlId, char* acknowledgmentCode, char* textMessage,
                 int& errorCondition);
  void GetQRYQ02XML(char* xmlMessage, std::string& sampleId, std::string& startTime,
                    std::string& endTime);
  void GetQRYQ02HL7(char* message, std::string& messageControlId, std::string& sampleId,
                    std::string& startTime, std::string& endTime);

  // -------------------------------------------------------------------------------------------
  // Incoming message reading: samples and results (the record is zeroed first)
  // -------------------------------------------------------------------------------------------
  // Reads an ER7 DSR^Q03 or ORU^R01; false when MSH-9 names another message.
  bool ParseHL7(const char* message, _HL7SamInfo& sample, int& continuationPointer);
  std::string ParseHL7Generic(std::string message);  // returns the empty string
  // Reads an XML DSR^Q03; false, the record zero, unless the text holds a DSR_Q03 element that
  // TinyXML reads to its end.
  bool GetDSRQ03XML(char* xmlMessage, _HL7SamInfo& sample);
  void GetORUR01XML(char* xmlMessage, _HL7SamInfo& sample);
  // Stores one named ORU^R01 value ("PID.5", "OBX.1", ...) into the record.
  void ORUR01Parse(int& itemCounter, const char* fieldName, const char* value, _HL7SamInfo& sample);

  // -------------------------------------------------------------------------------------------
  // ER7-to-XML converter, driven by "hl7v2xml.dat" in the current directory
  // -------------------------------------------------------------------------------------------
  // 0 when a document was written into xml, 1 otherwise (xml then empty).
  int HL72XML(std::string er7, std::string& xml);
};

// ---------------------------------------------------------------------------------------------
// HL7 escaping of one value, beside the class: the builders insert texts unchanged and the
// readers store them raw, so a host escapes what it puts into a record and unescapes what it
// shows. delimiters: the five encoding characters in MSH-1, MSH-2 order (field, component,
// repetition, escape, subcomponent); null, shorter than five characters, or the standard MSH-2
// alone ("^~\&", "^~\&#" with a truncation character): "|^~\&".
// ---------------------------------------------------------------------------------------------

// Writes text into escaped with every delimiter as its sequence (\F\ \S\ \R\ \E\ \T\), CR and
// LF as \X0D\ and \X0A\, any other byte below 0x20 and DEL as \Xhh\. true when the result is
// at most maxLength bytes (a record field holds width - 1); false, escaped empty, when longer.
HL7XML_API bool HL7Escape(const std::string& text, std::string& escaped,
                          std::size_t maxLength = static_cast<std::size_t>(-1),
                          const char* delimiters = nullptr);
// The inverse: \F\ \S\ \R\ \E\ \T\ and \Xhh..\ decoded; any other or broken sequence (\H\, \N\,
// \.br\) stays as it stands. Never longer than text.
HL7XML_API std::string HL7Unescape(const std::string& text, const char* delimiters = nullptr);

#endif  // HL7XML_H_
