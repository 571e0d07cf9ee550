#!/usr/bin/python3
"""The hl7xml executable against python-hl7, the independent MLLP peer, on 127.0.0.1.

Usage: peer_test.py HL7XML DATA_DIR SCENARIO, where SCENARIO is one of send-to-python,
python-to-listen, query-listen, listen-abuse, listen-descriptors, convert-progress, answer-matching,
outbox-kill, link-answers, one-sender, slow-loris, simulator, header-options, slow-peers,
listen-log, listen-store, listen-kill, listen-validate, listen-allow. Every wait is bounded; exits
non-zero on failure.
"""
import asyncio
import json
import os
import resource
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time

import hl7
import hl7.mllp

HL7XML, DATA = sys.argv[1], sys.argv[2]
TIMEOUT = 10
SB, EB, CR = b"\x0b", b"\x1c", b"\r"


def hl7xml(*args, stdin=None):
    return subprocess.run([HL7XML, *args], input=stdin, capture_output=True, timeout=TIMEOUT)


def built(message, fields):
    run = hl7xml("build", message, stdin=json.dumps(fields).encode())
    assert run.returncode == 0, run.stderr
    return run.stdout


_RESULT = []


def result(control_id):
    """An ORU^R01 built by hl7xml once, whose control id (its FillerOrderNo) is then replaced."""
    if not _RESULT:
        _RESULT.append(built("oru", {"FillerOrderNo": "@ID@", "Items": [
            {"ItemCode": "GLU", "ResultValue": "5.4"}]}))
    return _RESULT[0].replace(b"@ID@", control_id.encode())


def parsed(frame):
    """A python-hl7 message from the bytes of one frame."""
    return hl7.parse(frame.strip(SB + EB + CR + b"\n").decode("ascii"))


def msa(frame, field):
    return str(parsed(frame).segment("MSA")[field])


class Listener:
    """hl7xml listen on a free loopback port, its log in a file."""

    def __init__(self, *args, preexec_fn=None, address="127.0.0.1:0"):
        self.directory = tempfile.TemporaryDirectory()
        self.log_path = os.path.join(self.directory.name, "listen.log")
        self.process = subprocess.Popen(
            [HL7XML, "listen", address, "--log", self.log_path, *args],
            stderr=subprocess.PIPE, preexec_fn=preexec_fn)
        line = self.process.stderr.readline().decode()
        assert "listening on %s:" % address.rsplit(":", 1)[0] in line, line
        self.port = int(line.rsplit(":", 1)[1])

    def log(self, path=None):
        with open(path or self.log_path) as log:
            return [json.loads(line) for line in log]

    def wait_until_all_closed(self):
        """Until the log shows every connection so far closed: the server's count is back at 0."""
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            events = [e["event"] for e in self.log()]
            if events.count("connected") == events.count("disconnected"):
                return
            time.sleep(0.01)
        raise AssertionError("connections left open")

    def wait(self):
        code = self.process.wait(timeout=TIMEOUT)
        self.process.stderr.close()
        return code

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        return self.wait()


