{ The Delphi / Free Pascal unit against the built library, compiled in the modes delphi and
  delphiunicode: records, a 50-item ORU^R01 built and parsed back, full-width and 8-bit texts,
  an ACK read into bounded buffers, ER7 converted to XML, and every buffer released. Run from a
  folder that holds hl7v2xml.dat; prints "N passed, N failed". }
program test_hl7xml;

{$IFDEF MSWINDOWS}{$APPTYPE CONSOLE}{$ENDIF}

uses
  SysUtils, {$IFDEF FPC}Process,{$ENDIF} hl7xml;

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
  Message, Xml, FromSegments: RawByteString;
begin
  Sample := Filled(2);
  Message := Hl7BuildOruR01(Sample, 1);
  Inc(Built);
  Check(Hl7Convert(Copy(Message, 2, Length(Message) - 1), Xml), 'ER7 converted');
  Inc(Built);
  // The Latin-1 name: the document declares its character set.
  Same(Copy(Xml, 1, 78), '<?xml version="1.0" encoding="ISO-8859-1"?><ORU_R01 xmlns="urn:hl7-org:v2xml">',
       'the XML document');
  FromSegments := Xml;
  Check(not Hl7Convert('not a message', Xml) and (Length(Xml) = 0), 'no document from garbage');
  Check(Hl7Convert(Message, Xml), 'a message as built converts with its frame');
  Inc(Built);
  Same(Xml, FromSegments, 'the XML document of a framed message');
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
  Check(Hl7Validate('MSH|^~\&|A|LAB|||20240101||ORU^R01|1|P|2.3.1'#13'PID|1||M1||Doe'#13'OBR|1|||CBC'#13 +
    'OBX|1|NM|GLU||5|||N|||Z'#13, '', Ack) = 1, 'one error: a value outside table 0085');
  Inc(Built);
  Check(Contains(Ack, '"path":"OBX-11","rule":"field-table"'), 'the finding in the report');
  Check(Hl7Validate('MSH|^~\&|A|B|||||ACK^R01|1|P|2.3.1'#13'MSA|AA|1'#13, '{"mesages":{}}', Ack) = -1,
    'a bad profile');
  Inc(Built);
  Check(Contains(Ack, 'mesages'), 'the bad key named');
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

{$IFDEF FPC}
{ The tool's listen (HL7XML_TOOL) on a free loopback port, answering Code, with the Options
  given; its port in Port. }
function ListenWith(const Code: AnsiString; const Options: array of AnsiString; out Port: Integer): TProcess;
var
  Line: AnsiString;
  C: AnsiChar;
  Option: AnsiString;
begin
  Result := TProcess.Create(nil);
  Result.Executable := AnsiString(GetEnvironmentVariable('HL7XML_TOOL'));
  Result.Parameters.Add('listen');
  Result.Parameters.Add('127.0.0.1:0');
  Result.Parameters.Add('--idle');
  Result.Parameters.Add('10');
  Result.Parameters.Add('--log');
  Result.Parameters.Add('/dev/null');
  Result.Parameters.Add('--answer');
  Result.Parameters.Add(Code);
  for Option in Options do
    Result.Parameters.Add(Option);
  Result.Options := [poUsePipes];
  Result.Execute;
  Line := '';
  while (Result.Stderr.Read(C, 1) = 1) and (C <> #10) do
    Line := Line + C;
  Port := StrToIntDef(Copy(Line, LastDelimiter(':', Line) + 1, 10), 0);
end;

function Listen(const Code: AnsiString; out Port: Integer): TProcess;
begin
  Result := ListenWith(Code, [], Port);
end;

procedure Stop(Listener: TProcess);
begin
  Listener.Terminate(0);
  Listener.WaitOnExit;
  Listener.Free;
end;

procedure LinkAndOutbox;
const
  Codes: array[0..2] of AnsiString = ('AA', 'AE', 'AR');
  Msa: array[0..2] of RawByteString = ('MSA|AA|', 'MSA|AE|', 'MSA|AR|');
  // In the test's folder, which both modes' tests share, at the same time.
  {$IFDEF FPC_UNICODESTRINGS}
  Path = 'hl7xml-pascal-unicode-outbox.db';
  {$ELSE}
  Path = 'hl7xml-pascal-outbox.db';
  {$ENDIF}
var
  Listener: TProcess;
  Port, I, Result: Integer;
  Link, Outbox: Pointer;
  Error: array[0..1023] of AnsiChar;
  Sample: THl7XmlSample;
  Message, Answer, Listed: RawByteString;
  AnswerBuffer: PAnsiChar;
  Length: NativeUInt;
  Accepted, Rejected: Int64;
begin
  if GetEnvironmentVariable('HL7XML_TOOL') = '' then
  begin
    WriteLn('link: skipped, HL7XML_TOOL names no tool');
    Exit;
  end;
  Sample := Filled(1);
  Message := Take(hl7xml_build_oru_r01(@Sample, 1, @Length), Length);
  for I := 0 to 2 do
  begin
    Listener := Listen(Codes[I], Port);
    try
      Link := hl7xml_link_connect('127.0.0.1', Port, 5000, Error, SizeOf(Error));
      Check(Link <> nil, 'the link connects');
      Result := hl7xml_link_send(Link, PAnsiChar(Message), System.Length(Message), 0, AnswerBuffer, @Length);
      Check(Result = I, 'the link''s answer to ' + string(Codes[I]));
      if Result >= 0 then
      begin
        Answer := Take(AnswerBuffer, Length);
        Check(Contains(Answer, Msa[I]), 'the answer''s MSA-1');
      end;
      hl7xml_link_close(Link);
    finally
      Stop(Listener);
    end;
  end;
  Check(hl7xml_link_connect('127.0.0.1', Port, 2000, Error, SizeOf(Error)) = nil, 'nobody listens: nil');
  Check(System.Length(Hl7GetText(Error)) > 0, 'and a reason');

  Listener := Listen('AA', Port);
  DeleteFile(Path);  // a run that failed may have left it
  try
    Outbox := hl7xml_outbox_open(PAnsiChar(Path), Error, SizeOf(Error));
    Check(Outbox <> nil, 'the outbox opens');
    for I := 1 to 3 do
      Check(hl7xml_outbox_add(Outbox, PAnsiChar(Message), System.Length(Message), 'test') = I, 'added with its id');
    Check(hl7xml_outbox_add(Outbox, '{}', 2, nil) = -1, 'what is no message is refused');
    Check(hl7xml_outbox_send(Outbox, '127.0.0.1', Port, 5000, 0, 0, @Accepted, @Rejected) = HL7XML_OUTBOX_DONE,
      'the outbox''s run');
    Check((Accepted = 3) and (Rejected = 0), 'three accepted');
    Listed := Take(hl7xml_outbox_list(Outbox, @Length), Length);
    Check(Contains(Listed, '1'#9'accepted'#9'1'#9) and Contains(Listed, '3'#9'accepted'#9), 'the list');
    hl7xml_outbox_close(Outbox);
  finally
    Stop(Listener);
    DeleteFile(Path);
    DeleteFile(Path + '-wal');
    DeleteFile(Path + '-shm');
    DeleteFile(Path + '.lock');
  end;
end;

{ Python's ssl module serving MLLP over mutual TLS for one connection (HL7XML_TLS_PEER); its port
  in Port. }
function TlsPeer(out Port: Integer): TProcess;
var
  Line: AnsiString;
  C: AnsiChar;
begin
  Result := TProcess.Create(nil);
  Result.Executable := 'python3';
  Result.Parameters.Add(AnsiString(GetEnvironmentVariable('HL7XML_TLS_PEER')));
  Result.Parameters.Add(AnsiString(GetEnvironmentVariable('HL7XML_TLS_CERTS')));
  Result.Options := [poUsePipes];
  Result.Execute;
  Line := '';
  while (Result.Output.Read(C, 1) = 1) and (C <> #10) do
    Line := Line + C;
  Port := StrToIntDef(Line, 0);
end;

procedure LinkOverTls;
const
  {$IFDEF FPC_UNICODESTRINGS}
  Path = 'hl7xml-pascal-unicode-tls-outbox.db';
  {$ELSE}
  Path = 'hl7xml-pascal-tls-outbox.db';
  {$ENDIF}
var
  Peer, Listener: TProcess;
  Port: Integer;
  Link, Outbox: Pointer;
  Error: array[0..1023] of AnsiChar;
  Sample: THl7XmlSample;
  Message, Answer: RawByteString;
  Certs: string;
  Ca, OtherCa, Cert, Key: AnsiString;
  Tls: THl7XmlTls;
  AnswerBuffer: PAnsiChar;
  Length: NativeUInt;
  Accepted, Rejected: Int64;
begin
  if GetEnvironmentVariable('HL7XML_TLS_PEER') = '' then
  begin
    WriteLn('TLS: skipped, HL7XML_TLS_PEER names no peer');
    Exit;
  end;
  Certs := GetEnvironmentVariable('HL7XML_TLS_CERTS') + '/';
  Ca := AnsiString(Certs + 'ca.pem');
  OtherCa := AnsiString(Certs + 'other-ca.pem');
  Cert := AnsiString(Certs + 'client.pem');
  Key := AnsiString(Certs + 'client.key');
  FillChar(Tls, SizeOf(Tls), 0);
  Tls.ca_file := PAnsiChar(Ca);
  Tls.cert_file := PAnsiChar(Cert);
  Tls.key_file := PAnsiChar(Key);
  Sample := Filled(1);
  Message := Take(hl7xml_build_oru_r01(@Sample, 1, @Length), Length);

  if GetEnvironmentVariable('HL7XML_TOOL') <> '' then
  begin
    { The tool's listen with mutual TLS, admitting only the client's certificate by its subject. }
    Listener := ListenWith('AA', ['--tls-cert', AnsiString(Certs + 'server.pem'), '--tls-key',
      AnsiString(Certs + 'server.key'), '--tls-client-ca', Ca, '--allow-subject', 'CN=analyzer-01'], Port);
    try
      Link := hl7xml_link_connect_tls('localhost', Port, 5000, @Tls, Error, SizeOf(Error));
      Check(Link <> nil, 'the link connects over TLS: ' + string(Hl7GetText(Error)));
      if Link <> nil then
      begin
        Check(hl7xml_link_send(Link, PAnsiChar(Message), System.Length(Message), 0, AnswerBuffer, @Length) = 0,
          'accepted over TLS');
        Answer := Take(AnswerBuffer, Length);
        Check(Contains(Answer, 'MSA|AA|'), 'the answer over TLS');
        hl7xml_link_close(Link);
      end;
    finally
      Stop(Listener);
    end;
  end;

  Peer := TlsPeer(Port);
  Tls.ca_file := PAnsiChar(OtherCa);
  Check(hl7xml_link_connect_tls('localhost', Port, 5000, @Tls, Error, SizeOf(Error)) = nil,
    'a server certificate of an unknown CA: nil');
  Check(Contains(Hl7GetText(Error), 'not issued by a trusted CA'), 'and the reason');
  Peer.Terminate(0);
  Peer.WaitOnExit;
  Peer.Free;

  Peer := TlsPeer(Port);
  Tls.ca_file := PAnsiChar(Ca);
  DeleteFile(Path);
  try
    Outbox := hl7xml_outbox_open(PAnsiChar(Path), Error, SizeOf(Error));
    Check(Outbox <> nil, 'the outbox opens');
    Check(hl7xml_outbox_add(Outbox, PAnsiChar(Message), System.Length(Message), nil) = 1, 'added');
    Check(hl7xml_outbox_send_tls(Outbox, 'localhost', Port, 5000, 0, 0, @Tls, @Accepted, @Rejected) =
      HL7XML_OUTBOX_DONE, 'the outbox''s run over TLS');
    Check(Accepted = 1, 'one accepted over TLS');
    hl7xml_outbox_close(Outbox);
  finally
    Peer.WaitOnExit;
    Peer.Free;
    DeleteFile(Path);
    DeleteFile(Path + '-wal');
    DeleteFile(Path + '-shm');
    DeleteFile(Path + '.lock');
  end;
end;
{$ENDIF}
type
  TColumns = array of RawByteString;

function Equal(const A, B: RawByteString): Boolean;
begin
  Result := (Length(A) = Length(B)) and CompareMem(Pointer(A), Pointer(B), Length(A));
end;

function Quoted(const Text: RawByteString): RawByteString;
const
  Quote: RawByteString = '''';
begin
  Result := Quote + Text + Quote;
end;

{ Text cut at every Separator. }
function Cut(const Text: RawByteString; Separator: AnsiChar): TColumns;
var
  I, Start: Integer;
begin
  Result := nil;
  Start := 1;
  for I := 1 to Length(Text) + 1 do
    if (I > Length(Text)) or (Text[I] = Separator) then
    begin
      SetLength(Result, Length(Result) + 1);
      Result[High(Result)] := Copy(Text, Start, I - Start);
      Start := I + 1;
    end;
end;

{ A column of the table with its placeholders <CR> <LF> <VT> <FS> made bytes. }
function Bytes(const Column: RawByteString): RawByteString;
const
  Names: array[0..3] of RawByteString = ('<CR>', '<LF>', '<VT>', '<FS>');
  Values: array[0..3] of AnsiChar = (#13, #10, #11, #28);
var
  I, K: Integer;
  Replaced: Boolean;
begin
  Result := '';
  I := 1;
  while I <= Length(Column) do
  begin
    Replaced := False;
    for K := 0 to 3 do
      if Copy(Column, I, 4) = Names[K] then
      begin
        Result := Result + Values[K];
        Inc(I, 4);
        Replaced := True;
        Break;
      end;
    if not Replaced then
    begin
      Result := Result + Column[I];
      Inc(I);
    end;
  end;
end;

function FileBytes(const Name: string): RawByteString;
var
  F: File;
begin
  AssignFile(F, Name);
  Reset(F, 1);
  SetLength(Result, FileSize(F));
  if Length(Result) > 0 then
    BlockRead(F, Result[1], Length(Result));
  CloseFile(F);
end;

{ The table of paths that every language's test reads. }
procedure MessagesByPath;
var
  Lines, Row: TColumns;
  Names: array of RawByteString;
  Messages: array of THl7Message;
  I, K, Rows, Code: Integer;
  Expected: NativeUInt;
  M: THl7Message;
  What: string;
begin
  Lines := Cut(FileBytes('message_paths.tsv'), #10);
  SetLength(Names, 0);
  SetLength(Messages, 0);
  Rows := 0;
  for I := 0 to High(Lines) do
  begin
    if (Length(Lines[I]) = 0) or (Lines[I][1] = '#') then
      Continue;
    Inc(Rows);
    Row := Cut(Lines[I], #9);
    for K := 0 to High(Row) do
      Row[K] := Bytes(Row[K]);
    What := string(Row[0] + ' ' + Row[1]);
    if Equal(Row[0], 'message') then
    begin
      SetLength(Names, Length(Names) + 1);
      SetLength(Messages, Length(Messages) + 1);
      Names[High(Names)] := Row[1];
      Messages[High(Messages)] := THl7Message.Create(Row[2]);
      Continue;
    end;
    if Equal(Row[0], 'refused') then
    begin
      try
        THl7Message.Create(Row[1]).Free;
        Check(False, What + ' parsed');
      except
        on E: EHl7Xml do
          Check(Contains(E.Message, Row[2]), What + ': ' + string(E.Message));
      end;
      Continue;
    end;
    What := What + ' ' + string(Row[2]);
    M := nil;
    for K := 0 to High(Names) do
      if Equal(Names[K], Row[1]) then
        M := Messages[K];
    Check((M <> nil) and (Length(Row) = 4), What + ': row');
    if (M = nil) or (Length(Row) <> 4) then
      Continue;
    if Equal(Row[0], 'get') then
      Same(M[Row[2]], Row[3], What)
    else if Equal(Row[0], 'raw') then
      Same(M.Raw(Row[2]), Row[3], What)
    else if Equal(Row[0], 'count') then
    begin
      Val(Row[3], Expected, Code);
      Check((Code = 0) and (M.Count(Row[2]) = Expected), What);
    end
    else if Equal(Row[0], 'bad') then
    begin
      try
        M.Get(Row[2]);
        Check(False, What + ' read');
      except
        on E: EHl7XmlPath do
          Check(Equal(E.Path, Row[2]) and Contains(E.Message, Quoted(Row[2])) and
            Contains(E.Reason, Row[3]), What + ': ' + string(E.Message));
      end;
    end
    else
      Check(False, 'unknown row ' + What);
  end;
  Check(Rows > 80, 'rows of the table');
  for K := 0 to High(Messages) do
    Messages[K].Free;
end;

procedure ChangedMessage;
var
  M: THl7Message;
begin
  M := THl7Message.Create('MSH|^~\&|A'#10'PID|1||X~Y||Doe^John'#10);
  try
    M['PID-5.2'] := 'Ann^Marie';
    M.SetRaw('PID-3[3]', 'Z^^^LAB');
    M['OBX[2]-5'] := '5.6';
    Same(M['PID-5.2'], 'Ann^Marie', 'set reads back');
    Check(M.Count('OBX') = 2, 'OBX created');
    M.RemoveSegment('OBX[1]');
    Inc(Built);
    Same(M.Encode(True), #11'MSH|^~\&|A'#13'PID|1||X~Y~Z^^^LAB||Doe^Ann\S\Marie'#13'OBX|||||5.6'#13#28#13,
      'encoded');
    try
      M.SetRaw('PID-5.1', 'a^b');
      Check(False, 'a raw component with a component separator');
    except
      on E: EHl7Xml do
        Check(Equal(E.Message, 'hl7xml: the value for ''PID-5.1'' holds a segment end or a separator of ' +
          'that level or above'), 'refused with the reason: ' + string(E.Message));
    end;
    try
      M.RemoveSegment('MSH');
      Check(False, 'MSH removed');
    except
      on E: EHl7XmlPath do
        Check(Equal(E.Path, 'MSH') and Contains(E.Reason, 'MSH that opens the message'),
          'remove MSH: ' + string(E.Message));
    end;
  finally
    M.Free;
  end;
end;

{ The message of the EHl7XmlField that storing Value into PatientName raises, or '' for none. }
function NameRefusal(const Value: UnicodeString; Encoding: THl7Encoding): RawByteString;
var
  Sample: THl7XmlSample;
begin
  Result := '';
  try
    Hl7SetField(Sample.PatientName, 'PatientName', Value, Encoding);
  except
    on E: EHl7XmlField do
      Result := E.Message;
  end;
end;

function Repeated(C: WideChar; Count: Integer): UnicodeString;
var
  I: Integer;
begin
  SetLength(Result, Count);
  for I := 1 to Count do
    Result[I] := C;
end;

procedure NothingCutSilently;
var
  Sample, Read: THl7XmlSample;
  Refused, Message, Report: RawByteString;
  Continuation: Integer;
begin
  Same(NameRefusal(Repeated('N', 60), hl7Latin1), 'hl7xml: PatientName: 60 characters, the field holds 49',
    'a 60-character name refused');
  Same(NameRefusal(Repeated('N', 49), hl7Latin1), '', '49 characters fit');
  Same(NameRefusal(Repeated(#$00FC, 25), hl7Utf8), 'hl7xml: PatientName: 50 characters, the field holds 49',
    'the width counts UTF-8 bytes');
  Refused := NameRefusal(#$0141'ukasz', hl7Latin1);
  Check(Contains(Refused, 'U+0141') and Contains(Refused, 'Latin-1'), 'a character Latin-1 has not refused');
  FillChar(Sample, SizeOf(Sample), 0);
  Hl7SetField(Sample.PatientName, 'PatientName', Repeated('N', 60), hl7Latin1, -1, True);
  Same(Hl7GetText(Sample.PatientName), StringOfChar(AnsiChar('N'), 49), 'Truncate cuts to the field');
  // One literal, the same bytes in every mode: converted explicitly, never by the compiler.
  Hl7SetField(Sample.PatientName, 'PatientName', 'M'#$00FC'ller', hl7Latin1);
  Same(Hl7GetText(Sample.PatientName), 'M'#$FC'ller', 'Latin-1: one byte');
  Hl7SetField(Sample.PatientName, 'PatientName', #$0141'ukasz '#$017B#$00F3#$0142#$0107, hl7Utf8);
  Same(Hl7GetText(Sample.PatientName), #$C5#$81'ukasz '#$C5#$BB#$C3#$B3#$C5#$82#$C4#$87, 'UTF-8 bytes');
  Check(Hl7GetField(Sample.PatientName, hl7Utf8) = #$0141'ukasz '#$017B#$00F3#$0142#$0107, 'UTF-8 read back');
  Hl7SetField(Sample.Items[0].ResultValue, 'ResultValue', Repeated('1', 13), hl7Latin1, 0, True);
  Same(Hl7GetText(Sample.Items[0].ResultValue), StringOfChar(AnsiChar('1'), 12), 'an item field cut when asked');
  try
    Hl7SetField(Sample.Items[3].ResultValue, 'ResultValue', Repeated('1', 13), hl7Latin1, 3);
    Check(False, 'a long item value refused');
  except
    on E: EHl7XmlField do
      Same(E.Message, 'hl7xml: Items[3].ResultValue: 13 characters, the field holds 12', 'the item named');
  end;
  // A 51st item: refused, or the first 50 sent when asked.
  Sample := Filled(HL7XML_SAMPLE_ITEMS);
  Sample.ItemCount := 51;
  try
    Hl7BuildOruR01(Sample, 1);
    Inc(Built);
    Check(False, 'a 51st item refused');
  except
    on E: EHl7XmlField do
      Same(E.Message, 'hl7xml: Items: 51 items, a record holds 50', 'the items named');
  end;
  Message := Hl7BuildOruR01(Sample, 1, True);
  Inc(Built);
  Check((hl7xml_parse(PAnsiChar(Message), @Read, Continuation) = 1) and (Read.ItemCount = 50), '50 items sent');
  // What a reader cut is said.
  Message := 'MSH|^~\&|LIS|LAB|||20240101||ORU^R01|S1|P|2.3.1'#13'PID|1||P1||';
  Message := Message + StringOfChar(AnsiChar('n'), 60);
  Message := Message + #13;
  Check(Hl7ParseWithReport(Message, Read, Continuation, Report) = 1, 'parsed with report');
  Same(Hl7GetText(Read.PatientName), StringOfChar(AnsiChar('n'), 49), 'the name read cut');
  Check(Contains(Report, 'PID-5 "') and Contains(Report, ': its record field holds 49 characters'), 'the cut said');
end;

procedure Messages;
var
  Text, Message: RawByteString;
  Offset: NativeUInt;
begin
  Text := #$EF#$BB#$BF'FHS|^~\&'#13'MSH|^~\&|A'#13'PID|1'#13#13'MSH|^~\&|B'#10'BTS|1'#13;
  Offset := 0;
  Check(Hl7NextMessage(Text, Offset, Message), 'a first message');
  Inc(Built);
  Same(Message, 'MSH|^~\&|A'#13'PID|1'#13, 'the first message');
  Check(Hl7NextMessage(Text, Offset, Message), 'a second message');
  Inc(Built);
  Same(Message, 'MSH|^~\&|B'#10, 'the second message');
  Check(not Hl7NextMessage(Text, Offset, Message) and (Offset = NativeUInt(Length(Text))), 'no third');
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
  {$IFDEF FPC}LinkAndOutbox;{$ENDIF}
  {$IFDEF FPC}LinkOverTls;{$ENDIF}
  MessagesByPath;
  ChangedMessage;
  NothingCutSilently;
  Messages;
  Check(Hl7BuffersReleased = Built, 'every buffer released through hl7xml_free');
  WriteLn(Passed, ' passed, ', Failed, ' failed');
  if Failed > 0 then
    Halt(1);
end.
