// hl7xml for .NET: the C interface of hl7xml.dll (libhl7xml.so.1 under mono, through the dllmap
// of hl7xml.dllmap.config) declared for P/Invoke, and a small surface over it. One file to add to
// a host's project; C# 7.2, so that old compilers and mono's mcs take it.
//
// The process's bitness must be the DLL's: a 32-bit process (x86, or AnyCPU with "Prefer
// 32-bit") loads the win32 DLL, a 64-bit one the win64 DLL. Every function is cdecl.
// Texts cross the interface as 8-bit bytes: the records' text fields are byte arrays, and the
// surface writes and reads them in one stated encoding, Latin-1 unless the host names another,
// so that no received byte is ever refused; a character that Latin-1 has not is refused, never
// replaced by a look-alike. A text longer than its record field, or a 51st item, is refused with
// a RecordFieldException naming the field unless the host sets Truncate. Every buffer that the library returns is held by a
// ResultBuffer, which releases it with hl7xml_free exactly once, even when the host forgets.
using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;

namespace Hl7Xml {

// struct hl7xml_item: one result item or requested test, 137 bytes. Made by Item.Create().
[StructLayout(LayoutKind.Sequential)]
public struct Item {
  [MarshalAs(UnmanagedType.ByValArray, SizeConst = 20)] public byte[] ItemCode;        // 0
  [MarshalAs(UnmanagedType.ByValArray, SizeConst = 50)] public byte[] ItemName;        // 20
  [MarshalAs(UnmanagedType.ByValArray, SizeConst = 10)] public byte[] AccessChecks;    // 70
  [MarshalAs(UnmanagedType.ByValArray, SizeConst = 13)] public byte[] ResultValue;     // 80
  [MarshalAs(UnmanagedType.ByValArray, SizeConst = 20)] public byte[] Units;           // 93
  [MarshalAs(UnmanagedType.ByValArray, SizeConst = 24)] public byte[] ReferenceRange;  // 113

  // An empty item: every text field allocated at its width (the marshaller needs them all).
  public static Item Create() {
    return new Item {
      ItemCode = new byte[20], ItemName = new byte[50], AccessChecks = new byte[10],
      ResultValue = new byte[13], Units = new byte[20], ReferenceRange = new byte[24]
    };
  }
}

// struct hl7xml_sample: a whole sample, ItemCount of its Items used; 7360 bytes (natural
// alignment: 7358 of fields, 2 of tail padding). A new Sample is the zero-filled record.
[StructLayout(LayoutKind.Sequential)]
public sealed class Sample {
  [MarshalAs(UnmanagedType.ByValArray, SizeConst = 31)] public byte[] FillerOrderNo = new byte[31];        // 0
  [MarshalAs(UnmanagedType.ByValArray, SizeConst = 31)] public byte[] PlacerOrderNo = new byte[31];        // 31
  [MarshalAs(UnmanagedType.ByValArray, SizeConst = 21)] public byte[] SpecimenSource = new byte[21];       // 62
  [MarshalAs(UnmanagedType.ByValArray, SizeConst = 50)] public byte[] PatientName = new byte[50];          // 83
  [MarshalAs(UnmanagedType.ByValArray, SizeConst = 11)] public byte[] Sex = new byte[11];                  // 133
  public int BirthDate;                                                                                    // 144
  public int CountyCode;                                                                                   // 148
  [MarshalAs(UnmanagedType.ByValArray, SizeConst = 50)] public byte[] PatientIdExternal = new byte[50];    // 152
  [MarshalAs(UnmanagedType.ByValArray, SizeConst = 50)] public byte[] PatientIdInternal = new byte[50];    // 202
  [MarshalAs(UnmanagedType.ByValArray, SizeConst = 50)] public byte[] AlternatePatientId = new byte[50];   // 252
  [MarshalAs(UnmanagedType.ByValArray, SizeConst = 50)] public byte[] CallbackPhone = new byte[50];        // 302
  [MarshalAs(UnmanagedType.ByValArray, SizeConst = 30)] public byte[] OrderingProvider = new byte[30];     // 352
  [MarshalAs(UnmanagedType.ByValArray, SizeConst = 30)] public byte[] ResponsibleObserver = new byte[30];  // 382
  [MarshalAs(UnmanagedType.ByValArray, SizeConst = 52)] public byte[] ClinicalInfo = new byte[52];         // 412
  public int ItemCount;                                                                                    // 464
  [MarshalAs(UnmanagedType.ByValArray, SizeConst = Native.SampleItems)] public Item[] Items = NewItems();  // 468
  [MarshalAs(UnmanagedType.ByValArray, SizeConst = 20)] public byte[] ObservationTime = new byte[20];      // 7318
  [MarshalAs(UnmanagedType.ByValArray, SizeConst = 20)] public byte[] Priority = new byte[20];             // 7338

  static Item[] NewItems() {
    var items = new Item[Native.SampleItems];
    for (int i = 0; i < items.Length; ++i) items[i] = Item.Create();
    return items;
  }
}

// struct hl7xml_header: MSH-3 to MSH-6 and MSH-10 for the ER7 builders, each a NUL-terminated
// text or IntPtr.Zero for what the builder writes without header (a new control id for MSH-10).
// Hl7XmlApi fills it from a HeaderInfo.
[StructLayout(LayoutKind.Sequential)]
public struct Header {
  public IntPtr SendingApplication, SendingFacility, ReceivingApplication, ReceivingFacility, ControlId;
}

// struct hl7xml_tls: TLS for a link or an outbox's Send. Each text a file name or name, null for
// none: CaFile the CAs that may issue the server's certificate (none: those the system trusts),
// CertFile and KeyFile this side's for mutual TLS, ServerName the name the server's certificate
// must carry (none: the host); Insecure not 0 leaves the certificate unchecked (a test peer only).
[StructLayout(LayoutKind.Sequential)]
public struct Tls {
  [MarshalAs(UnmanagedType.LPStr)] public string CaFile;
  [MarshalAs(UnmanagedType.LPStr)] public string CertFile;
  [MarshalAs(UnmanagedType.LPStr)] public string KeyFile;
  [MarshalAs(UnmanagedType.LPStr)] public string ServerName;
  public int Insecure;
}

// A buffer that the library returned, released with hl7xml_free when disposed or collected.
public sealed class ResultBuffer : SafeHandle {
  static long released;

  public ResultBuffer() : base(IntPtr.Zero, true) {}

  public override bool IsInvalid { get { return handle == IntPtr.Zero; } }

