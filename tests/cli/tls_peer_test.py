#!/usr/bin/python3
"""The hl7xml executable's TLS clients (send, query, queue send) against a peer that is not ours:
Python's ssl module in front of a plain hl7xml listen; and listen's own TLS, on 127.0.0.1. Certificates are made for
the run by tests/link/make_certificates.sh.

Usage: tls_peer_test.py HL7XML DATA_DIR SCENARIO, where SCENARIO is one of tls-send, tls-query,
tls-queue, tls-failures, tls-listen. Every wait is bounded; exits non-zero on failure.
"""
import json
import os
import select
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import warnings

from peer_test import DATA, TIMEOUT, Listener, hl7xml, result

CERTS_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "link",
                            "make_certificates.sh")
WORK = tempfile.TemporaryDirectory()
CERTS = os.path.join(WORK.name, "certs")
subprocess.run(["bash", CERTS_SCRIPT, CERTS], check=True, timeout=60)


def cert(name):
    return os.path.join(CERTS, name + ".pem")


def key(name):
    return os.path.join(CERTS, name + ".key")


MUTUAL = ["--tls-ca", cert("ca"), "--tls-cert", cert("client"), "--tls-key", key("client")]


def linger_then_close(peer):
    """Closes a refused connection without resetting it: the alert stays readable for the client,
    whose first message (a TLS 1.3 client writes before its certificate is checked) is read and
    dropped until it closes, for a moment at most."""
    try:
        peer.shutdown(socket.SHUT_WR)
        peer.settimeout(2)
        while peer.recv(65536):
            pass
    except OSError:
        pass
    peer.close()


class TlsFront:
    """A TLS server on a free loopback port that relays each connection's bytes to a plain
    backend port both ways. Keeps, per connection, the client's subject or the handshake's
    failure."""

    def __init__(self, backend, server="server", client_ca=None, tls11=False):
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.minimum_version = ssl.TLSVersion.TLSv1_2
        if tls11:  # an old peer that speaks TLS 1.1 alone
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", DeprecationWarning)
                self.context.set_ciphers("DEFAULT:@SECLEVEL=0")
                self.context.minimum_version = ssl.TLSVersion.TLSv1_1
                self.context.maximum_version = ssl.TLSVersion.TLSv1_1
        self.context.load_cert_chain(cert(server), key(server))
        if client_ca:
            self.context.load_verify_locations(cert(client_ca))
            self.context.verify_mode = ssl.CERT_REQUIRED
        self.backend = backend
        self.subjects, self.failures = [], []
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(0.1)
        self.port = self.listener.getsockname()[1]
        self.stopped = threading.Event()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self.stopped.is_set():
            try:
                peer, _ = self.listener.accept()
            except socket.timeout:
                continue
            threading.Thread(target=self._serve, args=(peer,), daemon=True).start()
        self.listener.close()

    def _serve(self, peer):
        peer.settimeout(TIMEOUT)
        tls = self.context.wrap_socket(peer, server_side=True, do_handshake_on_connect=False)
        try:
            tls.do_handshake()
        except (ssl.SSLError, OSError) as error:
            self.failures.append(str(error))
            linger_then_close(socket.socket(fileno=tls.detach()))
            return
        certificate = tls.getpeercert()
        self.subjects.append(",".join(
            "%s=%s" % pair for rdn in certificate.get("subject", ()) for pair in rdn)
            if certificate else "")
        backend = socket.create_connection(("127.0.0.1", self.backend), timeout=TIMEOUT)
        try:
            self._relay(tls, backend)
        except OSError:
            pass
        backend.close()
        tls.close()

    @staticmethod
    def _relay(tls, backend):
        """Both ways in one thread, since an SSL object must not be used by two at once (under
        load, a read and a write side by side broke the connection): until the backend closes,
        or either side is silent for TIMEOUT."""
        client_open = True
        while True:
            waited = [backend, tls] if client_open else [backend]
            ready = [tls] if client_open and tls.pending() else select.select(waited, [], [],
                                                                              TIMEOUT)[0]
            if not ready:
                return
            if tls in ready:
                data = tls.recv(65536)
                if data:
                    backend.sendall(data)
                else:
                    client_open = False
                    backend.shutdown(socket.SHUT_WR)
            if backend in ready:
                data = backend.recv(65536)
                if not data:
                    return
                tls.sendall(data)

    def stop(self):
        self.stopped.set()


