"""The C interface from Python through ctypes alone, as a Python middleware would use it.

Usage: capi_test.py <path of the shared library>
"""
import ctypes
import sys
import unittest

import hl7

LIBRARY_PATH = sys.argv.pop(1) if len(sys.argv) > 1 else "libhl7xml.so"


class Item(ctypes.Structure):
    _fields_ = [
        ("ItemCode", ctypes.c_char * 20),
        ("ItemName", ctypes.c_char * 50),
        ("AccessChecks", ctypes.c_char * 10),
        ("ResultValue", ctypes.c_char * 13),
        ("Units", ctypes.c_char * 20),
        ("ReferenceRange", ctypes.c_char * 24),
    ]


class Sample(ctypes.Structure):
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
        ("Items", Item * 50),
        ("ObservationTime", ctypes.c_char * 20),
        ("Priority", ctypes.c_char * 20),
    ]


class Header(ctypes.Structure):
    _fields_ = [(name, ctypes.c_char_p) for name in (
        "sending_application", "sending_facility", "receiving_application",
        "receiving_facility", "control_id")]


def load(path):
    lib = ctypes.CDLL(path)
    size_p = ctypes.POINTER(ctypes.c_size_t)
    # Buffers come back as addresses so that they can be released with hl7xml_free.
    lib.hl7xml_build_oru_r01.argtypes = [ctypes.POINTER(Sample), ctypes.c_int, size_p]
    lib.hl7xml_build_oru_r01.restype = ctypes.c_void_p
    lib.hl7xml_parse.argtypes = [ctypes.c_char_p, ctypes.POINTER(Sample),
                                 ctypes.POINTER(ctypes.c_int)]
    lib.hl7xml_parse.restype = ctypes.c_int
    lib.hl7xml_message_type.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t]
    lib.hl7xml_message_type.restype = None
    lib.hl7xml_convert.argtypes = [ctypes.c_char_p, ctypes.c_size_t,
                                   ctypes.POINTER(ctypes.c_void_p), size_p]
    lib.hl7xml_convert.restype = ctypes.c_int
    lib.hl7xml_free.argtypes = [ctypes.c_void_p]
    lib.hl7xml_free.restype = None
    lib.hl7xml_version.argtypes = []
    lib.hl7xml_version.restype = ctypes.c_char_p
    lib.hl7xml_build_oru_r01_with_header.argtypes = [ctypes.POINTER(Header),
                                                     ctypes.POINTER(Sample), ctypes.c_int, size_p]
    lib.hl7xml_build_oru_r01_with_header.restype = ctypes.c_void_p
    return lib


def taken(lib, address, length):
    """The bytes of a returned buffer; the buffer is released."""
    try:
        return ctypes.string_at(address, length)
    finally:
        lib.hl7xml_free(address)