  // Buffers released so far in this process (the binding's own count, for leak checks).
  public static long Released { get { return Interlocked.Read(ref released); } }

  // The bytes of the buffer (length of them), the buffer then released.
  public byte[] Take(UIntPtr length) {
    using (this) {
      if (IsInvalid) throw new OutOfMemoryException("hl7xml: the heap has no block to give");
      var bytes = new byte[checked((int)length.ToUInt64())];
      Marshal.Copy(handle, bytes, 0, bytes.Length);
      return bytes;
    }
  }

  // The NUL-terminated text of the buffer, the buffer then released.
  public byte[] TakeText() {
    using (this) {
      if (IsInvalid) throw new OutOfMemoryException("hl7xml: the heap has no block to give");
      int length = 0;
      while (Marshal.ReadByte(handle, length) != 0) ++length;
      var bytes = new byte[length];
      Marshal.Copy(handle, bytes, 0, length);
      return bytes;
    }
  }

  protected override bool ReleaseHandle() {
    Native.hl7xml_free(handle);
    Interlocked.Increment(ref released);
    return true;
  }
}

// Every function of hl7xml_c.h. Texts in are NUL-terminated byte arrays (Text.Terminated);
// texts out are byte arrays of the size passed beside them.
public static class Native {
  // hl7xml.dll on Windows; mono maps it to libhl7xml.so.1 through hl7xml.dllmap.config.
  public const string Library = "hl7xml";
  public const int SampleItems = 50;
  public const int AckTextSize = 81;
  public const int ControlIdSize = 21;
  const CallingConvention Cdecl = CallingConvention.Cdecl;

  // A constant text, not to be released: hence IntPtr, not string.
  [DllImport(Library, CallingConvention = Cdecl)] public static extern IntPtr hl7xml_version();
  [DllImport(Library, CallingConvention = Cdecl)] public static extern void hl7xml_free(IntPtr buffer);

  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern ResultBuffer hl7xml_build_oru_r01([In] Sample sample, int setId, out UIntPtr length);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern ResultBuffer hl7xml_build_ack(byte[] triggerEvent, byte[] controlId, byte[] code,
                                                     byte[] text, int errorCondition, out UIntPtr length);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern ResultBuffer hl7xml_build_qry_q02(int queryId, byte[] sampleId, byte[] startTime,
                                                         byte[] endTime, byte[] controlId, out UIntPtr length);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern ResultBuffer hl7xml_build_qck_q02(byte[] controlId, byte[] status, out UIntPtr length);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern ResultBuffer hl7xml_build_dsr_q03(int queryId, byte[] status, byte[] sampleId,
                                                         [In] Sample sample, byte[] startTime, byte[] endTime,
                                                         out UIntPtr length);
  // At most 20 characters and the NUL into buffer (ControlIdSize bytes or more); their number.
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern UIntPtr hl7xml_new_control_id([Out] byte[] buffer, UIntPtr size);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern ResultBuffer hl7xml_build_oru_r01_with_header(ref Header header, [In] Sample sample, int setId,
                                                                     out UIntPtr length);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern ResultBuffer hl7xml_build_ack_with_header(ref Header header, byte[] triggerEvent,
                                                                 byte[] controlId, byte[] code, byte[] text,
                                                                 int errorCondition, out UIntPtr length);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern ResultBuffer hl7xml_build_qry_q02_with_header(ref Header header, int queryId, byte[] sampleId,
                                                                     byte[] startTime, byte[] endTime,
                                                                     out UIntPtr length);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern ResultBuffer hl7xml_build_qck_q02_with_header(ref Header header, byte[] controlId,
                                                                     byte[] status, out UIntPtr length);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern ResultBuffer hl7xml_build_dsr_q03_with_header(ref Header header, int queryId, byte[] status,
                                                                     byte[] sampleId, [In] Sample sample,
                                                                     byte[] startTime, byte[] endTime,
                                                                     out UIntPtr length);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern ResultBuffer hl7xml_build_oru_r01_xml([In] Sample sample, int setId, out UIntPtr length);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern ResultBuffer hl7xml_build_ack_xml(byte[] triggerEvent, out UIntPtr length);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern ResultBuffer hl7xml_build_qry_q02_xml(int queryId, byte[] sampleId, byte[] startTime,
                                                             byte[] endTime, out UIntPtr length);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern ResultBuffer hl7xml_build_qck_q02_xml(byte[] triggerEvent, byte[] status, out UIntPtr length);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern ResultBuffer hl7xml_build_dsr_q03_xml(int queryId, byte[] status, byte[] sampleId,
                                                             [In] Sample sample, byte[] startTime, byte[] endTime,
                                                             out UIntPtr length);

  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern void hl7xml_message_type(byte[] message, [Out] byte[] type, UIntPtr typeSize);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int hl7xml_parse(byte[] message, [In, Out] Sample sample, out int continuation);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int hl7xml_read_dsr_q03_xml(byte[] message, [In, Out] Sample sample);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern void hl7xml_read_oru_r01_xml(byte[] message, [In, Out] Sample sample);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern void hl7xml_read_ack(byte[] message, [Out] byte[] controlId, UIntPtr controlIdSize,
                                            [Out] byte[] code, UIntPtr codeSize, [Out] byte[] text,
                                            UIntPtr textSize, out int errorCondition);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern void hl7xml_read_qck_q02(byte[] message, [Out] byte[] controlId, UIntPtr controlIdSize,
                                                [Out] byte[] status, UIntPtr statusSize);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern void hl7xml_read_qck_q02_xml(byte[] message, [Out] byte[] status, UIntPtr statusSize);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern void hl7xml_read_qry_q02(byte[] message, [Out] byte[] controlId, UIntPtr controlIdSize,
                                                [Out] byte[] sampleId, UIntPtr sampleIdSize,
                                                [Out] byte[] startTime, UIntPtr startTimeSize,
                                                [Out] byte[] endTime, UIntPtr endTimeSize);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern void hl7xml_read_qry_q02_xml(byte[] message, [Out] byte[] sampleId, UIntPtr sampleIdSize,
                                                    [Out] byte[] startTime, UIntPtr startTimeSize,
                                                    [Out] byte[] endTime, UIntPtr endTimeSize);

  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int hl7xml_convert(byte[] er7, UIntPtr length, out ResultBuffer xml, out UIntPtr xmlLength);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int hl7xml_convert_with_dictionary(byte[] er7, UIntPtr length, byte[] dictionaryDirectory,
                                                          out ResultBuffer xml, out UIntPtr xmlLength);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int hl7xml_convert_with_report(byte[] er7, UIntPtr length, byte[] dictionaryDirectory,
                                                      out ResultBuffer xml, out UIntPtr xmlLength,
                                                      [Out] byte[] report, UIntPtr reportSize);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern ResultBuffer hl7xml_to_er7(byte[] xml, UIntPtr length, out UIntPtr er7Length);