def connect(port, source="127.0.0.1"):
    """A connection to 127.0.0.1 from the loopback address source (127.0.0.2 is another peer)."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT, source_address=(source, 0))
    sock.settimeout(TIMEOUT)
    return sock


def receive_frames(sock, count, pending=b""):
    """count frames from the socket; the bytes after them are returned too."""
    frames = []
    while len(frames) < count:
        end = pending.find(EB + CR)
        if end >= 0:
            frames.append(pending[: end + 2])
            pending = pending[end + 2 :]
            continue
        chunk = sock.recv(65536)
        assert chunk, "connection closed with %d of %d answers" % (len(frames), count)
        pending += chunk
    return frames, pending


def answered_after_tries(port, message, seconds, pause):
    """The answer to message, sent on a new connection each try (a refused or closed one tries
    again after pause) for up to seconds; None when none came."""
    started = time.monotonic()
    while time.monotonic() - started < seconds:
        try:
            sock = connect(port)
            sock.sendall(message)
            (answer,), _ = receive_frames(sock, 1)
            sock.close()
            return answer
        except (AssertionError, OSError):
            time.sleep(pause)
    return None


def closed_by_peer(sock):
    try:
        while sock.recv(65536):
            pass
        return True
    except (ConnectionResetError, socket.timeout):
        return False


# --- our send against a python-hl7 MLLP server answering with its own ACK ---------------------
def python_server():
    """A python-hl7 server on a free port: AA for every message, AR for a control id REJECT...;
    returns (port, stop)."""
    ready = threading.Event()
    state = {}

    async def answer(reader, writer):
        try:
            while not reader.at_eof():
                message = await reader.readmessage()
                code = "AR" if str(message.segment("MSH")[10]).startswith("REJECT") else "AA"
                writer.writemessage(message.create_ack(ack_code=code))
                await writer.drain()
        except asyncio.IncompleteReadError:
            pass
        writer.close()

    async def serve():
        server = await hl7.mllp.start_hl7_server(answer, "127.0.0.1", 0)
        state["port"] = server.sockets[0].getsockname()[1]
        state["stop"] = asyncio.Event()
        ready.set()
        await state["stop"].wait()
        server.close()

    loop = asyncio.new_event_loop()
    thread = threading.Thread(target=lambda: loop.run_until_complete(serve()), daemon=True)
    thread.start()
    assert ready.wait(TIMEOUT)
    return state["port"], lambda: loop.call_soon_threadsafe(state["stop"].set)


def send_to_python():
    port, stop = python_server()
    with tempfile.TemporaryDirectory() as directory:
        files = []
        for control_id in ("R-1", "R-2"):
            path = os.path.join(directory, control_id)
            with open(path, "wb") as out:
                out.write(result(control_id))
            files.append(path)
        run = hl7xml("send", "127.0.0.1:%d" % port, *files, "--timeout", "5")
        assert run.returncode == 0, run.stderr
        lines = [json.loads(line) for line in run.stdout.decode().splitlines()]
        assert [l["messageControlId"] for l in lines] == ["R-1", "R-2"], lines
        assert all(l["acknowledgmentCode"] == "AA" and l["answerType"] == "ACK^R01" for l in lines)
        assert all(l["roundTripMs"] >= 0 for l in lines)

        rejected = os.path.join(directory, "rejected")
        with open(rejected, "wb") as out:
            out.write(result("REJECT-1"))
        run = hl7xml("send", "127.0.0.1:%d" % port, rejected, "--timeout", "5")
        assert run.returncode == 1, run
        assert json.loads(run.stdout)["acknowledgmentCode"] == "AR"

        # python-hl7 answers a query with an ACK: the query was turned down.
        run = hl7xml("query", "127.0.0.1:%d" % port, "--sample", "S-1", "--timeout", "5")
        assert run.returncode == 1 and b"the LIS answered ACK^Q02 AA" in run.stderr, run
    stop()

    # A peer that never answers, and a port where nobody listens: transport errors.
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen()
    with tempfile.NamedTemporaryFile() as message:
        message.write(result("T-1"))
        message.flush()
        run = hl7xml("send", "127.0.0.1:%d" % silent.getsockname()[1], message.name,
                     "--timeout", "0.3", "--retries", "1")
        assert run.returncode == 4, run
        assert b"timed out" in run.stderr and b"retrying" in run.stderr, run.stderr
        # A peer that trickles an answer byte by byte: the whole answer is bounded by the timeout.
        trickler = socket.socket()
        trickler.bind(("127.0.0.1", 0))
        trickler.listen()

        def trickle():
            peer, _ = trickler.accept()
            try:
                for byte in SB + b"MSH|" + b"x" * 100:
                    peer.send(bytes([byte]))
                    time.sleep(0.05)
            except OSError:
                pass
            peer.close()

        threading.Thread(target=trickle, daemon=True).start()
        started = time.monotonic()
        run = hl7xml("send", "127.0.0.1:%d" % trickler.getsockname()[1], message.name,
                     "--timeout", "0.5")
        assert run.returncode == 4 and b"timed out" in run.stderr, run
        assert time.monotonic() - started < 3, "the trickled answer stretched the timeout"
        trickler.close()
        closed_port = silent.getsockname()[1]
        silent.close()
        run = hl7xml("send", "127.0.0.1:%d" % closed_port, message.name, "--timeout", "2")
        assert run.returncode == 4, run


# --- python-hl7's mllp_send against our listen -------------------------------------------------
def python_to_listen():
    listener = Listener("--count", "2")
    with tempfile.NamedTemporaryFile() as messages:
        messages.write(result("P-1") + result("P-2"))
        messages.flush()
        run = subprocess.run(["/usr/bin/mllp_send", "-p", str(listener.port), "-f", messages.name,
                              "127.0.0.1"], capture_output=True, timeout=TIMEOUT)
    assert run.returncode == 0, run.stderr
    answers = [line for line in run.stdout.split(b"\n") if line.strip()]
    assert len(answers) == 2, run.stdout
    for answer, control_id in zip(answers, ("P-1", "P-2")):
        message = parsed(answer)
        assert str(message.segment("MSH")[9]) == "ACK^R01", message
        assert msa(answer, 1) == "AA" and msa(answer, 2) == control_id, message
    assert listener.wait() == 0
    events = [e["event"] for e in listener.log()]
    assert events[0] == "listening" and events[-1] == "stopped", events
    assert events.count("message") == 2, events

    idle = Listener("--idle", "0.2")  # stops by itself after 0.2 s without input
    assert idle.wait() == 0
    assert idle.log()[-1]["reason"] == "idle"


# --- our query against our listen with a worklist ----------------------------------------------
def query_listen():
    # --count counts answered messages: the two queries, not the ACK^Q03 between them.
    listener = Listener("--worklist", os.path.join(DATA, "worklist.json"), "--count", "2")
    target = "127.0.0.1:%d" % listener.port
    run = hl7xml("query", target, "--sample", "20240611-0042", "--start", "20240611000000",
                 "--end", "20240611235959", "--query-id", "9", "--timeout", "5")
    assert run.returncode == 0, run.stderr
    record = json.loads(run.stdout)
    with open(os.path.join(DATA, "worklist.json")) as worklist:
        expected = json.load(worklist)["20240611-0042"]
    for key, value in expected.items():
        assert record[key] == value, (key, record[key], value)
    assert record["queryResponseStatus"] == "OK" and record["continuationPointer"] == 9

    run = hl7xml("query", target, "--sample", "UNKNOWN", "--timeout", "5")
    assert run.returncode == 1, run
    assert json.loads(run.stdout) == {"queryResponseStatus": "NF"}
    assert listener.wait() == 0
    messages = [e for e in listener.log() if e["event"] == "message"]
    assert [m["type"] for m in messages] == ["QRY^Q02", "ACK^Q03", "QRY^Q02"], messages
    assert messages[0]["answers"] == ["QCK^Q02", "DSR^Q03"] and messages[1]["answers"] == []
    assert messages[1]["message"]["acknowledgmentCode"] == "AA"
    assert messages[2]["answers"] == ["QCK^Q02"]


# --- listen under abuse -------------------------------------------------------------------------
def listen_abuse():
    # The load below runs on a read timeout longer than the test, so that no client slowed down by
    # a loaded machine is taken for silent; the silent client has a listener of its own.
    listener = Listener("--read-timeout", "60", "--max-frame", "4096", "--peer-connections", "64")
    port = listener.port
    quiet = Listener("--read-timeout", "1")
    frame = result("A-1")

    sock = connect(port)  # one frame in single bytes
    for byte in frame:
        sock.send(bytes([byte]))
    (answer,), _ = receive_frames(sock, 1)
    assert msa(answer, 2) == "A-1"
    sock.close()

    sock = connect(port)  # three frames in one write, garbage between frames
    sock.sendall(b"junk" + result("B-1") + result("B-2") + b"\n\n" + result("B-3"))
    answers, _ = receive_frames(sock, 3)
    assert [msa(a, 2) for a in answers] == ["B-1", "B-2", "B-3"]
    sock.close()

    sock = connect(port)  # 300 frames at once, the answers read only afterwards: all, in order
    sock.sendall(b"".join(result("P%d" % i) for i in range(300)))
    answers, _ = receive_frames(sock, 300)
    assert [msa(a, 2) for a in answers] == ["P%d" % i for i in range(300)]
    sock.close()

    oversize = connect(port)  # over the frame limit: that connection alone is closed
    oversize.sendall(SB + b"MSH|" + b"x" * 5000 + EB + CR)
    assert closed_by_peer(oversize)
    oversize.close()

    silent = connect(quiet.port)  # never sends: closed after the read timeout, during the load
    silent_closed = {}
    watcher = threading.Thread(target=lambda: silent_closed.update(ok=closed_by_peer(silent)))
    watcher.start()

    failures = []

    def client(number):
        try:
            sock = connect(port)
            pending = b""
            for i in range(50):
                control_id = "C%d-%d" % (number, i)
                sock.sendall(messages[control_id])
                (answer,), pending = receive_frames(sock, 1, pending)
                if msa(answer, 2) != control_id or msa(answer, 1) != "AA":
                    failures.append((control_id, answer))
            sock.close()
        except Exception as error:  # reported below
            failures.append((number, repr(error)))

    messages = {"C%d-%d" % (n, i): result("C%d-%d" % (n, i)) for n in range(20) for i in range(50)}
    clients = [threading.Thread(target=client, args=(n,)) for n in range(20)]
    for c in clients:
        c.start()
    for c in clients:
        c.join(TIMEOUT)
    assert not failures, failures[:3]
    watcher.join(TIMEOUT)
    assert silent_closed.get("ok"), "the silent client was not closed"
    silent.close()

    listener.wait_until_all_closed()
    held = [connect(port) for _ in range(64)]  # the 65th connection at once is refused
    held[-1].sendall(result("H-64"))
    (answer,), _ = receive_frames(held[-1], 1)  # all 64 admitted by now
    assert msa(answer, 2) == "H-64"
    refused = connect(port)
    assert closed_by_peer(refused)
    refused.close()
    for sock in held:
        sock.close()
    listener.wait_until_all_closed()

    sock = connect(port)  # still answering afterwards
    sock.sendall(result("Z-1"))
    (answer,), _ = receive_frames(sock, 1)
    assert msa(answer, 2) == "Z-1"
    sock.close()

    assert listener.stop() == 0
    log = listener.log()
    reasons = [e.get("reason", "") for e in log if e["event"] == "disconnected"]
    assert any("longer than 4096" in r for r in reasons), reasons
    assert not any("read timeout" in r for r in reasons), reasons
    assert [e["bytes"] for e in log if e["event"] == "dropped"] == [4, 2], log
    assert sum(e["event"] == "message" for e in log) == 1 + 3 + 300 + 1000 + 1 + 1
    assert [e["reason"] for e in log if e["event"] == "refused"] == ["64 connections open"], log
    assert log[-1]["event"] == "stopped" and log[-1]["reason"] == "SIGTERM"
    assert quiet.stop() == 0
    reasons = [e.get("reason", "") for e in quiet.log() if e["event"] == "disconnected"]
    assert reasons == ["no input within the read timeout"], reasons


# --- listen out of file descriptors -------------------------------------------------------------
def listen_descriptors():
    """With too few descriptors to accept, listen logs the failure, retries without spinning and
    accepts again once connections close."""
    limit = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (12, 12))
    listener = Listener(preexec_fn=limit)
    socks = [connect(listener.port) for _ in range(8)]
    time.sleep(0.5)
    for sock in socks:
        sock.close()
    listener.wait_until_all_closed()
    sock = connect(listener.port)
    sock.sendall(result("D-1"))
    (answer,), _ = receive_frames(sock, 1)
    assert msa(answer, 2) == "D-1"
    sock.close()
    assert listener.stop() == 0
    failures = [e for e in listener.log() if e["event"] == "accept failed"]
    assert 0 < len(failures) < 100, len(failures)  # thousands if it spun


# --- convert's progress line --------------------------------------------------------------------
def convert_progress():
    """Several hundred messages show a progress line on a terminal, and none on a pipe."""
    import pty

    with tempfile.TemporaryDirectory() as directory:
        capture = os.path.join(directory, "capture.hl7")
        with open(capture, "wb") as out:
            out.write(b"".join(result("M%d" % i) for i in range(200)))
        primary, secondary = pty.openpty()
        with open(os.path.join(directory, "out.xml"), "wb") as documents:
            run = subprocess.run([HL7XML, "convert", capture], stdout=documents, stderr=secondary,
                                 timeout=TIMEOUT)
        os.close(secondary)
        shown = b""
        try:
            while True:
                chunk = os.read(primary, 65536)
                if not chunk:
                    break
                shown += chunk
        except OSError:  # the terminal's other end is closed
            pass
        os.close(primary)
        assert run.returncode == 0
        # The total is known only once the whole input is cut: the messages are not held.
        assert b"\rhl7xml convert: 50" in shown and b"200/200" in shown, shown
        piped = subprocess.run([HL7XML, "convert", capture], capture_output=True, timeout=TIMEOUT)
        assert piped.returncode == 0 and piped.stderr == b"", piped.stderr
        assert piped.stdout.count(b"<ORU_R01 ") == 200


# --- answers matched by MSA-2: our send and queue send against scripted servers ---------------
def ack(control_id, code="AA"):
    return SB + ("MSH|^~\\&|LIS||||20260101||ACK^R01|A-%s|P|2.3.1\rMSA|%s|%s\r"
                 % (control_id, code, control_id)).encode() + EB + CR


def scripted_server(script, on_connect=b""):
    """A server on a free port that sends on_connect to each new connection, then for each frame
    whose MSH-10 is ID (its n-th time, from 1) writes script(ID, n). Returns (port, stop)."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen()
    listener.settimeout(0.1)
    seen, stopped = {}, threading.Event()

    def serve(peer):
        peer.settimeout(0.1)
        pending = b""
        try:
            peer.sendall(on_connect)
            while not stopped.is_set():
                try:
                    chunk = peer.recv(65536)
                except socket.timeout:
                    continue
                if not chunk:
                    break
                pending += chunk
                while EB + CR in pending:
                    frame, pending = pending.split(EB + CR, 1)
                    control_id = str(parsed(frame + EB + CR).segment("MSH")[10])
                    seen[control_id] = seen.get(control_id, 0) + 1
                    peer.sendall(script(control_id, seen[control_id]))
        except OSError:
            pass
        peer.close()

    def accept():
        while not stopped.is_set():
            try:
                peer, _ = listener.accept()
            except socket.timeout:
                continue
            threading.Thread(target=serve, args=(peer,), daemon=True).start()
        listener.close()

    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1], stopped.set


