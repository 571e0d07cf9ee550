{ hl7xml for Delphi and Free Pascal: the C interface of hl7xml.dll (libhl7xml.so.1 elsewhere),
  every function declared cdecl, the records laid out as in hl7xml_c.h, and a few helpers that
  copy returned buffers into RawByteString and release them.

  The program's bitness must be the DLL's: a 32-bit program (Delphi 7 to XE, or a Win32 target)
  loads the win32 DLL, a 64-bit one the win64 DLL. Texts are 8-bit: AnsiChar and PAnsiChar
  everywhere, also where Char is two bytes (Delphi 2009 and later, FPC's delphiunicode mode);
  the bytes pass through unchanged, in the encoding of the messages (MSH-18). Every buffer that a
  function returns is released once with hl7xml_free; Hl7Take does that for you.

  The program's own strings go into a record through Hl7SetField, which converts them explicitly
  to the encoding named (Latin-1 unless UTF-8 is asked for) and refuses, with EHl7XmlField naming
  the field, a text longer than the field holds or a character that Latin-1 has not, unless the
  caller asks for the cut; Hl7BuildOruR01 likewise refuses a record of more than 50 items. }
unit hl7xml;

{$IFDEF FPC}
  {$IFNDEF FPC_UNICODESTRINGS}{$MODE DELPHI}{$ENDIF}
  {$PACKRECORDS C}
{$ELSE}
  {$ALIGN 8}
{$ENDIF}
{ Natural alignment, as a C compiler gives: the records must not be packed (a packed
  THl7XmlSample is 7358 bytes, and the library writes 7360). }

interface

uses
  SysUtils;

const
  {$IFDEF MSWINDOWS}
  HL7XML_LIBRARY = 'hl7xml.dll';
  {$ELSE}
  HL7XML_LIBRARY = 'hl7xml';
  {$ENDIF}
  HL7XML_SAMPLE_ITEMS = 50;
  HL7XML_ACK_TEXT_SIZE = 81;
  HL7XML_CONTROL_ID_SIZE = 21;

type
  {$IF not Declared(NativeUInt)}
  NativeUInt = Cardinal;  // Delphi before 2009: 32-bit only
  {$IFEND}
  {$IF not Declared(RawByteString)}
  RawByteString = AnsiString;
  {$IFEND}
  {$IF not Declared(Int32)}
  Int32 = LongInt;  // Delphi 7: 32-bit on Win32
  {$IFEND}
  {$IF not Declared(UnicodeString)}
  UnicodeString = WideString;  // Delphi before 2009
  {$IFEND}
  PHl7XmlSize = ^NativeUInt;

  { struct hl7xml_item: one result item or requested test, 137 bytes. }
  THl7XmlItem = record
    ItemCode: array[0..19] of AnsiChar;        // 0
    ItemName: array[0..49] of AnsiChar;        // 20
    AccessChecks: array[0..9] of AnsiChar;     // 70
    ResultValue: array[0..12] of AnsiChar;     // 80
    Units: array[0..19] of AnsiChar;           // 93
    ReferenceRange: array[0..23] of AnsiChar;  // 113
  end;

  { struct hl7xml_sample: a whole sample, ItemCount of its Items used; 7360 bytes, the last 2
    of them padding. A record filled with zeros (FillChar) is a valid, empty sample. }
  THl7XmlSample = record
    FillerOrderNo: array[0..30] of AnsiChar;        // 0
    PlacerOrderNo: array[0..30] of AnsiChar;        // 31
    SpecimenSource: array[0..20] of AnsiChar;       // 62
    PatientName: array[0..49] of AnsiChar;          // 83
    Sex: array[0..10] of AnsiChar;                  // 133
    BirthDate: Int32;                               // 144
    CountyCode: Int32;                              // 148
    PatientIdExternal: array[0..49] of AnsiChar;    // 152
    PatientIdInternal: array[0..49] of AnsiChar;    // 202
    AlternatePatientId: array[0..49] of AnsiChar;   // 252
    CallbackPhone: array[0..49] of AnsiChar;        // 302
    OrderingProvider: array[0..29] of AnsiChar;     // 352
    ResponsibleObserver: array[0..29] of AnsiChar;  // 382
    ClinicalInfo: array[0..51] of AnsiChar;         // 412
    ItemCount: Int32;                               // 464
    Items: array[0..HL7XML_SAMPLE_ITEMS - 1] of THl7XmlItem;  // 468
    ObservationTime: array[0..19] of AnsiChar;      // 7318
    Priority: array[0..19] of AnsiChar;             // 7338
  end;
  PHl7XmlSample = ^THl7XmlSample;

  { struct hl7xml_header: MSH-3 to MSH-6 and MSH-10 for the builders ..._with_header; nil keeps
    what the builder writes without header (a new control id for MSH-10). Read during the call. }
  THl7XmlHeader = record
    sending_application: PAnsiChar;
    sending_facility: PAnsiChar;
    receiving_application: PAnsiChar;
    receiving_facility: PAnsiChar;
    control_id: PAnsiChar;
  end;
  PHl7XmlHeader = ^THl7XmlHeader;

  { struct hl7xml_tls: TLS for a link or an outbox's send; each text a file name or name, nil for
    none. ca_file: the CAs that may issue the server's certificate (nil: those the system trusts);
    cert_file and key_file: this side's, for mutual TLS; server_name: the name the server's
    certificate must carry (nil: the host); insecure <> 0: the certificate not checked (a test
    peer only). Read during the call. }
  THl7XmlTls = record
    ca_file: PAnsiChar;
    cert_file: PAnsiChar;
    key_file: PAnsiChar;
    server_name: PAnsiChar;
    insecure: Integer;
  end;
  PHl7XmlTls = ^THl7XmlTls;

  EHl7Xml = class(Exception);
  { A value that its record field cannot hold; the message names the field, the length given and
    what the field holds ("PatientName: 60 characters, the field holds 49"). }
  EHl7XmlField = class(EHl7Xml);

  { The encoding in which Hl7SetField and Hl7GetField write and read the program's strings. }
  THl7Encoding = (hl7Latin1, hl7Utf8);

  { A path or a change that a THl7Message refuses: the Path (or segment name) given and the
    library's Reason, which names the path and what is wrong ('bad path ''PID-0'': the field
    number is 0; fields count from 1'). }
  EHl7XmlPath = class(EHl7Xml)
  private
    FPath, FReason: RawByteString;
  public
    constructor CreateFor(const APath, AReason: RawByteString);
    property Path: RawByteString read FPath;
    property Reason: RawByteString read FReason;
  end;

{$IF SizeOf(THl7XmlItem) <> 137}
  {$MESSAGE FATAL 'THl7XmlItem is not the 137 bytes of hl7xml_c.h'}
{$IFEND}
{$IF SizeOf(THl7XmlSample) <> 7360}
  {$MESSAGE FATAL 'THl7XmlSample is not the 7360 bytes of hl7xml_c.h'}
{$IFEND}
{$IF SizeOf(THl7XmlHeader) <> 5 * SizeOf(Pointer)}
  {$MESSAGE FATAL 'THl7XmlHeader is not the five pointers of hl7xml_c.h'}
{$IFEND}

{ The C interface (hl7xml_c.h). Builders return a new buffer (nil only when the heap has none),
  its length in length^ unless length is nil; readers fill buffers of the sizes given, never
  past them, always NUL-terminated. A nil text is the empty text, a nil sample the empty one. }
function hl7xml_version: PAnsiChar; cdecl; external HL7XML_LIBRARY;  // constant: not released
procedure hl7xml_free(buffer: Pointer); cdecl; external HL7XML_LIBRARY;

function hl7xml_build_oru_r01(sample: PHl7XmlSample; set_id: Integer; length: PHl7XmlSize): PAnsiChar;
  cdecl; external HL7XML_LIBRARY;
function hl7xml_build_ack(trigger_event, control_id, code, text: PAnsiChar; error_condition: Integer;
  length: PHl7XmlSize): PAnsiChar; cdecl; external HL7XML_LIBRARY;
function hl7xml_build_qry_q02(query_id: Integer; sample_id, start_time, end_time, control_id: PAnsiChar;
  length: PHl7XmlSize): PAnsiChar; cdecl; external HL7XML_LIBRARY;
function hl7xml_build_qck_q02(control_id, status: PAnsiChar; length: PHl7XmlSize): PAnsiChar;
  cdecl; external HL7XML_LIBRARY;
function hl7xml_build_dsr_q03(query_id: Integer; status, sample_id: PAnsiChar; sample: PHl7XmlSample;
  start_time, end_time: PAnsiChar; length: PHl7XmlSize): PAnsiChar; cdecl; external HL7XML_LIBRARY;
{ At most 20 characters and the NUL into buffer (HL7XML_CONTROL_ID_SIZE bytes or more); their number. }
function hl7xml_new_control_id(buffer: PAnsiChar; size: NativeUInt): NativeUInt; cdecl; external HL7XML_LIBRARY;
function hl7xml_build_oru_r01_with_header(header: PHl7XmlHeader; sample: PHl7XmlSample; set_id: Integer;
  length: PHl7XmlSize): PAnsiChar; cdecl; external HL7XML_LIBRARY;
function hl7xml_build_ack_with_header(header: PHl7XmlHeader; trigger_event, control_id, code, text: PAnsiChar;
  error_condition: Integer; length: PHl7XmlSize): PAnsiChar; cdecl; external HL7XML_LIBRARY;
function hl7xml_build_qry_q02_with_header(header: PHl7XmlHeader; query_id: Integer;
  sample_id, start_time, end_time: PAnsiChar; length: PHl7XmlSize): PAnsiChar; cdecl; external HL7XML_LIBRARY;
function hl7xml_build_qck_q02_with_header(header: PHl7XmlHeader; control_id, status: PAnsiChar;
  length: PHl7XmlSize): PAnsiChar; cdecl; external HL7XML_LIBRARY;
function hl7xml_build_dsr_q03_with_header(header: PHl7XmlHeader; query_id: Integer; status, sample_id: PAnsiChar;
  sample: PHl7XmlSample; start_time, end_time: PAnsiChar; length: PHl7XmlSize): PAnsiChar;
  cdecl; external HL7XML_LIBRARY;
function hl7xml_build_oru_r01_xml(sample: PHl7XmlSample; set_id: Integer; length: PHl7XmlSize): PAnsiChar;
  cdecl; external HL7XML_LIBRARY;
function hl7xml_build_ack_xml(trigger_event: PAnsiChar; length: PHl7XmlSize): PAnsiChar;
  cdecl; external HL7XML_LIBRARY;
function hl7xml_build_qry_q02_xml(query_id: Integer; sample_id, start_time, end_time: PAnsiChar;
  length: PHl7XmlSize): PAnsiChar; cdecl; external HL7XML_LIBRARY;
function hl7xml_build_qck_q02_xml(trigger_event, status: PAnsiChar; length: PHl7XmlSize): PAnsiChar;
  cdecl; external HL7XML_LIBRARY;
function hl7xml_build_dsr_q03_xml(query_id: Integer; status, sample_id: PAnsiChar; sample: PHl7XmlSample;
  start_time, end_time: PAnsiChar; length: PHl7XmlSize): PAnsiChar; cdecl; external HL7XML_LIBRARY;

procedure hl7xml_message_type(message, message_type: PAnsiChar; type_size: NativeUInt);
  cdecl; external HL7XML_LIBRARY;
function hl7xml_parse(message: PAnsiChar; sample: PHl7XmlSample; var continuation: Integer): Integer;
  cdecl; external HL7XML_LIBRARY;
function hl7xml_read_dsr_q03_xml(message: PAnsiChar; sample: PHl7XmlSample): Integer;
  cdecl; external HL7XML_LIBRARY;
procedure hl7xml_read_oru_r01_xml(message: PAnsiChar; sample: PHl7XmlSample); cdecl; external HL7XML_LIBRARY;
procedure hl7xml_read_ack(message, control_id: PAnsiChar; control_id_size: NativeUInt; code: PAnsiChar;
  code_size: NativeUInt; text: PAnsiChar; text_size: NativeUInt; var error_condition: Integer);
  cdecl; external HL7XML_LIBRARY;
procedure hl7xml_read_qck_q02(message, control_id: PAnsiChar; control_id_size: NativeUInt;
  status: PAnsiChar; status_size: NativeUInt); cdecl; external HL7XML_LIBRARY;
procedure hl7xml_read_qck_q02_xml(message, status: PAnsiChar; status_size: NativeUInt);
  cdecl; external HL7XML_LIBRARY;
procedure hl7xml_read_qry_q02(message, control_id: PAnsiChar; control_id_size: NativeUInt;
  sample_id: PAnsiChar; sample_id_size: NativeUInt; start_time: PAnsiChar; start_time_size: NativeUInt;
  end_time: PAnsiChar; end_time_size: NativeUInt); cdecl; external HL7XML_LIBRARY;
procedure hl7xml_read_qry_q02_xml(message, sample_id: PAnsiChar; sample_id_size: NativeUInt;
  start_time: PAnsiChar; start_time_size: NativeUInt; end_time: PAnsiChar; end_time_size: NativeUInt);
  cdecl; external HL7XML_LIBRARY;

function hl7xml_convert(er7: PAnsiChar; length: NativeUInt; var xml: PAnsiChar; xml_length: PHl7XmlSize): Integer;
  cdecl; external HL7XML_LIBRARY;
function hl7xml_convert_with_dictionary(er7: PAnsiChar; length: NativeUInt; dictionary_directory: PAnsiChar;
  var xml: PAnsiChar; xml_length: PHl7XmlSize): Integer; cdecl; external HL7XML_LIBRARY;
function hl7xml_convert_with_report(er7: PAnsiChar; length: NativeUInt; dictionary_directory: PAnsiChar;
  var xml: PAnsiChar; xml_length: PHl7XmlSize; report: PAnsiChar; report_size: NativeUInt): Integer;
  cdecl; external HL7XML_LIBRARY;
function hl7xml_to_er7(xml: PAnsiChar; length: NativeUInt; er7_length: PHl7XmlSize): PAnsiChar;
  cdecl; external HL7XML_LIBRARY;
{ The result's length; when that is out_size or more, out_text holds the empty text instead. }
function hl7xml_escape(text: PAnsiChar; length: NativeUInt; delimiters, out_text: PAnsiChar;
  out_size: NativeUInt): NativeUInt; cdecl; external HL7XML_LIBRARY;
function hl7xml_unescape(text: PAnsiChar; length: NativeUInt; delimiters, out_text: PAnsiChar;
  out_size: NativeUInt): NativeUInt; cdecl; external HL7XML_LIBRARY;
{ The number of errors (-1: a bad profile); report: the JSON report in a new buffer. }
function hl7xml_validate(text: PAnsiChar; length: NativeUInt; profile: PAnsiChar;
  var report: PAnsiChar): Integer; cdecl; external HL7XML_LIBRARY;

{ The MLLP link and the outbox: opaque handles (nil on failure, the reason in error); the texts of
  hl7xml_link_error and hl7xml_outbox_error last until the next call on the same handle. }
const
  HL7XML_ACCEPTED = 0;
  HL7XML_ERROR = 1;
  HL7XML_REJECTED = 2;
  HL7XML_OUTBOX_DONE = 0;
  HL7XML_OUTBOX_REJECTED = 1;
  HL7XML_OUTBOX_LOCKED = 2;
  HL7XML_OUTBOX_STORE_FAILED = 3;
  HL7XML_OUTBOX_PENDING = 4;
type
  PHl7XmlInt64 = ^Int64;

function hl7xml_link_connect(host: PAnsiChar; port, timeout_ms: Integer; error: PAnsiChar;
  error_size: NativeUInt): Pointer; cdecl; external HL7XML_LIBRARY;
function hl7xml_link_connect_tls(host: PAnsiChar; port, timeout_ms: Integer; tls: PHl7XmlTls;
  error: PAnsiChar; error_size: NativeUInt): Pointer; cdecl; external HL7XML_LIBRARY;
function hl7xml_link_send(link: Pointer; message: PAnsiChar; length: NativeUInt; timeout_ms: Integer;
  var answer: PAnsiChar; answer_length: PHl7XmlSize): Integer; cdecl; external HL7XML_LIBRARY;
function hl7xml_link_error(link: Pointer): PAnsiChar; cdecl; external HL7XML_LIBRARY;
procedure hl7xml_link_close(link: Pointer); cdecl; external HL7XML_LIBRARY;
function hl7xml_outbox_open(path: PAnsiChar; error: PAnsiChar; error_size: NativeUInt): Pointer;
  cdecl; external HL7XML_LIBRARY;
function hl7xml_outbox_add(outbox: Pointer; message: PAnsiChar; length: NativeUInt;
  source: PAnsiChar): Int64; cdecl; external HL7XML_LIBRARY;
function hl7xml_outbox_send(outbox: Pointer; host: PAnsiChar; port, timeout_ms, retry_for_ms,
  wait_for_lock: Integer; accepted, rejected: PHl7XmlInt64): Integer; cdecl; external HL7XML_LIBRARY;
function hl7xml_outbox_send_tls(outbox: Pointer; host: PAnsiChar; port, timeout_ms, retry_for_ms,
  wait_for_lock: Integer; tls: PHl7XmlTls; accepted, rejected: PHl7XmlInt64): Integer; cdecl;
  external HL7XML_LIBRARY;
function hl7xml_outbox_list(outbox: Pointer; length: PHl7XmlSize): PAnsiChar;
  cdecl; external HL7XML_LIBRARY;
function hl7xml_outbox_error(outbox: Pointer): PAnsiChar; cdecl; external HL7XML_LIBRARY;
procedure hl7xml_outbox_close(outbox: Pointer); cdecl; external HL7XML_LIBRARY;
{ Any ER7 message by path (THl7Message below); m is the opaque struct hl7xml_msg. get, raw and
  count give HL7XML_BAD_PATH for a bad path; the changes 0 when done, -1 when refused. }
function hl7xml_msg_parse(text: PAnsiChar; length: NativeUInt; error: PAnsiChar; error_size: NativeUInt): Pointer;
  cdecl; external HL7XML_LIBRARY;
function hl7xml_msg_get(m: Pointer; path, out_text: PAnsiChar; out_size: NativeUInt): NativeUInt;
  cdecl; external HL7XML_LIBRARY;
function hl7xml_msg_raw(m: Pointer; path, out_text: PAnsiChar; out_size: NativeUInt): NativeUInt;
  cdecl; external HL7XML_LIBRARY;
function hl7xml_msg_count(m: Pointer; path: PAnsiChar): NativeUInt; cdecl; external HL7XML_LIBRARY;
function hl7xml_msg_set(m: Pointer; path, value: PAnsiChar): Integer; cdecl; external HL7XML_LIBRARY;
function hl7xml_msg_set_raw(m: Pointer; path, value: PAnsiChar): Integer; cdecl; external HL7XML_LIBRARY;
function hl7xml_msg_add_segment(m: Pointer; name: PAnsiChar): Integer; cdecl; external HL7XML_LIBRARY;
function hl7xml_msg_remove_segment(m: Pointer; path: PAnsiChar): Integer; cdecl; external HL7XML_LIBRARY;
function hl7xml_msg_encode(m: Pointer; framed: Integer; length: PHl7XmlSize): PAnsiChar;
  cdecl; external HL7XML_LIBRARY;
{ Why the last refused call on m was refused, cut to out_size - 1 bytes; its whole length. }
function hl7xml_msg_error(m: Pointer; out_text: PAnsiChar; out_size: NativeUInt): NativeUInt;
  cdecl; external HL7XML_LIBRARY;
procedure hl7xml_msg_free(m: Pointer); cdecl; external HL7XML_LIBRARY;

const
  HL7XML_BAD_PATH = High(NativeUInt);

type
  { Any ER7 message, parsed once; each value read or written by a path SEG[n]-f[r].c.s
    ('PID-5.1', 'OBX[3]-5', 'PID-3[2].1'; [n] and [r] count from 1, a part not given is the
    first). Values[Path] reads a value unescaped and writes one escaped, creating what is
    missing. A bad path or a refused change raises EHl7XmlPath (an EHl7Xml) with the library's
    reason; Create raises EHl7Xml for a text that is no message, with the reason. }
  THl7Message = class
  private
    FHandle: Pointer;
    function Read(Raw: Boolean; const Path: RawByteString): RawByteString;
    procedure Changed(Answer: Integer; const Path: RawByteString);
    procedure Refused(const Path: RawByteString);
  public
    constructor Create(const Text: RawByteString);
    destructor Destroy; override;
    function Get(const Path: RawByteString): RawByteString;
    { The part Path names as written: a whole field unless more is given. }
    function Raw(const Path: RawByteString): RawByteString;
    { Segments ('OBX'), fields ('OBX[2]'), repetitions ('PID-3'), components ('PID-3[1]'),
      subcomponents ('PID-3.4'). }
    function Count(const Path: RawByteString): NativeUInt;
    procedure SetValue(const Path, Value: RawByteString);
    { Value as given: it may hold the separators below its level, no others. }
    procedure SetRaw(const Path, Value: RawByteString);
    procedure AddSegment(const Name: RawByteString);
    procedure RemoveSegment(const Path: RawByteString);
    { The ER7 text: the parsed text byte for byte until something was changed. }
    function Encode(Framed: Boolean = False): RawByteString;
    property Values[const Path: RawByteString]: RawByteString read Get write SetValue; default;
  end;

{ The message at or after offset of a file's text, offset moved past it; nil when none is left. }
function hl7xml_next_message(text: PAnsiChar; length: NativeUInt; var offset: NativeUInt;
  message_length: PHl7XmlSize): PAnsiChar; cdecl; external HL7XML_LIBRARY;

{ What a record cannot hold (see hl7xml_c.h). }
function hl7xml_field_fits(field: PAnsiChar; item: Integer; length: NativeUInt; error: PAnsiChar;
  error_size: NativeUInt): Integer; cdecl; external HL7XML_LIBRARY;
function hl7xml_check_sample(sample: PHl7XmlSample; error: PAnsiChar; error_size: NativeUInt): Integer;
  cdecl; external HL7XML_LIBRARY;
function hl7xml_parse_with_report(message: PAnsiChar; sample: PHl7XmlSample; var continuation: Integer;
  report: PAnsiChar; report_size: NativeUInt): Integer; cdecl; external HL7XML_LIBRARY;
function hl7xml_read_dsr_q03_xml_with_report(message: PAnsiChar; sample: PHl7XmlSample; report: PAnsiChar;
  report_size: NativeUInt): Integer; cdecl; external HL7XML_LIBRARY;
procedure hl7xml_read_oru_r01_xml_with_report(message: PAnsiChar; sample: PHl7XmlSample; report: PAnsiChar;
  report_size: NativeUInt); cdecl; external HL7XML_LIBRARY;

{ Helpers. }

{ The length bytes of a returned buffer, which is then released with hl7xml_free; EHl7Xml for
  nil (the heap had no block to give). }
function Hl7Take(Buffer: PAnsiChar; Length: NativeUInt): RawByteString;
{ Buffers that Hl7Take has released so far (for leak checks). }
function Hl7BuffersReleased: Integer;

{ A record field's text: its bytes up to the first NUL, or all of them when it has none. }
function Hl7GetText(const Field: array of AnsiChar): RawByteString;
{ Stores Value NUL-terminated and NUL-padded, cut to the field's width - 1 bytes: bytes as they
  are, and a cut without a word (Hl7SetField refuses instead). }
procedure Hl7SetText(var Field: array of AnsiChar; const Value: RawByteString);

{ Value in Encoding: Latin-1 takes U+0000 to U+00FF, a byte each, and refuses any other
  character with EHl7XmlField; UTF-8 takes every character. And back. }
function Hl7Encode(const Value: UnicodeString; Encoding: THl7Encoding = hl7Latin1): RawByteString;
function Hl7Decode(const Bytes: RawByteString; Encoding: THl7Encoding = hl7Latin1): UnicodeString;
{ Stores Value, in Encoding, into the record field named Name (as hl7xml_c.h names it; Item: the
  item's index for a field of Items, else -1). A text longer than the field holds raises
  EHl7XmlField, unless Truncate: then it is cut to width - 1 bytes (in UTF-8 before a character
  that would be split). }
procedure Hl7SetField(var Field: array of AnsiChar; const Name: AnsiString; const Value: UnicodeString;
  Encoding: THl7Encoding = hl7Latin1; Item: Integer = -1; Truncate: Boolean = False);
{ A field's text decoded from Encoding. }
function Hl7GetField(const Field: array of AnsiChar; Encoding: THl7Encoding = hl7Latin1): UnicodeString;

{ A framed ER7 ORU^R01 of the sample. A record that the builder would not send whole (more than
  50 items, a text that fills its field without NUL) raises EHl7XmlField; with Truncate, the
  first 50 of more items are sent. }
function Hl7BuildOruR01(const Sample: THl7XmlSample; SetId: Integer; Truncate: Boolean = False): RawByteString;
{ ParseHL7 with what the record could not keep, one line each, in Report ('' when all was kept):
  1 when read, as hl7xml_parse. }
function Hl7ParseWithReport(const Message: RawByteString; out Sample: THl7XmlSample; out Continuation: Integer;
  out Report: RawByteString): Integer;
{ The MSA of an ER7 ACK^R01: each text at most 80 bytes. }
procedure Hl7ReadAck(const Message: RawByteString; out ControlId, Code, Text: RawByteString;
  out ErrorCondition: Integer);
{ ER7 text (from MSH on) as HL7 v2 XML; False when there is no document. }
function Hl7Convert(const Er7: RawByteString; out Xml: RawByteString): Boolean;
{ The next message of a file's or feed's ER7 text (byte order mark, batch segments and empty lines
  left out), from Offset on (0 at first), and Offset moved past it; False when none is left. }
function Hl7NextMessage(const Text: RawByteString; var Offset: NativeUInt; out Message: RawByteString): Boolean;
{ Text with HL7's escape sequences for the delimiters "|^~\&" and control bytes, and back. }
function Hl7Escape(const Text: RawByteString): RawByteString;
function Hl7Unescape(const Text: RawByteString): RawByteString;
{ Validates one ER7 message against its HL7 version and, unless Profile is empty, that JSON
  profile: the number of errors (-1: a bad profile) and the report as JSON text. }
function Hl7Validate(const Message, Profile: RawByteString; out Report: RawByteString): Integer;

implementation

var
  BuffersReleased: Integer = 0;

function Hl7Take(Buffer: PAnsiChar; Length: NativeUInt): RawByteString;
begin
  if Buffer = nil then
    raise EHl7Xml.Create('hl7xml: the heap has no block to give');
  try
    SetLength(Result, Length);
    if Length > 0 then
      Move(Buffer^, Result[1], Length);
  finally
    hl7xml_free(Buffer);
    Inc(BuffersReleased);
  end;
end;

function Hl7BuffersReleased: Integer;
begin
  Result := BuffersReleased;
end;

function Hl7GetText(const Field: array of AnsiChar): RawByteString;
var
  Count: Integer;
begin
  Count := 0;
  while (Count <= High(Field)) and (Field[Count] <> #0) do
    Inc(Count);
  SetLength(Result, Count);
  if Count > 0 then
    Move(Field[0], Result[1], Count);
end;

procedure Hl7SetText(var Field: array of AnsiChar; const Value: RawByteString);
var
  Count: Integer;
begin
  FillChar(Field[0], Length(Field), 0);
  Count := Length(Value);
  if Count > High(Field) then
    Count := High(Field);
  if Count > 0 then
    Move(Value[1], Field[0], Count);
end;

const
  ErrorSize = 256;
  ReportSize = 64 * 1024;

procedure RaiseField(const Error: array of AnsiChar);
var
  Text: AnsiString;
begin
  Text := Hl7GetText(Error);
  Insert('hl7xml: ', Text, 1);
  raise EHl7XmlField.Create(Text);
end;

function Hl7Encode(const Value: UnicodeString; Encoding: THl7Encoding): RawByteString;
var
  I: Integer;
begin
  if Encoding = hl7Utf8 then
  begin
    Result := RawByteString(UTF8Encode(Value));
    Exit;
  end;
  SetLength(Result, Length(Value));
  for I := 1 to Length(Value) do
  begin
    if Ord(Value[I]) > $FF then
      raise EHl7XmlField.CreateFmt('hl7xml: the character U+%.4X of "%s" is not in Latin-1',
        [Ord(Value[I]), Value]);
    Result[I] := AnsiChar(Ord(Value[I]));
  end;
end;

function Hl7Decode(const Bytes: RawByteString; Encoding: THl7Encoding): UnicodeString;
var
  I: Integer;
  Utf8: UTF8String;
begin
  if Encoding = hl7Utf8 then
  begin
    SetLength(Utf8, Length(Bytes));
    if Length(Bytes) > 0 then
      Move(Bytes[1], Utf8[1], Length(Bytes));
    Result := UTF8Decode(Utf8);
    Exit;
  end;
  SetLength(Result, Length(Bytes));
  for I := 1 to Length(Bytes) do
    Result[I] := WideChar(Ord(Bytes[I]));
end;

procedure Hl7SetField(var Field: array of AnsiChar; const Name: AnsiString; const Value: UnicodeString;
  Encoding: THl7Encoding; Item: Integer; Truncate: Boolean);
var
  Bytes: RawByteString;
  Error: array[0..ErrorSize - 1] of AnsiChar;
  Count: Integer;
begin
  Bytes := Hl7Encode(Value, Encoding);
  if not Truncate and (hl7xml_field_fits(PAnsiChar(Name), Item, Length(Bytes), Error, SizeOf(Error)) = 0) then
    RaiseField(Error);
  Count := Length(Bytes);
  if Count > High(Field) then
  begin
    Count := High(Field);
    if Encoding = hl7Utf8 then
      while (Count > 0) and ((Ord(Bytes[Count + 1]) and $C0) = $80) do
        Dec(Count);
  end;
  Hl7SetText(Field, Copy(Bytes, 1, Count));
end;

function Hl7GetField(const Field: array of AnsiChar; Encoding: THl7Encoding): UnicodeString;
begin
  Result := Hl7Decode(Hl7GetText(Field), Encoding);
end;

function Hl7BuildOruR01(const Sample: THl7XmlSample; SetId: Integer; Truncate: Boolean): RawByteString;
var
  Length: NativeUInt;
  Buffer: PAnsiChar;
  Sent: THl7XmlSample;
  Error: array[0..ErrorSize - 1] of AnsiChar;
begin
  Sent := Sample;
  if Truncate and (Sent.ItemCount > HL7XML_SAMPLE_ITEMS) then
    Sent.ItemCount := HL7XML_SAMPLE_ITEMS;
  if hl7xml_check_sample(@Sent, Error, SizeOf(Error)) = 0 then
    RaiseField(Error);
  Buffer := hl7xml_build_oru_r01(@Sent, SetId, @Length);
  Result := Hl7Take(Buffer, Length);
end;

function Hl7ParseWithReport(const Message: RawByteString; out Sample: THl7XmlSample; out Continuation: Integer;
  out Report: RawByteString): Integer;
var
  Lines: RawByteString;
  Count: Integer;
begin
  SetLength(Lines, ReportSize);
  Continuation := 0;
  Result := hl7xml_parse_with_report(PAnsiChar(Message), @Sample, Continuation, PAnsiChar(Lines), ReportSize);
  Count := 0;
  while (Count < ReportSize) and (Lines[Count + 1] <> #0) do
    Inc(Count);
  Report := Copy(Lines, 1, Count);
end;

procedure Hl7ReadAck(const Message: RawByteString; out ControlId, Code, Text: RawByteString;
  out ErrorCondition: Integer);
var
  Id, Answer, Words: array[0..HL7XML_ACK_TEXT_SIZE - 1] of AnsiChar;
begin
  ErrorCondition := 0;
  hl7xml_read_ack(PAnsiChar(Message), Id, SizeOf(Id), Answer, SizeOf(Answer), Words, SizeOf(Words),
    ErrorCondition);
  ControlId := Hl7GetText(Id);
  Code := Hl7GetText(Answer);
  Text := Hl7GetText(Words);
end;

function Hl7Convert(const Er7: RawByteString; out Xml: RawByteString): Boolean;
var
  Document: PAnsiChar;
  Length: NativeUInt;
begin
  Document := nil;
  Result := hl7xml_convert(PAnsiChar(Er7), System.Length(Er7), Document, @Length) = 0;
  if Result then
    Xml := Hl7Take(Document, Length)
  else
    Xml := '';
end;

function Hl7NextMessage(const Text: RawByteString; var Offset: NativeUInt; out Message: RawByteString): Boolean;
var
  Buffer: PAnsiChar;
  Length: NativeUInt;
begin
  Buffer := hl7xml_next_message(PAnsiChar(Text), System.Length(Text), Offset, @Length);
  Result := Buffer <> nil;
  if Result then
    Message := Hl7Take(Buffer, Length)
  else
    Message := '';
end;

type
  THl7XmlTransform = function(text: PAnsiChar; length: NativeUInt; delimiters, out_text: PAnsiChar;
    out_size: NativeUInt): NativeUInt; cdecl;

{ The whole result of escape or unescape (Growth: bytes out per byte in, at most). }
function Whole(Transform: THl7XmlTransform; const Text: RawByteString; Growth: Integer): RawByteString;
var
  Size, Needed: NativeUInt;
begin
  Size := NativeUInt(Length(Text)) * NativeUInt(Growth) + 1;
  SetLength(Result, Size);
  Needed := Transform(PAnsiChar(Text), Length(Text), nil, PAnsiChar(Result), Size);
  if Needed >= Size then
    raise EHl7Xml.Create('hl7xml: the result did not fit');
  SetLength(Result, Needed);
end;

function Hl7Escape(const Text: RawByteString): RawByteString;
begin
  Result := Whole(hl7xml_escape, Text, 5);
end;

function Hl7Unescape(const Text: RawByteString): RawByteString;
begin
  Result := Whole(hl7xml_unescape, Text, 1);
end;

function Hl7Validate(const Message, Profile: RawByteString; out Report: RawByteString): Integer;
var
  Buffer: PAnsiChar;
  ProfileText: PAnsiChar;
begin
  Buffer := nil;
  ProfileText := nil;
  if System.Length(Profile) > 0 then ProfileText := PAnsiChar(Profile);
  Result := hl7xml_validate(PAnsiChar(Message), System.Length(Message), ProfileText, Buffer);
  Report := Hl7Take(Buffer, StrLen(Buffer));
end;

{ Raises EHl7Xml with the three texts joined, as bytes (no conversion to the mode's string). }
procedure Refuse(const Before, Text, After: RawByteString);
var
  Message: RawByteString;
begin
  Message := Before + Text + After;
  raise EHl7Xml.Create(Message);
end;

constructor EHl7XmlPath.CreateFor(const APath, AReason: RawByteString);
const
  Prefix: RawByteString = 'hl7xml: ';
var
  Message: RawByteString;
begin
  Message := Prefix + AReason;
  inherited Create(Message);
  FPath := APath;
  FReason := AReason;
end;

constructor THl7Message.Create(const Text: RawByteString);
var
  Error: array[0..255] of AnsiChar;
begin
  inherited Create;
  FHandle := hl7xml_msg_parse(PAnsiChar(Text), Length(Text), Error, SizeOf(Error));
  if FHandle = nil then
    Refuse('hl7xml: ', Hl7GetText(Error), '');
end;

destructor THl7Message.Destroy;
begin
  hl7xml_msg_free(FHandle);
  inherited Destroy;
end;

function THl7Message.Read(Raw: Boolean; const Path: RawByteString): RawByteString;
var
  Size, Needed: NativeUInt;
begin
  Size := 256;
  repeat
    SetLength(Result, Size);
    if Raw then
      Needed := hl7xml_msg_raw(FHandle, PAnsiChar(Path), PAnsiChar(Result), Size)
    else
      Needed := hl7xml_msg_get(FHandle, PAnsiChar(Path), PAnsiChar(Result), Size);
    if Needed = HL7XML_BAD_PATH then
      Refused(Path);
    if Needed < Size then
      Break;
    Size := Needed + 1;
  until False;
  SetLength(Result, Needed);
end;

procedure THl7Message.Changed(Answer: Integer; const Path: RawByteString);
begin
  if Answer <> 0 then
    Refused(Path);
end;

{ Raises EHl7XmlPath for the refusal just made for Path, with the library's reason. }
procedure THl7Message.Refused(const Path: RawByteString);
var
  Reason: RawByteString;
  Size, Needed: NativeUInt;
begin
  Size := 256;
  repeat
    SetLength(Reason, Size);
    Needed := hl7xml_msg_error(FHandle, PAnsiChar(Reason), Size);
    if Needed < Size then
      Break;
    Size := Needed + 1;
  until False;
  SetLength(Reason, Needed);
  raise EHl7XmlPath.CreateFor(Path, Reason);
end;

function THl7Message.Get(const Path: RawByteString): RawByteString;
begin
  Result := Read(False, Path);
end;

function THl7Message.Raw(const Path: RawByteString): RawByteString;
begin
  Result := Read(True, Path);
end;

function THl7Message.Count(const Path: RawByteString): NativeUInt;
begin
  Result := hl7xml_msg_count(FHandle, PAnsiChar(Path));
  if Result = HL7XML_BAD_PATH then
    Refused(Path);
end;

procedure THl7Message.SetValue(const Path, Value: RawByteString);
begin
  Changed(hl7xml_msg_set(FHandle, PAnsiChar(Path), PAnsiChar(Value)), Path);
end;

procedure THl7Message.SetRaw(const Path, Value: RawByteString);
begin
  Changed(hl7xml_msg_set_raw(FHandle, PAnsiChar(Path), PAnsiChar(Value)), Path);
end;

procedure THl7Message.AddSegment(const Name: RawByteString);
begin
  Changed(hl7xml_msg_add_segment(FHandle, PAnsiChar(Name)), Name);
end;

procedure THl7Message.RemoveSegment(const Path: RawByteString);
begin
  Changed(hl7xml_msg_remove_segment(FHandle, PAnsiChar(Path)), Path);
end;

function THl7Message.Encode(Framed: Boolean): RawByteString;
var
  Length: NativeUInt;
begin
  Result := Hl7Take(hl7xml_msg_encode(FHandle, Ord(Framed), @Length), Length);
end;

{ The field offsets of hl7xml_c.h, which no compile-time expression reaches. }
procedure CheckOffsets;
var
  Sample: THl7XmlSample;
  Item: THl7XmlItem;

  function Offset(Base, Field: Pointer): NativeUInt;
  begin
    Result := NativeUInt(Field) - NativeUInt(Base);
  end;

begin
  if (Offset(@Sample, @Sample.BirthDate) <> 144) or (Offset(@Sample, @Sample.CountyCode) <> 148) or
     (Offset(@Sample, @Sample.ItemCount) <> 464) or (Offset(@Sample, @Sample.Items) <> 468) or
     (Offset(@Sample, @Sample.ObservationTime) <> 7318) or (Offset(@Sample, @Sample.Priority) <> 7338) or
     (Offset(@Item, @Item.Units) <> 93) then
    raise EHl7Xml.Create('hl7xml: the records'' layout differs from hl7xml_c.h');
end;

initialization
  CheckOffsets;
end.
