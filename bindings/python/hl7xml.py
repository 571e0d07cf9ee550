"""hl7xml for Python: the C interface of the shared library over ctypes, bytes in and bytes out.

The library is the file named by $HL7XML_LIBRARY when that is set; otherwise the first of
hl7xml.dll or libhl7xml.so.1 beside this module, and the system's hl7xml.dll or libhl7xml.so.1
(the runtime package's name, so no -dev package is needed). The interpreter's bitness must be the library's: a 32-bit Python
loads the win32 DLL, a 64-bit one the win64 DLL. Every function is cdecl (ctypes.CDLL).

Texts are 8-bit bytes, passed through unchanged: the module never encodes or decodes them. Every
buffer that the library returns is copied into bytes and released with hl7xml_free before the
call returns; nothing is left for the caller to release.

Nothing is cut without a word: a text longer than its record field holds (its width - 1 bytes)
is refused with a ValueError naming the field, the length given and what the field holds, and so
is a sample of more than 50 items given to a builder. fit() cuts a text to its field and the
builders' truncate=True keeps the first 50 items, when cutting is what the caller wants.
"""
import ctypes
import json
import os
import sys
from collections import namedtuple

__all__ = [
    "Item", "Sample", "Header", "SAMPLE_ITEMS", "CONTROL_ID_SIZE", "new_control_id", "ACK_TEXT_SIZE", "library", "version",
    "build_oru_r01", "build_ack", "build_qry_q02", "build_qck_q02", "build_dsr_q03",
    "build_oru_r01_xml", "build_ack_xml", "build_qry_q02_xml", "build_qck_q02_xml",
    "build_dsr_q03_xml", "message_type", "parse", "read_dsr_q03_xml", "read_oru_r01_xml",
    "read_ack", "read_qck_q02", "read_qck_q02_xml", "read_qry_q02", "read_qry_q02_xml",
    "convert", "convert_with_report", "escape", "unescape", "to_er7", "Ack", "QckQ02", "QryQ02", "QryQ02Xml",
    "Message", "PathError",
    "LinkError", "Link", "Tls", "ACCEPTED", "ERROR", "REJECTED", "Outbox", "OutboxEntry", "OUTBOX_DONE",
    "OUTBOX_REJECTED", "OUTBOX_LOCKED", "OUTBOX_STORE_FAILED", "OUTBOX_PENDING",
    "messages", "fit", "check_sample", "parse_with_report", "read_dsr_q03_xml_with_report",
    "read_oru_r01_xml_with_report",
]

SAMPLE_ITEMS = 50
ACK_TEXT_SIZE = 81
CONTROL_ID_SIZE = 21
# The conversion report's buffer: a line for each value not kept, cut beyond this.
REPORT_SIZE = 64 * 1024
# Readers other than the ACK's get buffers this large: every value of a message that the
# library reads fits (MSH-10 20, QRD-8 and QRF-2/3 at most a few dozen characters in v2.3.1).
TEXT_SIZE = 1024


class _Record(ctypes.Structure):
    """A record whose text fields refuse bytes longer than they hold (ctypes alone would take a
    text of the field's whole width, without its NUL, and the readers would read it back cut)."""

    def __setattr__(self, name, value):
        if isinstance(value, (bytes, bytearray)):
            _refuse_unless_fits(name, -1, len(value))
        super().__setattr__(name, value)


class Item(_Record):
    """struct hl7xml_item: one result item or requested test, 137 bytes."""
    _fields_ = [
        ("ItemCode", ctypes.c_char * 20),
        ("ItemName", ctypes.c_char * 50),
        ("AccessChecks", ctypes.c_char * 10),
        ("ResultValue", ctypes.c_char * 13),
        ("Units", ctypes.c_char * 20),
        ("ReferenceRange", ctypes.c_char * 24),
    ]


class Sample(_Record):
    """struct hl7xml_sample: a whole sample, ItemCount of its Items used; 7360 bytes."""
    _fields_ = [
        ("FillerOrderNo", ctypes.c_char * 31),
        ("PlacerOrderNo", ctypes.c_char * 31),
        ("SpecimenSource", ctypes.c_char * 21),
        ("PatientName", ctypes.c_char * 50),
        ("Sex", ctypes.c_char * 11),
        ("BirthDate", ctypes.c_int32),
        ("CountyCode", ctypes.c_int32),
        ("PatientIdExternal", ctypes.c_char * 50),
        ("PatientIdInternal", ctypes.c_char * 50),
        ("AlternatePatientId", ctypes.c_char * 50),
        ("CallbackPhone", ctypes.c_char * 50),
        ("OrderingProvider", ctypes.c_char * 30),
        ("ResponsibleObserver", ctypes.c_char * 30),
        ("ClinicalInfo", ctypes.c_char * 52),
        ("ItemCount", ctypes.c_int32),
        ("Items", Item * SAMPLE_ITEMS),
        ("ObservationTime", ctypes.c_char * 20),
        ("Priority", ctypes.c_char * 20),
    ]


