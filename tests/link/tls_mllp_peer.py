#!/usr/bin/env python3
"""A peer that is not ours: Python's ssl module serving MLLP over TLS for one connection.

Prints the port it listens on (127.0.0.1), requires a client certificate of certs/ca.pem,
answers the first frame with an AA for its MSH-10, prints the client's subject and exits.
"""
import socket
import ssl
import sys

certs = sys.argv[1]
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.minimum_version = ssl.TLSVersion.TLSv1_2
context.load_cert_chain(f"{certs}/server.pem", f"{certs}/server.key")
context.load_verify_locations(f"{certs}/ca.pem")
context.verify_mode = ssl.CERT_REQUIRED

with socket.create_server(("127.0.0.1", 0)) as listener:
    listener.settimeout(10)
    print(listener.getsockname()[1], flush=True)
    connection, _ = listener.accept()
    connection.settimeout(10)
    with context.wrap_socket(connection, server_side=True) as tls:
        received = b""
        while not received.endswith(b"\x1c\r"):
            piece = tls.recv(4096)
            if not piece:
                sys.exit("the client closed before a whole frame")
            received += piece
        msh = received[1:-2].split(b"\r")[0].split(b"|")
        answer = b"MSH|^~\\&|PEER|PEER|||20240611120001||ACK^R01|1|P|2.3.1\rMSA|AA|" + msh[9] + b"\r"
        tls.sendall(b"\x0b" + answer + b"\x1c\r")
        subject = ",".join(f"{k}={v}" for rdn in reversed(tls.getpeercert()["subject"]) for k, v in rdn)
        print(f"client {subject}", flush=True)
