#!/usr/bin/python3
"""A local SMTP server for the mail tests, on aiosmtpd.

smtpserver.py DIR MODE [CERT KEY] [USER PASS]
MODE: plain (AUTH allowed without TLS), starttls (STARTTLS offered and required before AUTH),
tls (TLS from the first byte). With USER and PASS given, AUTH is required and only these
credentials pass. Prints "PORT n" once it listens on 127.0.0.1; every mail it takes becomes
DIR/mail-N.eml (the bytes after DATA) and DIR/mail-N.json (envelope, login, TLS).
"""
import asyncio
import json
import logging
import os
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def main():
    # The loopback modes knowingly allow AUTH without STARTTLS; keep the test output quiet.
    warnings.filterwarnings("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    folder, mode = sys.argv[1], sys.argv[2]
    rest = sys.argv[3:]
    cert = key = None
    if mode in ("starttls", "tls"):
        cert, key, rest = rest[0], rest[1], rest[2:]
    user = password = None
    if len(rest) >= 2:
        user, password = rest[0].encode(), rest[1].encode()
    counter = {"n": 0}

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            counter["n"] += 1
            base = os.path.join(folder, "mail-%d" % counter["n"])
            with open(base + ".eml", "wb") as f:
                f.write(envelope.original_content or envelope.content)
            login = session.auth_data
            if isinstance(login, LoginPassword):
                login = login.login
            with open(base + ".json", "w") as f:
                json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                           "login": login.decode() if isinstance(login, bytes) else login,
                           "authenticated": bool(session.authenticated),
                           "tls": mode == "tls" or session.ssl is not None}, f)
            return "250 Message accepted"

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == user
              and auth_data.password == password)
        return AuthResult(success=ok, auth_data=auth_data if ok else None)

    context = None
    if cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(cert, key)

    def factory():
        kwargs = dict(hostname="localhost", decode_data=False)
        if user is not None:
            kwargs.update(authenticator=authenticator, auth_required=True)
        if mode in ("plain", "tls"):
            # aiosmtpd counts only STARTTLS as TLS; an implicit-TLS connection is one too.
            kwargs.update(auth_require_tls=False)
        if mode == "starttls":
            kwargs.update(tls_context=context, require_starttls=True)
        return SMTP(Handler(), **kwargs)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(
        factory, host="127.0.0.1", port=0, ssl=context if mode == "tls" else None))
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    loop.run_forever()


if __name__ == "__main__":
    main()
