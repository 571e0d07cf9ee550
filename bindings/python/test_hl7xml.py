"""The Python binding against the built library: records, every builder and reader, the
conversions, the ways of finding the library, and every returned buffer released.

Usage: HL7XML_LIBRARY=<path of the shared library> [HL7XML_TOOL=<the hl7xml tool>] test_hl7xml.py
(run from a directory that holds hl7v2xml.dat). The link's tests talk to the tool's listen on
127.0.0.1 and are skipped without HL7XML_TOOL.
"""
import ctypes
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import hl7  # python-hl7, the independent reader
import hl7xml


def filled_sample(items=2):
    sample = hl7xml.Sample(FillerOrderNo=b"20240611-0042", PatientName=b"M\xfcller Anna",
                           BirthDate=19800101, CountyCode=-42, ObservationTime=b"20240611101500",
                           ItemCount=items)
    for index in range(items):
        item = sample.Items[index]
        item.ItemCode, item.ResultValue = b"T%02d" % index, b"%d.5" % index
        item.Units = b"mmol/L"
    return sample


class Records(unittest.TestCase):
    def test_layout_of_hl7xml_c_h(self):
        self.assertEqual(ctypes.sizeof(hl7xml.Item), 137)
        self.assertEqual(ctypes.sizeof(hl7xml.Sample), 7360)
        self.assertEqual((hl7xml.Sample.BirthDate.offset, hl7xml.Sample.Items.offset,
                          hl7xml.Sample.Priority.offset), (144, 468, 7338))


class ReleasesEveryBuffer(unittest.TestCase):
    def setUp(self):
        self.taken = hl7xml.buffers_taken

    def tearDown(self):
        # Every buffer the test obtained has gone back through hl7xml_free.
        self.assertEqual(hl7xml.buffers_freed, hl7xml.buffers_taken)