class Header(ctypes.Structure):
    """struct hl7xml_header: MSH-3 to MSH-6 and MSH-10 of the ER7 builders given header=. A field
    left None keeps what the builder writes without header (a new control id for MSH-10). The
    bytes are only read during the call."""
    _fields_ = [(name, ctypes.c_char_p) for name in (
        "sending_application", "sending_facility", "receiving_application",
        "receiving_facility", "control_id")]


class Tls(ctypes.Structure):
    """struct hl7xml_tls: TLS for a Link or an Outbox's send. ca_file, cert_file, key_file and
    server_name are bytes, None for none; insecure not 0 leaves the server's certificate
    unchecked (a test peer only)."""
    _fields_ = [(name, ctypes.c_char_p) for name in (
        "ca_file", "cert_file", "key_file", "server_name")] + [("insecure", ctypes.c_int)]


# The layout of hl7xml_c.h, which ctypes gives with its default (natural) alignment.
_LAYOUT = [
    (ctypes.sizeof(Item), 137), (Item.Units.offset, 93), (ctypes.sizeof(Sample), 7360),
    (Sample.BirthDate.offset, 144), (Sample.CountyCode.offset, 148),
    (Sample.ItemCount.offset, 464), (Sample.Items.offset, 468),
    (Sample.ObservationTime.offset, 7318), (Sample.Priority.offset, 7338),
    (ctypes.sizeof(Header), 5 * ctypes.sizeof(ctypes.c_char_p)),
]
if any(got != expected for got, expected in _LAYOUT):
    raise ImportError("hl7xml: the records' layout differs from hl7xml_c.h")

Ack = namedtuple("Ack", "control_id code text error_condition")
QckQ02 = namedtuple("QckQ02", "control_id status")
QryQ02 = namedtuple("QryQ02", "control_id sample_id start_time end_time")
QryQ02Xml = namedtuple("QryQ02Xml", "sample_id start_time end_time")

_size_p = ctypes.POINTER(ctypes.c_size_t)
_sample_p = ctypes.POINTER(Sample)
_header_p = ctypes.POINTER(Header)
_tls_p = ctypes.POINTER(Tls)
_int_p = ctypes.POINTER(ctypes.c_int)
_text = ctypes.c_char_p
_buffer = ctypes.c_void_p  # kept as an address, so that it can be released
_size = ctypes.c_size_t

