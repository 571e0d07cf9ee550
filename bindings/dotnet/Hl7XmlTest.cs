// The .NET binding against the built library, run by mono: records, texts in Latin-1 and UTF-8,
// full-width fields, a 50-item ORU^R01, every builder and reader, the conversions, and every
// returned buffer released. Run from a folder that holds hl7v2xml.dat; prints "N passed, N failed".
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;
using Hl7Xml;

static class Hl7XmlTest {
  static int passed, failed;
  static long built;  // buffers that the calls below obtained

  static void Check(bool ok, string what) {
    if (ok) { ++passed; return; }
    ++failed;
    Console.Error.WriteLine("failed: " + what);
  }

  static void Same(object got, object expected, string what) {
    Check(Equals(got, expected), what + ": got \"" + got + "\", expected \"" + expected + "\"");
  }

  static byte[] Built(byte[] message) {
    ++built;
    return message;
  }

  static SampleInfo Filled(int items) {
    var sample = new SampleInfo { FillerOrderNo = "20240611-0042", PatientName = "Müller Anna",
                                  BirthDate = 19800101, CountyCode = -42, ObservationTime = "20240611101500" };
    for (int i = 0; i < items; ++i)
      sample.Items.Add(new ItemInfo { ItemCode = "T" + i, ResultValue = i + ".5", Units = "mmol/L" });
    return sample;
  }

  static bool Contains(byte[] haystack, byte[] needle) {
    for (int i = 0; i + needle.Length <= haystack.Length; ++i) {
      int j = 0;
      while (j < needle.Length && haystack[i + j] == needle[j]) ++j;
      if (j == needle.Length) return true;
    }
    return false;
  }

  static void Layout() {
    Native.CheckLayout();
    Same(Marshal.SizeOf(typeof(Sample)), 7360, "sizeof(Sample)");
  }

  static void Latin1RoundTrip() {
    var api = new Hl7XmlApi();
    byte[] message = Built(api.BuildOruR01(Filled(2)));
    Check(message[0] == 0x0B && message[message.Length - 2] == 0x1C && message[message.Length - 1] == 0x0D,
          "ORU^R01 framed");
    Check(Contains(message, Text.Latin1.GetBytes("|Müller Anna|")), "name sent as Latin-1 (0xFC)");
    int continuation;
    SampleInfo read = api.Parse(message, out continuation);
    Same(read.PatientName, "Müller Anna", "Latin-1 name read back");
    Same(read.CountyCode, -42, "negative CountyCode");
    Same(read.Items.Count, 2, "items read back");
    Same(read.Items[1].ResultValue, "1.5", "item 1 ResultValue");
    Same(continuation, 0, "continuation");
    Same(api.MessageType(message), "ORU_R01", "message type");
  }

  static void Utf8Texts() {
    var utf8 = new Hl7XmlApi(Encoding.UTF8);
    byte[] message = Built(utf8.BuildOruR01(Filled(1)));
    Check(Contains(message, Encoding.UTF8.GetBytes("|Müller Anna|")), "name sent as UTF-8");
    int continuation;
    Same(utf8.Parse(message, out continuation).PatientName, "Müller Anna", "UTF-8 name read back");
    // Latin-1 bytes read as UTF-8: replaced, never refused.
    byte[] latin1 = Built(new Hl7XmlApi().BuildOruR01(Filled(1)));
    Check(utf8.Parse(latin1, out continuation).PatientName.StartsWith("M\uFFFDller"),
          "a Latin-1 byte read as UTF-8 is replaced");
    // A field cut in UTF-8 ends before the sequence that would be split.
    utf8.Truncate = true;
    var record = utf8.ToRecord(new SampleInfo { PatientName = new string('ü', 30) });  // 60 bytes, 50 wide
    Same(Text.Get(record.PatientName, Encoding.UTF8), new string('ü', 24), "UTF-8 cut at a character");
  }