class Messages(ReleasesEveryBuffer):

    def test_oru_r01_is_framed_and_reads_back(self):
        message = hl7xml.build_oru_r01(filled_sample())
        self.assertTrue(message.startswith(b"\x0bMSH|^~\\&|"))
        self.assertTrue(message.endswith(b"\x1c\r"))
        self.assertIn(b"|M\xfcller Anna|", message)
        read, continuation = hl7xml.parse(message)
        self.assertEqual(bytes(read), bytes(filled_sample()))
        self.assertEqual(continuation, 0)
        self.assertEqual(hl7xml.buffers_taken - self.taken, 1)

    def test_fifty_items_read_back(self):
        sent = filled_sample(hl7xml.SAMPLE_ITEMS)
        read, _ = hl7xml.parse(hl7xml.build_oru_r01(sent))
        self.assertEqual(read.ItemCount, 50)
        self.assertEqual(bytes(read.Items[49]), bytes(sent.Items[49]))

    def test_full_width_text_keeps_its_last_byte(self):
        sent = filled_sample()
        sent.PatientName = b"N" * 49  # width - 1, with its NUL
        read, _ = hl7xml.parse(hl7xml.build_oru_r01(sent))
        self.assertEqual(read.PatientName, b"N" * 49)

    def test_xml_messages_read_back(self):
        sample = filled_sample()
        read = hl7xml.read_oru_r01_xml(hl7xml.build_oru_r01_xml(sample))
        self.assertEqual((read.PatientName, read.CountyCode, read.ItemCount),
                         (b"M\xfcller Anna", -42, 2))
        self.assertEqual((read.Items[1].ItemCode, read.Items[1].ResultValue), (b"T01", b"1.5"))
        dsr = hl7xml.build_dsr_q03_xml(1, b"OK", b"S-1", sample, b"20240101", b"20240102")
        self.assertEqual(hl7xml.read_dsr_q03_xml(dsr).FillerOrderNo, b"20240611-0042")
        self.assertIsNone(hl7xml.read_dsr_q03_xml(hl7xml.build_ack_xml(b"R01")))

    def test_queries_read_back(self):
        query = hl7xml.build_qry_q02(7, b"S-1", b"20240101", b"20240102", b"C-9")
        self.assertEqual(hl7xml.read_qry_q02(query),
                         (b"C-9", b"S-1", b"20240101", b"20240102"))
        query = hl7xml.build_qry_q02_xml(7, b"S-1", b"20240101", b"20240102")
        self.assertEqual(hl7xml.read_qry_q02_xml(query), (b"S-1", b"20240101", b"20240102"))
        self.assertEqual(hl7xml.read_qck_q02(hl7xml.build_qck_q02(b"C-9", b"OK")),
                         (b"C-9", b"OK"))
        self.assertEqual(hl7xml.read_qck_q02_xml(hl7xml.build_qck_q02_xml(b"Q02", b"NF")), b"NF")
        dsr = hl7xml.build_dsr_q03(1, b"OK", b"S-1", filled_sample(), None, None)
        self.assertEqual(hl7xml.message_type(dsr), b"DSR_Q03")

    def test_ack_reads_into_bounded_buffers(self):
        ack = hl7xml.read_ack(hl7xml.build_ack(b"R01", b"C-9", b"AE", b"x" * 200, 207))
        self.assertEqual(ack, (b"C-9", b"AE", b"x" * 80, 207))
        self.assertEqual(hl7xml.read_ack(b"garbage"), (b"", b"", b"", 0))

    def test_converts_er7_to_xml(self):
        framed = hl7xml.build_oru_r01(filled_sample())
        er7 = framed[1:]  # from MSH on, without the start block
        xml = hl7xml.convert(er7)
        # The Latin-1 name: the document declares its character set.
        self.assertTrue(xml.startswith(b'<?xml version="1.0" encoding="ISO-8859-1"?>'
                                       b'<ORU_R01 xmlns="urn:hl7-org:v2xml">'), xml[:80])
        self.assertIn(b"20240611-0042", xml)
        self.assertIsNone(hl7xml.convert(b"not a message"))
        # A message as built, its frame and a byte order mark before it, converts the same.
        self.assertEqual(hl7xml.convert(b"\xef\xbb\xbf" + framed), xml)
        er7 = hl7xml.to_er7(hl7xml.build_ack_xml(b"R01"))
        self.assertTrue(er7.startswith(b"\x0bMSH|^~\\&|") and er7.endswith(b"\x1c"), er7)

    def test_conversion_reports_what_it_could_not_keep(self):
        xml, report = hl7xml.convert_with_report(b"MSH|^~\\&|A|B|||||ACK^R01|1|P|2.3.1\rMSA|AA|1\r")
        self.assertIn(b"<MSA.1>AA</MSA.1>", xml)
        self.assertEqual(report, b"")
        xml, report = hl7xml.convert_with_report(b"MSH|x", "/nonexistent")
        self.assertIsNone(xml)
        self.assertIn(b"/nonexistent", report)

    def test_validates_with_rules_and_profile(self):
        message = b"MSH|^~\\&|A|LAB|||20240101||ORU^R01|1|P|2.3.1\rPID|1||M1||Doe\rOBR|1|||CBC\rOBX|1|NM|GLU||5|||N|||Z\r"
        report = hl7xml.validate(message)
        self.assertEqual(report["errors"], 1)
        self.assertEqual(report["findings"][0]["path"], "OBX-11")
        self.assertEqual(report["findings"][0]["text"], 'value "Z" not in table 0085 (observation result status)')
        profile = '{"messages": {"ORU^R01": {"fields": {"MSH-4": {"fixed": "LAB01"}}}}}'
        report = hl7xml.validate(message, profile)
        self.assertEqual([f["rule"] for f in report["findings"]], ["profile-fixed", "field-table"])
        self.assertTrue(report["findings"][0]["profile"])
        with self.assertRaises(hl7xml.ProfileError) as raised:
            hl7xml.validate(message, '{"messages": {"ORU^R01": {"fields": {"MSH-4": {"fixd": "x"}}}}}')
        self.assertIn("fields.MSH-4.fixd", str(raised.exception))

    def test_escape_and_unescape(self):
        self.assertEqual(hl7xml.escape(b"Doe|Jane^\r"), b"Doe\\F\\Jane\\S\\\\X0D\\")
        self.assertEqual(hl7xml.unescape(b"A\\X00\\B"), b"A\0B")
        self.assertEqual(hl7xml.escape(b"a#b", b"#^~\\&"), b"a\\F\\b")
        for text in (b"", b"|" * 300, bytes(range(256))):
            self.assertEqual(hl7xml.unescape(hl7xml.escape(text)), text)

    def msh(self, message):
        """MSH of a built message as python-hl7 reads it."""
        return hl7.parse(message.strip(b"\x0b\x1c\r").decode("latin-1")).segment("MSH")

    def test_header_fields_as_python_hl7_reads_them(self):
        header = hl7xml.Header(b"LAB-IF", b"WARD^1.2.3^ISO", b"LIS", b"CENTRAL", b"C-77")
        msh = self.msh(hl7xml.build_oru_r01(filled_sample(), header=header))
        self.assertEqual([str(msh[n]) for n in (3, 4, 5, 6, 10)],
                         ["LAB-IF", "WARD^1.2.3^ISO", "LIS", "CENTRAL", "C-77"])
        self.assertEqual(str(msh[9]), "ORU^R01")
        # Fields left None keep the builder's own, and MSH-10 gets a new control id.
        msh = self.msh(hl7xml.build_oru_r01(filled_sample(), header=hl7xml.Header()))
        self.assertEqual([str(msh[n]) for n in (3, 4, 5, 6)], ["zavo", "4726", "", ""])
        self.assertNotEqual(str(msh[10]), "20240611-0042")
        built = [hl7xml.build_ack(b"R01", b"C-9", b"AA", None, 0, header),
                 hl7xml.build_qry_q02(1, b"S-1", None, None, b"ignored", header),
                 hl7xml.build_qck_q02(b"C-9", b"OK", header),
                 hl7xml.build_dsr_q03(1, b"OK", b"S-1", filled_sample(), None, None, header)]
        self.assertEqual([str(self.msh(m)[10]) for m in built], ["C-77"] * 4)
        self.assertEqual(hl7xml.read_ack(built[0]).control_id, b"C-9")

    def test_generated_control_ids_never_repeat(self):
        ids = [hl7xml.new_control_id() for _ in range(10000)]
        self.assertEqual(len(set(ids)), len(ids))
        self.assertTrue(all(0 < len(i) <= 20 for i in ids), max(ids, key=len))
        built = [str(self.msh(hl7xml.build_oru_r01(None, header=hl7xml.Header()))[10])
                 for _ in range(100)]
        self.assertEqual(len(set(built)), len(built))

    def test_message_type_is_cut_to_the_buffer(self):
        cut = ctypes.create_string_buffer(b"#" * 8)
        hl7xml.library.hl7xml_message_type(hl7xml.build_oru_r01(filled_sample()), cut, 4)
        self.assertEqual(cut.raw, b"ORU\0####\0")

    def test_version(self):
        self.assertRegex(hl7xml.version(), r"^\d+\.\d+\.\d+$")


