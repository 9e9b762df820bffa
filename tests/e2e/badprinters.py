"""Network printers that misbehave, as small servers on 127.0.0.1 (port 0:
the system picks a free one). Each runs in threads of its own until close().

    with SilentPrinter() as printer:
        run_print(data, "rules", printer.uri)

- SilentPrinter: takes the connection and never answers.
- FullBacklogPrinter: listens with a full backlog and never accepts, as a
  printer that cannot be reached looks (the connection itself never comes).
- EndlessHeaderPrinter: answers "HTTP/1.1 200 OK", then header lines forever.
- GarbagePrinter: answers bytes that are no HTTP, then hangs up.
- TlsSilentPrinter: an ipps:// printer with a self-signed certificate that
  completes the handshake and never answers.
- RedirectingPrinter: answers every request with a redirect (to itself, to
  another address, or naming none).
- ServerProxy: stands before a private print server (cupsenv.CupsServer)
  and passes every connection through; a subclass decides what to do as
  bytes pass (freeze or kill the server, hold a piece back).
- SlowProxy: a ServerProxy that passes what the program sends on at a few
  KiB a second.
"""

import os
import socket
import ssl
import subprocess
import tempfile
import threading
import time

HOST = "127.0.0.1"


class _Server:
    """Accepts connections and hands each to serve(conn) in a thread."""

    def __init__(self, backlog=16, accept=True, rcvbuf=None):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if rcvbuf:
            self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        self.listener.bind((HOST, 0))
        self.listener.listen(backlog)
        self.port = self.listener.getsockname()[1]
        self.closed = threading.Event()
        self.connections = []
        self.accepted = 0
        if accept:
            threading.Thread(target=self._accept, daemon=True).start()

    @property
    def uri(self):
        return f"ipp://{HOST}:{self.port}/printers/x"

    def _accept(self):
        while not self.closed.is_set():
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            self.accepted += 1
            self.connections.append(conn)
            threading.Thread(target=self._serve_quietly, args=(conn,), daemon=True).start()

    def _serve_quietly(self, conn):
        try:
            self.serve(conn)
        except OSError:
            pass

    def serve(self, conn):
        pass

    def read_request_head(self, conn):
        data = b""
        while b"\r\n\r\n" not in data and not self.closed.is_set():
            chunk = conn.recv(4096)
            if not chunk:
                break
            data += chunk
        return data

    def close(self):
        self.closed.set()
        self.listener.close()
        for conn in self.connections:
            try:
                conn.close()
            except OSError:
                pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


class SilentPrinter(_Server):
    def serve(self, conn):
        while not self.closed.is_set() and conn.recv(65536):
            pass


class FullBacklogPrinter(_Server):
    def __init__(self):
        super().__init__(backlog=0, accept=False)
        # Connections of our own fill the backlog; the program's waits.
        self.fillers = []
        for _ in range(4):
            s = socket.socket()
            s.setblocking(False)
            try:
                s.connect((HOST, self.port))
            except BlockingIOError:
                pass
            self.fillers.append(s)
        time.sleep(0.1)

    def close(self):
        for s in self.fillers:
            s.close()
        super().close()


class EndlessHeaderPrinter(_Server):
    def serve(self, conn):
        self.read_request_head(conn)
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\n")
        n = 0
        line = b"X-Filler-%d: " + b"y" * 60 + b"\r\n"
        while not self.closed.is_set():
            conn.sendall(b"".join(line % (n + i) for i in range(100)))
            n += 100


class GarbagePrinter(_Server):
    def serve(self, conn):
        self.read_request_head(conn)
        conn.sendall(b"\x00\xff\xfeNOT A PRINTER\r\n\x07garbage" * 20)
        conn.close()


class TlsSilentPrinter(_Server):
    """Needs openssl to make its certificate."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="tk-tls-")
        cert, key = (os.path.join(self.folder, n) for n in ("cert.pem", "key.pem"))
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                        "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1"],
                       check=True, capture_output=True, timeout=60)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)
        super().__init__()

    @property
    def uri(self):
        return f"ipps://{HOST}:{self.port}/printers/x"

    def serve(self, conn):
        conn.settimeout(60)
        tls = self.context.wrap_socket(conn, server_side=True)
        self.connections.append(tls)
        while not self.closed.is_set() and tls.recv(65536):
            pass

    def close(self):
        super().close()
        subprocess.run(["rm", "-rf", self.folder], check=False)


class ServerProxy(_Server):
    """Stands between the program and a server on 127.0.0.1 (`server`: a
    CupsServer, or its port), passing every connection through; a subclass
    decides, in watch(), what to do as bytes pass (a test's fault to
    inject). watch() is given each piece (at most `piece` bytes), whether it
    came from the program, and the connection's state ({"taken": bytes so
    far}); it gives False to cut the connection there."""

    def __init__(self, server, piece=65536, rcvbuf=None):
        self.cups = server
        self.target_port = getattr(server, "port", server)
        self.piece = piece
        super().__init__(rcvbuf=rcvbuf)

    def watch(self, state, data, from_program):
        return True

    def serve(self, conn):
        server = socket.create_connection((HOST, self.target_port))
        self.connections.append(server)
        threading.Thread(target=self._pump, args=(server, conn, False), daemon=True).start()
        self._pump(conn, server, True)

    def _pump(self, source, target, from_program):
        state = {"taken": 0}
        try:
            while data := source.recv(self.piece):
                state["taken"] += len(data)
                if not self.watch(state, data, from_program):
                    break
                target.sendall(data)
        except OSError:
            pass
        finally:
            for s in (source, target):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                s.close()


class SlowProxy(ServerProxy):
    """Passes the program's bytes to the server at about bytes_per_second;
    the printer's answers come back at once."""

    def __init__(self, server, bytes_per_second=8192):
        self.rate = bytes_per_second
        self.passed = 0
        # A small receive buffer, so that the program's bytes wait on its
        # side rather than pile up in ours.
        super().__init__(server, piece=max(1, bytes_per_second // 20), rcvbuf=4096)

    @property
    def uri(self):
        return f"ipp://{HOST}:{self.port}/printers/raw"

    def watch(self, state, data, from_program):
        if from_program:
            self.passed += len(data)
            time.sleep(len(data) / self.rate)
        return True


class RedirectingPrinter(_Server):
    """Answers every request with a redirect: to its own address (a loop),
    to `location`, or with none when `location` is ""."""

    def __init__(self, location=None):
        self.location = location
        super().__init__()

    def serve(self, conn):
        while not self.closed.is_set():
            head = self.read_request_head(conn)
            if not head:
                return
            length = [int(h.split(b":")[1]) for h in head.lower().split(b"\r\n")
                      if h.startswith(b"content-length:")]
            body = head.split(b"\r\n\r\n", 1)[1]
            while len(body) < sum(length) and not self.closed.is_set():
                more = conn.recv(65536)
                if not more:
                    return
                body += more
            location = self.uri if self.location is None else self.location
            field = f"Location: {location}\r\n" if location else ""
            conn.sendall(f"HTTP/1.1 301 Moved Permanently\r\n{field}"
                         "Content-Length: 0\r\n\r\n".encode())