def answer_matching():
    previous = {}

    def stale(control_id, n):  # each answer comes after the previous message's answer again
        answer = previous.get("id", b"") and ack(previous["id"])
        previous["id"] = control_id
        return answer + ack(control_id)

    rows = [
        # name, command, script, on_connect, exit code, (attempts, ignored MSA-2s) per message
        ("unsolicited ACK on connect", "send", lambda i, n: ack(i), ack("HELLO"), 0,
         [(1, ["HELLO"]), (1, [])]),
        ("stale ACK before each answer", "send", stale, b"", 0, [(1, []), (1, ["M-1"])]),
        ("M-1 acknowledged twice, M-2 never", "send",
         lambda i, n: ack("M-1") + ack("M-1") if i == "M-1" else b"", b"", 4,
         [(1, []), (1, ["M-1"])]),
        ("AE then AA: send takes the first", "send", lambda i, n: ack(i, "AE") + ack(i), b"", 1,
         [(1, []), (1, ["M-1"])]),
        ("silence, one resend", "send", lambda i, n: b"", b"", 4, [(2, [])]),
        ("AE first, AA on the resend", "queue", lambda i, n: ack(i, "AE" if n == 1 else "AA"),
         b"", 0, [(2, []), (2, [])]),
    ]
    with tempfile.TemporaryDirectory() as directory:
        files = []
        for control_id in ("M-1", "M-2"):
            files.append(os.path.join(directory, control_id))
            with open(files[-1], "wb") as out:
                out.write(result(control_id))
        for number, (name, command, script, on_connect, code, expected) in enumerate(rows):
            previous.clear()
            port, stop = scripted_server(script, on_connect)
            target = "127.0.0.1:%d" % port
            if command == "send":
                run = hl7xml("send", target, *files, "--timeout", "0.5", "--retries", "1"
                             if name.startswith("silence") else "0")
            else:
                database = os.path.join(directory, "outbox-%d.db" % number)
                assert hl7xml("queue", "add", database, *files).returncode == 0
                run = hl7xml("queue", "send", database, target, "--timeout", "0.5",
                             "--retry-for", "5")
            stop()
            lines = [json.loads(line) for line in run.stdout.decode().splitlines()]
            assert run.returncode == code, (name, run)
            got = [(l["attempts"], [i["messageControlId"] for i in l.get("ignored", [])])
                   for l in lines]
            assert got == expected[: len(got)] and len(got) == len(expected), (name, lines)
            for line in lines:
                if "acknowledgmentCode" in line and command == "send":
                    assert line["messageControlId"] == os.path.basename(line["file"]), (name, line)
            if code == 1:
                assert lines[0]["acknowledgmentCode"] == "AE", (name, lines)

    # query: a stale DSR^Q03 of another sample is ignored; the library's own DSR^Q03 (MSA-2 the
    # FillerOrderNo) is recognised by its QRD
    def dsr(sample):
        return built("dsr", {"queryId": 3, "sampleId": sample, "FillerOrderNo": "F-" + sample})

    def qck(control_id):
        return SB + ("MSH|^~\\&|LIS||||20260101||QCK^Q02|Q-%s|P|2.3.1\rMSA|AA|%s\rQAK|SR|OK\r"
                     % (control_id, control_id)).encode() + EB + CR

    port, stop = scripted_server(lambda i, n: dsr("OLD") + qck(i) + dsr("S-3") if i == "QRY-1"
                                 else b"")
    run = hl7xml("query", "127.0.0.1:%d" % port, "--sample", "S-3", "--query-id", "3",
                 "--control-id", "QRY-1", "--timeout", "2")
    stop()
    assert run.returncode == 0, run.stderr
    line = json.loads(run.stdout)
    assert line["FillerOrderNo"] == "F-S-3" and line["queryResponseStatus"] == "OK", line
    assert [i["messageControlId"] for i in line["ignored"]] == ["F-OLD"], line