class Listener:
    """The tool's listen on a free loopback port, stopped after idle seconds without a message."""

    def __init__(self, *arguments):
        self.process = subprocess.Popen(
            [os.environ["HL7XML_TOOL"], "listen", "127.0.0.1:0", "--idle", "10",
             "--log", os.devnull, *arguments], stderr=subprocess.PIPE)
        line = self.process.stderr.readline().decode()
        assert "listening on 127.0.0.1:" in line, line
        self.port = int(line.rsplit(":", 1)[1])

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        self.process.stderr.close()


@unittest.skipUnless(os.environ.get("HL7XML_TOOL"), "HL7XML_TOOL names no tool")
class LinkAgainstListen(unittest.TestCase):
    def result(self, control_id):
        return hl7xml.build_oru_r01(filled_sample(), header=hl7xml.Header(control_id=control_id))

    def test_each_answer_code_is_told(self):
        for code, expected in ((b"AA", hl7xml.ACCEPTED), (b"AE", hl7xml.ERROR),
                               (b"AR", hl7xml.REJECTED)):
            listener = Listener("--answer", code.decode())
            try:
                with hl7xml.Link(b"127.0.0.1", listener.port, 5000) as link:
                    for control_id in (b"P-1", b"P-2"):
                        result, answer = link.send(self.result(control_id))
                        self.assertEqual(result, expected, answer)
                        self.assertEqual(str(hl7.parse(answer.decode()).segment("MSA")[2]),
                                         control_id.decode())
            finally:
                listener.stop()

    def test_a_port_nobody_listens_on_is_an_error(self):
        listener = Listener()
        port = listener.port
        listener.stop()
        with self.assertRaises(hl7xml.LinkError):
            hl7xml.Link(b"127.0.0.1", port, 2000)

    def test_the_outbox_delivers_in_order_and_refuses_what_is_no_message(self):
        listener = Listener()
        directory = tempfile.mkdtemp()
        try:
            with hl7xml.Outbox(os.path.join(directory, "outbox.db")) as outbox:
                ids = [outbox.add(self.result(b"O-%d" % n), b"test") for n in range(3)]
                self.assertEqual(ids, [1, 2, 3])
                with self.assertRaises(hl7xml.LinkError):
                    outbox.add(b'{"FillerOrderNo": "1"}')
                self.assertEqual(outbox.send(b"127.0.0.1", listener.port, 5000),
                                 (hl7xml.OUTBOX_DONE, 3, 0))
                entries = outbox.list()
                self.assertEqual([(e.id, e.state, e.attempts, e.control_id, e.answer_code)
                                  for e in entries],
                                 [(n + 1, b"accepted", 1, b"O-%d" % n, b"AA") for n in range(3)])
        finally:
            listener.stop()
            shutil.rmtree(directory)