def plain_answerer():
    """A peer that writes a plain MLLP frame at once on every connection; its port."""
    server = socket.create_server(("127.0.0.1", 0))
    server.settimeout(TIMEOUT)

    def serve():
        try:
            while True:
                peer, _ = server.accept()
                peer.sendall(b"\x0bMSH|^~\\&|LIS||||20260101||ACK^R01|A|P|2.3.1\rMSA|AA|F-1\r\x1c\r")
                peer.close()
        except OSError:
            pass

    threading.Thread(target=serve, daemon=True).start()
    return server.getsockname()[1]


def message_file(*control_ids):
    handle = tempfile.NamedTemporaryFile(dir=WORK.name, suffix=".hl7", delete=False)
    handle.write(b"".join(result(control_id) for control_id in control_ids))
    handle.close()
    return handle.name


def tls_send():
    listener = Listener("--idle", "20")
    mutual = TlsFront(listener.port, client_ca="ca")
    target = "127.0.0.1:%d" % mutual.port
    # Two messages on one connection, each answered through TLS; the client's subject is seen.
    run = hl7xml("send", target, message_file("TLS-1", "TLS-2"), "--timeout", "5", *MUTUAL)
    assert run.returncode == 0, run
    lines = [json.loads(line) for line in run.stdout.splitlines()]
    assert [(line["messageControlId"], line["acknowledgmentCode"]) for line in lines] == [
        ("TLS-1", "AA"), ("TLS-2", "AA")], lines
    assert mutual.subjects == ["organizationName=Test Lab,commonName=analyzer-01"], mutual.subjects
    assert b"warning" not in run.stderr, run.stderr
    # localhost is a name the certificate carries, as is 127.0.0.1.
    run = hl7xml("send", "localhost:%d" % mutual.port, message_file("TLS-3"), *MUTUAL)
    assert run.returncode == 0, run

    # The server's certificate alone, checked against the CA; no client certificate asked.
    one_way = TlsFront(listener.port)
    run = hl7xml("send", "127.0.0.1:%d" % one_way.port, message_file("TLS-4"),
                 "--tls-ca", cert("ca"))
    assert run.returncode == 0, run
    assert one_way.subjects == [""], one_way.subjects

    # Insecure: an expired certificate is taken, with a warning on each connection.
    expired = TlsFront(listener.port, server="expired")
    for attempt in (1, 2):
        run = hl7xml("send", "127.0.0.1:%d" % expired.port, message_file("TLS-I%d" % attempt),
                     "--tls-insecure")
        assert run.returncode == 0, run
        warnings = [line for line in run.stderr.splitlines() if b"warning" in line]
        assert warnings == [b"hl7xml send: warning: the TLS certificate of 127.0.0.1:%d is not "
                            b"checked (insecure): anyone on the way can read and change what is "
                            b"sent" % expired.port], run.stderr
    # A resend after a failure is a new connection, warned again.
    silent = socket.create_server(("127.0.0.1", 0))
    run = hl7xml("send", "127.0.0.1:%d" % silent.getsockname()[1], message_file("TLS-S"),
                 "--tls-insecure", "--timeout", "0.3", "--retries", "1")
    assert run.returncode == 4, run
    assert run.stderr.count(b"warning: the TLS certificate") == 2, run.stderr
    silent.close()
    for front in (mutual, one_way, expired):
        front.stop()
    messages = [e for e in listener.log() if e["event"] == "message"]
    assert len(messages) == 6, messages
    listener.stop()


def tls_query():
    listener = Listener("--worklist", os.path.join(DATA, "worklist.json"), "--idle", "20")
    front = TlsFront(listener.port, client_ca="ca")
    run = hl7xml("query", "127.0.0.1:%d" % front.port, "--sample", "20240611-0042",
                 "--timeout", "5", *MUTUAL)
    assert run.returncode == 0, run
    record = json.loads(run.stdout)
    assert record["queryResponseStatus"] == "OK" and record["FillerOrderNo"] == "20240611-0042"
    run = hl7xml("query", "127.0.0.1:%d" % front.port, "--sample", "UNKNOWN", *MUTUAL)
    assert run.returncode == 1 and json.loads(run.stdout) == {"queryResponseStatus": "NF"}, run
    run = hl7xml("query", "127.0.0.1:%d" % front.port, "--sample", "20240611-0042",
                 "--tls-ca", cert("other-ca"))
    assert run.returncode == 4 and b"not issued by a trusted CA" in run.stderr, run
    front.stop()
    listener.stop()