  static void FullWidthFields() {
    var api = new Hl7XmlApi { Truncate = true };
    var sample = Filled(1);
    sample.PatientName = new string('N', 49);
    sample.FillerOrderNo = new string('F', 40);  // 31 wide: cut to 30
    int continuation;
    SampleInfo read = api.Parse(Built(api.BuildOruR01(sample)), out continuation);
    Same(read.PatientName, new string('N', 49), "49 characters in a 50-byte field");
    Same(read.FillerOrderNo, new string('F', 30), "40 characters cut to 30");
    var record = new Sample();
    for (int i = 0; i < record.Sex.Length; ++i) record.Sex[i] = (byte)'x';  // no NUL at all
    Same(api.FromRecord(record).Sex, new string('x', 11), "a field without NUL read to its width");
  }

  static void FiftyItems() {
    var api = new Hl7XmlApi();
    int continuation;
    SampleInfo read = api.Parse(Built(api.BuildOruR01(Filled(50))), out continuation);
    Same(read.Items.Count, 50, "50 items");
    Same(read.Items[49].ItemCode, "T49", "item 49");
    Same(new Hl7XmlApi { Truncate = true }.ToRecord(Filled(51)).ItemCount, 50, "51 items held as 50");
  }

  // The message of the RecordFieldException that building sample throws, or null.
  static string Refusal(Hl7XmlApi api, SampleInfo sample) {
    try {
      Built(api.BuildOruR01(sample));
      return null;
    } catch (RecordFieldException e) {
      return e.Message;
    }
  }

  static void NothingCutSilently() {
    var api = new Hl7XmlApi();
    var sample = Filled(1);
    sample.PatientName = new string('N', 60);
    Same(Refusal(api, sample), "hl7xml: PatientName: 60 characters, the field holds 49", "a long name refused");
    sample = Filled(1);
    sample.FillerOrderNo = new string('F', 41);
    Same(Refusal(api, sample), "hl7xml: FillerOrderNo: 41 characters, the field holds 30",
         "a long control id refused");
    sample = Filled(3);
    sample.Items[2].ResultValue = "12345678901234";
    Same(Refusal(api, sample), "hl7xml: Items[2].ResultValue: 14 characters, the field holds 12",
         "a long item value refused");
    Same(Refusal(api, Filled(51)), "hl7xml: Items: 51 items, a record holds 50", "a 51st item refused");
    sample = Filled(1);
    sample.PatientName = new string('N', 49);
    Same(Refusal(api, sample), null, "49 characters fit");
    // Widths count the encoding's bytes: 25 ü are 50 bytes of UTF-8.
    sample.PatientName = new string('ü', 25);
    Same(Refusal(new Hl7XmlApi(Encoding.UTF8), sample), "hl7xml: PatientName: 50 characters, the field holds 49",
         "UTF-8 bytes counted");
    Same(Refusal(api, sample), null, "25 ü are 25 bytes of Latin-1");
    // No look-alike: a character that Latin-1 has not is refused.
    sample.PatientName = "Łukasz Żółć";
    string refused = Refusal(api, sample);
    Check(refused != null && refused.StartsWith("hl7xml: PatientName: ") && refused.Contains("iso-8859-1"),
          "Ł refused in Latin-1: " + refused);
    Check(Contains(Built(new Hl7XmlApi(Encoding.UTF8).BuildOruR01(sample)), Encoding.UTF8.GetBytes("Łukasz")),
          "Ł sent in UTF-8");
    // What a reader cut is said.
    byte[] oru = Text.Latin1.GetBytes("MSH|^~\\&|LIS|LAB|||20240101||ORU^R01|S1|P|2.3.1\rPID|1||P1||" +
                                      new string('n', 60) + "\r");
    int continuation;
    string report;
    Same(api.Parse(oru, out continuation, out report).PatientName, new string('n', 49), "read cut");
    Check(report.StartsWith("PID-5 \"" + new string('n', 60) + "\" stored as"), "the cut reported: " + report);
    byte[] xml = Built(api.BuildOruR01Xml(Filled(2)));
    Check(api.ReadOruR01Xml(xml, out report) != null && report == "", "nothing cut from a built ORU^R01");
    Check(api.ReadDsrQ03Xml(Built(api.BuildDsrQ03Xml(1, "OK", "S", Filled(2), "", "")), out report) != null &&
          report == "", "nothing cut from a built DSR^Q03");
  }