  // The result's length; when that is outSize or more, out holds the empty text instead.
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern UIntPtr hl7xml_escape(byte[] text, UIntPtr length, byte[] delimiters, [Out] byte[] output,
                                             UIntPtr outSize);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern UIntPtr hl7xml_unescape(byte[] text, UIntPtr length, byte[] delimiters, [Out] byte[] output,
                                               UIntPtr outSize);

  // The MLLP link and the outbox: opaque handles, their texts of failure constant until the next
  // call on the same handle (hence IntPtr).
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern IntPtr hl7xml_link_connect(byte[] host, int port, int timeoutMs, [Out] byte[] error,
                                                  UIntPtr errorSize);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern IntPtr hl7xml_link_connect_tls(byte[] host, int port, int timeoutMs, ref Tls tls,
                                                      [Out] byte[] error, UIntPtr errorSize);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int hl7xml_link_send(IntPtr link, byte[] message, UIntPtr length, int timeoutMs,
                                            out ResultBuffer answer, out UIntPtr answerLength);
  [DllImport(Library, CallingConvention = Cdecl)] public static extern IntPtr hl7xml_link_error(IntPtr link);
  [DllImport(Library, CallingConvention = Cdecl)] public static extern void hl7xml_link_close(IntPtr link);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern IntPtr hl7xml_outbox_open(byte[] path, [Out] byte[] error, UIntPtr errorSize);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern long hl7xml_outbox_add(IntPtr outbox, byte[] message, UIntPtr length, byte[] source);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int hl7xml_outbox_send(IntPtr outbox, byte[] host, int port, int timeoutMs, int retryForMs,
                                              int waitForLock, out long accepted, out long rejected);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int hl7xml_outbox_send_tls(IntPtr outbox, byte[] host, int port, int timeoutMs,
                                                  int retryForMs, int waitForLock, ref Tls tls, out long accepted,
                                                  out long rejected);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern ResultBuffer hl7xml_outbox_list(IntPtr outbox, out UIntPtr length);
  [DllImport(Library, CallingConvention = Cdecl)] public static extern IntPtr hl7xml_outbox_error(IntPtr outbox);
  [DllImport(Library, CallingConvention = Cdecl)] public static extern void hl7xml_outbox_close(IntPtr outbox);
  // The number of errors (-1: a bad profile); report: the JSON report in a new buffer.
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int hl7xml_validate(byte[] text, UIntPtr length, byte[] profile, out ResultBuffer report);
  // Any ER7 message by path (Message below). (size_t)-1 from get, raw and count: a bad path.
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern MessageHandle hl7xml_msg_parse(byte[] text, UIntPtr length, [Out] byte[] error,
                                                      UIntPtr errorSize);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern UIntPtr hl7xml_msg_get(MessageHandle m, byte[] path, [Out] byte[] output, UIntPtr outSize);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern UIntPtr hl7xml_msg_raw(MessageHandle m, byte[] path, [Out] byte[] output, UIntPtr outSize);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern UIntPtr hl7xml_msg_count(MessageHandle m, byte[] path);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int hl7xml_msg_set(MessageHandle m, byte[] path, byte[] value);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int hl7xml_msg_set_raw(MessageHandle m, byte[] path, byte[] value);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int hl7xml_msg_add_segment(MessageHandle m, byte[] name);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int hl7xml_msg_remove_segment(MessageHandle m, byte[] path);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern ResultBuffer hl7xml_msg_encode(MessageHandle m, int framed, out UIntPtr length);
  // Why the last refused call on m was refused; the reason's whole length.
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern UIntPtr hl7xml_msg_error(MessageHandle m, [Out] byte[] output, UIntPtr outSize);
  [DllImport(Library, CallingConvention = Cdecl)] public static extern void hl7xml_msg_free(IntPtr m);

  // The message at or after offset of a file's text, offset moved past it; null when none is left.
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern ResultBuffer hl7xml_next_message(byte[] text, UIntPtr length, ref UIntPtr offset,
                                                        out UIntPtr messageLength);

  // What a record cannot hold: 1 fits, 0 does not (error says why), -1 no such field.
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int hl7xml_field_fits(byte[] field, int item, UIntPtr length, [Out] byte[] error,
                                             UIntPtr errorSize);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int hl7xml_check_sample([In] Sample sample, [Out] byte[] error, UIntPtr errorSize);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int hl7xml_parse_with_report(byte[] message, [In, Out] Sample sample, out int continuation,
                                                    [Out] byte[] report, UIntPtr reportSize);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern int hl7xml_read_dsr_q03_xml_with_report(byte[] message, [In, Out] Sample sample,
                                                               [Out] byte[] report, UIntPtr reportSize);
  [DllImport(Library, CallingConvention = Cdecl)]
  public static extern void hl7xml_read_oru_r01_xml_with_report(byte[] message, [In, Out] Sample sample,
                                                                [Out] byte[] report, UIntPtr reportSize);

  // The layout of hl7xml_c.h, checked before the first call.
  public static void CheckLayout() {
    if (Marshal.SizeOf(typeof(Item)) != 137 || Marshal.SizeOf(typeof(Sample)) != 7360 ||
        (int)Marshal.OffsetOf(typeof(Sample), "BirthDate") != 144 ||
        (int)Marshal.OffsetOf(typeof(Sample), "ItemCount") != 464 ||
        (int)Marshal.OffsetOf(typeof(Sample), "Items") != 468 ||
        (int)Marshal.OffsetOf(typeof(Sample), "Priority") != 7338 ||
        Marshal.SizeOf(typeof(Header)) != 5 * IntPtr.Size)
      throw new InvalidOperationException("hl7xml: the records' layout differs from hl7xml_c.h");
  }
}

// The 8-bit texts of the records and arguments in a stated encoding.
public static class Text {
  // ISO 8859-1: every byte is a character and back, so nothing received is ever refused; a
  // character outside it throws EncoderFallbackException rather than becoming a look-alike.
  public static readonly Encoding Latin1 =
      Encoding.GetEncoding(28591, EncoderFallback.ExceptionFallback, DecoderFallback.ExceptionFallback);