# name: (result, arguments), every function of hl7xml_c.h.
_PROTOTYPES = {
    "hl7xml_version": (ctypes.c_char_p, []),
    "hl7xml_free": (None, [_buffer]),
    "hl7xml_build_oru_r01": (_buffer, [_sample_p, ctypes.c_int, _size_p]),
    "hl7xml_build_ack": (_buffer, [_text, _text, _text, _text, ctypes.c_int, _size_p]),
    "hl7xml_build_qry_q02": (_buffer, [ctypes.c_int, _text, _text, _text, _text, _size_p]),
    "hl7xml_build_qck_q02": (_buffer, [_text, _text, _size_p]),
    "hl7xml_build_dsr_q03": (_buffer, [ctypes.c_int, _text, _text, _sample_p, _text, _text,
                                       _size_p]),
    "hl7xml_new_control_id": (_size, [ctypes.c_char_p, _size]),
    "hl7xml_build_oru_r01_with_header": (_buffer, [_header_p, _sample_p, ctypes.c_int, _size_p]),
    "hl7xml_build_ack_with_header": (_buffer, [_header_p, _text, _text, _text, _text,
                                               ctypes.c_int, _size_p]),
    "hl7xml_build_qry_q02_with_header": (_buffer, [_header_p, ctypes.c_int, _text, _text, _text,
                                                   _size_p]),
    "hl7xml_build_qck_q02_with_header": (_buffer, [_header_p, _text, _text, _size_p]),
    "hl7xml_build_dsr_q03_with_header": (_buffer, [_header_p, ctypes.c_int, _text, _text,
                                                   _sample_p, _text, _text, _size_p]),
    "hl7xml_build_oru_r01_xml": (_buffer, [_sample_p, ctypes.c_int, _size_p]),
    "hl7xml_build_ack_xml": (_buffer, [_text, _size_p]),
    "hl7xml_build_qry_q02_xml": (_buffer, [ctypes.c_int, _text, _text, _text, _size_p]),
    "hl7xml_build_qck_q02_xml": (_buffer, [_text, _text, _size_p]),
    "hl7xml_build_dsr_q03_xml": (_buffer, [ctypes.c_int, _text, _text, _sample_p, _text,
                                           _text, _size_p]),
    "hl7xml_message_type": (None, [_text, ctypes.c_char_p, _size]),
    "hl7xml_parse": (ctypes.c_int, [_text, _sample_p, _int_p]),
    "hl7xml_read_dsr_q03_xml": (ctypes.c_int, [_text, _sample_p]),
    "hl7xml_read_oru_r01_xml": (None, [_text, _sample_p]),
    "hl7xml_read_ack": (None, [_text, ctypes.c_char_p, _size, ctypes.c_char_p, _size,
                               ctypes.c_char_p, _size, _int_p]),
    "hl7xml_read_qck_q02": (None, [_text, ctypes.c_char_p, _size, ctypes.c_char_p, _size]),
    "hl7xml_read_qck_q02_xml": (None, [_text, ctypes.c_char_p, _size]),
    "hl7xml_read_qry_q02": (None, [_text] + [ctypes.c_char_p, _size] * 4),
    "hl7xml_read_qry_q02_xml": (None, [_text] + [ctypes.c_char_p, _size] * 3),
    "hl7xml_convert": (ctypes.c_int, [_text, _size, ctypes.POINTER(_buffer), _size_p]),
    "hl7xml_convert_with_dictionary": (ctypes.c_int, [_text, _size, _text,
                                                      ctypes.POINTER(_buffer), _size_p]),
    "hl7xml_convert_with_report": (ctypes.c_int, [_text, _size, _text, ctypes.POINTER(_buffer),
                                                  _size_p, ctypes.c_char_p, _size]),
    "hl7xml_to_er7": (_buffer, [_text, _size, _size_p]),
    "hl7xml_escape": (_size, [_text, _size, _text, ctypes.c_char_p, _size]),
    "hl7xml_unescape": (_size, [_text, _size, _text, ctypes.c_char_p, _size]),
    "hl7xml_link_connect": (ctypes.c_void_p, [_text, ctypes.c_int, ctypes.c_int, ctypes.c_char_p,
                                              _size]),
    "hl7xml_link_connect_tls": (ctypes.c_void_p, [_text, ctypes.c_int, ctypes.c_int, _tls_p,
                                                  ctypes.c_char_p, _size]),
    "hl7xml_link_send": (ctypes.c_int, [ctypes.c_void_p, _text, _size, ctypes.c_int,
                                        ctypes.POINTER(_buffer), _size_p]),
    "hl7xml_link_error": (ctypes.c_char_p, [ctypes.c_void_p]),
    "hl7xml_link_close": (None, [ctypes.c_void_p]),
    "hl7xml_outbox_open": (ctypes.c_void_p, [_text, ctypes.c_char_p, _size]),
    "hl7xml_outbox_add": (ctypes.c_int64, [ctypes.c_void_p, _text, _size, _text]),
    "hl7xml_outbox_send": (ctypes.c_int, [ctypes.c_void_p, _text, ctypes.c_int, ctypes.c_int,
                                          ctypes.c_int, ctypes.c_int,
                                          ctypes.POINTER(ctypes.c_int64),
                                          ctypes.POINTER(ctypes.c_int64)]),
    "hl7xml_outbox_send_tls": (ctypes.c_int, [ctypes.c_void_p, _text, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_int, ctypes.c_int, _tls_p,
                                              ctypes.POINTER(ctypes.c_int64),
                                              ctypes.POINTER(ctypes.c_int64)]),
    "hl7xml_outbox_list": (_buffer, [ctypes.c_void_p, _size_p]),
    "hl7xml_outbox_error": (ctypes.c_char_p, [ctypes.c_void_p]),
    "hl7xml_outbox_close": (None, [ctypes.c_void_p]),
    "hl7xml_validate": (ctypes.c_int, [_text, _size, _text, ctypes.POINTER(_buffer)]),
    "hl7xml_msg_parse": (ctypes.c_void_p, [_text, _size, ctypes.c_char_p, _size]),
    "hl7xml_msg_get": (_size, [ctypes.c_void_p, _text, ctypes.c_char_p, _size]),
    "hl7xml_msg_raw": (_size, [ctypes.c_void_p, _text, ctypes.c_char_p, _size]),
    "hl7xml_msg_count": (_size, [ctypes.c_void_p, _text]),
    "hl7xml_msg_set": (ctypes.c_int, [ctypes.c_void_p, _text, _text]),
    "hl7xml_msg_set_raw": (ctypes.c_int, [ctypes.c_void_p, _text, _text]),
    "hl7xml_msg_add_segment": (ctypes.c_int, [ctypes.c_void_p, _text]),
    "hl7xml_msg_remove_segment": (ctypes.c_int, [ctypes.c_void_p, _text]),
    "hl7xml_msg_encode": (_buffer, [ctypes.c_void_p, ctypes.c_int, _size_p]),
    "hl7xml_msg_error": (_size, [ctypes.c_void_p, ctypes.c_char_p, _size]),
    "hl7xml_msg_free": (None, [ctypes.c_void_p]),
    "hl7xml_next_message": (_buffer, [_text, _size, _size_p, _size_p]),
    "hl7xml_field_fits": (ctypes.c_int, [_text, ctypes.c_int, _size, ctypes.c_char_p, _size]),
    "hl7xml_check_sample": (ctypes.c_int, [_sample_p, ctypes.c_char_p, _size]),
    "hl7xml_parse_with_report": (ctypes.c_int, [_text, _sample_p, _int_p, ctypes.c_char_p, _size]),
    "hl7xml_read_dsr_q03_xml_with_report": (ctypes.c_int, [_text, _sample_p, ctypes.c_char_p,
                                                           _size]),
    "hl7xml_read_oru_r01_xml_with_report": (None, [_text, _sample_p, ctypes.c_char_p, _size]),
}