def tls_queue():
    listener = Listener("--idle", "20")
    front = TlsFront(listener.port, client_ca="ca")
    target = "127.0.0.1:%d" % front.port
    database = os.path.join(WORK.name, "outbox.db")
    assert hl7xml("queue", "add", database, message_file("Q-1", "Q-2", "Q-3")).returncode == 0
    # Without a client certificate: refused, the messages stay pending.
    run = hl7xml("queue", "send", database, target, "--tls-ca", cert("ca"), "--timeout", "5")
    assert run.returncode == 4, run
    assert b"requires a client certificate" in run.stderr, run.stderr
    line = json.loads(run.stdout.splitlines()[-1])
    assert line["state"] == "pending" and "client certificate" in line["error"], line
    run = hl7xml("queue", "send", database, target, "--timeout", "5", *MUTUAL)
    assert run.returncode == 0, run
    states = [json.loads(line)["state"] for line in run.stdout.splitlines()]
    assert states == ["accepted"] * 3, run.stdout
    assert len(front.subjects) == 1, front.subjects  # the three on one connection
    listed = [json.loads(line) for line in hl7xml("queue", "list", database).stdout.splitlines()]
    assert [entry["state"] for entry in listed] == ["accepted"] * 3, listed
    front.stop()
    listener.stop()


def tls_failures():
    """Each way TLS fails is exit 4 naming the reason, and nothing reaches the LIS in plain
    text; settings that cannot be loaded are exit 2."""
    listener = Listener("--idle", "20")
    fronts = {"mutual": TlsFront(listener.port, client_ca="ca"),
              "expired": TlsFront(listener.port, server="expired"),
              "tls11": TlsFront(listener.port, tls11=True)}
    ports = {name: front.port for name, front in fronts.items()}
    ports["plain"] = plain_answerer()
    cases = [
        ("unknown CA", "mutual", ["--tls-ca", cert("other-ca")],
         b"the server's certificate is not issued by a trusted CA"),
        ("name mismatch", "mutual", MUTUAL + ["--tls-server-name", "lis.example"],
         b"is not for the name connected to (name mismatch)"),
        ("expired", "expired", ["--tls-ca", cert("ca")], b"the server's certificate has expired"),
        ("no client certificate", "mutual", ["--tls-ca", cert("ca")],
         b"the server requires a client certificate"),
        ("client certificate of another CA", "mutual",
         ["--tls-ca", cert("ca"), "--tls-cert", cert("stranger"), "--tls-key", key("stranger")],
         b"the server refused this side's certificate"),
        ("protocol: TLS 1.1 alone", "tls11", ["--tls-ca", cert("ca")],
         b"the two sides share no TLS version"),
        ("protocol: a peer that speaks no TLS", "plain", ["--tls-ca", cert("ca")],
         b"the peer does not speak TLS"),
    ]
    message = message_file("F-1")
    for name, peer, options, reason in cases:
        for command in (["send", "127.0.0.1:%d" % ports[peer], message],
                        ["queue", "send", os.path.join(WORK.name, name + ".db"),
                         "127.0.0.1:%d" % ports[peer]]):
            if command[0] == "queue":
                assert hl7xml("queue", "add", command[2], message).returncode == 0
            run = hl7xml(*command, "--timeout", "5", *options)
            assert run.returncode == 4 and reason in run.stderr, (name, command, run)
    assert fronts["mutual"].subjects == [], fronts["mutual"].subjects
    events = listener.log()
    assert not [e for e in events if e["event"] == "message"], events
    # Certificates or keys that cannot be loaded: bad input, before any connection.
    for options, reason in [
            (["--tls-ca", os.path.join(WORK.name, "absent.pem")], b"absent.pem"),
            (["--tls-cert", cert("client")], b"key"),
            (["--tls-ca", cert("ca"), "--tls-cert", cert("client"), "--tls-key", key("server")],
             b"does not belong to the certificate")]:
        run = hl7xml("send", "127.0.0.1:%d" % ports["mutual"], message, *options)
        assert run.returncode == 2 and reason in run.stderr, (options, run)
    for front in fronts.values():
        front.stop()
    listener.stop()


def stored_rows(database):
    with __import__("sqlite3").connect(database) as db:
        return db.execute("SELECT count(*) FROM received").fetchone()[0]