  // The text of a field: its bytes up to the first NUL, or all of them when it has none.
  public static string Get(byte[] field, Encoding encoding) {
    int length = Array.IndexOf(field, (byte)0);
    return encoding.GetString(field, 0, length < 0 ? field.Length : length);
  }

  // Stores text NUL-terminated and NUL-padded, cut to width - 1 bytes (in UTF-8 before the
  // sequence that would be split). The bytes that fit; the rest is gone.
  public static int Set(byte[] field, string text, Encoding encoding) {
    return SetBytes(field, encoding.GetBytes(text ?? ""), encoding);
  }

  // The same for text already in the encoding's bytes.
  public static int SetBytes(byte[] field, byte[] bytes, Encoding encoding) {
    int length = Math.Min(bytes.Length, field.Length - 1);
    if (encoding.CodePage == 65001 && length < bytes.Length)
      while (length > 0 && (bytes[length] & 0xC0) == 0x80) --length;
    Array.Clear(field, 0, field.Length);
    Array.Copy(bytes, field, length);
    return length;
  }

  // A text argument: its bytes and the NUL; null stays null (the library's empty text).
  public static byte[] Terminated(string text, Encoding encoding) {
    if (text == null) return null;
    var bytes = new byte[encoding.GetByteCount(text) + 1];
    encoding.GetBytes(text, 0, text.Length, bytes, 0);
    return bytes;
  }

  // Received bytes as the readers take them: NUL-terminated.
  public static byte[] Terminated(byte[] message) {
    var bytes = new byte[(message ?? new byte[0]).Length + 1];
    if (message != null) Buffer.BlockCopy(message, 0, bytes, 0, message.Length);
    return bytes;
  }
}

// One result item or requested test, as texts.
public sealed class ItemInfo {
  public string ItemCode = "", ItemName = "", AccessChecks = "", ResultValue = "", Units = "",
                ReferenceRange = "";
}

// A sample as texts and numbers, the fields named as in the record; Items holds the used ones
// (ItemCount of the record, at most 50).
public sealed class SampleInfo {
  public string FillerOrderNo = "", PlacerOrderNo = "", SpecimenSource = "", PatientName = "",
                Sex = "", PatientIdExternal = "", PatientIdInternal = "", AlternatePatientId = "",
                CallbackPhone = "", OrderingProvider = "", ResponsibleObserver = "", ClinicalInfo = "",
                ObservationTime = "", Priority = "";
  public int BirthDate, CountyCode;
  public List<ItemInfo> Items = new List<ItemInfo>();
}

// The MSH fields that a LIS routes by; null keeps the builder's own (a new control id for
// ControlId).
public sealed class HeaderInfo {
  public string SendingApplication, SendingFacility, ReceivingApplication, ReceivingFacility, ControlId;
}

// A Header whose texts live in unmanaged memory until disposed.
sealed class HeaderTexts : IDisposable {
  public Header Header;

  public HeaderTexts(HeaderInfo info, Encoding encoding) {
    Header.SendingApplication = Copy(info.SendingApplication, encoding);
    Header.SendingFacility = Copy(info.SendingFacility, encoding);
    Header.ReceivingApplication = Copy(info.ReceivingApplication, encoding);
    Header.ReceivingFacility = Copy(info.ReceivingFacility, encoding);
    Header.ControlId = Copy(info.ControlId, encoding);
  }

  static IntPtr Copy(string text, Encoding encoding) {
    byte[] bytes = Text.Terminated(text, encoding);
    if (bytes == null) return IntPtr.Zero;
    IntPtr memory = Marshal.AllocHGlobal(bytes.Length);
    Marshal.Copy(bytes, 0, memory, bytes.Length);
    return memory;
  }

  public void Dispose() {
    foreach (IntPtr text in new[] { Header.SendingApplication, Header.SendingFacility, Header.ReceivingApplication,
                                    Header.ReceivingFacility, Header.ControlId })
      if (text != IntPtr.Zero) Marshal.FreeHGlobal(text);
    Header = new Header();
  }
}

public sealed class AckInfo {
  public string ControlId, Code, Text;
  public int ErrorCondition;
}

public sealed class QckInfo {
  public string ControlId, Status;
}

public sealed class QueryInfo {
  public string ControlId, SampleId, StartTime, EndTime;  // ControlId empty for XML
}

// A value that its record field cannot hold: the message names the field, the length given and
// what the field holds ("PatientName: 60 characters, the field holds 49"), or a character that
// the encoding has not.
public sealed class RecordFieldException : ArgumentException {
  public RecordFieldException(string message, string field, Exception inner = null) : base(message, inner) {
    Field = field;
  }

  public string Field { get; private set; }  // "PatientName", "Items[3].ResultValue", "Items"
}

// The surface: builders give the framed message's bytes, readers take received bytes (framed or
// not) and give texts. Texts in the encoding given (Latin-1 by default). No state but that.
// The ER7 builders given a HeaderInfo write its MSH-3 to MSH-6 and MSH-10.
public sealed class Hl7XmlApi {
  readonly Encoding encoding;

  // Cut a text longer than its record field to the field, and keep the first 50 items of more,
  // instead of refusing them (the record can hold no more).
  public bool Truncate { get; set; }

  static Hl7XmlApi() { Native.CheckLayout(); }

  public Hl7XmlApi() : this(Text.Latin1) {}
  public Hl7XmlApi(Encoding textEncoding) { encoding = textEncoding ?? Text.Latin1; }

  public static string Version { get { return Marshal.PtrToStringAnsi(Native.hl7xml_version()); } }

  // A message control id never given before in this process.
  public static string NewControlId() {
    var id = new byte[Native.ControlIdSize];
    Native.hl7xml_new_control_id(id, Size(id));
    return Text.Get(id, Text.Latin1);
  }

  public byte[] BuildOruR01(SampleInfo sample, int setId = 1, HeaderInfo header = null) {
    UIntPtr length;
    if (header == null) return Native.hl7xml_build_oru_r01(ToRecord(sample), setId, out length).Take(length);
    using (var texts = new HeaderTexts(header, encoding))
      return Native.hl7xml_build_oru_r01_with_header(ref texts.Header, ToRecord(sample), setId, out length)
          .Take(length);
  }

  public byte[] BuildOruR01Xml(SampleInfo sample, int setId = 1) {
    UIntPtr length;
    return Native.hl7xml_build_oru_r01_xml(ToRecord(sample), setId, out length).Take(length);
  }