def _library_names():
    """Where the library is looked for, in order."""
    name = "hl7xml.dll" if sys.platform == "win32" else "libhl7xml.so.1"
    if os.environ.get("HL7XML_LIBRARY"):
        return [os.environ["HL7XML_LIBRARY"]]  # named: that one or none
    return [os.path.join(os.path.dirname(os.path.abspath(__file__)), name), name]


def _load():
    tried = []
    for name in _library_names():
        if os.sep in name and not os.path.exists(name):
            tried.append(name)
            continue
        try:
            lib = ctypes.CDLL(name)
            break
        except OSError as error:
            tried.append("%s (%s)" % (name, error))
    else:
        raise ImportError("hl7xml: no library found; tried " + "; ".join(tried))
    for function, (result, arguments) in _PROTOTYPES.items():
        getattr(lib, function).restype = result
        getattr(lib, function).argtypes = arguments
    return lib


library = _load()
# Buffers handed over and released so far: equal whenever no call is running.
buffers_taken = 0
buffers_freed = 0


def _free(address):
    global buffers_freed
    library.hl7xml_free(address)
    buffers_freed += 1


def _taken(address, length):
    """The bytes of a buffer that the library returned; the buffer is released."""
    global buffers_taken
    if not address:
        raise MemoryError("hl7xml: the heap has no block to give")
    buffers_taken += 1
    try:
        return ctypes.string_at(address, length)
    finally:
        _free(address)


def _built(function, *arguments):
    length = ctypes.c_size_t()
    return _taken(function(*arguments, ctypes.byref(length)), length.value)


# The error text of a record check: a field name and three numbers.
_ERROR_SIZE = 256


def _refuse_unless_fits(field, item, length):
    """ValueError, in the library's words, when a text of length bytes does not fit field."""
    error = ctypes.create_string_buffer(_ERROR_SIZE)
    if library.hl7xml_field_fits(field.encode("ascii"), item, length, error, len(error)) == 0:
        raise ValueError("hl7xml: " + error.value.decode("latin-1"))


def fit(field, value):
    """value cut to what the record field named field holds (its width - 1 bytes): the explicit
    cut, for a caller that wants it rather than the ValueError of a too long text."""
    record = Sample if field in dict(Sample._fields_) else Item
    return bytes(value[:getattr(record, field).size - 1])


def check_sample(sample):
    """None when the builders send sample whole, else the reason, naming the field: a text that
    fills its field without a NUL, more than 50 items."""
    error = ctypes.create_string_buffer(_ERROR_SIZE)
    if library.hl7xml_check_sample(_pointer(sample), error, len(error)):
        return None
    return error.value.decode("latin-1")


def _pointer(sample):
    return None if sample is None else ctypes.byref(sample)


def _record(sample, truncate=False):
    """The record a builder sends: refused (ValueError) unless it goes whole; with truncate, a
    copy holding the first 50 of more items."""
    if sample is not None and truncate and sample.ItemCount > SAMPLE_ITEMS:
        sample = Sample.from_buffer_copy(sample)
        sample.ItemCount = SAMPLE_ITEMS
    refused = check_sample(sample)
    if refused is not None:
        raise ValueError("hl7xml: " + refused)
    return _pointer(sample)


