#!/usr/bin/python3
"""A local FTP server for the tests and the demo: one account whose home is the root
folder, listening on loopback only, passive mode on a small range of loopback ports.
Once it listens it writes the file "ready" beside the root folder.

  ftp-server.py --host H --port P --passive FIRST-LAST --user U --password W --root DIR
"""
import argparse
import logging
import os

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--passive", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--root", required=True)
    args = parser.parse_args()

    os.makedirs(args.root, exist_ok=True)
    authorizer = DummyAuthorizer()
    # read, list, write, delete, rename, make folders: what the file tasks need
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmw")
    handler = FTPHandler
    handler.authorizer = authorizer
    first, last = (int(p) for p in args.passive.split("-"))
    handler.passive_ports = range(first, last + 1)
    handler.masquerade_address = None
    logging.basicConfig(level=logging.INFO)
    server = FTPServer((args.host, args.port), handler)
    server.max_cons = 64
    with open(os.path.join(os.path.dirname(os.path.abspath(args.root)), "ready"), "w") as f:
        f.write("ready\n")
    server.serve_forever()


if __name__ == "__main__":
    main()