class TlsPeer:
    """Python's ssl module serving MLLP over mutual TLS for one connection (HL7XML_TLS_PEER, with
    the certificates of HL7XML_TLS_CERTS); answers one frame with AA."""

    def __init__(self):
        self.process = subprocess.Popen(
            [sys.executable, os.environ["HL7XML_TLS_PEER"], os.environ["HL7XML_TLS_CERTS"]],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.port = int(self.process.stdout.readline())

    def finish(self):
        """What the peer printed after its port (the client's subject)."""
        output = self.process.communicate(timeout=20)[0]
        return output.decode().strip()


def tls(ca=b"ca", client=b"client", **changes):
    certs = os.fsencode(os.environ["HL7XML_TLS_CERTS"])
    settings = hl7xml.Tls(ca_file=b"%s/%s.pem" % (certs, ca),
                          cert_file=b"%s/%s.pem" % (certs, client),
                          key_file=b"%s/%s.key" % (certs, client))
    for name, value in changes.items():
        setattr(settings, name, value)
    return settings


@unittest.skipUnless(os.environ.get("HL7XML_TLS_PEER"), "HL7XML_TLS_PEER names no peer")
class LinkOverTls(unittest.TestCase):
    def result(self, control_id):
        return hl7xml.build_oru_r01(filled_sample(), header=hl7xml.Header(control_id=control_id))

    @unittest.skipUnless(os.environ.get("HL7XML_TOOL"), "HL7XML_TOOL names no tool")
    def test_a_link_speaks_mutual_tls(self):
        certs = os.environ["HL7XML_TLS_CERTS"]
        # Admitted only with the client's certificate, and only for its subject.
        listener = Listener("--tls-cert", certs + "/server.pem", "--tls-key", certs + "/server.key",
                            "--tls-client-ca", certs + "/ca.pem",
                            "--allow-subject", "CN=analyzer-01")
        try:
            with hl7xml.Link(b"localhost", listener.port, 5000, tls=tls()) as link:
                for control_id in (b"L-1", b"L-2"):
                    result, answer = link.send(self.result(control_id))
                    self.assertEqual(result, hl7xml.ACCEPTED, answer)
                    self.assertIn(b"\rMSA|AA|" + control_id, answer)
        finally:
            listener.stop()

    def test_a_failed_handshake_is_an_error_naming_the_reason(self):
        for settings, reason in ((tls(ca=b"other-ca"), "not issued by a trusted CA"),
                                 (tls(server_name=b"lis.example"), "name mismatch")):
            peer = TlsPeer()
            with self.assertRaisesRegex(hl7xml.LinkError, re.escape(reason)):
                hl7xml.Link(b"localhost", peer.port, 5000, tls=settings)
            peer.process.kill()
            peer.finish()

    def test_the_outbox_delivers_over_tls(self):
        peer = TlsPeer()
        directory = tempfile.mkdtemp()
        try:
            with hl7xml.Outbox(os.path.join(directory, "outbox.db")) as outbox:
                outbox.add(self.result(b"T-2"))
                self.assertEqual(outbox.send(b"localhost", peer.port, 5000, tls=tls()),
                                 (hl7xml.OUTBOX_DONE, 1, 0), outbox.error())
        finally:
            peer.finish()
            shutil.rmtree(directory)


def table_rows():
    """The rows of the table of paths that every language's test reads (message_paths.tsv)."""
    placeholders = {b"<CR>": b"\r", b"<LF>": b"\n", b"<VT>": b"\x0b", b"<FS>": b"\x1c"}
    with open("message_paths.tsv", "rb") as table:
        for line in table.read().split(b"\n"):
            if not line or line.startswith(b"#"):
                continue
            columns = line.split(b"\t")
            for placeholder, byte in placeholders.items():
                columns = [column.replace(placeholder, byte) for column in columns]
            yield columns


def python_hl7_key(path):
    """A path in python-hl7's form: OBX[3]-5[2].1 as OBX3.F5.R2.C1."""
    found = re.fullmatch(rb"([A-Z0-9]{3})(?:\[(\d+)\])?-(\d+)(?:\[(\d+)\])?(?:\.(\d+))?(?:\.(\d+))?",
                         path)
    segment, occurrence, field, repetition, component, subcomponent = found.groups()
    key = segment.decode() + (occurrence or b"").decode() + ".F" + field.decode()
    # Its parts are positional: every level down to the deepest one given.
    parts = [repetition, component, subcomponent]
    while parts and not parts[-1]:
        parts.pop()
    for prefix, part in zip("RCS", parts):
        key += "." + prefix + (part or b"1").decode()
    return key


class MessagesByPath(ReleasesEveryBuffer):
    def test_the_table_of_paths(self):
        messages, texts, compared = {}, {}, 0
        for row in table_rows():
            kind = row[0]
            with self.subTest(row=row):
                if kind == b"message":
                    messages[row[1]] = hl7xml.Message(row[2])
                    texts[row[1]] = row[2]
                elif kind == b"refused":
                    with self.assertRaises(ValueError) as refused:
                        hl7xml.Message(row[1])
                    self.assertIn(row[2].decode(), str(refused.exception))
                elif kind == b"get":
                    self.assertEqual(messages[row[1]][row[2]], row[3])
                    compared += self.compare_with_python_hl7(texts[row[1]], row)
                elif kind == b"raw":
                    self.assertEqual(messages[row[1]].raw(row[2]), row[3])
                elif kind == b"count":
                    self.assertEqual(messages[row[1]].count(row[2]), int(row[3]))
                elif kind == b"bad":
                    with self.assertRaises(hl7xml.PathError) as refused:
                        messages[row[1]][row[2]]
                    self.assertEqual(refused.exception.path, row[2].decode())
                    self.assertIn("'%s'" % row[2].decode(), str(refused.exception))
                    self.assertIn(row[3].decode(), refused.exception.reason)
                else:
                    self.fail("unknown row")
        self.assertGreater(compared, 40)
        for message in messages.values():
            message.close()

    def compare_with_python_hl7(self, text, row):
        """1 when python-hl7 reads the value the same; rows with a fifth column say why it does
        not."""
        if len(row) > 4:
            return 0
        # python-hl7 takes CR-ended segments, without the frame.
        text = text.strip(b"\x0b\x1c\r\n").replace(b"\r\n", b"\r").replace(b"\n", b"\r")
        message = hl7.parse(text.replace(b"\r\r", b"\r").decode("latin-1"))
        try:
            value = message[python_hl7_key(row[2])]
        except (IndexError, KeyError):
            value = ""  # python-hl7's way of saying "not there"
        self.assertEqual(value, row[3].decode("latin-1"), "python-hl7")
        return 1

    def test_set_and_encode(self):
        with hl7xml.Message(b"\x0bMSH|^~\\&|A\nPID|1||X~Y||Doe^John\n\x1c\r") as message:
            self.assertEqual(message.encode(), b"MSH|^~\\&|A\nPID|1||X~Y||Doe^John\n")
            message["PID-5.2"] = b"Ann^Marie"
            message.set_raw("PID-3[3]", b"Z^^^LAB")
            message.add_segment("ZPI")
            message["OBX[2]-5"] = b"5.6"
            self.assertEqual(message["PID-5.2"], b"Ann^Marie")
            self.assertEqual(message.count("OBX"), 2)
            message.remove_segment("OBX[1]")
            self.assertEqual(message.encode(framed=True),
                             b"\x0bMSH|^~\\&|A\rPID|1||X~Y~Z^^^LAB||Doe^Ann\\S\\Marie\rZPI\r"
                             b"OBX|||||5.6\r\x1c\r")
            with self.assertRaises(KeyError) as refused:
                message.set_raw("PID-5.1", b"a^b")
            self.assertEqual(str(refused.exception), "hl7xml: the value for 'PID-5.1' holds a "
                             "segment end or a separator of that level or above")
            with self.assertRaises(hl7xml.PathError) as refused:
                message.count("PID-0")
            self.assertIn("'PID-0': the field number is 0", str(refused.exception))
            with self.assertRaises(hl7xml.PathError) as refused:
                message.remove_segment("MSH")
            self.assertEqual(refused.exception.path, "MSH")
            self.assertIn("MSH that opens the message", refused.exception.reason)
        with self.assertRaises(ValueError):
            message.encode()


class Messages(unittest.TestCase):
    def test_the_messages_of_a_file(self):
        text = (b"\xef\xbb\xbfFHS|^~\\&\rMSH|^~\\&|A\rPID|1\r\rMSH|^~\\&|B\nBTS|1\r")
        self.assertEqual(hl7xml.messages(text), [b"MSH|^~\\&|A\rPID|1\r", b"MSH|^~\\&|B\n"])
        self.assertEqual(hl7xml.messages(b""), [])
        self.assertEqual(hl7xml.buffers_freed, hl7xml.buffers_taken)


class NothingCutSilently(unittest.TestCase):
    def refusal(self, build):
        with self.assertRaises(ValueError) as refused:
            build()
        return str(refused.exception)

    def test_a_text_longer_than_its_field_is_refused(self):
        sample = hl7xml.Sample()
        rows = [
            ("PatientName", b"n" * 60, "hl7xml: PatientName: 60 characters, the field holds 49"),
            ("PatientName", b"n" * 50, "hl7xml: PatientName: 50 characters, the field holds 49"),
            ("FillerOrderNo", b"f" * 41, "hl7xml: FillerOrderNo: 41 characters, the field holds 30"),
        ]
        for field, value, error in rows:
            with self.subTest(field=field, length=len(value)):
                self.assertEqual(self.refusal(lambda: setattr(sample, field, value)), error)
        self.assertEqual(self.refusal(lambda: hl7xml.Sample(PatientName=b"n" * 50)), rows[1][2])
        self.assertEqual(
            self.refusal(lambda: setattr(sample.Items[3], "ResultValue", b"1" * 13)),
            "hl7xml: ResultValue: 13 characters, the field holds 12")
        sample.PatientName = b"n" * 49
        self.assertEqual(sample.PatientName, b"n" * 49)

    def test_fit_is_the_explicit_cut(self):
        sample = hl7xml.Sample()
        sample.PatientName = hl7xml.fit("PatientName", b"n" * 60)
        sample.Items[0].ResultValue = hl7xml.fit("ResultValue", b"1" * 20)
        self.assertEqual((sample.PatientName, sample.Items[0].ResultValue), (b"n" * 49, b"1" * 12))

    def test_a_51st_item_is_refused_unless_truncate(self):
        sample = filled_sample(hl7xml.SAMPLE_ITEMS)
        sample.ItemCount = 51
        for build in (hl7xml.build_oru_r01, hl7xml.build_oru_r01_xml,
                      lambda s, **kw: hl7xml.build_dsr_q03(1, b"OK", b"S", s, b"", b"", **kw)):
            self.assertEqual(self.refusal(lambda: build(sample)),
                             "hl7xml: Items: 51 items, a record holds 50")
        read, _ = hl7xml.parse(hl7xml.build_oru_r01(sample, truncate=True))
        self.assertEqual(read.ItemCount, 50)
        self.assertEqual(sample.ItemCount, 51)  # the caller's record is not changed

    def test_a_field_without_its_nul_is_refused(self):
        sample = filled_sample()
        ctypes.memmove(ctypes.addressof(sample) + hl7xml.Sample.Sex.offset, b"x" * 11, 11)
        self.assertEqual(self.refusal(lambda: hl7xml.build_oru_r01(sample)),
                         "hl7xml: Sex: 11 characters, the field holds 10")

    def test_the_readers_say_what_they_cut(self):
        message = (b"MSH|^~\\&|LIS|LAB|||20240101||ORU^R01|S1|P|2.3.1\rPID|1||P1||" +
                   b"n" * 60 + b"\r")
        (read, _), report = hl7xml.parse_with_report(message)
        self.assertEqual(read.PatientName, b"n" * 49)
        self.assertEqual(report, b'PID-5 "' + b"n" * 60 + b'" stored as "' + b"n" * 49 +
                         b'": its record field holds 49 characters\n')
        self.assertEqual(hl7xml.parse_with_report(b"MSH|^~\\&|||||||ADT^A01|1\r"), (None, b""))
        sample, report = hl7xml.read_oru_r01_xml_with_report(
            hl7xml.build_oru_r01_xml(filled_sample()))
        self.assertEqual((sample.PatientName, report), (b"M\xfcller Anna", b""))
        sample, report = hl7xml.read_dsr_q03_xml_with_report(
            hl7xml.build_dsr_q03_xml(1, b"OK", b"S", filled_sample(), b"", b""))
        self.assertEqual((sample.ItemCount, report), (2, b""))


class FindingTheLibrary(unittest.TestCase):
    def loads_from(self, folder, environment):
        """The version that a fresh interpreter reports after importing the module from folder."""
        return subprocess.run(
            [sys.executable, "-c", "import hl7xml; print(hl7xml.version())"], cwd=folder,
            env=environment, capture_output=True, text=True, check=True).stdout.strip()

    def test_beside_the_module_without_the_environment(self):
        with tempfile.TemporaryDirectory() as folder:
            shutil.copy(hl7xml.__file__, folder)
            name = "hl7xml.dll" if sys.platform == "win32" else "libhl7xml.so.1"
            shutil.copy(os.environ["HL7XML_LIBRARY"], os.path.join(folder, name))
            environment = {k: v for k, v in os.environ.items() if k != "HL7XML_LIBRARY"}
            self.assertEqual(self.loads_from(folder, environment), hl7xml.version())

    def test_a_named_library_that_is_missing_is_reported(self):
        with tempfile.TemporaryDirectory() as folder:
            shutil.copy(hl7xml.__file__, folder)
            environment = dict(os.environ, HL7XML_LIBRARY=os.path.join(folder, "none.so"))
            with self.assertRaises(subprocess.CalledProcessError) as failed:
                self.loads_from(folder, environment)
            self.assertIn("none.so", failed.exception.stderr)


if __name__ == "__main__":
    unittest.main()