def version():
    """The loaded library's version, e.g. "1.0.0"."""
    return library.hl7xml_version().decode("ascii")


def new_control_id():
    """A message control id never given before in this process (at most 20 bytes)."""
    buffer = ctypes.create_string_buffer(CONTROL_ID_SIZE)
    length = library.hl7xml_new_control_id(buffer, len(buffer))
    return buffer.raw[:length]


# Builders: the framed message as bytes. A text argument of None is the empty text, a sample of
# None the zero-filled record. The ER7 builders given a Header write its MSH-3 to MSH-6 and
# MSH-10 (qry_q02: the header's control id, not control_id's).

def build_oru_r01(sample, set_id=1, header=None, truncate=False):
    if header is not None:
        return _built(library.hl7xml_build_oru_r01_with_header, ctypes.byref(header),
                      _record(sample, truncate), set_id)
    return _built(library.hl7xml_build_oru_r01, _record(sample, truncate), set_id)


def build_ack(trigger_event, control_id, code, text, error_condition, header=None):
    """control_id: the acknowledged message's (MSA-2)."""
    if header is not None:
        return _built(library.hl7xml_build_ack_with_header, ctypes.byref(header), trigger_event,
                      control_id, code, text, error_condition)
    return _built(library.hl7xml_build_ack, trigger_event, control_id, code, text,
                  error_condition)


def build_qry_q02(query_id, sample_id, start_time, end_time, control_id, header=None):
    if header is not None:
        return _built(library.hl7xml_build_qry_q02_with_header, ctypes.byref(header), query_id,
                      sample_id, start_time, end_time)
    return _built(library.hl7xml_build_qry_q02, query_id, sample_id, start_time, end_time,
                  control_id)


def build_qck_q02(control_id, status, header=None):
    """control_id: the query's; with a header, MSA-2 (the header's is the QCK's own MSH-10)."""
    if header is not None:
        return _built(library.hl7xml_build_qck_q02_with_header, ctypes.byref(header),
                      control_id, status)
    return _built(library.hl7xml_build_qck_q02, control_id, status)


def build_dsr_q03(query_id, status, sample_id, sample, start_time, end_time, header=None,
                  truncate=False):
    if header is not None:
        return _built(library.hl7xml_build_dsr_q03_with_header, ctypes.byref(header), query_id,
                      status, sample_id, _record(sample, truncate), start_time, end_time)
    return _built(library.hl7xml_build_dsr_q03, query_id, status, sample_id,
                  _record(sample, truncate), start_time, end_time)


def build_oru_r01_xml(sample, set_id=1, truncate=False):
    return _built(library.hl7xml_build_oru_r01_xml, _record(sample, truncate), set_id)


def build_ack_xml(trigger_event):
    return _built(library.hl7xml_build_ack_xml, trigger_event)


def build_qry_q02_xml(query_id, sample_id, start_time, end_time):
    return _built(library.hl7xml_build_qry_q02_xml, query_id, sample_id, start_time, end_time)


def build_qck_q02_xml(trigger_event, status):
    return _built(library.hl7xml_build_qck_q02_xml, trigger_event, status)


def build_dsr_q03_xml(query_id, status, sample_id, sample, start_time, end_time,
                      truncate=False):
    return _built(library.hl7xml_build_dsr_q03_xml, query_id, status, sample_id,
                  _record(sample, truncate), start_time, end_time)


# Readers: received bytes, with or without the frame.

def _read_texts(function, message, *sizes):
    """Calls a reader with one bounded buffer per size; their texts."""
    buffers = [ctypes.create_string_buffer(size) for size in sizes]
    arguments = []
    for buffer in buffers:
        arguments += [buffer, len(buffer)]
    function(message, *arguments)
    return [buffer.value for buffer in buffers]


def message_type(message):
    """b"TYPE_EVENT" from MSH-9 of ER7 bytes (b"_" when it has none)."""
    return _read_texts(library.hl7xml_message_type, message, TEXT_SIZE)[0]


def parse(message):
    """An ER7 DSR^Q03 or ORU^R01: (Sample, continuation), or None for another message."""
    sample, continuation = Sample(), ctypes.c_int()
    if not library.hl7xml_parse(message, ctypes.byref(sample), ctypes.byref(continuation)):
        return None
    return sample, continuation.value


def read_dsr_q03_xml(message):
    """An XML DSR^Q03 as a Sample, or None when the document is not one."""
    sample = Sample()
    return sample if library.hl7xml_read_dsr_q03_xml(message, ctypes.byref(sample)) else None


def read_oru_r01_xml(message):
    sample = Sample()
    library.hl7xml_read_oru_r01_xml(message, ctypes.byref(sample))
    return sample