  // controlId: the acknowledged message's (MSA-2).
  public byte[] BuildAck(string triggerEvent, string controlId, string code, string text, int errorCondition,
                         HeaderInfo header = null) {
    UIntPtr length;
    if (header == null)
      return Native.hl7xml_build_ack(Z(triggerEvent), Z(controlId), Z(code), Z(text), errorCondition,
                                     out length).Take(length);
    using (var texts = new HeaderTexts(header, encoding))
      return Native.hl7xml_build_ack_with_header(ref texts.Header, Z(triggerEvent), Z(controlId), Z(code), Z(text),
                                                 errorCondition, out length).Take(length);
  }

  public byte[] BuildAckXml(string triggerEvent) {
    UIntPtr length;
    return Native.hl7xml_build_ack_xml(Z(triggerEvent), out length).Take(length);
  }

  // With a header, MSH-10 is the header's ControlId and controlId is not used.
  public byte[] BuildQryQ02(int queryId, string sampleId, string startTime, string endTime, string controlId,
                            HeaderInfo header = null) {
    UIntPtr length;
    if (header == null)
      return Native.hl7xml_build_qry_q02(queryId, Z(sampleId), Z(startTime), Z(endTime), Z(controlId),
                                         out length).Take(length);
    using (var texts = new HeaderTexts(header, encoding))
      return Native.hl7xml_build_qry_q02_with_header(ref texts.Header, queryId, Z(sampleId), Z(startTime),
                                                     Z(endTime), out length).Take(length);
  }

  public byte[] BuildQryQ02Xml(int queryId, string sampleId, string startTime, string endTime) {
    UIntPtr length;
    return Native.hl7xml_build_qry_q02_xml(queryId, Z(sampleId), Z(startTime), Z(endTime), out length)
        .Take(length);
  }

  // controlId: the query's; with a header it goes to MSA-2 and MSH-10 is the header's.
  public byte[] BuildQckQ02(string controlId, string status, HeaderInfo header = null) {
    UIntPtr length;
    if (header == null) return Native.hl7xml_build_qck_q02(Z(controlId), Z(status), out length).Take(length);
    using (var texts = new HeaderTexts(header, encoding))
      return Native.hl7xml_build_qck_q02_with_header(ref texts.Header, Z(controlId), Z(status), out length)
          .Take(length);
  }

  public byte[] BuildQckQ02Xml(string triggerEvent, string status) {
    UIntPtr length;
    return Native.hl7xml_build_qck_q02_xml(Z(triggerEvent), Z(status), out length).Take(length);
  }

  public byte[] BuildDsrQ03(int queryId, string status, string sampleId, SampleInfo sample, string startTime,
                            string endTime, HeaderInfo header = null) {
    UIntPtr length;
    if (header == null)
      return Native.hl7xml_build_dsr_q03(queryId, Z(status), Z(sampleId), ToRecord(sample), Z(startTime),
                                         Z(endTime), out length).Take(length);
    using (var texts = new HeaderTexts(header, encoding))
      return Native.hl7xml_build_dsr_q03_with_header(ref texts.Header, queryId, Z(status), Z(sampleId),
                                                     ToRecord(sample), Z(startTime), Z(endTime), out length)
          .Take(length);
  }

  public byte[] BuildDsrQ03Xml(int queryId, string status, string sampleId, SampleInfo sample,
                               string startTime, string endTime) {
    UIntPtr length;
    return Native.hl7xml_build_dsr_q03_xml(queryId, Z(status), Z(sampleId), ToRecord(sample), Z(startTime),
                                           Z(endTime), out length).Take(length);
  }

  // "TYPE_EVENT" from MSH-9 of ER7 ("_" when it has none).
  public string MessageType(byte[] message) {
    var type = new byte[TextSize];
    Native.hl7xml_message_type(Text.Terminated(message), type, Size(type));
    return Text.Get(type, encoding);
  }

  // An ER7 DSR^Q03 or ORU^R01, or null for another message; continuation is DSC-1 (0 without).
  public SampleInfo Parse(byte[] message, out int continuation) {
    var record = new Sample();
    bool read = Native.hl7xml_parse(Text.Terminated(message), record, out continuation) == 1;
    return read ? FromRecord(record) : null;
  }

  // The same, and in report what the record could not keep, one line each: the values cut to
  // their field, the items beyond the fiftieth ("" when everything was kept).
  public SampleInfo Parse(byte[] message, out int continuation, out string report) {
    var record = new Sample();
    var lines = new byte[ReportSize];
    bool read = Native.hl7xml_parse_with_report(Text.Terminated(message), record, out continuation, lines,
                                                Size(lines)) == 1;
    report = Get(lines);
    return read ? FromRecord(record) : null;
  }

  // An XML DSR^Q03, or null when the document is not one.
  public SampleInfo ReadDsrQ03Xml(byte[] message) {
    var record = new Sample();
    return Native.hl7xml_read_dsr_q03_xml(Text.Terminated(message), record) == 1 ? FromRecord(record) : null;
  }

  public SampleInfo ReadOruR01Xml(byte[] message) {
    var record = new Sample();
    Native.hl7xml_read_oru_r01_xml(Text.Terminated(message), record);
    return FromRecord(record);
  }

  // The XML readers with what the record could not keep, as Parse with a report.
  public SampleInfo ReadDsrQ03Xml(byte[] message, out string report) {
    var record = new Sample();
    var lines = new byte[ReportSize];
    bool read = Native.hl7xml_read_dsr_q03_xml_with_report(Text.Terminated(message), record, lines,
                                                           Size(lines)) == 1;
    report = Get(lines);
    return read ? FromRecord(record) : null;
  }

  public SampleInfo ReadOruR01Xml(byte[] message, out string report) {
    var record = new Sample();
    var lines = new byte[ReportSize];
    Native.hl7xml_read_oru_r01_xml_with_report(Text.Terminated(message), record, lines, Size(lines));
    report = Get(lines);
    return FromRecord(record);
  }

  // MSA-2, MSA-1, MSA-3 (each at most 80 bytes) and MSA-6 of an ER7 ACK^R01.
  public AckInfo ReadAck(byte[] message) {
    byte[] controlId = new byte[Native.AckTextSize], code = new byte[Native.AckTextSize],
           text = new byte[Native.AckTextSize];
    int errorCondition;
    Native.hl7xml_read_ack(Text.Terminated(message), controlId, Size(controlId), code, Size(code), text,
                           Size(text), out errorCondition);
    return new AckInfo { ControlId = Get(controlId), Code = Get(code), Text = Get(text),
                         ErrorCondition = errorCondition };
  }

