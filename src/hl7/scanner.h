// The ER7 scanner: delimiters from the header, the message structure name, decoded values.
#ifndef HL7XML_HL7_SCANNER_H_
#define HL7XML_HL7_SCANNER_H_

#include <map>
#include <string>
#include <string_view>

namespace hl7 {

// What ended the value that nextToken delivers.
enum TokenKind : int {
  kErrorToken = 0,
  kSegmentTerminator = 1,
  kFieldSeparator = 2,
  kComponentSeparator = 3,
  kSubcomponentSeparator = 4,
  kRepeatSeparator = 5,
  kEndOfInput = 6,
};
constexpr int kTokenKindCount = 7;
// The name of each token kind, indexed by kind.
extern const char* const kTokenKindNames[kTokenKindCount];

// What may stand between two escape characters: delimiters, highlighting, truncation, hex bytes,
// local escapes, character sets and formatting commands.
bool isEscapeBody(std::string_view body);

class Scanner {
 public:
  virtual ~Scanner() = default;
  virtual std::string messageType() const = 0;
  virtual int nextToken(std::string& text) = 0;
  // The same, the value as a view valid until the next call; text is left as it was where
  // nextToken leaves its text unset.
  virtual int nextValue(std::string_view& text) = 0;
  virtual int currentToken() const = 0;
  virtual void pushBack() = 0;
  virtual void reportError() = 0;
  virtual int position() const = 0;
  virtual std::string input() const = 0;
  // MSH-9.3, the message structure the sender names; empty when there is none.
  virtual std::string messageStructure() const { return std::string(); }
  // The character that separates subcomponents; NUL when the message has none.
  virtual char subcomponentSeparator() const { return '&'; }
  // The last value delivered holds no escape sequence and no byte that XML text escapes, so it
  // is written as it stands; false when not known.
  virtual bool lastValuePlain() const { return false; }
};

// Scans one ER7 message. Set strict and messageTypeAliases, then setInput once; a refused
// header leaves nothing to read (every token is EOF).
class HL7Scanner : public Scanner {
 public:
  // Takes the delimiters from the header and rewrites MSH-1 and MSH-2 as escape sequences;
  // false when the header is refused.
  bool setInput(const std::string& er7);
  // Why setInput refused the header, where it names a reason (a byte that no delimiter can be);
  // empty otherwise.
  const std::string& headerFault() const { return headerFault_; }

  std::string messageType() const override;
  int nextToken(std::string& text) override;
  int nextValue(std::string_view& text) override;
  int currentToken() const override;
  void pushBack() override;
  void reportError() override;
  int position() const override;
  std::string input() const override;
  std::string messageStructure() const override;
  char subcomponentSeparator() const override;
  bool lastValuePlain() const override;
  // MSH-18, the character set the message names (its first repetition and component); empty
  // when there is none.
  std::string characterSet() const;
  // Whether a hex escape of a value delivered gave a byte from 0x80 up, which the input's
  // character set need not account for.
  bool decodedEightBitBytes() const { return decodedEightBit_; }
  // How many bytes below 0x20 that XML cannot carry the values held (each counted once, however
  // often it is read); the XML writes them as \Xhh\.
  int controlBytes() const;

  // The value with its escape sequences resolved; unchanged when an escape is left open.
  std::string decode(const std::string& value) const;

  std::map<std::string, std::string> messageTypeAliases;
  bool strict = false;

 private:
  bool readHeader();
  std::size_t headerFieldStart(int field) const;
  bool isTruncationCharacter(char c) const;
  bool strictHeaderAccepted(std::string_view rest) const;
  std::string escapeText(const std::string& body) const;
  int deliver(int kind, std::string_view& text, std::size_t start, bool escaped, bool marked);
  std::string_view decoded(std::size_t start, std::size_t end, bool escaped, bool marked);
  std::string_view resolved(std::string_view value);  // its escapes resolved, into decoded_
  void classify();

  char segmentTerminator_ = '\r';
  char fieldSeparator_ = '|';
  char componentSeparator_ = '^';
  char subcomponentSeparator_ = '&';  // NUL: none
  char repetitionSeparator_ = '~';
  char escapeCharacter_ = '\\';  // NUL: none
  char lineFeed_ = '\n';
  std::string input_;
  int position_ = 0;
  int end_ = 0;  // 0 while no input is accepted
  int tokenStart_ = 0;
  int lastToken_ = kEndOfInput;
  int controlBytes_ = 0;
  int controlBytesCountedTo_ = 0;  // position after the last control byte counted
  // What each byte is to nextValue (see classify).
  unsigned char classes_[256] = {};
  std::string headerFault_;
  std::string decoded_;  // the last value whose escapes were resolved
  mutable bool decodedEightBit_ = false;
  bool lastValuePlain_ = false;
};

}  // namespace hl7

#endif  // HL7XML_HL7_SCANNER_H_