  static void Readers() {
    var api = new Hl7XmlApi();
    AckInfo ack = api.ReadAck(Built(api.BuildAck("R01", "C-9", "AE", new string('x', 200), 207)));
    Same(ack.ControlId, "C-9", "MSA-2");
    Same(ack.Code, "AE", "MSA-1");
    Same(ack.Text, new string('x', 80), "MSA-3 cut to 80");
    Same(ack.ErrorCondition, 207, "MSA-6");
    Same(api.ReadAck(Encoding.ASCII.GetBytes("garbage")).Code, "", "no ACK, no code");
    QueryInfo query = api.ReadQryQ02(Built(api.BuildQryQ02(7, "S-1", "20240101", "20240102", "C-9")));
    Same(query.ControlId + " " + query.SampleId + " " + query.StartTime + " " + query.EndTime,
         "C-9 S-1 20240101 20240102", "QRY^Q02");
    query = api.ReadQryQ02Xml(Built(api.BuildQryQ02Xml(7, "S-1", "20240101", "20240102")));
    Same(query.SampleId + " " + query.EndTime, "S-1 20240102", "XML QRY^Q02");
    QckInfo qck = api.ReadQckQ02(Built(api.BuildQckQ02("C-9", "OK")));
    Same(qck.ControlId + " " + qck.Status, "C-9 OK", "QCK^Q02");
    Same(api.ReadQckQ02Xml(Built(api.BuildQckQ02Xml("Q02", "NF"))), "NF", "XML QCK^Q02");
    Same(api.MessageType(Built(api.BuildDsrQ03(1, "OK", "S-1", Filled(1), null, null))), "DSR_Q03", "DSR^Q03");
    Same(api.ReadDsrQ03Xml(Built(api.BuildDsrQ03Xml(1, "OK", "S-1", Filled(3), "", ""))).Items.Count, 3,
         "XML DSR^Q03");
    Check(api.ReadDsrQ03Xml(Built(api.BuildAckXml("R01"))) == null, "an ACK is no DSR^Q03");
    Same(api.ReadOruR01Xml(Built(api.BuildOruR01Xml(Filled(2)))).PatientName, "Müller Anna", "XML ORU^R01");
  }

  static void Conversions() {
    var api = new Hl7XmlApi();
    byte[] framed = Built(api.BuildOruR01(Filled(2)));
    byte[] er7 = new byte[framed.Length - 1];  // from MSH on, without the start block
    Array.Copy(framed, 1, er7, 0, er7.Length);
    byte[] xml = api.Convert(er7);
    if (xml != null) ++built;
    // The Latin-1 name: the document declares its character set.
    Check(xml != null && Text.Latin1.GetString(xml).StartsWith(
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><ORU_R01 xmlns=\"urn:hl7-org:v2xml\">"),
          "ER7 converted to XML");
    Check(api.Convert(Encoding.ASCII.GetBytes("not a message")) == null, "no document from garbage");
    byte[] fromFrame = api.Convert(framed);
    if (fromFrame != null) ++built;
    Check(fromFrame != null && xml != null && Text.Latin1.GetString(fromFrame) == Text.Latin1.GetString(xml),
          "a message as built converts with its frame");
    byte[] back = Built(api.ToEr7(Built(api.BuildAckXml("R01"))));
    Check(Text.Latin1.GetString(back).StartsWith("\u000bMSH|^~\\&|"), "XML to ER7");
    Check(System.Text.RegularExpressions.Regex.IsMatch(Hl7XmlApi.Version, @"^\d+\.\d+\.\d+$"), "version");
    string report;
    byte[] ack = Encoding.ASCII.GetBytes("MSH|^~\\&|A|B|||||ACK^R01|1|P|2.3.1\rMSA|AA|1\r");
    Check(api.Convert(ack, out report) != null && report == "", "a conversion that kept everything");
    ++built;
    Check(api.Convert(ack, out report, "/nonexistent") == null && report.Contains("/nonexistent"),
          "the report names where no dictionary was found");
  }

