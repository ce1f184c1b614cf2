#!/usr/bin/python3
"""Reads one mail with Python's own MIME parser and prints what the tests compare, as JSON:
headers decoded, the text part, the attachments (base64 of the decoded bytes) and the raw
format facts (line ends, longest line, longest encoded word)."""
import base64
import email
import email.policy
import json
import re
import sys

raw = open(sys.argv[1], "rb").read()
msg = email.message_from_bytes(raw, policy=email.policy.default)
out = {
    "subject": str(msg["subject"] or ""),
    "from": [[a.display_name, a.addr_spec] for a in msg["from"].addresses],
    "to": [[a.display_name, a.addr_spec] for a in msg["to"].addresses] if msg["to"] else [],
    "date": msg["date"] is not None and msg["date"].datetime is not None,
    "mime_version": str(msg["mime-version"] or ""),
    "content_type": msg.get_content_type(),
    "defects": [type(d).__name__ for d in msg.defects],
    "text": None,
    "attachments": [],
    "bare_lf": bool(re.search(rb"(?<!\r)\n", raw)),
    "bare_cr": bool(re.search(rb"\r(?!\n)", raw)),
    "longest_line": max(len(l) for l in raw.split(b"\r\n")),
    "longest_word": max([len(w) for w in re.findall(rb"=\?[^?]+\?[bBqQ]\?[^?]*\?=", raw)] or [0]),
    "eight_bit": any(b > 127 for b in raw),
}
for part in msg.walk():
    if part.is_multipart():
        out["defects"] += [type(d).__name__ for d in part.defects]
        continue
    out["defects"] += [type(d).__name__ for d in part.defects]
    if part.get_content_disposition() == "attachment":
        out["attachments"].append({
            "filename": part.get_filename(),
            "content_type": part.get_content_type(),
            "data": base64.b64encode(part.get_payload(decode=True)).decode()})
    elif part.get_content_type() == "text/plain" and out["text"] is None:
        text = part.get_content()
        # Every line end of the text itself must be CRLF too; the tests compare it with LF.
        out["text_bare_lf"] = bool(re.search(r"(?<!\r)\n", text))
        out["text_bare_cr"] = bool(re.search(r"\r(?!\n)", text))
        out["text"] = text.replace("\r\n", "\n")
print(json.dumps(out))
