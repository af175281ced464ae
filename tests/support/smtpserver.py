#!/usr/bin/python3
"""A real SMTP server on 127.0.0.1 for the mail tests.

Listens on free ports, one plain and, for each --tls NAME CERT KEY, one with TLS from the
first byte that shows that certificate, and prints "plain <port>" and "NAME <port>" on
stdout once all listen. The plain port can be closed and opened again ("down", "up" on
stdin), as a server that goes away and comes back. Every EHLO and AUTH attempt is appended to dialogue.log in the
output folder ("EHLO <name>", "AUTH <account>"), so a test can tell that a client said
nothing at all. Every accepted message is
written to the output folder as <n>.eml (the bytes as received, dot-stuffing undone)
with <n>.json beside it (envelope sender and recipients), the .eml last, so a reader
that sees it sees a whole message.

Scripted refusals, chosen by the envelope, so one server serves every test case:
  AUTH LOGIN     only "user" with the password "secret" is accepted (535 otherwise)
  RCPT TO        an address beginning with "refused" gets 550, one beginning with
                 "busy" gets 450; each such answer is appended to refusals.log in the
                 output folder as "<code> <address>", so a test can count the attempts
  end of DATA    a message with a recipient beginning "rejectdata" gets 554

Run with Debian's interpreter (/usr/bin/python3), which has python3-aiosmtpd.
"""
import argparse
import asyncio
import json
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

ACCOUNT = b"user"
PASSWORD = b"secret"
REFUSALS = [("refused", "550 5.1.1 mailbox unavailable"),
            ("busy", "450 4.2.1 mailbox busy, try again later")]


class Handler:
    def __init__(self, out_dir):
        self.out_dir = out_dir
        self.count = 0

    def note(self, line):
        with open(os.path.join(self.out_dir, "dialogue.log"), "a") as f:
            f.write(line + "\n")

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        self.note("EHLO %s" % hostname)
        session.host_name = hostname
        return responses

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        for prefix, reply in REFUSALS:
            if address.startswith(prefix):
                with open(os.path.join(self.out_dir, "refusals.log"), "a") as f:
                    f.write("%s %s\n" % (reply[:3], address))
                return reply
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if any(r.startswith("rejectdata") for r in envelope.rcpt_tos):
            return "554 5.6.0 message refused"
        self.count += 1
        base = os.path.join(self.out_dir, "%03d" % self.count)
        with open(base + ".json", "w") as f:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos}, f)
        with open(base + ".tmp", "wb") as f:
            f.write(envelope.original_content)
        os.rename(base + ".tmp", base + ".eml")
        return "250 OK stored"


def authenticator(handler):
    def authenticate(server, session, envelope, mechanism, auth_data):
        login = isinstance(auth_data, LoginPassword)
        handler.note("AUTH %s" % (auth_data.login.decode("utf-8", "replace") if login else mechanism))
        ok = login and auth_data.login == ACCOUNT and auth_data.password == PASSWORD
        # Not "handled": the server itself then answers a failure with 535.
        return AuthResult(success=ok, handled=False)
    return authenticate


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--tls", nargs=3, action="append", default=[], metavar=("NAME", "CERT", "KEY"))
    args = parser.parse_args()

    handler = Handler(args.out)
    authenticate = authenticator(handler)

    def factory():
        return SMTP(handler, hostname="kestrava-test", authenticator=authenticate,
                    auth_require_tls=False, auth_required=False)

    loop = asyncio.get_running_loop()
    plain = await loop.create_server(factory, "127.0.0.1", 0)
    print("plain %d" % plain.sockets[0].getsockname()[1])
    for name, cert, key in args.tls:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(cert, key)
        tls = await loop.create_server(factory, "127.0.0.1", 0, ssl=context)
        print("%s %d" % (name, tls.sockets[0].getsockname()[1]))
    sys.stdout.flush()
    # Lines on stdin: "down" closes the plain port (a server gone; connections made go on),
    # "up" listens on it again; each is answered with the same word once done. Ends with the
    # fixture: it closes our stdin, or terminates us.
    port = plain.sockets[0].getsockname()[1]
    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        if not line:
            break
        word = line.strip()
        if word == "down" and plain is not None:
            plain.close()
            await plain.wait_closed()
            plain = None
        elif word == "up" and plain is None:
            plain = await loop.create_server(factory, "127.0.0.1", port)
        print(word, flush=True)


if __name__ == "__main__":
    asyncio.run(main())