  static void Validation() {
    var api = new Hl7XmlApi();
    byte[] message = Encoding.ASCII.GetBytes("MSH|^~\\&|A|LAB|||20240101||ORU^R01|1|P|2.3.1\rPID|1||M1||Doe\rOBR|1|||CBC\rOBX|1|NM|GLU||5|||N|||Z\r");
    string report;
    Check(api.Validate(message, out report) == 1 && report.Contains("\"path\":\"OBX-11\",\"rule\":\"field-table\""),
          "a value outside table 0085 is an error");
    Check(api.Validate(message, out report, "{\"messages\":{\"*\":{\"fields\":{\"MSH-4\":{\"fixed\":\"LAB01\"}}}}}") == 2 &&
          report.Contains("profile-fixed"), "the profile's finding");
    bool refused = false;
    try {
      api.Validate(message, out report, "{\"mesages\":{}}");
    } catch (ArgumentException error) {
      refused = error.Message.Contains("mesages");
    }
    Check(refused, "a bad profile names the key");
    built += 3;
  }

  static void Escaping() {
    var api = new Hl7XmlApi();
    Same(api.Escape("Müller|Anna^\r"), "Müller\\F\\Anna\\S\\\\X0D\\", "escaped");
    Same(api.Unescape("A\\T\\B\\X00\\C"), "A&B\0C", "unescaped, NUL kept");
    Same(api.Escape("a#b", "#^~\\&"), "a\\F\\b", "the message's own delimiters");
    string all = new string('|', 300) + Text.Latin1.GetString(Bytes0To255());
    Same(api.Unescape(api.Escape(all)), all, "every byte and a long text back");
  }

  // MSH-n of a built ER7 message.
  static string MshField(byte[] message, int n) {
    string msh = Text.Latin1.GetString(message).TrimStart('\u000b').Split('\r')[0];
    return msh.Split('|')[n - 1];  // MSH-1 is the separator itself
  }

  static void Headers() {
    var api = new Hl7XmlApi();
    var header = new HeaderInfo { SendingApplication = "LAB-IF", SendingFacility = "WARD^1.2.3^ISO",
                                  ReceivingApplication = "LIS", ReceivingFacility = "CENTRAL", ControlId = "C-77" };
    byte[] oru = Built(api.BuildOruR01(Filled(1), 1, header));
    Same(MshField(oru, 3) + " " + MshField(oru, 4) + " " + MshField(oru, 5) + " " + MshField(oru, 6) + " " +
         MshField(oru, 10), "LAB-IF WARD^1.2.3^ISO LIS CENTRAL C-77", "MSH-3 to MSH-6 and MSH-10");
    byte[] kept = Built(api.BuildOruR01(Filled(1), 1, new HeaderInfo()));
    Same(MshField(kept, 3) + " " + MshField(kept, 4), "zavo 4726", "null texts keep the builder's own");
    Check(MshField(kept, 10) != "" && MshField(kept, 10) != "20240611-0042", "a new control id");
    byte[][] built = { Built(api.BuildAck("R01", "C-9", "AA", null, 0, header)),
                       Built(api.BuildQryQ02(1, "S-1", null, null, "ignored", header)),
                       Built(api.BuildQckQ02("C-9", "OK", header)),
                       Built(api.BuildDsrQ03(1, "OK", "S-1", Filled(1), null, null, header)) };
    foreach (byte[] message in built) Same(MshField(message, 10), "C-77", "the header's control id");
    Same(api.ReadAck(built[0]).ControlId, "C-9", "MSA-2 of the ACK with header");
    var ids = new System.Collections.Generic.HashSet<string>();
    for (int i = 0; i < 1000; ++i) ids.Add(Hl7XmlApi.NewControlId());
    Check(ids.Count == 1000, "control ids never repeat");
  }

  static byte[] Bytes0To255() {
    var bytes = new byte[256];
    for (int i = 0; i < bytes.Length; ++i) bytes[i] = (byte)i;
    return bytes;
  }

