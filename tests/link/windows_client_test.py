#!/usr/bin/python3
"""The Windows clients in wine against the Linux tool's listen with TLS, on 127.0.0.1: hl7xml.exe
send and a C host of hl7xml_link_connect_tls, each with the server's certificate alone and with
a client certificate (mutual TLS). Each message is answered AA and stored by listen with the
client's subject; an unknown CA and a missing client certificate fail with exit 4 and the reason.

Usage: windows_client_test.py LINUX_HL7XML WINE HL7XML_EXE TLS_LINK_CLIENT_EXE CERTIFICATE_SCRIPT,
run in a folder of its own. Exits 77 (skipped) when LINUX_HL7XML names no program. Every wait is
bounded; listen is stopped however the test ends.
"""
import contextlib
import json
import os
import select
import signal
import sqlite3
import subprocess
import sys

LINUX_HL7XML, WINE, HL7XML_EXE, LINK_CLIENT, CERTIFICATE_SCRIPT = sys.argv[1:6]
# A program's start in wine takes seconds on a loaded machine.
WINE_TIMEOUT = 60
SUBJECT = "CN=analyzer-01,O=Test Lab"
SERVER = ["--tls-cert", "certs/server.pem", "--tls-key", "certs/server.key"]
CLIENT_CERTIFICATE = ["certs/client.pem", "certs/client.key"]


class Listen:
    """The Linux tool's listen on a free loopback port with TLS, storing into store."""

    def __init__(self, store, *options):
        self.store = store
        self.process = subprocess.Popen(
            [LINUX_HL7XML, "listen", "127.0.0.1:0", "--idle", "240", "--log", store + ".log",
             "--store", store, *SERVER, *options],
            stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
        ready, _, _ = select.select([self.process.stderr], [], [], 20)
        line = self.process.stderr.readline().decode() if ready else ""
        if "listening on 127.0.0.1:" not in line:
            self.stop()
            raise AssertionError("listen did not start: %r" % line)
        self.port = line.rsplit(":", 1)[1].strip()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stderr.close()

    def stored(self):
        with contextlib.closing(sqlite3.connect(self.store)) as database:
            return database.execute(
                "SELECT control_id, peer_subject FROM received ORDER BY id").fetchall()


def in_wine(*command):
    run = subprocess.run([WINE, *command], stdin=subprocess.DEVNULL, capture_output=True,
                         timeout=WINE_TIMEOUT)
    return run.returncode, run.stdout.decode(errors="replace"), run.stderr.decode(errors="replace")


def tool_send(port, control_id, *options):
    with open(control_id + ".hl7", "wb") as message:
        message.write(b"MSH|^~\\&|ANALYZER|LAB|LIS|LAB|20240611120000||ORU^R01|%s|P|2.3.1\r"
                      b"PID|1||P-1\rOBR|1||%s\rOBX|1|NM|GLU||5.4\r"
                      % (control_id.encode(), control_id.encode()))
    return in_wine(HL7XML_EXE, "send", "127.0.0.1:" + port, control_id + ".hl7",
                   "--timeout", "20", *options)


def client_send(port, control_id, *files):
    return in_wine(LINK_CLIENT, "127.0.0.1", port, control_id, *files)


def expect_tool_accepted(run, control_id):
    code, out, _ = run
    assert code == 0, run
    line = json.loads(out)
    assert (line["messageControlId"], line["acknowledgmentCode"]) == (control_id, "AA"), line


def expect_client_accepted(run, control_id):
    code, out, _ = run
    assert code == 0 and "MSA|AA|" + control_id in out, run


def expect_refused(run, reason):
    code, out, err = run
    assert code == 4 and reason in out + err, run


def one_way():
    listen = Listen("one-way.db")
    try:
        expect_tool_accepted(tool_send(listen.port, "W-1", "--tls-ca", "certs/ca.pem"), "W-1")
        expect_client_accepted(client_send(listen.port, "W-2", "certs/ca.pem"), "W-2")
        unknown_ca = "not issued by a trusted CA"
        expect_refused(tool_send(listen.port, "W-X", "--tls-ca", "certs/other-ca.pem"), unknown_ca)
        expect_refused(client_send(listen.port, "W-Y", "certs/other-ca.pem"), unknown_ca)
    finally:
        listen.stop()
    assert listen.stored() == [("W-1", None), ("W-2", None)], listen.stored()


def mutual():
    listen = Listen("mutual.db", "--tls-client-ca", "certs/ca.pem")
    try:
        expect_tool_accepted(tool_send(listen.port, "M-1", "--tls-ca", "certs/ca.pem",
                                       "--tls-cert", CLIENT_CERTIFICATE[0],
                                       "--tls-key", CLIENT_CERTIFICATE[1]), "M-1")
        expect_client_accepted(client_send(listen.port, "M-2", "certs/ca.pem", *CLIENT_CERTIFICATE),
                               "M-2")
        expect_refused(tool_send(listen.port, "M-X", "--tls-ca", "certs/ca.pem"),
                       "requires a client certificate")
    finally:
        listen.stop()
    assert listen.stored() == [("M-1", SUBJECT), ("M-2", SUBJECT)], listen.stored()


if __name__ == "__main__":
    if not os.access(LINUX_HL7XML, os.X_OK):
        print("skipped: no Linux hl7xml to listen (%r); build build/ first, then configure this "
              "build with scripts/setup-windows.sh" % LINUX_HL7XML)
        sys.exit(77)
    subprocess.run(["bash", CERTIFICATE_SCRIPT, "certs"], check=True, timeout=60)
    for name in ("one-way.db", "mutual.db"):
        for suffix in ("", "-wal", "-shm", ".log"):
            if os.path.exists(name + suffix):
                os.remove(name + suffix)
    one_way()
    mutual()
    print("ok: the Windows clients against the Linux listen, TLS and mutual TLS")
