#!/usr/bin/env python3
"""Loopback FTP server for the update tests.

Serves ROOT read-only to the anonymous user on 127.0.0.1, on a free port that
it prints as "PORT <n>" once it listens. It ends when told to (SIGTERM) or when
its standard input closes, so a test that dies leaves no server behind.

Modes:
  normal      anonymous read access
  noanon      no anonymous account: the password is refused
  rejectuser  the user name itself is refused
  busy        every connection gets "421 ..." instead of a greeting
  busylong    the same with a reply of several lines, 300 characters in all
  cut         downloads of files over 1 KiB stop after half of the file,
              reported as complete (signatures and manifests come whole)
  nomdtm      MDTM is refused; MLSD and LIST give the file times
  nomdtmmlsd  MDTM and MLSD are refused; LIST gives the file times
  nodate      MDTM and MLSD are refused and LIST shows no usable time

--rate N sends downloads at no more than N bytes a second (a trickling server).
"""
import argparse
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer


class BusyHandler(FTPHandler):
    def handle(self):
        self.respond("421 Service not available, closing control connection.")
        self.close_when_done()


class BusyLongHandler(FTPHandler):
    def handle(self):
        lines = ["421-Wartungsarbeiten am Update-Server."] + [
            "421-Bitte spaeter erneut versuchen, der Dienst ist derzeit nicht verfuegbar."
        ] * 3
        text = "\r\n".join(lines) + "\r\n421 "
        text += "x" * (300 - len(text))
        self.push(text + "\r\n")
        self.close_when_done()


class RejectUserHandler(FTPHandler):
    def ftp_USER(self, line):
        self.respond("530 User %s unknown." % line)


class CutHandler(FTPHandler):
    def ftp_RETR(self, file):
        with open(file, "rb") as f:
            data = f.read()
        if len(data) > 1024:
            data = data[: len(data) // 2]
        self.push_dtp_data(data, isproducer=False, cmd="RETR")
        return file


class NoMdtmHandler(FTPHandler):
    def ftp_MDTM(self, path):
        self.respond("502 Command not implemented.")


class NoMdtmMlsdHandler(NoMdtmHandler):
    def ftp_MLSD(self, path):
        self.respond("502 Command not implemented.")


class NoDateHandler(NoMdtmMlsdHandler):
    def ftp_LIST(self, path):
        self.respond("502 Command not implemented.")


def watch_stdin():
    try:
        while sys.stdin.buffer.read(4096):
            pass
    finally:
        os._exit(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--mode", default="normal",
                        choices=["normal", "noanon", "rejectuser", "busy", "busylong", "cut",
                                 "nomdtm", "nomdtmmlsd", "nodate"])
    parser.add_argument("--rate", type=int, default=0)
    args = parser.parse_args()

    handlers = {"busy": BusyHandler, "busylong": BusyLongHandler, "rejectuser": RejectUserHandler,
                "cut": CutHandler, "nomdtm": NoMdtmHandler, "nomdtmmlsd": NoMdtmMlsdHandler,
                "nodate": NoDateHandler}
    handler = handlers.get(args.mode, FTPHandler)
    authorizer = DummyAuthorizer()
    if args.mode != "noanon":
        authorizer.add_anonymous(os.path.abspath(args.root), perm="elr")
    handler.authorizer = authorizer
    handler.auth_failed_timeout = 0
    handler.passive_ports = None
    handler.permit_foreign_addresses = False
    if args.rate > 0:
        class Trickle(ThrottledDTPHandler):
            write_limit = args.rate
        handler.dtp_handler = Trickle

    config_logging(level=logging.WARNING)
    server = FTPServer(("127.0.0.1", 0), handler)
    port = server.socket.getsockname()[1]
    threading.Thread(target=watch_stdin, daemon=True).start()
    print("PORT %d" % port, flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