  // MSH-10 and QAK-2 of an ER7 QCK^Q02.
  public QckInfo ReadQckQ02(byte[] message) {
    byte[] controlId = new byte[TextSize], status = new byte[TextSize];
    Native.hl7xml_read_qck_q02(Text.Terminated(message), controlId, Size(controlId), status, Size(status));
    return new QckInfo { ControlId = Get(controlId), Status = Get(status) };
  }

  // QAK.2 of an XML message.
  public string ReadQckQ02Xml(byte[] message) {
    var status = new byte[TextSize];
    Native.hl7xml_read_qck_q02_xml(Text.Terminated(message), status, Size(status));
    return Get(status);
  }

  public QueryInfo ReadQryQ02(byte[] message) {
    byte[] controlId = new byte[TextSize], sampleId = new byte[TextSize], start = new byte[TextSize],
           end = new byte[TextSize];
    Native.hl7xml_read_qry_q02(Text.Terminated(message), controlId, Size(controlId), sampleId, Size(sampleId),
                               start, Size(start), end, Size(end));
    return new QueryInfo { ControlId = Get(controlId), SampleId = Get(sampleId), StartTime = Get(start),
                           EndTime = Get(end) };
  }

  public QueryInfo ReadQryQ02Xml(byte[] message) {
    byte[] sampleId = new byte[TextSize], start = new byte[TextSize], end = new byte[TextSize];
    Native.hl7xml_read_qry_q02_xml(Text.Terminated(message), sampleId, Size(sampleId), start, Size(start), end,
                                   Size(end));
    return new QueryInfo { ControlId = "", SampleId = Get(sampleId), StartTime = Get(start), EndTime = Get(end) };
  }

  // ER7 bytes (from MSH on) as HL7 v2 XML bytes, or null when there is no document. The
  // dictionary: hl7v2xml.dat in dictionaryDirectory, else the library's lookup.
  public byte[] Convert(byte[] er7, string dictionaryDirectory = null) {
    ResultBuffer xml;
    UIntPtr length;
    int result = Native.hl7xml_convert_with_dictionary(er7, Size(er7), Z(dictionaryDirectory), out xml,
                                                       out length);
    using (xml) return result == 0 ? xml.Take(length) : null;
  }

  // The same, and in report what the conversion could not keep, one line each (with no
  // dictionary found, the places looked in).
  public byte[] Convert(byte[] er7, out string report, string dictionaryDirectory = null) {
    ResultBuffer xml;
    UIntPtr length;
    var lines = new byte[ReportSize];
    int result = Native.hl7xml_convert_with_report(er7, Size(er7), Z(dictionaryDirectory), out xml, out length,
                                                   lines, Size(lines));
    report = Get(lines);
    using (xml) return result == 0 ? xml.Take(length) : null;
  }

  // text with HL7's escape sequences for its delimiters and control characters, ready for a
  // record field; delimiters: the five encoding characters of MSH-1 and MSH-2 (null: "|^~\&").
  public string Escape(string text, string delimiters = null) {
    return Get(Whole(Native.hl7xml_escape, encoding.GetBytes(text ?? ""), delimiters, 5));
  }

  // The inverse of Escape: the characters that the sequences of a received value stand for.
  public string Unescape(string text, string delimiters = null) {
    byte[] bytes = Whole(Native.hl7xml_unescape, encoding.GetBytes(text ?? ""), delimiters, 1);
    return encoding.GetString(bytes);
  }

  // The messages of ER7 bytes as files and feeds deliver them: a byte order mark, batch and file
  // headers and trailers and empty lines left out, each message cut before the next MSH.
  public List<byte[]> Messages(byte[] text) {
    var messages = new List<byte[]>();
    var offset = UIntPtr.Zero;
    UIntPtr length;
    for (;;) {
      ResultBuffer message = Native.hl7xml_next_message(text, Size(text), ref offset, out length);
      if (message.IsInvalid) {
        message.Dispose();
        return messages;
      }
      messages.Add(message.Take(length));
    }
  }

  // Any HL7 v2 XML message as ER7 bytes: 0x0B, the segments, 0x1C (empty when ER7 cannot carry it).
  public byte[] ToEr7(byte[] xml) {
    UIntPtr length;
    return Native.hl7xml_to_er7(xml, Size(xml), out length).Take(length);
  }

  // Validates one ER7 message against its HL7 version and, when given, a JSON profile. Returns
  // the number of errors and in report the findings as JSON (hl7xml_c.h gives its members); a
  // bad profile throws ArgumentException naming the key.
  public int Validate(byte[] message, out string report, string profile = null) {
    ResultBuffer buffer;
    int errors = Native.hl7xml_validate(message, Size(message), profile == null ? null : Text.Terminated(profile, Encoding.UTF8), out buffer);
    report = Encoding.UTF8.GetString(buffer.TakeText());
    if (errors < 0) throw new ArgumentException(report);
    return errors;
  }

  // The record of a sample. A text longer than its field, or more than 50 items, throws
  // RecordFieldException; with Truncate, texts are cut to their field and 50 items kept.
  public Sample ToRecord(SampleInfo sample) {
    var record = new Sample();
    if (sample == null) return record;
    if (!Truncate) Refuse(Native.hl7xml_field_fits(Z("Items"), -1, (UIntPtr)(uint)sample.Items.Count, error,
                                                   Size(error)), "Items");
    CopyFields(sample, record, -1);
    record.ItemCount = Math.Min(sample.Items.Count, Native.SampleItems);
    for (int i = 0; i < record.ItemCount; ++i) {
      object item = record.Items[i];  // boxed, so that the fields are set on this copy
      CopyFields(sample.Items[i], item, i);
      record.Items[i] = (Item)item;
    }
    return record;
  }

  public SampleInfo FromRecord(Sample record) {
    var sample = new SampleInfo();
    CopyFields(record, sample, -1);
    for (int i = 0; i < Math.Min(Math.Max(record.ItemCount, 0), Native.SampleItems); ++i) {
      var item = new ItemInfo();
      CopyFields(record.Items[i], item, i);
      sample.Items.Add(item);
    }
    return sample;
  }

  // The error text of the last check; one buffer, the surface being used from one thread at a
  // time like the records it fills.
  readonly byte[] error = new byte[256];

  // Throws for a check that did not pass (0: too long; -1: no such field, a fault of this file).
  void Refuse(int fits, string field) {
    if (fits == 1) return;
    string message = fits == 0 ? Text.Get(error, Text.Latin1) : field + ": no such record field";
    throw new RecordFieldException("hl7xml: " + message, field);
  }

