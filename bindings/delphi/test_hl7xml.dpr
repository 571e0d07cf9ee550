{ The Delphi / Free Pascal unit against the built library, compiled in the modes delphi and
  delphiunicode: records, a 50-item ORU^R01 built and parsed back, full-width and 8-bit texts,
  an ACK read into bounded buffers, ER7 converted to XML, and every buffer released. Run from a
  folder that holds hl7v2xml.dat; prints "N passed, N failed". }
program test_hl7xml;

{$IFDEF MSWINDOWS}{$APPTYPE CONSOLE}{$ENDIF}

uses
  SysUtils, hl7xml;

var
  Passed: Integer = 0;
  Failed: Integer = 0;
  Built: Integer = 0;  // buffers that the calls below obtained

procedure Check(Ok: Boolean; const What: string);
begin
  if Ok then
    Inc(Passed)
  else
  begin
    Inc(Failed);
    WriteLn(ErrOutput, 'failed: ', What);
  end;
end;

{ Texts compared as bytes: no conversion to the mode's string type. }
procedure Same(const Got, Expected: RawByteString; const What: string);
begin
  Check((Length(Got) = Length(Expected)) and CompareMem(Pointer(Got), Pointer(Expected), Length(Got)), What);
end;

function Contains(const Text, Part: RawByteString): Boolean;
var
  I: Integer;
begin
  Result := False;
  for I := 1 to Length(Text) - Length(Part) + 1 do
    if CompareMem(@Text[I], Pointer(Part), Length(Part)) then
      Exit(True);
end;

function Num(I: Integer; const Tail: ShortString): ShortString;
begin
  Str(I, Result);
  Result := Result + Tail;
end;

function Take(Buffer: PAnsiChar; Length: NativeUInt): RawByteString;
begin
  Inc(Built);
  Result := Hl7Take(Buffer, Length);
end;

function Filled(Items: Integer): THl7XmlSample;
var
  I: Integer;
begin
  FillChar(Result, SizeOf(Result), 0);
  Hl7SetText(Result.FillerOrderNo, '20240611-0042');
  Hl7SetText(Result.PatientName, 'M'#$FC'ller Anna');  // Latin-1 u-umlaut: one byte
  Result.CountyCode := -42;
  Result.ItemCount := Items;
  for I := 0 to Items - 1 do
  begin
    Hl7SetText(Result.Items[I].ItemCode, 'T' + Num(I, ''));
    Hl7SetText(Result.Items[I].ResultValue, Num(I, '.5'));
  end;
end;

procedure Layout;
var
  Sample: THl7XmlSample;
begin
  Check(SizeOf(THl7XmlItem) = 137, 'SizeOf(THl7XmlItem)');
  Check(SizeOf(THl7XmlSample) = 7360, 'SizeOf(THl7XmlSample)');
  Check(NativeUInt(@Sample.Items) - NativeUInt(@Sample) = 468, 'offset of Items');
  Check(SizeOf(Sample.PatientName[0]) = 1, 'texts of one-byte characters');
end;

procedure OruRoundTrip;
var
  Sent, Read: THl7XmlSample;
  Message: RawByteString;
  Continuation: Integer;
begin
  Sent := Filled(HL7XML_SAMPLE_ITEMS);
  Hl7SetText(Sent.Sex, 'F');
  Hl7SetText(Sent.Priority, StringOfChar(AnsiChar('P'), 19));  // the whole width but the NUL
  Message := Hl7BuildOruR01(Sent, 1);
  Inc(Built);
  Check((Message[1] = #$0B) and (Message[Length(Message) - 1] = #$1C) and (Message[Length(Message)] = #$0D),
    'ORU^R01 framed');
  Check(Contains(Message, '|M'#$FC'ller Anna|'), 'an 8-bit name sent as its byte');
  Continuation := -1;
  Check(hl7xml_parse(PAnsiChar(Message), @Read, Continuation) = 1, 'ORU^R01 parsed');
  Check(Continuation = 0, 'continuation');
  Same(Hl7GetText(Read.PatientName), 'M'#$FC'ller Anna', 'name read back');
  Check(Read.CountyCode = -42, 'negative CountyCode');
  Check(Read.ItemCount = 50, '50 items read back');
  Same(Hl7GetText(Read.Items[49].ItemCode), 'T49', 'item 49');
  Same(Hl7GetText(Read.Priority), StringOfChar(AnsiChar('P'), 19), 'full-width Priority');
  Check(CompareMem(@Read.Items, @Sent.Items, SizeOf(Sent.Items)), 'items byte for byte');
end;

procedure Texts;
var
  Sample: THl7XmlSample;
begin
  FillChar(Sample, SizeOf(Sample), 0);
  Hl7SetText(Sample.Sex, StringOfChar(AnsiChar('x'), 20));
  Same(Hl7GetText(Sample.Sex), StringOfChar(AnsiChar('x'), 10), 'cut to width - 1');
  Check(Sample.Sex[10] = #0, 'NUL kept');
  FillChar(Sample.Sex, SizeOf(Sample.Sex), Ord('y'));
  Same(Hl7GetText(Sample.Sex), StringOfChar(AnsiChar('y'), 11), 'read to the width without NUL');
end;

procedure Ack;
var
  Length: NativeUInt;
  Message, ControlId, Code, Text: RawByteString;
  ErrorCondition: Integer;
  Small: array[0..3] of AnsiChar;
begin
  Message := Take(hl7xml_build_ack('R01', 'C-9', 'AE', PAnsiChar(StringOfChar(AnsiChar('t'), 200)), 207,
    @Length), Length);
  Hl7ReadAck(Message, ControlId, Code, Text, ErrorCondition);
  Same(ControlId, 'C-9', 'MSA-2');
  Same(Code, 'AE', 'MSA-1');
  Same(Text, StringOfChar(AnsiChar('t'), 80), 'MSA-3 cut to 80');
  Check(ErrorCondition = 207, 'MSA-6');
  FillChar(Small, SizeOf(Small), Ord('#'));
  hl7xml_read_ack(PAnsiChar(Message), Small, 3, nil, 0, nil, 0, ErrorCondition);
  Check((Small[0] = 'C') and (Small[1] = '-') and (Small[2] = #0) and (Small[3] = '#'),
    'a buffer of 3 gets 2 bytes and the NUL');
end;

procedure Queries;
var
  Length: NativeUInt;
  Message: RawByteString;
  ControlId, Status: array[0..31] of AnsiChar;
  Sample: THl7XmlSample;
begin
  Message := Take(hl7xml_build_qck_q02('C-9', 'OK', @Length), Length);
  hl7xml_read_qck_q02(PAnsiChar(Message), ControlId, SizeOf(ControlId), Status, SizeOf(Status));
  Same(Hl7GetText(ControlId), 'C-9', 'QCK^Q02 MSH-10');
  Same(Hl7GetText(Status), 'OK', 'QCK^Q02 QAK-2');
  Sample := Filled(2);
  Message := Take(hl7xml_build_dsr_q03_xml(1, 'OK', 'S-1', @Sample, nil, nil, @Length), Length);
  Check(hl7xml_read_dsr_q03_xml(PAnsiChar(Message), @Sample) = 1, 'XML DSR^Q03 read');
  Check(Sample.ItemCount = 2, 'XML DSR^Q03 items');
  Message := Take(hl7xml_build_qry_q02(7, 'S-1', '20240101', '20240102', 'C-9', @Length), Length);
  hl7xml_message_type(PAnsiChar(Message), ControlId, SizeOf(ControlId));
  Same(Hl7GetText(ControlId), 'QRY_Q02', 'message type');
end;

procedure Conversions;
var
  Sample: THl7XmlSample;
  Message, Xml: RawByteString;
begin
  Sample := Filled(2);
  Message := Hl7BuildOruR01(Sample, 1);
  Inc(Built);
  Check(Hl7Convert(Copy(Message, 2, Length(Message) - 1), Xml), 'ER7 converted');
  Inc(Built);
  Same(Copy(Xml, 1, 35), '<ORU_R01 xmlns="urn:hl7-org:v2xml">', 'the XML document');
  Check(not Hl7Convert('not a message', Xml) and (Length(Xml) = 0), 'no document from garbage');
  Check(Hl7Convert(Message, Xml), 'a message as built converts with its frame');
  Inc(Built);
  Same(Copy(Xml, 1, 35), '<ORU_R01 xmlns="urn:hl7-org:v2xml">', 'the XML document of a framed message');
  Check(Contains(hl7xml_version, '.'), 'version');
end;

procedure Escaping;
var
  Xml: PAnsiChar;
  Length: NativeUInt;
  Report: array[0..255] of AnsiChar;
  Ack: RawByteString;
begin
  Same(Hl7Escape('Doe|Jane^'#13), 'Doe\F\Jane\S\\X0D\', 'escaped');
  Same(Hl7Unescape('A\T\B\X00\C'), 'A&B'#0'C', 'unescaped, NUL kept');
  Same(Hl7Unescape(Hl7Escape(StringOfChar(AnsiChar('|'), 300))), StringOfChar(AnsiChar('|'), 300),
    'a long text back');
  Ack := 'MSH|^~\&|A|B|||||ACK^R01|1|P|2.3.1'#13'MSA|AA|1'#13;
  Check(hl7xml_convert_with_report(PAnsiChar(Ack), System.Length(Ack), '/nonexistent', Xml, @Length, Report,
    SizeOf(Report)) = 1, 'no conversion without dictionary');
  Check((Xml = nil) and Contains(Hl7GetText(Report), '/nonexistent'), 'the report names where it looked');
end;

procedure Headers;
var
  Header: THl7XmlHeader;
  Sample: THl7XmlSample;
  Length: NativeUInt;
  Message: RawByteString;
  First, Second: array[0..HL7XML_CONTROL_ID_SIZE - 1] of AnsiChar;
begin
  FillChar(Header, SizeOf(Header), 0);
  Header.sending_application := 'LAB-IF';
  Header.receiving_facility := 'CENTRAL';
  Header.control_id := 'C-77';
  Sample := Filled(1);
  Message := Take(hl7xml_build_oru_r01_with_header(@Header, @Sample, 1, @Length), Length);
  Check(Contains(Message, 'MSH|^~\&|LAB-IF|4726||CENTRAL|'), 'MSH-3 to MSH-6 from the header');
  Check(Contains(Message, '|ORU^R01|C-77|'), 'MSH-10 from the header');
  Message := Take(hl7xml_build_ack_with_header(@Header, 'R01', 'C-9', 'AA', nil, 0, @Length), Length);
  Check(Contains(Message, '|ACK^R01|C-77|') and Contains(Message, 'MSA|AA|C-9'), 'ACK with header');
  Message := Take(hl7xml_build_qry_q02_with_header(@Header, 1, 'S-1', nil, nil, @Length), Length);
  Check(Contains(Message, '|QRY^Q02|C-77|'), 'QRY^Q02 with header');
  Message := Take(hl7xml_build_qck_q02_with_header(nil, 'C-9', 'OK', @Length), Length);
  Check(Contains(Message, 'MSH|^~\&|zavo|4726|'), 'a nil header keeps the builder''s own');
  Message := Take(hl7xml_build_dsr_q03_with_header(@Header, 1, 'OK', 'S-1', @Sample, nil, nil, @Length), Length);
  Check(Contains(Message, '|DSR^Q03|C-77|'), 'DSR^Q03 with header');
  Check((hl7xml_new_control_id(First, SizeOf(First)) > 0) and (hl7xml_new_control_id(Second, SizeOf(Second)) > 0) and
    (Hl7GetText(First) <> Hl7GetText(Second)), 'two control ids differ');
end;

begin
  Layout;
  OruRoundTrip;
  Texts;
  Ack;
  Queries;
  Conversions;
  Escaping;
  Headers;
  Check(Hl7BuffersReleased = Built, 'every buffer released through hl7xml_free');
  WriteLn(Passed, ' passed, ', Failed, ' failed');
  if Failed > 0 then
    Halt(1);
end.
