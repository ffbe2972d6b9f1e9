"""An FTP hub for the tests of norve-call, on pyftpdlib: one user whose home holds the packets
the hub serves (<name>.QWK) and receives (<name>.REP). Listens on 127.0.0.1 on a free port,
prints "PORT <n>" once it listens, and serves until it is ended.

  ftp_hub.py --home DIR --user U --password P [--tls CERT KEY] [--implicit]
             [--fault cut|stall|short --fault-file NAME --after BYTES] [--refuse-store TEXT]

--tls       explicit TLS (AUTH TLS), required on the control and data connections
--implicit  with --tls: TLS from the first byte (ftps://)
--fault     after BYTES of NAME went through, the server ends at once (cut), stops
            answering (stall) or, storing NAME, drops the rest and says all went well (short)
--refuse-store  every STOR is answered "550 TEXT"

Exit status 3 with "MISSING ..." when pyftpdlib (or pyOpenSSL for --tls) is not installed.
"""
import argparse
import logging
import os
import sys
import time

try:
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.filesystems import AbstractedFS
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
except ImportError as error:
    print("MISSING", error, flush=True)
    sys.exit(3)

parser = argparse.ArgumentParser()
parser.add_argument("--home", required=True)
parser.add_argument("--user", required=True)
parser.add_argument("--password", required=True)
parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
parser.add_argument("--implicit", action="store_true")
parser.add_argument("--fault", choices=["cut", "stall", "short"])
parser.add_argument("--fault-file", default="")
parser.add_argument("--after", type=int, default=0)
parser.add_argument("--refuse-store")
args = parser.parse_args()


def fault():
    if args.fault == "cut":
        os._exit(0)  # every connection goes down with the server
    time.sleep(3600)  # nothing more is read, written or answered


class FaultyFile:
    """A file of the hub that breaks off after --after bytes."""

    def __init__(self, file):
        self._file = file
        self._moved = 0

    def read(self, size=-1):
        if self._moved >= args.after:
            fault()
        data = self._file.read(min(size if size >= 0 else args.after, args.after - self._moved))
        self._moved += len(data)
        return data

    def write(self, data):
        if args.fault == "short":
            kept = data[: max(0, args.after - self._moved)]
            self._moved += len(data)
            self._file.write(kept)
            return len(data)
        if self._moved + len(data) > args.after:
            self._file.write(data[: args.after - self._moved])
            self._file.flush()
            fault()
        self._moved += len(data)
        return self._file.write(data)

    def __getattr__(self, name):
        return getattr(self._file, name)


class HubFS(AbstractedFS):
    def open(self, filename, mode):
        file = super().open(filename, mode)
        if args.fault and os.path.basename(filename) == args.fault_file:
            return FaultyFile(file)
        return file


class RefusingHandler(FTPHandler):
    def ftp_STOR(self, file, mode="w"):
        self.respond("550 " + args.refuse_store)


logging.basicConfig(level=logging.CRITICAL)
handler = RefusingHandler if args.refuse_store else FTPHandler
if args.tls:
    try:
        from pyftpdlib.handlers import TLS_FTPHandler
    except ImportError as error:
        print("MISSING", error, flush=True)
        sys.exit(3)

    class ImplicitTLSHandler(TLS_FTPHandler):
        def handle(self):
            self.secure_connection(self.ssl_context)
            super().handle()

    from OpenSSL import SSL
    from pyftpdlib.handlers import TLS_DTPHandler

    class HubDTPHandler(TLS_DTPHandler):
        # pyftpdlib takes a data connection that has something to read before its transfer
        # command for one that the client left, and closes it: the client's TLS handshake must
        # be read all the same.
        def readable(self):
            return self._ssl_accepting or super().readable()

    handler = ImplicitTLSHandler if args.implicit else TLS_FTPHandler
    handler.certfile, handler.keyfile = args.tls
    # A session id context of its own, so that a client may resume the control connection's TLS
    # session on a data connection, as curl does.
    context = SSL.Context(SSL.TLS_SERVER_METHOD)
    context.use_certificate_chain_file(args.tls[0])
    context.use_privatekey_file(args.tls[1])
    context.set_session_id(b"norve-test-hub")
    handler.ssl_context = context
    handler.dtp_handler = HubDTPHandler
    handler.tls_control_required = True
    handler.tls_data_required = True

authorizer = DummyAuthorizer()
authorizer.add_user(args.user, args.password, args.home, perm="elradfmwMT")
handler.authorizer = authorizer
handler.abstracted_fs = HubFS
handler.auth_failed_timeout = 0
handler.banner = "norve test hub ready."
server = FTPServer(("127.0.0.1", 0), handler)
print("PORT", server.address[1], flush=True)
server.serve_forever()
