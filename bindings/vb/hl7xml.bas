Attribute VB_Name = "hl7xml"
' hl7xml for VB6 and VBA (32-bit Office): the stdcall twins of the C interface of hl7xml.dll
' (the win32 DLL; the names end in _std), the records as VB Types laid out as in hl7xml_c.h, and a
' few helpers that copy a returned buffer into a String and release it.
'
' Put hl7xml.dll and hl7v2xml.dat beside the program (or the workbook's folder on the PATH).
' Texts: a String argument goes in as the program's ANSI code page gives it, and a fixed-length
' String of a record the same way; the messages' bytes are those 8-bit texts unchanged. A text
' buffer the DLL writes into (ByVal String) must be made long enough first: String$(81, 0).
' VB pads a fixed-length String with spaces: end each text stored into a record with vbNullChar
' (sample.PatientName = "Doe^Jane" & vbNullChar), and read one back with Hl7Text.
' Every buffer a function returns (As Long) is released once with hl7xml_free_std; Hl7TakeText
' does that for you. The record of each call is copied in and out by VB: pass a variable.
Option Explicit

Public Const HL7XML_SAMPLE_ITEMS As Long = 50
Public Const HL7XML_ACK_TEXT_SIZE As Long = 81
Public Const HL7XML_CONTROL_ID_SIZE As Long = 21

' struct hl7xml_item: one result item or requested test, 137 bytes.
Public Type Hl7XmlItem
    ItemCode As String * 20
    ItemName As String * 50
    AccessChecks As String * 10
    ResultValue As String * 13
    Units As String * 20
    ReferenceRange As String * 24
End Type

' struct hl7xml_sample: a whole sample, ItemCount of its Items used; 7360 bytes (VB pads the Type
' to a multiple of 4 as C does). BirthDate is YYYYMMDD as a number; 0 (no birth date) is still
' written, as "0" in PID-7, and a PID-7 without digits reads back as 0.
Public Type Hl7XmlSample
    FillerOrderNo As String * 31
    PlacerOrderNo As String * 31
    SpecimenSource As String * 21
    PatientName As String * 50
    Sex As String * 11
    BirthDate As Long
    CountyCode As Long
    PatientIdExternal As String * 50
    PatientIdInternal As String * 50
    AlternatePatientId As String * 50
    CallbackPhone As String * 50
    OrderingProvider As String * 30
    ResponsibleObserver As String * 30
    ClinicalInfo As String * 52
    ItemCount As Long
    Items(0 To 49) As Hl7XmlItem
    ObservationTime As String * 20
    Priority As String * 20
End Type

' struct hl7xml_header: the routing fields of an MSH; a String left unset (vbNullString) keeps
' what the builder writes, and a ControlId left unset gets a new one.
Public Type Hl7XmlHeader
    SendingApplication As String
    SendingFacility As String
    ReceivingApplication As String
    ReceivingFacility As String
    ControlId As String
End Type