# --- every kind of acknowledgment, queries by their QRD, one sender per outbox ----------------
def typed_ack(control_id, code="AA", msh9="ACK^R01"):
    return SB + ("MSH|^~\\&|LIS||||20260101||%s|A-%s|P|2.3.1\rMSA|%s|%s\r"
                 % (msh9, control_id, code, control_id)).encode() + EB + CR


def link_answers():
    rows = [
        # name, command, script, exit code, (answerType, acknowledgmentCode, attempts) per line
        ("plain ACK", "send", lambda i, n: typed_ack(i, msh9="ACK"), 0, [("ACK^", "AA", 1)]),
        ("ACK^R01^ACK", "send", lambda i, n: typed_ack(i, msh9="ACK^R01^ACK"), 0,
         [("ACK^R01", "AA", 1)]),
        ("CA", "send", lambda i, n: typed_ack(i, "CA"), 0, [("ACK^R01", "CA", 1)]),
        ("CE", "send", lambda i, n: typed_ack(i, "CE"), 1, [("ACK^R01", "CE", 1)]),
        ("CR", "send", lambda i, n: typed_ack(i, "CR"), 1, [("ACK^R01", "CR", 1)]),
        ("CR rejects in the outbox", "queue", lambda i, n: typed_ack(i, "CR"), 1,
         [("ACK^R01", "CR", 1)]),
        ("CE is retried, CA accepts", "queue",
         lambda i, n: typed_ack(i, "CE" if n == 1 else "CA", "ACK"), 0, [("ACK^", "CA", 2)]),
    ]
    with tempfile.TemporaryDirectory() as directory:
        message = os.path.join(directory, "L-1")
        with open(message, "wb") as out:
            out.write(result("L-1"))
        for number, (name, command, script, code, expected) in enumerate(rows):
            port, stop = scripted_server(script)
            target = "127.0.0.1:%d" % port
            if command == "send":
                run = hl7xml("send", target, message, "--timeout", "2")
            else:
                database = os.path.join(directory, "outbox-%d.db" % number)
                assert hl7xml("queue", "add", database, message).returncode == 0
                run = hl7xml("queue", "send", database, target, "--timeout", "2",
                             "--retry-for", "5")
            stop()
            assert run.returncode == code, (name, run)
            lines = [json.loads(line) for line in run.stdout.decode().splitlines()]
            got = [(l["answerType"], l["acknowledgmentCode"], l["attempts"]) for l in lines]
            assert got == expected, (name, lines)
            if command == "queue":
                state = json.loads(hl7xml("queue", "list", database).stdout)["state"]
                assert state == ("accepted" if code == 0 else "rejected"), (name, state)

        # a QRY^Q02 sent with send: its QCK^Q02 is its answer; an ACK for another id is not
        query = built("qry", {"queryId": 4, "sampleId": "S-1", "messageControlId": "Q-9"})
        port, stop = scripted_server(lambda i, n: typed_ack("OTHER") + SB + (
            "MSH|^~\\&|LIS||||20260101||QCK^Q02|QK-1|P|2.3.1\rMSA|AA|%s\rQAK|SR|OK\r" % i
        ).encode() + EB + CR)
        run = hl7xml("send", "127.0.0.1:%d" % port, "--timeout", "2", stdin=query)
        stop()
        assert run.returncode == 0, run
        line = json.loads(run.stdout)
        assert line["answerType"] == "QCK^Q02" and line["messageControlId"] == "Q-9", line
        assert [i["messageControlId"] for i in line["ignored"]] == ["OTHER"], line

    # query: a DSR^Q03 of the same query id for another sample (QRD-8) is never the answer
    def dsr(sample):
        return built("dsr", {"queryId": 3, "sampleId": sample, "FillerOrderNo": "F-" + sample})

    def qck(control_id):
        return SB + ("MSH|^~\\&|LIS||||20260101||QCK^Q02|Q-%s|P|2.3.1\rMSA|AA|%s\rQAK|SR|OK\r"
                     % (control_id, control_id)).encode() + EB + CR

    for answers, code, sample in ((lambda i: qck(i) + dsr("OTHER") + dsr("S-3"), 0, "F-S-3"),
                                  (lambda i: qck(i) + dsr("OTHER"), 4, None)):
        port, stop = scripted_server(lambda i, n: answers(i) if i == "QRY-1" else b"")
        run = hl7xml("query", "127.0.0.1:%d" % port, "--sample", "S-3", "--query-id", "3",
                     "--control-id", "QRY-1", "--timeout", "1")
        stop()
        assert run.returncode == code, run
        if code == 0:
            line = json.loads(run.stdout)
            assert line["FillerOrderNo"] == sample, line
            assert [i["messageControlId"] for i in line["ignored"]] == ["F-OTHER"], line
        else:
            assert run.stdout == b"" and b"timed out" in run.stderr, run


