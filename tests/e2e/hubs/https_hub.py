"""A web handler hub for the tests of norve-call, on Python's standard library (http.server and
ssl). One path; HTTP Basic authentication. The hub's state is a directory:

  packet.qwk   the packet GET serves (200), deleted once POST ?received=<its length> confirms
               it (204); without it GET answers 204
  upload.rep   what a POST with a body stored (200); while it is there, another POST is 409
  requests     one line per request: method and path

  https_hub.py --state DIR --user U --password P --cert CERT --key KEY [--plain]
               [--claimed-size N] [--gone-on-receipt]

--claimed-size  the length the hub takes for its packet when a receipt comes (a hub whose
                packet is not what was received)
--gone-on-receipt  the hub drops the packet on a receipt and ends before it answers
Listens on 127.0.0.1 on a free port, prints "PORT <n>" once it listens.
"""
import argparse
import base64
import http.server
import os
import ssl
import urllib.parse

parser = argparse.ArgumentParser()
parser.add_argument("--state", required=True)
parser.add_argument("--user", required=True)
parser.add_argument("--password", required=True)
parser.add_argument("--cert")
parser.add_argument("--key")
parser.add_argument("--plain", action="store_true")
parser.add_argument("--claimed-size", type=int)
parser.add_argument("--gone-on-receipt", action="store_true")
args = parser.parse_args()
packet = os.path.join(args.state, "packet.qwk")
upload = os.path.join(args.state, "upload.rep")
expected_auth = "Basic " + base64.b64encode(f"{args.user}:{args.password}".encode()).decode()


class Hub(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *unused):
        pass

    def answer(self, code, body=b""):
        self.send_response(code)
        if code == 401:
            self.send_header("WWW-Authenticate", 'Basic realm="hub"')
        if code != 204:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def authorized(self):
        with open(os.path.join(args.state, "requests"), "a") as log:
            log.write(f"{self.command} {self.path}\n")
        if self.headers.get("Authorization") == expected_auth:
            return True
        self.read_body()
        self.answer(401, b"login refused\n")
        return False

    def read_body(self):
        length = int(self.headers.get("Content-Length", "0"))
        return self.rfile.read(length) if length > 0 else b""

    def do_GET(self):
        if not self.authorized():
            return
        if not os.path.exists(packet):
            self.answer(204)
            return
        with open(packet, "rb") as f:
            self.answer(200, f.read())

    def do_POST(self):
        if not self.authorized():
            return
        body = self.read_body()
        query = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query)
        if "received" in query:
            if not os.path.exists(packet):
                self.answer(409, b"no packet sent\n")
                return
            size = args.claimed_size if args.claimed_size is not None else os.path.getsize(packet)
            if query["received"] != [str(size)]:
                self.answer(409, b"received size does not match\n")
                return
            os.remove(packet)
            if args.gone_on_receipt:
                os._exit(0)
            self.answer(204)
            return
        if os.path.exists(upload):
            self.answer(409, b"a reply packet is still pending\n")
            return
        with open(upload, "wb") as f:
            f.write(body)
        self.answer(200, b"stored\n")


server = http.server.HTTPServer(("127.0.0.1", 0), Hub)
if not args.plain:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