  // The bytes of a record text in the encoding; a character that the encoding has not is refused.
  byte[] FieldBytes(string text, string field) {
    try {
      return encoding.GetBytes(text ?? "");
    } catch (EncoderFallbackException e) {
      throw new RecordFieldException("hl7xml: " + field + ": \"" + text + "\" holds a character that " +
                                     encoding.WebName + " has not", field, e);
    }
  }

  // A text stored into its record field: refused when longer than the field holds, unless Truncate.
  void SetField(byte[] target, string name, int item, string text) {
    byte[] bytes = FieldBytes(text, item >= 0 ? "Items[" + item + "]." + name : name);
    if (!Truncate)
      Refuse(Native.hl7xml_field_fits(Z(name), item, (UIntPtr)(uint)bytes.Length, error, Size(error)),
             item >= 0 ? "Items[" + item + "]." + name : name);
    Text.SetBytes(target, bytes, encoding);
  }

  // Readers other than the ACK's get buffers this large: every value that they read fits.
  const int TextSize = 1024;
  // The conversion report: a line for each value not kept, cut beyond this.
  const int ReportSize = 64 * 1024;

  delegate UIntPtr Transform(byte[] text, UIntPtr length, byte[] delimiters, byte[] output, UIntPtr outSize);

  // The whole result of escape or unescape (growth: bytes out per byte in, at most), its NUL off.
  byte[] Whole(Transform transform, byte[] text, string delimiters, int growth) {
    var output = new byte[text.Length * growth + 1];
    int length = checked((int)transform(text, Size(text), Z(delimiters), output, Size(output)).ToUInt64());
    if (length >= output.Length) throw new InvalidOperationException("hl7xml: the result did not fit");
    Array.Resize(ref output, length);
    return output;
  }

  byte[] Z(string text) { return Text.Terminated(text, encoding); }
  string Get(byte[] field) { return Text.Get(field, encoding); }
  static UIntPtr Size(byte[] bytes) { return new UIntPtr((uint)(bytes == null ? 0 : bytes.Length)); }

  // Fields of the same name between a record and its text form: byte[] and string through the
  // encoding, int as it is; item: the index of the item copied, or -1 for the sample. Items are
  // copied by the callers.
  void CopyFields(object from, object to, int item) {
    foreach (FieldInfo target in to.GetType().GetFields(BindingFlags.Public | BindingFlags.Instance)) {
      FieldInfo source = from.GetType().GetField(target.Name);
      if (source == null || target.Name == "Items" || target.Name == "ItemCount") continue;
      object value = source.GetValue(from);
      if (value is byte[])
        target.SetValue(to, Get((byte[])value));
      else if (value is string)
        SetField((byte[])target.GetValue(to), target.Name, item, (string)value);
      else
        target.SetValue(to, value);
    }
  }
}

// A path or a change that a Message refuses: the path (or segment name) given and the library's
// reason, which names the path and what is wrong ("bad path 'PID-0': the field number is 0;
// fields count from 1").
public sealed class PathException : KeyNotFoundException {
  public PathException(string path, string reason) : base("hl7xml: " + reason) {
    Path = path;
    Reason = reason;
  }
  public string Path { get; private set; }
  public string Reason { get; private set; }
}

// A connection that failed, a send without answer, an outbox that could not be used.
public sealed class Hl7LinkException : Exception {
  public Hl7LinkException(string message) : base(message) {}
}

public enum AnswerStatus { Accepted = 0, Error = 1, Rejected = 2 }

// One MLLP connection to a LIS: Send waits for the message's own answer; over TLS when given
// tls. Dispose to close.
public sealed class Hl7Link : IDisposable {
  IntPtr link;

  public Hl7Link(string host, int port, int timeoutMs) : this(host, port, timeoutMs, null) {}

  public Hl7Link(string host, int port, int timeoutMs, Tls? tls) {
    var error = new byte[1024];
    byte[] hostText = Text.Terminated(host, Text.Latin1);
    var errorSize = new UIntPtr((uint)error.Length);
    if (tls.HasValue) {
      Tls settings = tls.Value;
      link = Native.hl7xml_link_connect_tls(hostText, port, timeoutMs, ref settings, error, errorSize);
    } else {
      link = Native.hl7xml_link_connect(hostText, port, timeoutMs, error, errorSize);
    }
    if (link == IntPtr.Zero) throw new Hl7LinkException(Text.Get(error, Text.Latin1));
  }

  // The answer's status; answer receives its bytes without the frame. Hl7LinkException when no
  // answer came (the next Send connects again). timeoutMs 0: the link's own.
  public AnswerStatus Send(byte[] message, out byte[] answer, int timeoutMs = 0) {
    ResultBuffer buffer;
    UIntPtr length;
    int result = Native.hl7xml_link_send(Handle(), message, new UIntPtr((uint)message.Length), timeoutMs,
                                         out buffer, out length);
    if (result < 0) {
      buffer.Dispose();
      throw new Hl7LinkException(Marshal.PtrToStringAnsi(Native.hl7xml_link_error(link)));
    }
    answer = buffer.Take(length);
    return (AnswerStatus)result;
  }

  IntPtr Handle() {
    if (link == IntPtr.Zero) throw new ObjectDisposedException("Hl7Link");
    return link;
  }

  public void Dispose() {
    Native.hl7xml_link_close(link);
    link = IntPtr.Zero;
  }
}

public enum OutboxResult { Done = 0, Rejected = 1, Locked = 2, StoreFailed = 3, Pending = 4 }

// One message of the outbox as its list gives it.
public sealed class OutboxEntry {
  public long Id;
  public string State, ControlId, AnswerCode, AddedAt, DoneAt, LastError;
  public long Attempts;
}

// A durable outbox in a SQLite file: Add keeps a message until Send has had it accepted or
// rejected. Dispose to close.
public sealed class Hl7Outbox : IDisposable {
  IntPtr outbox;

  public Hl7Outbox(string path) {
    var error = new byte[1024];
    outbox = Native.hl7xml_outbox_open(Text.Terminated(path, Encoding.UTF8), error, new UIntPtr((uint)error.Length));
    if (outbox == IntPtr.Zero) throw new Hl7LinkException(Text.Get(error, Encoding.UTF8));
  }

  public string Error { get { return Marshal.PtrToStringAnsi(Native.hl7xml_outbox_error(Handle())); } }