  // The tool's listen on a free loopback port (HL7XML_TOOL), stopped after 10 idle seconds.
  static System.Diagnostics.Process Listen(string answer, out int port, string options = "") {
    var start = new System.Diagnostics.ProcessStartInfo(
        Environment.GetEnvironmentVariable("HL7XML_TOOL"),
        "listen 127.0.0.1:0 --idle 10 --log /dev/null --answer " + answer + " " + options) {
      UseShellExecute = false, RedirectStandardError = true
    };
    var listener = System.Diagnostics.Process.Start(start);
    string line = listener.StandardError.ReadLine() ?? "";
    port = int.Parse(line.Substring(line.LastIndexOf(':') + 1));
    return listener;
  }

  static void Stop(System.Diagnostics.Process listener) {
    listener.Kill();
    listener.WaitForExit(10000);
  }

  static void LinkAndOutbox() {
    if (string.IsNullOrEmpty(Environment.GetEnvironmentVariable("HL7XML_TOOL"))) {
      Console.WriteLine("link: skipped, HL7XML_TOOL names no tool");
      return;
    }
    var api = new Hl7XmlApi();
    foreach (var row in new[] { Tuple.Create("AA", AnswerStatus.Accepted), Tuple.Create("AE", AnswerStatus.Error),
                                Tuple.Create("AR", AnswerStatus.Rejected) }) {
      int port;
      var listener = Listen(row.Item1, out port);
      try {
        using (var link = new Hl7Link("127.0.0.1", port, 5000)) {
          byte[] answer;
          AnswerStatus status = link.Send(Built(api.BuildOruR01(Filled(1), 1, new HeaderInfo { ControlId = "N-1" })),
                                          out answer);
          ++built;  // the answer's buffer
          Same(status, row.Item2, "the link's answer to " + row.Item1);
          Check(Contains(answer, Encoding.ASCII.GetBytes("|N-1")), "the answer names N-1");
        }
      } finally {
        Stop(listener);
      }
    }
    int closedPort;
    Stop(Listen("AA", out closedPort));
    try {
      new Hl7Link("127.0.0.1", closedPort, 2000).Dispose();
      Check(false, "a port nobody listens on fails");
    } catch (Hl7LinkException) {
      Check(true, "");
    }

    int outboxPort;
    var outboxListener = Listen("AA", out outboxPort);
    string path = System.IO.Path.Combine(System.IO.Path.GetTempPath(), "hl7xml-dotnet-" + Guid.NewGuid() + ".db");
    try {
      using (var outbox = new Hl7Outbox(path)) {
        for (int i = 0; i < 3; ++i)
          Same(outbox.Add(Built(api.BuildOruR01(Filled(1), 1, new HeaderInfo { ControlId = "O-" + i })), "test"),
               (long)(i + 1), "the outbox's id");
        try {
          outbox.Add(Encoding.ASCII.GetBytes("{}"));
          Check(false, "the outbox refuses what is no message");
        } catch (Hl7LinkException) {
          Check(true, "");
        }
        long accepted, rejected;
        Same(outbox.Send("127.0.0.1", outboxPort, 5000, 0, false, out accepted, out rejected), OutboxResult.Done,
             "the outbox's run");
        Same(accepted, 3L, "accepted");
        var entries = outbox.List();
        ++built;  // the list's buffer
        Same(entries.Count, 3, "entries");
        for (int i = 0; i < entries.Count; ++i)
          Same(entries[i].State + " " + entries[i].ControlId + " " + entries[i].AnswerCode, "accepted O-" + i + " AA",
               "entry " + i);
      }
    } finally {
      Stop(outboxListener);
      foreach (string suffix in new[] { "", "-wal", "-shm", ".lock" }) System.IO.File.Delete(path + suffix);
    }
  }