def tls_listen():
    """listen with TLS and mutual TLS against the tool, openssl s_client and a plain client."""
    database = os.path.join(WORK.name, "received.db")
    server = ["--tls-cert", cert("server"), "--tls-key", key("server")]
    listener = Listener("--idle", "20", "--store", database, *server)
    target = "localhost:%d" % listener.port
    run = hl7xml("send", target, message_file("L-1"), "--tls-ca", cert("ca"))
    assert run.returncode == 0, run
    # A plain-text client: closed at the handshake, logged, nothing stored.
    plain = socket.create_connection(("127.0.0.1", listener.port), timeout=TIMEOUT)
    plain.sendall(result("PLAIN-1"))
    try:
        assert plain.recv(65536) == b""
    except ConnectionResetError:
        pass
    plain.close()
    listener.stop()
    events = listener.log()
    messages = [e for e in events if e["event"] == "message"]
    assert [(m["controlId"], m["subject"]) for m in messages] == [("L-1", "")], messages
    reasons = [e["reason"] for e in events if e["event"] == "disconnected"]
    assert any("does not speak TLS" in reason for reason in reasons), events
    assert stored_rows(database) == 1

    # Mutual TLS, the subject on each message's line; --allow-subject closes other subjects.
    mutual_store = os.path.join(WORK.name, "mutual.db")
    listener = Listener("--idle", "20", *server, "--tls-client-ca", cert("ca"),
                        "--allow-subject", "CN=analyzer-01", "--store", mutual_store)
    target = "localhost:%d" % listener.port
    run = hl7xml("send", target, message_file("M-1", "M-2"), *MUTUAL)
    assert run.returncode == 0, run
    frame = os.path.join(WORK.name, "frame.hl7")
    with open(frame, "wb") as handle:
        handle.write(result("S-1"))
    # s_client keeps the connection after its input ends: read until the answer, then end it.
    with open(frame, "rb") as stdin:
        peer = subprocess.Popen(
            ["openssl", "s_client", "-connect", "127.0.0.1:%d" % listener.port, "-servername",
             "localhost", "-CAfile", cert("ca"), "-cert", cert("client"), "-key", key("client"),
             "-verify_return_error", "-quiet"],
            stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    timer = threading.Timer(TIMEOUT, peer.kill)
    timer.start()
    answer = b""
    while b"\x1c\r" not in answer:
        piece = peer.stdout.read1(65536)
        if not piece:
            break
        answer += piece
    peer.kill()
    peer.wait()
    timer.cancel()
    assert b"\rMSA|AA|S-1" in answer, answer
    for options, reason in ((["--tls-ca", cert("ca")], b"requires a client certificate"),
                            (["--tls-ca", cert("ca"), "--tls-cert", cert("stranger"),
                              "--tls-key", key("stranger")], b"refused this side's certificate")):
        run = hl7xml("send", target, message_file("X-1"), "--timeout", "5", *options)
        assert run.returncode == 4 and reason in run.stderr, (options, run)
    listener.stop()
    events = listener.log()
    messages = [(e["controlId"], e["subject"]) for e in events if e["event"] == "message"]
    subject = "CN=analyzer-01,O=Test Lab"
    assert messages == [("M-1", subject), ("M-2", subject), ("S-1", subject)], messages
    with __import__("sqlite3").connect(mutual_store) as db:
        rows = db.execute("SELECT control_id, peer_subject FROM received ORDER BY id").fetchall()
    assert rows == [("M-1", subject), ("M-2", subject), ("S-1", subject)], rows
    with __import__("sqlite3").connect(database) as db:
        assert db.execute("SELECT peer_subject FROM received").fetchall() == [(None,)]

    listener = Listener("--idle", "20", *server, "--tls-client-ca", cert("ca"),
                        "--allow-subject", "CN=analyzer-02", "--allow-subject", "O=Other")
    run = hl7xml("send", "localhost:%d" % listener.port, message_file("D-1"), "--timeout", "5",
                 *MUTUAL)
    assert run.returncode == 4, run
    listener.stop()
    events = listener.log()
    refusals = [e for e in events if e["event"] == "refused"]
    assert [(e["subject"], e["reason"]) for e in refusals] == [(subject, "subject not allowed")]
    assert not [e for e in events if e["event"] == "message"], events

    for options, reason in ((["--tls-cert", cert("server")], b"key"),
                            (["--tls-client-ca", cert("ca")], b"--tls-cert"),
                            (server + ["--allow-subject", "CN=x"], b"--tls-client-ca")):
        run = hl7xml("listen", "127.0.0.1:0", "--idle", "1", *options)
        assert run.returncode == 2 and reason in run.stderr, (options, run)


SCENARIOS = {
    "tls-send": tls_send,
    "tls-query": tls_query,
    "tls-queue": tls_queue,
    "tls-failures": tls_failures,
    "tls-listen": tls_listen,
}

if __name__ == "__main__":
    SCENARIOS[sys.argv[3]]()
    print("ok:", sys.argv[3])