' struct hl7xml_tls: TLS for a link or an outbox's send; each String a file name or name,
' vbNullString for none: CaFile the CAs that may issue the server's certificate (none: those
' Windows trusts), CertFile and KeyFile this side's for mutual TLS, ServerName the name the
' server's certificate must carry (none: the host); Insecure not 0 leaves it unchecked (tests).
Public Type Hl7XmlTls
    CaFile As String
    CertFile As String
    KeyFile As String
    ServerName As String
    Insecure As Long
End Type

Private Declare Sub CopyMemory Lib "kernel32" Alias "RtlMoveMemory" (ByRef destination As Any, _
    ByVal source As Long, ByVal length As Long)
Private Declare Function lstrlenA Lib "kernel32" (ByVal text As Long) As Long

Public Declare Function hl7xml_version_std Lib "hl7xml.dll" () As Long
Public Declare Sub hl7xml_free_std Lib "hl7xml.dll" (ByVal buffer As Long)
Public Declare Function hl7xml_build_oru_r01_std Lib "hl7xml.dll" (ByRef sample As Hl7XmlSample, _
    ByVal setId As Long, ByRef length As Long) As Long
Public Declare Function hl7xml_build_ack_std Lib "hl7xml.dll" (ByVal triggerEvent As String, _
    ByVal controlId As String, ByVal code As String, ByVal text As String, _
    ByVal errorCondition As Long, ByRef length As Long) As Long
Public Declare Function hl7xml_build_qry_q02_std Lib "hl7xml.dll" (ByVal queryId As Long, _
    ByVal sampleId As String, ByVal startTime As String, ByVal endTime As String, _
    ByVal controlId As String, ByRef length As Long) As Long
Public Declare Function hl7xml_build_qck_q02_std Lib "hl7xml.dll" (ByVal controlId As String, _
    ByVal status As String, ByRef length As Long) As Long
Public Declare Function hl7xml_build_dsr_q03_std Lib "hl7xml.dll" (ByVal queryId As Long, _
    ByVal status As String, ByVal sampleId As String, ByRef sample As Hl7XmlSample, _
    ByVal startTime As String, ByVal endTime As String, ByRef length As Long) As Long
Public Declare Function hl7xml_new_control_id_std Lib "hl7xml.dll" (ByVal buffer As String, _
    ByVal size As Long) As Long
Public Declare Function hl7xml_build_oru_r01_with_header_std Lib "hl7xml.dll" (ByRef header As Hl7XmlHeader, _
    ByRef sample As Hl7XmlSample, ByVal setId As Long, ByRef length As Long) As Long
Public Declare Function hl7xml_build_ack_with_header_std Lib "hl7xml.dll" (ByRef header As Hl7XmlHeader, _
    ByVal triggerEvent As String, ByVal controlId As String, ByVal code As String, _
    ByVal text As String, ByVal errorCondition As Long, ByRef length As Long) As Long
Public Declare Function hl7xml_build_qry_q02_with_header_std Lib "hl7xml.dll" (ByRef header As Hl7XmlHeader, _
    ByVal queryId As Long, ByVal sampleId As String, ByVal startTime As String, _
    ByVal endTime As String, ByRef length As Long) As Long
Public Declare Function hl7xml_build_qck_q02_with_header_std Lib "hl7xml.dll" (ByRef header As Hl7XmlHeader, _
    ByVal controlId As String, ByVal status As String, ByRef length As Long) As Long
Public Declare Function hl7xml_build_dsr_q03_with_header_std Lib "hl7xml.dll" (ByRef header As Hl7XmlHeader, _
    ByVal queryId As Long, ByVal status As String, ByVal sampleId As String, _
    ByRef sample As Hl7XmlSample, ByVal startTime As String, ByVal endTime As String, _
    ByRef length As Long) As Long
Public Declare Function hl7xml_build_oru_r01_xml_std Lib "hl7xml.dll" (ByRef sample As Hl7XmlSample, _
    ByVal setId As Long, ByRef length As Long) As Long
Public Declare Function hl7xml_build_ack_xml_std Lib "hl7xml.dll" (ByVal triggerEvent As String, _
    ByRef length As Long) As Long
Public Declare Function hl7xml_build_qry_q02_xml_std Lib "hl7xml.dll" (ByVal queryId As Long, _
    ByVal sampleId As String, ByVal startTime As String, ByVal endTime As String, _
    ByRef length As Long) As Long
Public Declare Function hl7xml_build_qck_q02_xml_std Lib "hl7xml.dll" (ByVal triggerEvent As String, _
    ByVal status As String, ByRef length As Long) As Long
Public Declare Function hl7xml_build_dsr_q03_xml_std Lib "hl7xml.dll" (ByVal queryId As Long, _
    ByVal status As String, ByVal sampleId As String, ByRef sample As Hl7XmlSample, _
    ByVal startTime As String, ByVal endTime As String, ByRef length As Long) As Long
Public Declare Sub hl7xml_message_type_std Lib "hl7xml.dll" (ByVal message As String, _
    ByVal messageType As String, ByVal typeSize As Long)
Public Declare Function hl7xml_parse_std Lib "hl7xml.dll" (ByVal message As String, _
    ByRef sample As Hl7XmlSample, ByRef continuation As Long) As Long
Public Declare Function hl7xml_read_dsr_q03_xml_std Lib "hl7xml.dll" (ByVal message As String, _
    ByRef sample As Hl7XmlSample) As Long
Public Declare Sub hl7xml_read_oru_r01_xml_std Lib "hl7xml.dll" (ByVal message As String, _
    ByRef sample As Hl7XmlSample)
Public Declare Sub hl7xml_read_ack_std Lib "hl7xml.dll" (ByVal message As String, _
    ByVal controlId As String, ByVal controlIdSize As Long, ByVal code As String, _
    ByVal codeSize As Long, ByVal text As String, ByVal textSize As Long, _
    ByRef errorCondition As Long)
Public Declare Sub hl7xml_read_qck_q02_std Lib "hl7xml.dll" (ByVal message As String, _
    ByVal controlId As String, ByVal controlIdSize As Long, ByVal status As String, _
    ByVal statusSize As Long)
Public Declare Sub hl7xml_read_qck_q02_xml_std Lib "hl7xml.dll" (ByVal message As String, _
    ByVal status As String, ByVal statusSize As Long)
Public Declare Sub hl7xml_read_qry_q02_std Lib "hl7xml.dll" (ByVal message As String, _
    ByVal controlId As String, ByVal controlIdSize As Long, ByVal sampleId As String, _
    ByVal sampleIdSize As Long, ByVal startTime As String, ByVal startTimeSize As Long, _
    ByVal endTime As String, ByVal endTimeSize As Long)
Public Declare Sub hl7xml_read_qry_q02_xml_std Lib "hl7xml.dll" (ByVal message As String, _
    ByVal sampleId As String, ByVal sampleIdSize As Long, ByVal startTime As String, _
    ByVal startTimeSize As Long, ByVal endTime As String, ByVal endTimeSize As Long)
Public Declare Function hl7xml_convert_std Lib "hl7xml.dll" (ByVal er7 As String, _
    ByVal length As Long, ByRef xml As Long, ByRef xmlLength As Long) As Long
Public Declare Function hl7xml_convert_with_dictionary_std Lib "hl7xml.dll" (ByVal er7 As String, _
    ByVal length As Long, ByVal dictionaryDirectory As String, ByRef xml As Long, _
    ByRef xmlLength As Long) As Long
Public Declare Function hl7xml_convert_with_report_std Lib "hl7xml.dll" (ByVal er7 As String, _
    ByVal length As Long, ByVal dictionaryDirectory As String, ByRef xml As Long, _
    ByRef xmlLength As Long, ByVal report As String, ByVal reportSize As Long) As Long
Public Declare Function hl7xml_to_er7_std Lib "hl7xml.dll" (ByVal xml As String, _
    ByVal length As Long, ByRef er7Length As Long) As Long
Public Declare Function hl7xml_escape_std Lib "hl7xml.dll" (ByVal text As String, _
    ByVal length As Long, ByVal delimiters As String, ByVal out As String, _
    ByVal outSize As Long) As Long
Public Declare Function hl7xml_unescape_std Lib "hl7xml.dll" (ByVal text As String, _
    ByVal length As Long, ByVal delimiters As String, ByVal out As String, _
    ByVal outSize As Long) As Long

' hl7xml_validate_std stores its report as a buffer into the Long given: Hl7TakeZText takes it.
' A parsed message (hl7xml_msg_parse_std) is a handle As
' Long, released once with hl7xml_msg_free_std.
Public Declare Function hl7xml_validate_std Lib "hl7xml.dll" (ByVal text As String, _
    ByVal length As Long, ByVal profile As String, ByRef report As Long) As Long
Public Declare Function hl7xml_msg_parse_std Lib "hl7xml.dll" (ByVal text As String, _
    ByVal length As Long, ByVal errorText As String, ByVal errorSize As Long) As Long
Public Declare Function hl7xml_msg_get_std Lib "hl7xml.dll" (ByVal m As Long, ByVal path As String, _
    ByVal out As String, ByVal outSize As Long) As Long
Public Declare Function hl7xml_msg_raw_std Lib "hl7xml.dll" (ByVal m As Long, ByVal path As String, _
    ByVal out As String, ByVal outSize As Long) As Long
Public Declare Function hl7xml_msg_count_std Lib "hl7xml.dll" (ByVal m As Long, _
    ByVal path As String) As Long
Public Declare Function hl7xml_msg_set_std Lib "hl7xml.dll" (ByVal m As Long, ByVal path As String, _
    ByVal value As String) As Long
Public Declare Function hl7xml_msg_set_raw_std Lib "hl7xml.dll" (ByVal m As Long, _
    ByVal path As String, ByVal value As String) As Long
Public Declare Function hl7xml_msg_add_segment_std Lib "hl7xml.dll" (ByVal m As Long, _
    ByVal name As String) As Long
Public Declare Function hl7xml_msg_remove_segment_std Lib "hl7xml.dll" (ByVal m As Long, _
    ByVal path As String) As Long
Public Declare Function hl7xml_msg_encode_std Lib "hl7xml.dll" (ByVal m As Long, _
    ByVal framed As Long, ByRef length As Long) As Long
Public Declare Sub hl7xml_msg_free_std Lib "hl7xml.dll" (ByVal m As Long)
Public Declare Function hl7xml_msg_error_std Lib "hl7xml.dll" (ByVal m As Long, _
    ByVal out As String, ByVal outSize As Long) As Long
' The messages of a file one by one, the checks of a record before it is built, and the readers
' that report what the record could not keep.
Public Declare Function hl7xml_next_message_std Lib "hl7xml.dll" (ByVal text As String, _
    ByVal length As Long, ByRef offset As Long, ByRef messageLength As Long) As Long
Public Declare Function hl7xml_field_fits_std Lib "hl7xml.dll" (ByVal field As String, _
    ByVal item As Long, ByVal length As Long, ByVal errorText As String, _
    ByVal errorSize As Long) As Long
Public Declare Function hl7xml_check_sample_std Lib "hl7xml.dll" (ByRef sample As Hl7XmlSample, _
    ByVal errorText As String, ByVal errorSize As Long) As Long
Public Declare Function hl7xml_parse_with_report_std Lib "hl7xml.dll" (ByVal message As String, _
    ByRef sample As Hl7XmlSample, ByRef continuation As Long, ByVal report As String, _
    ByVal reportSize As Long) As Long
Public Declare Function hl7xml_read_dsr_q03_xml_with_report_std Lib "hl7xml.dll" (ByVal message As String, _
    ByRef sample As Hl7XmlSample, ByVal report As String, ByVal reportSize As Long) As Long
Public Declare Sub hl7xml_read_oru_r01_xml_with_report_std Lib "hl7xml.dll" (ByVal message As String, _
    ByRef sample As Hl7XmlSample, ByVal report As String, ByVal reportSize As Long)

' A link (hl7xml_link_connect_std) and an outbox (hl7xml_outbox_open_std) are handles As Long,
' each closed once. Their error texts (As Long) belong to the handle: read them with Hl7ZText,
' never release them. VB has no 64-bit integer: the outbox's ids and counts come as Currency,
' whose value is the number divided by 10000 (CDec(id) * 10000 is the number).
Public Declare Function hl7xml_link_connect_std Lib "hl7xml.dll" (ByVal host As String, _
    ByVal port As Long, ByVal timeoutMs As Long, ByVal errorText As String, _
    ByVal errorSize As Long) As Long
Public Declare Function hl7xml_link_connect_tls_std Lib "hl7xml.dll" (ByVal host As String, _
    ByVal port As Long, ByVal timeoutMs As Long, ByRef tls As Hl7XmlTls, _
    ByVal errorText As String, ByVal errorSize As Long) As Long
Public Declare Function hl7xml_link_send_std Lib "hl7xml.dll" (ByVal link As Long, _
    ByVal message As String, ByVal length As Long, ByVal timeoutMs As Long, ByRef answer As Long, _
    ByRef answerLength As Long) As Long
Public Declare Function hl7xml_link_error_std Lib "hl7xml.dll" (ByVal link As Long) As Long
Public Declare Sub hl7xml_link_close_std Lib "hl7xml.dll" (ByVal link As Long)
Public Declare Function hl7xml_outbox_open_std Lib "hl7xml.dll" (ByVal path As String, _
    ByVal errorText As String, ByVal errorSize As Long) As Long
Public Declare Function hl7xml_outbox_add_std Lib "hl7xml.dll" (ByVal outbox As Long, _
    ByVal message As String, ByVal length As Long, ByVal source As String) As Currency
Public Declare Function hl7xml_outbox_send_std Lib "hl7xml.dll" (ByVal outbox As Long, _
    ByVal host As String, ByVal port As Long, ByVal timeoutMs As Long, ByVal retryForMs As Long, _
    ByVal waitForLock As Long, ByRef accepted As Currency, ByRef rejected As Currency) As Long
Public Declare Function hl7xml_outbox_send_tls_std Lib "hl7xml.dll" (ByVal outbox As Long, _
    ByVal host As String, ByVal port As Long, ByVal timeoutMs As Long, ByVal retryForMs As Long, _
    ByVal waitForLock As Long, ByRef tls As Hl7XmlTls, ByRef accepted As Currency, _
    ByRef rejected As Currency) As Long
Public Declare Function hl7xml_outbox_list_std Lib "hl7xml.dll" (ByVal outbox As Long, _
    ByRef length As Long) As Long
Public Declare Function hl7xml_outbox_error_std Lib "hl7xml.dll" (ByVal outbox As Long) As Long
Public Declare Sub hl7xml_outbox_close_std Lib "hl7xml.dll" (ByVal outbox As Long)

' The text of a buffer that a function returned (length bytes), the buffer released; "" for 0.
Public Function Hl7TakeText(ByVal buffer As Long, ByVal length As Long) As String
    Dim bytes() As Byte
    If buffer = 0 Then Exit Function
    If length > 0 Then
        ReDim bytes(0 To length - 1)
        CopyMemory bytes(0), buffer, length
        Hl7TakeText = StrConv(bytes, vbUnicode)
    End If
    hl7xml_free_std buffer
End Function

' The NUL-terminated text of a buffer that a function returned, the buffer released.
Public Function Hl7TakeZText(ByVal buffer As Long) As String
    If buffer = 0 Then Exit Function
    Hl7TakeZText = Hl7TakeText(buffer, lstrlenA(buffer))
End Function

' The NUL-terminated text at pointer, which stays the DLL's (an error text of a handle).
Public Function Hl7ZText(ByVal pointer As Long) As String
    Dim bytes() As Byte, length As Long
    If pointer = 0 Then Exit Function
    length = lstrlenA(pointer)
    If length = 0 Then Exit Function
    ReDim bytes(0 To length - 1)
    CopyMemory bytes(0), pointer, length
    Hl7ZText = StrConv(bytes, vbUnicode)
End Function

' The text of a buffer the DLL wrote into, or of a record's fixed-length String: up to its NUL.
Public Function Hl7Text(ByVal value As String) As String
    Dim nul As Long
    nul = InStr(value, vbNullChar)
    If nul > 0 Then Hl7Text = Left$(value, nul - 1) Else Hl7Text = value
End Function

' The version of the loaded DLL ("1.0.0"); the text is the DLL's own and is not released.
Public Function Hl7Version() As String
    Hl7Version = Hl7ZText(hl7xml_version_std())
End Function