  // Python's ssl module serving MLLP over mutual TLS for one connection (HL7XML_TLS_PEER).
  static System.Diagnostics.Process TlsPeer(out int port) {
    var start = new System.Diagnostics.ProcessStartInfo(
        "python3", Environment.GetEnvironmentVariable("HL7XML_TLS_PEER") + " " +
                       Environment.GetEnvironmentVariable("HL7XML_TLS_CERTS")) {
      UseShellExecute = false, RedirectStandardOutput = true
    };
    var peer = System.Diagnostics.Process.Start(start);
    port = int.Parse(peer.StandardOutput.ReadLine() ?? "0");
    return peer;
  }

  static Tls TlsFiles(string ca) {
    string certs = Environment.GetEnvironmentVariable("HL7XML_TLS_CERTS") + "/";
    return new Tls { CaFile = certs + ca + ".pem", CertFile = certs + "client.pem", KeyFile = certs + "client.key" };
  }

  static void LinkOverTls() {
    if (string.IsNullOrEmpty(Environment.GetEnvironmentVariable("HL7XML_TLS_PEER"))) {
      Console.WriteLine("TLS: skipped, HL7XML_TLS_PEER names no peer");
      return;
    }
    var api = new Hl7XmlApi();
    int port;
    if (!string.IsNullOrEmpty(Environment.GetEnvironmentVariable("HL7XML_TOOL"))) {
      // The tool's listen with mutual TLS, admitting only the client's certificate by its subject.
      string certs = Environment.GetEnvironmentVariable("HL7XML_TLS_CERTS") + "/";
      var listener = Listen("AA", out port,
                            "--tls-cert " + certs + "server.pem --tls-key " + certs + "server.key --tls-client-ca " +
                                certs + "ca.pem --allow-subject CN=analyzer-01");
      try {
        using (var link = new Hl7Link("localhost", port, 5000, TlsFiles("ca"))) {
          byte[] answer;
          AnswerStatus status = link.Send(Built(api.BuildOruR01(Filled(1), 1, new HeaderInfo { ControlId = "T-1" })),
                                          out answer);
          ++built;  // the answer's buffer
          Same(status, AnswerStatus.Accepted, "the answer over TLS");
          Check(Contains(answer, Encoding.ASCII.GetBytes("MSA|AA|T-1")), "the answer names T-1");
        }
      } finally {
        Stop(listener);
      }
    }

    var peer = TlsPeer(out port);
    try {
      new Hl7Link("localhost", port, 5000, TlsFiles("other-ca")).Dispose();
      Check(false, "a server certificate of an unknown CA fails");
    } catch (Hl7LinkException error) {
      Check(error.Message.Contains("not issued by a trusted CA"), error.Message);
    }
    peer.Kill();
    peer.WaitForExit(10000);

    peer = TlsPeer(out port);
    string path = System.IO.Path.Combine(System.IO.Path.GetTempPath(), "hl7xml-dotnet-" + Guid.NewGuid() + ".db");
    try {
      using (var outbox = new Hl7Outbox(path)) {
        outbox.Add(Built(api.BuildOruR01(Filled(1), 1, new HeaderInfo { ControlId = "T-2" })));
        long accepted, rejected;
        Same(outbox.Send("localhost", port, 5000, 0, false, TlsFiles("ca"), out accepted, out rejected),
             OutboxResult.Done, "the outbox's run over TLS: " + outbox.Error);
        Same(accepted, 1L, "accepted over TLS");
      }
    } finally {
      peer.WaitForExit(10000);
      foreach (string suffix in new[] { "", "-wal", "-shm", ".lock" }) System.IO.File.Delete(path + suffix);
    }
  }

  // The table of paths that every language's test reads, its placeholders made bytes.
  static List<string[]> TableRows() {
    var rows = new List<string[]>();
    string table = Text.Latin1.GetString(File.ReadAllBytes("message_paths.tsv"));
    foreach (string line in table.Split('\n')) {
      if (line.Length == 0 || line[0] == '#') continue;
      string[] columns = line.Split('\t');
      for (int i = 0; i < columns.Length; ++i)
        columns[i] = columns[i].Replace("<CR>", "\r").Replace("<LF>", "\n").Replace("<VT>", "\x0b")
                               .Replace("<FS>", "\x1c");
      rows.Add(columns);
    }
    return rows;
  }

