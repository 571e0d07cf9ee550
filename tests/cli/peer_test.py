#!/usr/bin/python3
"""The hl7xml executable against python-hl7, the independent MLLP peer, on 127.0.0.1.

Usage: peer_test.py HL7XML DATA_DIR SCENARIO, where SCENARIO is one of send-to-python,
python-to-listen, query-listen, listen-abuse, listen-descriptors, convert-progress. Every wait is bounded; exits non-zero on failure.
"""
import asyncio
import json
import os
import resource
import signal
import socket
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

    def __init__(self, *args, preexec_fn=None):
        self.directory = tempfile.TemporaryDirectory()
        self.log_path = os.path.join(self.directory.name, "listen.log")
        self.process = subprocess.Popen(
            [HL7XML, "listen", "127.0.0.1:0", "--log", self.log_path, *args],
            stderr=subprocess.PIPE, preexec_fn=preexec_fn)
        line = self.process.stderr.readline().decode()
        assert "listening on 127.0.0.1:" in line, line
        self.port = int(line.rsplit(":", 1)[1])

    def log(self):
        with open(self.log_path) as log:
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


def connect(port):
    sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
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
    listener = Listener("--read-timeout", "60", "--max-frame", "4096")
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
        assert b"\rhl7xml convert: 50/200" in shown and b"200/200" in shown, shown
        piped = subprocess.run([HL7XML, "convert", capture], capture_output=True, timeout=TIMEOUT)
        assert piped.returncode == 0 and piped.stderr == b"", piped.stderr
        assert piped.stdout.count(b"<ORU_R01 ") == 200


SCENARIOS = {
    "send-to-python": send_to_python,
    "python-to-listen": python_to_listen,
    "query-listen": query_listen,
    "listen-abuse": listen_abuse,
    "listen-descriptors": listen_descriptors,
    "convert-progress": convert_progress,
}

if __name__ == "__main__":
    SCENARIOS[sys.argv[3]]()
    print("ok:", sys.argv[3])