def parse_with_report(message):
    """(parse's answer, report): what the record could not keep as bytes, one line each (the
    values cut to their field, the items beyond the fiftieth; b"" when everything was kept)."""
    sample, continuation = Sample(), ctypes.c_int()
    report = ctypes.create_string_buffer(REPORT_SIZE)
    read = library.hl7xml_parse_with_report(message, ctypes.byref(sample),
                                            ctypes.byref(continuation), report, len(report))
    return ((sample, continuation.value) if read else None), report.value


def read_dsr_q03_xml_with_report(message):
    """(read_dsr_q03_xml's answer, report), the report as parse_with_report's."""
    sample = Sample()
    report = ctypes.create_string_buffer(REPORT_SIZE)
    read = library.hl7xml_read_dsr_q03_xml_with_report(message, ctypes.byref(sample), report,
                                                       len(report))
    return (sample if read else None), report.value


def read_oru_r01_xml_with_report(message):
    """(read_oru_r01_xml's Sample, report), the report as parse_with_report's."""
    sample = Sample()
    report = ctypes.create_string_buffer(REPORT_SIZE)
    library.hl7xml_read_oru_r01_xml_with_report(message, ctypes.byref(sample), report,
                                                len(report))
    return sample, report.value


def read_ack(message):
    """MSA-2, MSA-1, MSA-3 (each at most 80 bytes) and MSA-6 of an ER7 ACK^R01."""
    buffers = [ctypes.create_string_buffer(ACK_TEXT_SIZE) for _ in range(3)]
    error_condition = ctypes.c_int()
    library.hl7xml_read_ack(message, buffers[0], ACK_TEXT_SIZE, buffers[1], ACK_TEXT_SIZE,
                            buffers[2], ACK_TEXT_SIZE, ctypes.byref(error_condition))
    return Ack(*(buffer.value for buffer in buffers), error_condition.value)


def read_qck_q02(message):
    return QckQ02(*_read_texts(library.hl7xml_read_qck_q02, message, TEXT_SIZE, TEXT_SIZE))


def read_qck_q02_xml(message):
    """QAK.2 of an XML message."""
    return _read_texts(library.hl7xml_read_qck_q02_xml, message, TEXT_SIZE)[0]


def read_qry_q02(message):
    return QryQ02(*_read_texts(library.hl7xml_read_qry_q02, message, *[TEXT_SIZE] * 4))


def read_qry_q02_xml(message):
    """QRD.8, QRF.2 and QRF.3 of an XML QRY^Q02."""
    return QryQ02Xml(*_read_texts(library.hl7xml_read_qry_q02_xml, message, *[TEXT_SIZE] * 3))


# Conversions.

def _path(directory):
    """A folder's name as the library takes it: bytes (a str in the file system's encoding)."""
    return None if directory is None else os.fsencode(directory)


def convert(er7, dictionary_directory=None):
    """ER7 bytes (from MSH on) as HL7 v2 XML bytes, or None when there is no document. The
    dictionary: hl7v2xml.dat in dictionary_directory, else the library's lookup."""
    document, length = _buffer(), ctypes.c_size_t()
    if library.hl7xml_convert_with_dictionary(er7, len(er7), _path(dictionary_directory),
                                              ctypes.byref(document), ctypes.byref(length)) != 0:
        return None
    return _taken(document.value, length.value)


def convert_with_report(er7, dictionary_directory=None):
    """(XML bytes or None, report bytes): as convert, with what the conversion could not keep, one
    line each (with no dictionary found, the places looked in)."""
    document, length = _buffer(), ctypes.c_size_t()
    report = ctypes.create_string_buffer(REPORT_SIZE)
    result = library.hl7xml_convert_with_report(er7, len(er7), _path(dictionary_directory),
                                                ctypes.byref(document), ctypes.byref(length),
                                                report, len(report))
    return (_taken(document.value, length.value) if result == 0 else None), report.value


def _whole(function, text, delimiters, size):
    """The whole result of escape or unescape: asked again with the size it says it needs."""
    out = ctypes.create_string_buffer(size)
    needed = function(text, len(text), delimiters, out, size)
    if needed >= size:
        return _whole(function, text, delimiters, needed + 1)
    return out.raw[:needed]


def escape(text, delimiters=None):
    """text with HL7's escape sequences for its delimiters and control bytes. delimiters: the five
    encoding characters of MSH-1 and MSH-2 (None: b"|^~\\&")."""
    return _whole(library.hl7xml_escape, text, delimiters, 5 * len(text) + 1)


def unescape(text, delimiters=None):
    """The inverse of escape: the bytes that the sequences stand for (NUL bytes included)."""
    return _whole(library.hl7xml_unescape, text, delimiters, len(text) + 1)