def one_sender():
    """A second queue send on the same outbox is refused, naming the first; with --wait it waits."""
    count = 40
    with tempfile.TemporaryDirectory() as directory:
        listener = Listener("--delay", "0.02")
        target = "127.0.0.1:%d" % listener.port
        outbox = os.path.join(directory, "outbox.db")
        batch = os.path.join(directory, "batch.hl7")
        with open(batch, "wb") as out:
            out.write(b"".join(result("W-%d" % i) for i in range(count)))
        assert hl7xml("queue", "add", outbox, batch).returncode == 0
        first = subprocess.Popen([HL7XML, "queue", "send", outbox, target],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            try:
                with open(outbox + ".lock") as lock:
                    if lock.read().strip() == str(first.pid):
                        break
            except FileNotFoundError:
                pass
            time.sleep(0.01)
        second = hl7xml("queue", "send", outbox, target)
        assert second.returncode == 2, second
        assert ("locked by process %d" % first.pid).encode() in second.stderr, second.stderr
        waiting = subprocess.Popen([HL7XML, "queue", "send", outbox, target, "--wait"],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, _ = first.communicate(timeout=TIMEOUT)
        assert first.returncode == 0 and len(out.splitlines()) == count, first.returncode
        out, _ = waiting.communicate(timeout=TIMEOUT)
        assert waiting.returncode == 0 and out == b"", (waiting.returncode, out)
        assert listener.stop() == 0
        messages = [e for e in listener.log() if e["event"] == "message"]
        assert len(messages) == count, len(messages)


# --- the outbox killed at random points against listen --store, then resumed ------------------
def outbox_kill():
    import random
    import sqlite3

    count, kills = 300, 15
    with tempfile.TemporaryDirectory() as directory:
        store = os.path.join(directory, "received.db")
        outbox = os.path.join(directory, "outbox.db")
        # the answer's delay holds each message in flight most of the time, where a kill hurts most
        listener = Listener("--store", store, "--delay", "0.01")
        target = "127.0.0.1:%d" % listener.port
        batch = os.path.join(directory, "batch.hl7")
        with open(batch, "wb") as out:
            out.write(b"".join(result("K-%d" % i) for i in range(count)))
        added = hl7xml("queue", "add", outbox, batch, "--control-id", "auto",
                       "--sending-application", "ANALYZER-7")
        assert added.returncode == 0, added.stderr
        ids = [json.loads(line)["messageControlId"] for line in added.stdout.splitlines()]
        assert len(set(ids)) == count, ids[:5]
        for _ in range(kills):
            sender = subprocess.Popen([HL7XML, "queue", "send", outbox, target, "--timeout", "2"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(random.uniform(0.05, 0.3))
            sender.kill()  # SIGKILL: no chance to tidy up
            sender.wait(TIMEOUT)
        run = subprocess.run([HL7XML, "queue", "send", outbox, target, "--timeout", "2"],
                             capture_output=True, timeout=20)
        assert run.returncode == 0, run.stderr
        listed = [json.loads(line) for line in hl7xml("queue", "list", outbox).stdout.splitlines()]
        assert [e["state"] for e in listed] == ["accepted"] * count, listed[:3]
        assert [e["messageControlId"] for e in listed] == ids
        assert listener.stop() == 0
        with sqlite3.connect(store) as db:
            stored = [row[0] for row in db.execute("SELECT control_id FROM received ORDER BY id")]
            senders = {row[0] for row in db.execute("SELECT sending_application FROM received")}
        assert stored == ids and senders == {"ANALYZER-7"}, (len(stored), senders)
        messages = [e for e in listener.log() if e["event"] == "message"]
        duplicates = [e for e in messages if e.get("duplicate")]
        assert len(messages) == count + len(duplicates) and len(duplicates) <= kills, duplicates
        # a resent message is one whose earlier send was in flight: more than one attempt
        resent = {e["messageControlId"] for e in listed if e["attempts"] > 1}
        assert {e["controlId"] for e in duplicates} <= resent, (duplicates, resent)
        print("%d kills: %d messages resent, %d duplicates recognised" % (
            kills, len(resent), len(duplicates)))

        # a LIS that rejects: rejected, the next one goes on, exit 1; one that is down: exit 4
        rejecting = Listener("--answer", "AR")
        second = os.path.join(directory, "second.db")
        assert hl7xml("queue", "add", second, batch).returncode == 0
        run = hl7xml("queue", "send", second, "127.0.0.1:%d" % rejecting.port)
        assert run.returncode == 1, run.stderr
        assert rejecting.stop() == 0
        states = {json.loads(l)["state"] for l in hl7xml("queue", "list", second).stdout.splitlines()}
        assert states == {"rejected"}, states
        third = os.path.join(directory, "third.db")
        assert hl7xml("queue", "add", third, batch).returncode == 0
        started = time.monotonic()
        run = hl7xml("queue", "send", third, target, "--retry-for", "0.6")  # nobody listens now
        assert run.returncode == 4 and time.monotonic() - started < 5, run
        assert json.loads(hl7xml("queue", "list", third).stdout.splitlines()[0])["state"] == "pending"


# --- the simulator: slow peers, misbehaviour on purpose, what it shows --------------------------
def slow_loris():
    listener = Listener("--frame-timeout", "1", "--max-frame", "4096")
    port = listener.port

    def loris(payload, source):  # 3 s of one byte every 0.2 s, unless closed first
        try:
            sock = connect(port, source)
            for byte in payload:
                sock.send(bytes([byte]))
                time.sleep(0.2)
            sock.close()
        except OSError:
            pass  # closed by the frame timeout, as it should be

    # 64 peers on 8 addresses trickling a frame or bytes that never make one: every slot taken
    lorises = [threading.Thread(target=loris, args=(
        (SB + b"MSH|" + b"x" * 10) if n % 2 else (b"junk" * 4), "127.0.0.%d" % (2 + n % 8)),
        daemon=True) for n in range(64)]
    for thread in lorises:
        thread.start()
    time.sleep(0.3)
    started = time.monotonic()
    answer = answered_after_tries(port, result("REAL-1"), 8, 0.1)
    assert answer is not None and msa(answer, 2) == "REAL-1", "the real client was starved"
    assert time.monotonic() - started < 5
    for thread in lorises:
        thread.join(TIMEOUT)

    # a complete frame and an oversize one in one write: the first is answered before the close
    sock = connect(port)
    sock.sendall(result("BEFORE-1") + SB + b"MSH|" + b"x" * 5000)
    (answer,), _ = receive_frames(sock, 1)
    assert msa(answer, 2) == "BEFORE-1"
    assert closed_by_peer(sock)
    sock.close()
    assert listener.stop() == 0
    reasons = [e.get("reason", "") for e in listener.log() if e["event"] == "disconnected"]
    assert reasons.count("no complete frame within the frame timeout") >= 32, reasons

    # bad ports are bad input
    for args in (("listen", "99999"), ("listen", "abc"), ("send", "127.0.0.1:70000"),
                 ("send", "127.0.0.1:0"), ("query", "127.0.0.1:x", "--sample", "S")):
        run = hl7xml(*args, stdin=result("P-1"))
        assert run.returncode == 2 and b"not a port" in run.stderr, (args, run)


def simulator():
    with tempfile.TemporaryDirectory() as directory:
        message = os.path.join(directory, "message.hl7")
        with open(message, "wb") as out:
            out.write(result("SIM-1"))
        for flags, code, check in (
                (("--answer", "AE"), 1, lambda l: l["acknowledgmentCode"] == "AE"),
                (("--answer", "none"), 4, lambda l: "error" in l),
                (("--delay", "0.4"), 0, lambda l: l["roundTripMs"] >= 400),
                (("--xml",), 0, lambda l: l["answerType"] == "ACK^R01" and
                 l["messageControlId"] == "SIM-1")):
            listener = Listener(*flags)
            run = hl7xml("send", "127.0.0.1:%d" % listener.port, message, "--timeout", "2")
            assert listener.stop() == 0
            assert run.returncode == code, (flags, run)
            assert check(json.loads(run.stdout)), (flags, run.stdout)

        # the log shows the texts; the ACK goes back to the sender, names swapped
        store = os.path.join(directory, "received.db")
        listener = Listener("--log-messages", "--store", store, "--count", "4")
        sent = hl7xml("build", "oru", "--sending-application", "ANALYZER", "--sending-facility",
                      "LAB-2", "--receiving-application", "LIS", "--receiving-facility", "CENTRAL",
                      "--control-id", "SWAP-1", stdin=b'{"FillerOrderNo": "F-1"}').stdout
        sock = connect(listener.port)
        sock.sendall(sent)
        (answer,), _ = receive_frames(sock, 1)
        msh = parsed(answer).segment("MSH")
        assert [str(msh[n]) for n in (3, 4, 5, 6)] == ["LIS", "CENTRAL", "ANALYZER", "LAB-2"], msh
        assert msa(answer, 1) == "AA" and msa(answer, 2) == "SWAP-1"

        # a store that cannot write answers AE; afterwards the message is stored once
        import sqlite3
        blocker = sqlite3.connect(store, timeout=0, isolation_level=None)
        blocker.execute("BEGIN EXCLUSIVE")
        sock.sendall(sent)
        (answer,), _ = receive_frames(sock, 1)
        assert msa(answer, 1) == "AE", answer
        blocker.execute("ROLLBACK")
        blocker.close()
        for _ in range(2):
            sock.sendall(sent)
            (answer,), _ = receive_frames(sock, 1)
            assert msa(answer, 1) == "AA", answer
        sock.close()
        assert listener.wait() == 0
        messages = [e for e in listener.log() if e["event"] == "message"]
        assert messages[0].get("stored") and "storeError" in messages[1], messages
        assert messages[2].get("duplicate") and messages[3].get("duplicate"), messages
        assert messages[1]["received"].startswith("MSH|^~\\&|ANALYZER|LAB-2|LIS|CENTRAL|")
        assert "\r" in messages[1]["received"] and messages[1]["sent"][0].startswith("MSH|")
        with sqlite3.connect(store) as db:
            assert db.execute("SELECT count(*) FROM received").fetchone()[0] == 1


# --- the header options, as python-hl7 reads them -----------------------------------------------
def header_options():
    names = ["--sending-application", "ANALYZER^1.2.3^ISO", "--sending-facility", "LAB-2",
             "--receiving-application", "LIS", "--receiving-facility", "CENTRAL"]
    for kind, fields in (("oru", {"FillerOrderNo": "F-1"}), ("qry", {"sampleId": "S-1"}),
                         ("ack", {"messageControlId": "THEIRS"})):
        run = hl7xml("build", kind, *names, "--control-id", "auto", stdin=json.dumps(fields).encode())
        assert run.returncode == 0, run.stderr
        msh = parsed(run.stdout).segment("MSH")
        assert [str(msh[n]) for n in (3, 4, 5, 6)] == ["ANALYZER^1.2.3^ISO", "LAB-2", "LIS",
                                                          "CENTRAL"], (kind, msh)
        assert 0 < len(str(msh[10])) <= 20 and str(msh[10]) not in ("F-1", "THEIRS"), msh
    ids = {str(parsed(hl7xml("build", "oru", "--control-id", "auto", stdin=b"{}").stdout)
               .segment("MSH")[10]) for _ in range(20)}
    assert len(ids) == 20, ids
    given = parsed(hl7xml("build", "oru", "--control-id", "RUN-2", stdin=b"{}").stdout)
    assert str(given.segment("MSH")[10]) == "RUN-2"
    plain = parsed(hl7xml("build", "oru", stdin=b'{"FillerOrderNo": "F-1"}').stdout)
    assert [str(plain.segment("MSH")[n]) for n in (3, 4, 10)] == ["zavo", "4726", "F-1"]
    for bad in (("--xml", "--control-id", "auto"), ("--sending-facility", "A|B")):
        assert hl7xml("build", "oru", *bad, stdin=b"{}").returncode == 2, bad

    # a file's MSH is rewritten only where asked
    with tempfile.TemporaryDirectory() as directory:
        database = os.path.join(directory, "outbox.db")
        sample = os.path.join(directory, "sample.hl7")
        with open(sample, "wb") as out:
            out.write(result("FILE-1"))
        assert hl7xml("queue", "add", database, sample, "--receiving-facility", "CENTRAL"
                      ).returncode == 0
        assert hl7xml("queue", "add", database, sample).returncode == 0
        with __import__("sqlite3").connect(database) as db:
            stored = [row[0] for row in db.execute("SELECT message FROM outbox ORDER BY id")]
        first, second = (hl7.parse(m.decode()).segment("MSH") for m in stored)
        assert [str(first[n]) for n in (3, 6, 10)] == ["zavo", "CENTRAL", "FILE-1"], first
        assert [str(second[n]) for n in (3, 6, 10)] == ["zavo", "", "FILE-1"], second
        assert stored[1] == result("FILE-1")[1:-2], stored[1]  # the file's bytes, unframed


# --- slow peers hold every place: a new sender is answered within the first-frame timeout ------
def slow_peers():
    first_frame = 1.0
    listener = Listener("--first-frame-timeout", str(first_frame), "--frame-timeout", "30")
    port, stop = listener.port, threading.Event()

    def loris(source):  # trickles a frame that never ends; at once again when closed or refused
        while not stop.is_set():
            sock = None
            try:
                sock = connect(port, source)
                sock.settimeout(0.1)
                sock.send(SB + b"MSH|")
                while not stop.is_set():
                    try:
                        if not sock.recv(1):
                            break
                    except socket.timeout:
                        sock.send(b"x")
            except OSError:
                time.sleep(0.005)
            finally:
                if sock is not None:
                    sock.close()

    # ten from one address (two more than it may hold), then 80 from ten others: 64 in all
    sources = ["127.0.0.12"] * 10 + ["127.0.0.%d" % (2 + n % 10) for n in range(80)]
    lorises = [threading.Thread(target=loris, args=(source,), daemon=True) for source in sources]
    began = time.monotonic()
    for n, thread in enumerate(lorises):
        thread.start()
        if n == 9:
            time.sleep(0.2)
    time.sleep(first_frame + 0.1)  # the first ones closed and replaced by others that wait
    started = time.monotonic()
    answer = answered_after_tries(port, result("REAL-1"), 5, 0.05)
    waited = time.monotonic() - started
    time.sleep(max(0, began + 2.5 * first_frame - time.monotonic()))
    stop.set()
    for thread in lorises:
        thread.join(TIMEOUT)
    assert answer is not None and msa(answer, 2) == "REAL-1", "the new sender was starved"
    assert waited < first_frame / 2, waited  # with no place given up, about first_frame
    assert listener.stop() == 0
    log = listener.log()
    refused = {e["reason"] for e in log if e["event"] == "refused"}
    assert {"64 connections open", "8 connections from 127.0.0.12 open"} <= refused, refused
    reasons = [e.get("reason", "") for e in log if e["event"] == "disconnected"]
    closed = reasons.count("no complete frame within the first-frame timeout")
    assert closed >= 64, closed
    print("the new sender was answered after %.2f s" % waited)


# --- the log: bytes outside frames on one line, a bounded file moved to FILE.1 -----------------
def listen_log():
    listener = Listener()
    sock = connect(listener.port)
    for _ in range(100):  # a byte at a time: one line for all of them, before the next frame
        sock.send(b"j")
        time.sleep(0.001)
    sock.sendall(result("L-1"))
    receive_frames(sock, 1)
    for _ in range(50):  # and the bytes left when the peer goes, before its disconnection
        sock.send(b"j")
    time.sleep(0.1)
    sock.close()
    listener.wait_until_all_closed()
    assert listener.stop() == 0
    events = [(e["event"], e.get("bytes")) for e in listener.log()
              if e["event"] in ("dropped", "message", "disconnected")]
    assert events == [("dropped", 100), ("message", None), ("dropped", 50),
                      ("disconnected", None)], events

    bounded = Listener("--log-max-bytes", "4096")
    sock = connect(bounded.port)
    for i in range(40):
        sock.sendall(result("B-%d" % i))
        receive_frames(sock, 1)
    sock.close()
    assert bounded.stop() == 0
    older = bounded.log_path + ".1"
    assert os.path.getsize(bounded.log_path) <= 4096 and os.path.getsize(older) <= 4096
    assert bounded.log()[-1]["event"] == "stopped"
    assert all(e["event"] in ("message", "connected", "disconnected") for e in bounded.log(older))

    # a log that is no regular file (a pipe here, /dev/null for a user) is written, never moved
    with tempfile.TemporaryDirectory() as directory:
        pipe = os.path.join(directory, "pipe")
        os.mkfifo(pipe)
        drained = []
        reader = threading.Thread(target=lambda: drained.append(open(pipe, "rb").read()),
                                  daemon=True)
        reader.start()
        process = subprocess.Popen([HL7XML, "listen", "127.0.0.1:0", "--log", pipe,
                                    "--log-max-bytes", "1024", "--count", "8"],
                                   stderr=subprocess.PIPE)
        port = int(process.stderr.readline().decode().rsplit(":", 1)[1])
        sock = connect(port)
        for i in range(8):
            sock.sendall(result("P-%d" % i))
            receive_frames(sock, 1)
        sock.close()
        assert process.wait(timeout=TIMEOUT) == 0
        process.stderr.close()
        reader.join(TIMEOUT)
        assert stat.S_ISFIFO(os.stat(pipe).st_mode) and not os.path.exists(pipe + ".1")
        assert drained and drained[0].count(b"\n") > 8, drained

    # other addresses than 127.0.0.1
    for address, family, host in (("[::1]:0", socket.AF_INET6, "::1"),
                                  ("localhost:0", socket.AF_INET, "127.0.0.1")):
        try:
            listener = Listener("--count", "1", address=address)
        except AssertionError:
            if family == socket.AF_INET6 and not socket.has_ipv6:
                continue
            raise
        sock = socket.socket(family)
        sock.settimeout(TIMEOUT)
        sock.connect((host, listener.port))
        sock.sendall(result("V-1"))
        (answer,), _ = receive_frames(sock, 1)
        assert msa(answer, 2) == "V-1", answer
        sock.close()
        assert listener.wait() == 0


# --- listen --store: what it keeps, and a file it can no longer trust answered AE -------------
def listen_store():
    import shutil
    import sqlite3

    def exchange(sock, message):
        sock.sendall(message)
        (answer,), _ = receive_frames(sock, 1)
        return msa(answer, 1)

    with tempfile.TemporaryDirectory() as directory:
        for harm in ("folder removed", "file replaced", "file damaged"):
            folder = os.path.join(directory, harm.replace(" ", "-"))
            os.mkdir(folder)
            store = os.path.join(folder, "received.db")
            listener = Listener("--store", store)
            sock = connect(listener.port)
            assert exchange(sock, result("H-0")) == "AA", harm
            if harm == "folder removed":
                shutil.rmtree(folder)
            elif harm == "file replaced":
                shutil.copyfile(store, store + ".copy")
                os.replace(store + ".copy", store)
            else:
                with open(store, "r+b") as file:
                    file.write(b"\0" * 100)
            codes = [exchange(sock, result(control_id)) for control_id in ("H-0", "H-1", "H-2")]
            assert codes == ["AE"] * 3, (harm, codes)
            sock.close()
            assert listener.stop() == 0
            errors = [e.get("storeError") for e in listener.log() if e["event"] == "message"]
            assert errors[0] is None and all(errors[1:]), (harm, errors)

        store = os.path.join(directory, "received.db")
        listener = Listener("--store", store)
        second = hl7xml("listen", "127.0.0.1:0", "--store", store)
        assert second.returncode == 2 and b"in use by another receiver" in second.stderr, second

        # the same sample corrected: kept, answered AA, logged; sent again: a duplicate
        def glucose(value):
            return built("oru", {"FillerOrderNo": "20240611-0042", "Items": [
                {"ItemCode": "GLU", "ResultValue": value}]})

        sock = connect(listener.port)
        first, corrected = glucose("5.4"), glucose("6.9")
        assert [exchange(sock, m) for m in (first, first, corrected, corrected)] == ["AA"] * 4
        sock.close()
        assert listener.stop() == 0
        messages = [e for e in listener.log() if e["event"] == "message"]
        assert [(bool(m.get("stored")), bool(m.get("duplicate")), m.get("warning"))
                for m in messages] == [(True, False, None), (False, True, None),
                                       (True, False, "control ID reused"),
                                       (False, True, None)], messages
        with sqlite3.connect(store) as db:
            rows = db.execute("SELECT control_id, control_id_reused FROM received ORDER BY id")
            assert rows.fetchall() == [("20240611-0042", 0), ("20240611-0042", 1)]


# --- listen --store killed at random points while queue send delivers, then resumed -----------
def listen_kill():
    import random
    import sqlite3

    count, kills = 200, 8
    with tempfile.TemporaryDirectory() as directory:
        store = os.path.join(directory, "received.db")
        outbox = os.path.join(directory, "outbox.db")
        batch = os.path.join(directory, "batch.hl7")
        with open(batch, "wb") as out:
            out.write(b"".join(result("K-%d" % i) for i in range(count)))
        added = hl7xml("queue", "add", outbox, batch, "--control-id", "auto")
        assert added.returncode == 0, added.stderr
        ids = [json.loads(line)["messageControlId"] for line in added.stdout.splitlines()]
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()
        target = "127.0.0.1:%d" % port

        def receiver(log):  # the answer's delay keeps messages in flight when the kill comes
            return subprocess.Popen([HL7XML, "listen", target, "--store", store, "--delay",
                                     "0.005", "--log", os.path.join(directory, log)],
                                    stderr=subprocess.DEVNULL)

        sender = subprocess.Popen([HL7XML, "queue", "send", outbox, target, "--timeout", "1",
                                   "--retry-for", "40"], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        for kill in range(kills):
            listener = receiver("listen-%d.log" % kill)
            time.sleep(random.uniform(0.1, 0.4))
            listener.kill()  # SIGKILL: between any two steps of storing and answering
            listener.wait(TIMEOUT)
        listener = receiver("listen-last.log")
        assert sender.wait(45) == 0
        listener.send_signal(signal.SIGTERM)
        assert listener.wait(TIMEOUT) == 0
        with sqlite3.connect(store) as db:
            stored = [row[0] for row in db.execute("SELECT control_id FROM received ORDER BY id")]
            reused = db.execute("SELECT count(*) FROM received WHERE control_id_reused").fetchone()
        assert stored == ids and reused == (0,), (len(stored), len(set(stored)), reused)
        listed = [json.loads(l) for l in hl7xml("queue", "list", outbox).stdout.splitlines()]
        assert [e["state"] for e in listed] == ["accepted"] * count


# --- listen --allow: peers outside the ranges closed at once ----------------------------------
def from_address(source, port):
    """A connection to 127.0.0.1:port from the loopback address source."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT,
                                    source_address=(source, 0))
    sock.settimeout(TIMEOUT)
    return sock


def listen_allow():
    for rules, admitted, refused in ((["127.0.0.1"], "127.0.0.1", "127.0.0.2"),
                                     (["10.0.0.0/8", "127.0.0.2/32"], "127.0.0.2", "127.0.0.1")):
        listener = Listener("--idle", "20", *[a for rule in rules for a in ("--allow", rule)])
        stranger = from_address(refused, listener.port)
        assert closed_by_peer(stranger), refused
        stranger.close()
        friend = from_address(admitted, listener.port)
        friend.sendall(result("ALLOW-1"))
        frames, _ = receive_frames(friend, 1)
        assert msa(frames[0], 1) == "AA" and msa(frames[0], 2) == "ALLOW-1", frames
        friend.close()
        listener.stop()
        events = listener.log()
        refusals = [e for e in events if e["event"] == "refused"]
        assert len(refusals) == 1 and refusals[0]["peer"].startswith(refused + ":"), events
        assert refusals[0]["reason"] == "address not allowed", refusals
        messages = [e for e in events if e["event"] == "message"]
        assert [m["peer"].rsplit(":", 1)[0] for m in messages] == [admitted], messages
    for rule in ("10.1.2.3/8", "127.0.0.1/33", "localhost"):
        run = hl7xml("listen", "127.0.0.1:0", "--allow", rule, "--idle", "1")
        assert run.returncode == 2 and b"--allow" in run.stderr, (rule, run)


# --- listen --validate: the first error answered AE in MSA-3 and ERR, the findings kept --------
def listen_validate():
    import sqlite3

    def message(version, msh9, obx11, control_id):
        return SB + ("MSH|^~\\&|LAB|LAB01|LIS|HOSP|20240611120000||%s|%s|P|%s\r"
                     "PID|1||12345||Doe^John\rOBR|1||S-1|GLU\rOBX|1|NM|GLU||5.4||||||%s\r"
                     % (msh9, control_id, version, obx11)).encode() + EB + CR

    old = message("2.3.1", "ORU^R01", "Z", "V-1")
    new = message("2.5.1", "ORU^R01^ORU_R01", "Z", "V-2")
    good = message("2.3.1", "ORU^R01", "F", "V-3")

    def answers(listener, messages):
        sock = connect(listener.port)
        found = []
        for m in messages:
            sock.sendall(m)
            (answer,), _ = receive_frames(sock, 1)
            found.append(parsed(answer))
        sock.close()
        return found

    with tempfile.TemporaryDirectory() as directory:
        store = os.path.join(directory, "received.db")
        with sqlite3.connect(store) as db:  # a file from before validation gains the column
            db.execute("CREATE TABLE received (id INTEGER PRIMARY KEY, control_id TEXT, "
                       "sending_application TEXT NOT NULL, sending_facility TEXT NOT NULL, "
                       "type TEXT NOT NULL, peer TEXT NOT NULL, received_at TEXT NOT NULL, "
                       "message BLOB NOT NULL, control_id_reused INTEGER NOT NULL DEFAULT 0)")
        listener = Listener("--validate", "--store", store)
        v231, v251, accepted = answers(listener, [old, new, good])
        assert listener.stop() == 0
        text = 'OBX-11: value "Z" not in table 0085 (observation result status)'
        assert [str(a.segment("MSA")[1]) for a in (v231, v251, accepted)] == ["AE", "AE", "AA"]
        assert str(v231.segment("MSA")[3]) == text and str(v251.segment("MSA")[3]) == text
        assert str(v231.segment("MSH")[12]) == "2.3.1", v231
        assert str(v231.segment("ERR")[1]) == "OBX^1^11^103&Table value not found&HL70357", v231
        assert str(v251.segment("MSH")[12]) == "2.5.1", v251
        err = v251.segment("ERR")
        assert [str(err[f]) for f in (1, 2, 3, 4)] == [
            "", "OBX^1^11", "103^Table value not found^HL70357", "E"], v251
        for answer in (v231, v251):  # the answers themselves conform to their version
            checked = hl7xml("validate", "-", stdin=str(answer).encode())
            assert checked.returncode == 0, checked.stdout
        with sqlite3.connect(store) as db:
            rows = db.execute("SELECT control_id, validation FROM received ORDER BY id").fetchall()
        assert [r[0] for r in rows] == ["V-1", "V-2", "V-3"], rows
        kept = [json.loads(r[1]) for r in rows]
        assert [k["errors"] for k in kept] == [1, 1, 0], kept
        assert kept[1]["version"] == "2.5.1" and kept[1]["findings"][0]["rule"] == "field-table"
        logged = [e["validation"]["errors"] for e in listener.log() if e["event"] == "message"]
        assert logged == [1, 1, 0], logged

        # only logged: answered as without, the findings on the log line; a profile's too
        profile = os.path.join(directory, "profile.json")
        with open(profile, "w") as out:
            json.dump({"messages": {"ORU^R01": {"fields": {"MSH-4": {"fixed": "LAB02"}}}}}, out)
        listener = Listener("--validate-only-log", "--profile", profile)
        assert [str(a.segment("MSA")[1]) for a in answers(listener, [old, good])] == ["AA", "AA"]
        assert listener.stop() == 0
        logged = [[(f["rule"], f["profile"]) for f in e["validation"]["findings"]]
                  for e in listener.log() if e["event"] == "message"]
        assert logged == [[("profile-fixed", True), ("field-table", False)],
                          [("profile-fixed", True)]], logged
        listener = Listener("--validate", "--profile", profile)
        (answer,) = answers(listener, [good])
        assert listener.stop() == 0
        assert str(answer.segment("MSA")[1]) == "AE" and \
            str(answer.segment("ERR")[1]).startswith("MSH^1^4^103&"), answer

        # the library's own QRY^Q02 has no QRD-10, required in v2.3.1: an ACK^Q02 with AE
        listener = Listener("--validate", "--count", "1")
        run = hl7xml("query", "127.0.0.1:%d" % listener.port, "--sample", "S-1", "--timeout", "5")
        assert run.returncode == 1, run
        assert listener.wait() == 0
        (logged,) = [e for e in listener.log() if e["event"] == "message"]
        assert logged["answers"] == ["ACK^Q02"], logged
        assert logged["validation"]["findings"][0]["path"] == "QRD-10", logged

        # a bad profile, or one without validation: exit 2 at the start, naming the key
        with open(profile, "w") as out:
            json.dump({"messages": {"ORU^R01": {"fields": {"OBX-11": {"allowed": "F"}}}}}, out)
        bad = hl7xml("listen", "127.0.0.1:0", "--validate", "--profile", profile)
        assert bad.returncode == 2 and b"messages.ORU^R01.fields.OBX-11.allowed" in bad.stderr, bad
        alone = hl7xml("listen", "127.0.0.1:0", "--profile", profile)
        assert alone.returncode == 2 and b"--profile" in alone.stderr, alone
        both = hl7xml("listen", "127.0.0.1:0", "--validate", "--validate-only-log")
        assert both.returncode == 2, both


SCENARIOS = {
    "send-to-python": send_to_python,
    "python-to-listen": python_to_listen,
    "query-listen": query_listen,
    "listen-abuse": listen_abuse,
    "listen-descriptors": listen_descriptors,
    "convert-progress": convert_progress,
    "answer-matching": answer_matching,
    "outbox-kill": outbox_kill,
    "link-answers": link_answers,
    "one-sender": one_sender,
    "slow-loris": slow_loris,
    "simulator": simulator,
    "header-options": header_options,
    "listen-allow": listen_allow,
    "slow-peers": slow_peers,
    "listen-log": listen_log,
    "listen-store": listen_store,
    "listen-kill": listen_kill,
    "listen-validate": listen_validate,
}

if __name__ == "__main__":
    SCENARIOS[sys.argv[3]]()
    print("ok:", sys.argv[3])
