# A loopback OTLP/HTTP collector for the system test: reads every request in full, keeps its
# body, each followed by a newline (appended to FILE, for the host to look into), and answers 200.
#   collector.py [PORT [FILE]]     (4318, /opt/test/results/received)
import socket
import sys

port = int(sys.argv[1]) if len(sys.argv) > 1 else 4318
received = open(sys.argv[2] if len(sys.argv) > 2 else "/opt/test/results/received", "ab", buffering=0)

listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(16)
# Ready: the check waits for this file, however slowly an emulated guest starts Python.
open(f"/run/collector-ready-{port}", "w").close()
while True:
    connection, _ = listener.accept()
    pending = b""
    while True:
        while b"\r\n\r\n" not in pending:
            chunk = connection.recv(65536)
            if not chunk:
                break
            pending += chunk
        if b"\r\n\r\n" not in pending:
            break
        head, _, pending = pending.partition(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n"):
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":", 1)[1])
        while len(pending) < length:
            chunk = connection.recv(65536)
            if not chunk:
                break
            pending += chunk
        received.write(pending[:length] + b"\n")
        pending = pending[length:]
        connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
    connection.close()