def messages(text):
    """The messages of ER7 bytes as files and feeds deliver them, as a list of bytes: a byte order
    mark, batch and file headers and trailers and empty lines left out, each message cut before
    the next MSH."""
    found, offset, length = [], ctypes.c_size_t(0), ctypes.c_size_t()
    while True:
        address = library.hl7xml_next_message(text, len(text), ctypes.byref(offset),
                                              ctypes.byref(length))
        if not address:
            return found
        found.append(_taken(address, length.value))


def to_er7(xml):
    """Any HL7 v2 XML message as ER7 bytes: 0x0B, the segments, 0x1C (empty when ER7 cannot
    carry it)."""
    return _built(library.hl7xml_to_er7, xml, len(xml))


class ProfileError(ValueError):
    """A validation profile the library refuses; the message names the key."""


def validate(message, profile=None):
    """The validation report of one ER7 message (bytes) as a dict: version, structure, errors,
    warnings, information and findings (severity, path, rule, value, expected, text, profile).
    profile: the JSON text (bytes or str) of a profile, or None. A bad profile raises
    ProfileError."""
    if isinstance(profile, str):
        profile = profile.encode("utf-8")
    report = _buffer()
    errors = library.hl7xml_validate(message, len(message), profile, ctypes.byref(report))
    answer = json.loads(_taken(report.value, -1).decode("utf-8", "replace"))
    if errors < 0:
        raise ProfileError(answer.get("profileError", "bad profile"))
    return answer
# Any ER7 message by path.

_BAD_PATH = ctypes.c_size_t(-1).value
_MESSAGE_ERROR_SIZE = 256


def _path_bytes(path):
    """A path as the library takes it: bytes, or a str of ASCII ("PID-5.1")."""
    return path.encode("ascii") if isinstance(path, str) else path


class PathError(KeyError):
    """A path or a change that a Message refuses. path: the path (or segment name) given;
    reason: the library's, naming the path and what is wrong ("bad path 'PID-0': the field
    number is 0; fields count from 1")."""

    def __init__(self, path, reason):
        KeyError.__init__(self, "hl7xml: " + reason)
        self.path = path
        self.reason = reason

    def __str__(self):
        return self.args[0]  # as written, not quoted as KeyError would


class Message:
    """One ER7 message (bytes; frame and byte order mark dropped) parsed once. A path is
    SEG[n]-f[r].c.s ("PID-5.1", "OBX[3]-5", "PID-3[2].1"), str or bytes; values are bytes.

    message["PID-5.1"] is get: the value, unescaped, a part not given being the first;
    message["PID-5.1"] = b"Doe" is set: written escaped, creating what is missing. A bad path or
    a refused change raises PathError (a KeyError) with the library's reason; a text that is no
    message raises ValueError with the reason. The message is released by close(), at the end of
    a with block, or when it is collected."""

    def __init__(self, text):
        error = ctypes.create_string_buffer(_MESSAGE_ERROR_SIZE)
        self._handle = library.hl7xml_msg_parse(text, len(text), error, len(error))
        if not self._handle:
            raise ValueError("hl7xml: " + error.value.decode("latin-1"))

    def _read(self, function, path):
        path = _path_bytes(path)
        size = TEXT_SIZE
        while True:
            out = ctypes.create_string_buffer(size)
            needed = function(self._live(), path, out, size)
            if needed == _BAD_PATH:
                raise self._refused(path)
            if needed < size:
                return out.raw[:needed]
            size = needed + 1

    def _live(self):
        if not self._handle:
            raise ValueError("hl7xml: the message is closed")
        return self._handle

    def _change(self, function, path, *value):
        if function(self._live(), _path_bytes(path), *value) != 0:
            raise self._refused(_path_bytes(path))

    def _refused(self, path):
        """The PathError of the refusal just made for path (bytes)."""
        size = _MESSAGE_ERROR_SIZE
        while True:
            out = ctypes.create_string_buffer(size)
            needed = library.hl7xml_msg_error(self._handle, out, size)
            if needed < size:
                return PathError(path.decode("latin-1"), out.value.decode("latin-1"))
            size = needed + 1

    def get(self, path):
        return self._read(library.hl7xml_msg_get, path)

    def raw(self, path):
        """The part path names as written: a whole field unless more is given."""
        return self._read(library.hl7xml_msg_raw, path)

    def count(self, path):
        """Segments ("OBX"), fields ("OBX[2]"), repetitions ("PID-3"), components ("PID-3[1]")
        or subcomponents ("PID-3.4")."""
        count = library.hl7xml_msg_count(self._live(), _path_bytes(path))
        if count == _BAD_PATH:
            raise self._refused(_path_bytes(path))
        return count

    def set(self, path, value):
        self._change(library.hl7xml_msg_set, path, value)

    def set_raw(self, path, value):
        """value written as given: it may hold the separators below its level, no others."""
        self._change(library.hl7xml_msg_set_raw, path, value)

    def add_segment(self, name):
        self._change(library.hl7xml_msg_add_segment, name)

    def remove_segment(self, path):
        self._change(library.hl7xml_msg_remove_segment, path)

    def encode(self, framed=False):
        """The ER7 bytes: the parsed text byte for byte until something was changed."""
        return _built(library.hl7xml_msg_encode, self._live(), 1 if framed else 0)

    __getitem__ = get
    __setitem__ = set

    def close(self):
        if getattr(self, "_handle", None):
            library.hl7xml_msg_free(self._handle)
            self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        self.close()