class CInterfaceFromPython(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lib = load(LIBRARY_PATH)

    def sample(self):
        sample = Sample()
        sample.FillerOrderNo = b"20240611-0042"
        sample.PatientName = b"M\xfcller Anna"
        sample.BirthDate = 19800101
        sample.CountyCode = -42
        sample.ObservationTime = b"20240611101500"
        sample.ItemCount = 2
        sample.Items[0].ItemCode = b"GLU"
        sample.Items[0].ResultValue = b"5.4"
        sample.Items[0].Units = b"mmol/L"
        sample.Items[1].ItemCode = b"UREA"
        sample.Items[1].ResultValue = b"7.1"
        return sample

    def build_result(self):
        length = ctypes.c_size_t()
        address = self.lib.hl7xml_build_oru_r01(ctypes.byref(self.sample()), 1,
                                                ctypes.byref(length))
        self.assertTrue(address)
        return taken(self.lib, address, length.value)

    def test_records_have_the_layout_of_the_library(self):
        self.assertEqual(ctypes.sizeof(Item), 137)
        self.assertEqual(ctypes.sizeof(Sample), 7360)
        self.assertEqual(Sample.BirthDate.offset, 144)
        self.assertEqual(Sample.Items.offset, 468)
        self.assertEqual(Sample.Priority.offset, 7338)

    def test_builds_a_framed_oru_r01(self):
        message = self.build_result()
        self.assertTrue(message.startswith(b"\x0bMSH|^~\\&|"))
        self.assertTrue(message.endswith(b"\x1c\r"))
        self.assertIn(b"|ORU^R01|20240611-0042|", message)
        self.assertIn(b"|M\xfcller Anna|", message)

    def test_reads_the_built_oru_r01_back(self):
        read = Sample()
        continuation = ctypes.c_int(-1)
        self.assertEqual(self.lib.hl7xml_parse(self.build_result(), ctypes.byref(read),
                                               ctypes.byref(continuation)), 1)
        sent = self.sample()
        for name, _ in Sample._fields_:
            if name != "Items":
                self.assertEqual(getattr(read, name), getattr(sent, name), name)
        self.assertEqual([bytes(read.Items[i]) for i in range(2)],
                         [bytes(sent.Items[i]) for i in range(2)])
        self.assertEqual(continuation.value, 0)

    def test_converts_the_built_oru_r01_to_xml(self):
        er7 = self.build_result()[1:]  # the converter reads from MSH on, without the start block
        document = ctypes.c_void_p()
        length = ctypes.c_size_t()
        self.assertEqual(self.lib.hl7xml_convert(er7, len(er7), ctypes.byref(document),
                                                 ctypes.byref(length)), 0)
        xml = taken(self.lib, document.value, length.value)
        self.assertTrue(xml.startswith(b'<ORU_R01 xmlns="urn:hl7-org:v2xml">'), xml[:80])
        self.assertIn(b"20240611-0042", xml)
        self.assertIn(b"GLU", xml)

    def test_message_type_is_cut_to_the_buffer(self):
        whole = ctypes.create_string_buffer(16)
        self.lib.hl7xml_message_type(self.build_result(), whole, 16)
        self.assertEqual(whole.value, b"ORU_R01")
        cut = ctypes.create_string_buffer(b"#" * 8)
        self.lib.hl7xml_message_type(self.build_result(), cut, 4)
        self.assertEqual(cut.raw, b"ORU\0####\0")

    def built_with_header(self, header):
        length = ctypes.c_size_t()
        address = self.lib.hl7xml_build_oru_r01_with_header(
            header, ctypes.byref(self.sample()), 1, ctypes.byref(length))
        self.assertTrue(address)
        message = taken(self.lib, address, length.value)
        return hl7.parse(message.strip(b"\x0b\x1c\r").decode("latin-1")).segment("MSH")

    def test_header_fields_as_python_hl7_reads_them(self):
        msh = self.built_with_header(ctypes.byref(Header(
            b"LAB-IF", b"WARD^1.2.3^ISO", b"LIS", b"CENTRAL", b"C-77")))
        self.assertEqual([str(msh[n]) for n in (3, 4, 5, 6, 10)],
                         ["LAB-IF", "WARD^1.2.3^ISO", "LIS", "CENTRAL", "C-77"])
        self.assertEqual(str(msh[9]), "ORU^R01")
        # Null texts keep the builder's own; a null header also gets a generated control id.
        msh = self.built_with_header(None)
        self.assertEqual([str(msh[n]) for n in (3, 4, 5, 6)], ["zavo", "4726", "", ""])
        self.assertNotEqual(str(msh[10]), "20240611-0042")

    def test_generated_control_ids_never_repeat(self):
        ids = [str(self.built_with_header(ctypes.byref(Header()))[10]) for _ in range(10000)]
        self.assertEqual(len(set(ids)), len(ids))
        self.assertTrue(all(0 < len(i) <= 20 for i in ids), max(ids, key=len))

    def test_version(self):
        self.assertRegex(self.lib.hl7xml_version().decode(), r"^\d+\.\d+\.\d+$")


if __name__ == "__main__":
    unittest.main()