  // The new message's id.
  public long Add(byte[] message, string source = "") {
    long id = Native.hl7xml_outbox_add(Handle(), message, new UIntPtr((uint)message.Length),
                                       Text.Terminated(source ?? "", Text.Latin1));
    if (id < 0) throw new Hl7LinkException(Error);
    return id;
  }

  public OutboxResult Send(string host, int port, int timeoutMs, int retryForMs, bool waitForLock,
                           out long accepted, out long rejected) {
    return (OutboxResult)Native.hl7xml_outbox_send(Handle(), Text.Terminated(host, Text.Latin1), port, timeoutMs,
                                                   retryForMs, waitForLock ? 1 : 0, out accepted, out rejected);
  }

  // The same over TLS.
  public OutboxResult Send(string host, int port, int timeoutMs, int retryForMs, bool waitForLock, Tls tls,
                           out long accepted, out long rejected) {
    return (OutboxResult)Native.hl7xml_outbox_send_tls(Handle(), Text.Terminated(host, Text.Latin1), port,
                                                       timeoutMs, retryForMs, waitForLock ? 1 : 0, ref tls,
                                                       out accepted, out rejected);
  }

  public List<OutboxEntry> List() {
    UIntPtr length;
    ResultBuffer buffer = Native.hl7xml_outbox_list(Handle(), out length);
    if (buffer.IsInvalid) {
      buffer.Dispose();
      throw new Hl7LinkException(Error);
    }
    var entries = new List<OutboxEntry>();
    foreach (string line in Text.Latin1.GetString(buffer.Take(length)).Split('\n')) {
      if (line.Length == 0) continue;
      string[] f = line.Split('\t');
      entries.Add(new OutboxEntry { Id = long.Parse(f[0]), State = f[1], Attempts = long.Parse(f[2]),
                                    ControlId = f[3], AnswerCode = f[4], AddedAt = f[5], DoneAt = f[6],
                                    LastError = f[7] });
    }
    return entries;
  }

  IntPtr Handle() {
    if (outbox == IntPtr.Zero) throw new ObjectDisposedException("Hl7Outbox");
    return outbox;
  }

  public void Dispose() {
    Native.hl7xml_outbox_close(outbox);
    outbox = IntPtr.Zero;
  }
}

// A message of hl7xml_msg_parse, released with hl7xml_msg_free when disposed or collected.
public sealed class MessageHandle : SafeHandle {
  public MessageHandle() : base(IntPtr.Zero, true) {}
  public override bool IsInvalid { get { return handle == IntPtr.Zero; } }
  protected override bool ReleaseHandle() {
    Native.hl7xml_msg_free(handle);
    return true;
  }
}

// Any ER7 message, parsed once; each value read or written by a path SEG[n]-f[r].c.s ("PID-5.1",
// "OBX[3]-5", "PID-3[2].1"; [n] and [r] count from 1, a part not given is the first). The indexer
// reads a value unescaped and writes one escaped, creating what is missing; texts in the stated
// encoding (Latin-1 unless named). A bad path or a refused change throws PathException (a
// KeyNotFoundException) with the library's reason, a text that is no message FormatException
// with the reason.
public sealed class Message : IDisposable {
  static readonly UIntPtr BadPath = UIntPtr.Size == 8 ? new UIntPtr(ulong.MaxValue) : new UIntPtr(uint.MaxValue);
  const int ErrorSize = 256, ValueSize = 256;
  readonly MessageHandle handle;
  readonly Encoding encoding;

  public Message(byte[] text, Encoding textEncoding = null) {
    encoding = textEncoding ?? Text.Latin1;
    var error = new byte[ErrorSize];
    byte[] bytes = text ?? new byte[0];
    handle = Native.hl7xml_msg_parse(bytes, new UIntPtr((uint)bytes.Length), error, new UIntPtr((uint)error.Length));
    if (handle.IsInvalid) throw new FormatException("hl7xml: " + Text.Get(error, Text.Latin1));
  }

  public string this[string path] {
    get { return Read(Native.hl7xml_msg_get, path); }
    set { Change(Native.hl7xml_msg_set(handle, Z(path), Z(value)), path); }
  }

  // The part path names as written: a whole field unless a repetition, component or subcomponent
  // is given.
  public string Raw(string path) { return Read(Native.hl7xml_msg_raw, path); }
  // value as given: it may hold the separators below its level, no others.
  public void SetRaw(string path, string value) {
    Change(Native.hl7xml_msg_set_raw(handle, Z(path), Z(value)), path);
  }
  // Segments ("OBX"), fields ("OBX[2]"), repetitions ("PID-3"), components ("PID-3[1]") or
  // subcomponents ("PID-3.4").
  public int Count(string path) {
    UIntPtr count = Native.hl7xml_msg_count(handle, Z(path));
    if (count == BadPath) throw Refused(path);
    return checked((int)count.ToUInt64());
  }
  public void AddSegment(string name) { Change(Native.hl7xml_msg_add_segment(handle, Z(name)), name); }
  public void RemoveSegment(string path) {
    Change(Native.hl7xml_msg_remove_segment(handle, Z(path)), path);
  }
  // The ER7 bytes: the parsed text byte for byte until something was changed.
  public byte[] Encode(bool framed = false) {
    UIntPtr length;
    return Native.hl7xml_msg_encode(handle, framed ? 1 : 0, out length).Take(length);
  }

  public void Dispose() { handle.Dispose(); }

  delegate UIntPtr Reader(MessageHandle m, byte[] path, byte[] output, UIntPtr outSize);

  // The whole text: asked again with the size it says it needs.
  string Read(Reader read, string path) {
    var output = new byte[ValueSize];
    while (true) {
      UIntPtr needed = read(handle, Z(path), output, new UIntPtr((uint)output.Length));
      if (needed == BadPath) throw Refused(path);
      ulong length = needed.ToUInt64();
      if (length < (ulong)output.Length) return encoding.GetString(output, 0, (int)length);
      output = new byte[checked((int)length + 1)];
    }
  }

  void Change(int result, string path) {
    if (result != 0) throw Refused(path);
  }

  // The exception of the refusal just made for path, with the library's reason.
  PathException Refused(string path) {
    var output = new byte[ErrorSize];
    while (true) {
      ulong length = Native.hl7xml_msg_error(handle, output, new UIntPtr((uint)output.Length)).ToUInt64();
      if (length < (ulong)output.Length) return new PathException(path, encoding.GetString(output, 0, (int)length));
      output = new byte[checked((int)length + 1)];
    }
  }

  byte[] Z(string text) { return Text.Terminated(text ?? "", encoding); }
}

}  // namespace Hl7Xml