  static void MessagesByPath() {
    var messages = new Dictionary<string, Message>();
    int rows = 0;
    foreach (string[] row in TableRows()) {
      ++rows;
      string what = string.Join(" ", row, 0, Math.Min(3, row.Length));
      switch (row[0]) {
        case "message":
          messages[row[1]] = new Message(Text.Latin1.GetBytes(row[2]));
          break;
        case "refused":
          try {
            new Message(Text.Latin1.GetBytes(row[1])).Dispose();
            Check(false, what + " parsed");
          } catch (FormatException e) {
            Check(e.Message.Contains(row[2]), what + ": " + e.Message);
          }
          break;
        case "get": Same(messages[row[1]][row[2]], row[3], what); break;
        case "raw": Same(messages[row[1]].Raw(row[2]), row[3], what); break;
        case "count": Same(messages[row[1]].Count(row[2]), int.Parse(row[3]), what); break;
        case "bad":
          try {
            Check(messages[row[1]][row[2]] == null, what + " read");
          } catch (PathException e) {
            Check(e.Path == row[2] && e.Message.Contains("'" + row[2] + "'") && e.Reason.Contains(row[3]),
                  what + ": " + e.Message);
          }
          break;
        default: Check(false, "unknown row " + what); break;
      }
    }
    Check(rows > 80, "rows of the table");
    foreach (Message message in messages.Values) message.Dispose();
  }

  static void ChangedMessage() {
    using (var message = new Message(Text.Latin1.GetBytes("MSH|^~\\&|A\nPID|1||X~Y||Doe^John\n"))) {
      message["PID-5.2"] = "Müller^Anna";
      message.SetRaw("PID-3[3]", "Z^^^LAB");
      message["OBX[2]-5"] = "5.6";
      Same(message["PID-5.2"], "Müller^Anna", "set reads back");
      Same(message.Count("OBX"), 2, "OBX created");
      message.RemoveSegment("OBX[1]");
      Same(Text.Latin1.GetString(Built(message.Encode(true))),
           "\x0bMSH|^~\\&|A\rPID|1||X~Y~Z^^^LAB||Doe^Müller\\S\\Anna\rOBX|||||5.6\r\x1c\r", "encoded");
      try {
        message.SetRaw("PID-5.1", "a^b");
        Check(false, "a raw component with a component separator");
      } catch (KeyNotFoundException e) {
        Same(e.Message, "hl7xml: the value for 'PID-5.1' holds a segment end or a separator of that level or above",
             "refused with the reason");
      }
      try {
        message.RemoveSegment("MSH");
        Check(false, "MSH removed");
      } catch (PathException e) {
        Check(e.Path == "MSH" && e.Reason.Contains("MSH that opens the message"), "remove MSH: " + e.Message);
      }
    }
  }

  static void Messages() {
    var api = new Hl7XmlApi();
    byte[] file = Text.Latin1.GetBytes("\u00ef\u00bb\u00bfFHS|^~\\&\rMSH|^~\\&|A\rPID|1\r\rMSH|^~\\&|B\nBTS|1\r");
    var messages = api.Messages(file);
    built += messages.Count;
    Same(messages.Count, 2, "two messages in the file");
    if (messages.Count == 2) {
      Same(Text.Latin1.GetString(messages[0]), "MSH|^~\\&|A\rPID|1\r", "the first message");
      Same(Text.Latin1.GetString(messages[1]), "MSH|^~\\&|B\n", "the second message");
    }
    Same(api.Messages(new byte[0]).Count, 0, "none in nothing");
  }

  static int Main() {
    Layout();
    Latin1RoundTrip();
    Utf8Texts();
    FullWidthFields();
    FiftyItems();
    NothingCutSilently();
    Messages();
    Readers();
    Conversions();
    Escaping();
    Validation();
    Headers();
    LinkAndOutbox();
    LinkOverTls();
    MessagesByPath();
    ChangedMessage();
    Same(ResultBuffer.Released, built, "every buffer released through hl7xml_free");
    Console.WriteLine("{0} passed, {1} failed", passed, failed);
    return failed == 0 ? 0 : 1;
  }
}