# The MLLP link and the outbox.

ACCEPTED, ERROR, REJECTED = 0, 1, 2
OUTBOX_DONE, OUTBOX_REJECTED, OUTBOX_LOCKED, OUTBOX_STORE_FAILED, OUTBOX_PENDING = range(5)
ERROR_SIZE = 1024
OutboxEntry = namedtuple("OutboxEntry", "id state attempts control_id answer_code added_at "
                                        "done_at last_error")


class LinkError(Exception):
    """A connection that failed, a send without answer, an outbox that could not be used."""


class Link:
    """One MLLP connection to a LIS: send(message) waits for the message's own answer; over TLS
    when given tls (a Tls). Use as a context manager, or close() it."""

    def __init__(self, host, port, timeout_ms=10000, tls=None):
        error = ctypes.create_string_buffer(ERROR_SIZE)
        self._link = library.hl7xml_link_connect_tls(host, port, timeout_ms, tls, error,
                                                     len(error))
        if not self._link:
            raise LinkError(error.value.decode("ascii", "replace"))

    def send(self, message, timeout_ms=0):
        """(ACCEPTED, ERROR or REJECTED, the answer's bytes without frame); LinkError when no
        answer came (the next send connects again)."""
        answer, length = _buffer(), ctypes.c_size_t()
        result = library.hl7xml_link_send(self._link, message, len(message), timeout_ms,
                                          ctypes.byref(answer), ctypes.byref(length))
        if result < 0:
            raise LinkError(library.hl7xml_link_error(self._link).decode("ascii", "replace"))
        return result, _taken(answer.value, length.value)

    def close(self):
        library.hl7xml_link_close(self._link)
        self._link = None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()


class Outbox:
    """A durable outbox in a SQLite file: add() keeps a message until send() has had it accepted
    or rejected. Use as a context manager, or close() it."""

    def __init__(self, path):
        error = ctypes.create_string_buffer(ERROR_SIZE)
        self._outbox = library.hl7xml_outbox_open(os.fsencode(path), error, len(error))
        if not self._outbox:
            raise LinkError(error.value.decode("utf-8", "replace"))

    def _error(self):
        return LinkError(library.hl7xml_outbox_error(self._outbox).decode("utf-8", "replace"))

    def add(self, message, source=b""):
        """The new message's id."""
        added = library.hl7xml_outbox_add(self._outbox, message, len(message), source)
        if added < 0:
            raise self._error()
        return added

    def send(self, host, port, timeout_ms=10000, retry_for_ms=0, wait_for_lock=False, tls=None):
        """(one of the OUTBOX_ results, accepted, rejected), the counts of this run; over TLS
        when given tls (a Tls)."""
        accepted, rejected = ctypes.c_int64(), ctypes.c_int64()
        result = library.hl7xml_outbox_send_tls(self._outbox, host, port, timeout_ms,
                                                retry_for_ms, 1 if wait_for_lock else 0, tls,
                                                ctypes.byref(accepted), ctypes.byref(rejected))
        return result, accepted.value, rejected.value

    def error(self):
        """Why the last call failed (b"" after a success)."""
        return library.hl7xml_outbox_error(self._outbox)

    def list(self):
        """Every stored message as an OutboxEntry (bytes values; id and attempts int)."""
        length = ctypes.c_size_t()
        address = library.hl7xml_outbox_list(self._outbox, ctypes.byref(length))
        if not address:
            raise self._error()
        entries = []
        for line in _taken(address, length.value).splitlines():
            fields = line.split(b"\t")
            entries.append(OutboxEntry(int(fields[0]), fields[1], int(fields[2]), *fields[3:]))
        return entries

    def close(self):
        library.hl7xml_outbox_close(self._outbox)
        self._outbox = None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()
