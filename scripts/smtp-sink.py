#!/usr/bin/python3
"""A local SMTP sink for the tests and the demo: three listeners on loopback, one plain,
one with implicit TLS and one that offers STARTTLS, all accepting AUTH LOGIN for one test
account (also on the plain port). Each accepted message lands in the mail folder as
<n>.eml (the message as received) beside <n>.json (envelope sender, recipients, the
listener, the account that logged in, the decoded headers and the decoded parts). One recipient is refused with a 550 reply.

The TLS listeners use a server certificate for 127.0.0.1 signed by a test CA; both are
made with openssl into the certificate folder when missing, and the CA is certs/ca.pem.

  smtp-sink.py --dir DIR --plain P --tls P --starttls P --user U --password W --reject ADDR
"""
import argparse
import asyncio
import itertools
import email
import email.policy
import json
import os
import signal
import ssl
import subprocess
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def make_certificates(folder):
    ca_key, ca_pem = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, pem = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(folder, "server.ext")
    if os.path.exists(pem) and os.path.exists(key) and os.path.exists(ca_pem):
        return pem, key
    os.makedirs(folder, exist_ok=True)
    run = lambda *args: subprocess.run(["openssl", *args], check=True, capture_output=True)
    # Elliptic-curve keys: made at once, where an RSA key's search for primes can take
    # seconds on a busy machine, and every test program starts a sink of its own.
    curve = ("-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1")
    run("req", "-x509", *curve, "-nodes", "-days", "3650", "-subj", "/CN=kvimport test CA",
        "-keyout", ca_key, "-out", ca_pem)
    run("req", *curve, "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", csr)
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    run("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial", "-days", "3650",
        "-extfile", ext, "-out", pem)
    return pem, key


class Sink:
    def __init__(self, folder, reject):
        self.folder = folder
        self.reject = reject.lower()
        self.lock = threading.Lock()
        self.numbers = itertools.count(1)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() == self.reject:
            return "550 5.1.1 <%s>: Recipient address rejected: User unknown" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    def store(self, listener, session, envelope):
        with self.lock:
            n = next(self.numbers)
        base = os.path.join(self.folder, "%d" % n)
        with open(base + ".eml.part", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        login = session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else None
        with open(base + ".json.part", "w") as f:
            json.dump({"from": envelope.mail_from, "rcpt": envelope.rcpt_tos, "listener": listener,
                       "login": login, **decoded(envelope.original_content or envelope.content)}, f)
        # Renamed last, so a reader never meets half a message.
        os.rename(base + ".eml.part", base + ".eml")
        os.rename(base + ".json.part", base + ".json")


def decoded(raw):
    message = email.message_from_bytes(raw, policy=email.policy.default)
    headers = {name: str(message[name]) for name in ("From", "To", "Cc", "Bcc", "Subject") if name in message}
    parts = []
    for part in message.walk():
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        charset = part.get_content_charset()
        parts.append({"type": part.get_content_type(), "charset": charset, "filename": part.get_filename(),
                      "text": payload.decode(charset or "latin-1", errors="replace")})
    return {"headers": headers, "content_type": message.get_content_type(), "parts": parts}


class Handler:
    def __init__(self, sink, listener):
        self.sink, self.listener = sink, listener

    async def handle_RCPT(self, *args):
        return await self.sink.handle_RCPT(*args)

    async def handle_DATA(self, server, session, envelope):
        self.sink.store(self.listener, session, envelope)
        return "250 2.0.0 Message accepted"


class Authenticator:
    def __init__(self, user, password):
        self.user, self.password = user.encode(), password.encode()

    def __call__(self, server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and auth_data.login == self.user \
            and auth_data.password == self.password
        return AuthResult(success=ok, handled=False, auth_data=auth_data)


class SinkController(Controller):
    def __init__(self, handler, smtp_options, **kwargs):
        self.smtp_options = smtp_options
        super().__init__(handler, **kwargs)

    def factory(self):
        return SMTP(self.handler, **self.smtp_options)


def main():
    parser = argparse.ArgumentParser()
    for name in ("dir", "host", "user", "password", "reject"):
        parser.add_argument("--" + name, required=name != "host", default="127.0.0.1")
    for name in ("plain", "tls", "starttls"):
        parser.add_argument("--" + name, type=int, required=True)
    args = parser.parse_args()

    mail = os.path.join(args.dir, "mail")
    os.makedirs(mail, exist_ok=True)
    pem, key = make_certificates(os.path.join(args.dir, "certs"))
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(pem, key)

    sink = Sink(mail, args.reject)
    common = dict(authenticator=Authenticator(args.user, args.password), auth_require_tls=False,
                  auth_exclude_mechanism=["PLAIN"])
    controllers = [
        SinkController(Handler(sink, "plain"), common, hostname=args.host, port=args.plain),
        SinkController(Handler(sink, "tls"), common, hostname=args.host, port=args.tls, ssl_context=context),
        SinkController(Handler(sink, "starttls"), dict(common, tls_context=context, require_starttls=True),
                       hostname=args.host, port=args.starttls),
    ]
    for c in controllers:
        c.start()
    with open(os.path.join(args.dir, "ready"), "w") as f:
        f.write("%d\n" % os.getpid())

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    while not stop.wait(0.5):
        pass
    # Every mail is on disk as soon as it is received, so the sink just ends: stopping its
    # controllers one by one can wait forever on a client connection left half open.
    os._exit(0)


if __name__ == "__main__":
    main()
