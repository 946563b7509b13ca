# A loopback OTLP/HTTP collector for the system test: reads every request in full, keeps its
# body (appended to /opt/test/results/received, for the host to look into), and answers 200.
import socket

received = open("/opt/test/results/received", "ab", buffering=0)

listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 4318))
listener.listen(16)
# Ready: the check waits for this file, however slowly an emulated guest starts Python.
open("/run/collector-ready", "w").close()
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
        received.write(pending[:length])
        pending = pending[length:]
        connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
    connection.close()
