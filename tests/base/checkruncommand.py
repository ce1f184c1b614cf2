#!/usr/bin/env python3
"""The run command points the settings file that the program will read at the private database.

Run as: checkruncommand.py <source root>

The command runs from a copy of the tree in a temporary folder, where the set-up steps around it
stand in for themselves: the package check and the build do nothing, the private server's script
writes the credentials a started server writes, and the program in build/src only records the
settings folder it was given, its switches and the settings file of its name. So what is checked
is the command's own work: which file it fills, with what, and which folder the program is told.
"""
import configparser
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile

root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)) + "/../.."
problems = []


def write(path, text, mode=0o755):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, mode)


def make_tree(top):
    shutil.copy(os.path.join(root, "veltonimar"), os.path.join(top, "veltonimar"))
    write(os.path.join(top, "scripts", "deps.sh"), "#!/bin/sh\nexit 0\n")
    write(os.path.join(top, "scripts", "mariadb.sh"), """#!/bin/sh
set -e
mkdir -p "$2"
if [ "$1" = start ]; then
    printf 'user=velto\\npassword=Pw0rd42\\nport=43210\\nsocket=%s/mysqld.sock\\n' "$2" >"$2/credentials"
fi
""")
    write(os.path.join(top, "build", "build.ninja"), "", 0o644)
    write(os.path.join(top, "bin", "cmake"), "#!/bin/sh\nexit 0\n")
    # The program: what it was told, as JSON beside the tree.
    write(os.path.join(top, "build", "src", "veltonimar"), """#!/usr/bin/env python3
import json, os, sys
name = "Veltonimar"
for a in sys.argv[1:]:
    if a.startswith("-ini=") and len(a) > 5:
        name = a[5:]
home = os.environ.get("XDG_CONFIG_HOME", "")
ini = os.path.join(home, "KorvathWorks", name + ".ini")
text = open(ini, encoding="utf-8").read() if os.path.exists(ini) else None
json.dump({"home": home, "args": sys.argv[1:], "ini": ini, "text": text},
          open(os.environ["RUN_RECORD"], "w"))
""")


def run(top, switches, home=None):
    env = dict(os.environ)
    env.pop("XDG_CONFIG_HOME", None)
    env.pop("VELTONIMAR_DEPLOYMENT", None)
    if home is not None:
        env["XDG_CONFIG_HOME"] = home
    env["PATH"] = os.path.join(top, "bin") + os.pathsep + env["PATH"]
    env["QT_QPA_PLATFORM"] = "offscreen"
    env["RUN_RECORD"] = os.path.join(top, "record.json")
    done = subprocess.run([os.path.join(top, "veltonimar")] + switches, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    if done.returncode != 0:
        return None, done.stderr.decode("utf-8", "replace")
    return json.load(open(env["RUN_RECORD"])), done.stderr.decode("utf-8", "replace")


def database_of(record):
    if record["text"] is None:
        return None
    cp = configparser.RawConfigParser()
    cp.optionxform = str
    cp.read_string(record["text"])
    return cp["DB"] if cp.has_section("DB") else None


def expect(case, condition, text):
    if not condition:
        problems.append("%s: %s" % (case, text))


def check_filled(case, record, database):
    db = database_of(record)
    expect(case, db is not None, "the program's settings file %s holds no database" % record["ini"])
    if db is None:
        return
    expect(case, db.get("Values\\host") == "127.0.0.1", "host %r" % db.get("Values\\host"))
    expect(case, db.get("Values\\port") == "43210", "port %r" % db.get("Values\\port"))
    expect(case, db.get("Values\\user") == "velto", "user %r" % db.get("Values\\user"))
    expect(case, db.get("Values\\pass") == "Pw0rd42", "no password for the program")
    expect(case, db.get("Values\\name") == database,
           "database %r, not %r" % (db.get("Values\\name"), database))
    mode = stat.S_IMODE(os.stat(record["ini"]).st_mode)
    expect(case, mode == 0o600, "settings file mode %o" % mode)


with tempfile.TemporaryDirectory() as top:
    make_tree(top)
    run_config = os.path.join(top, "build", "run", "config")

    record, err = run(top, [])
    expect("default", record is not None, "the command failed: " + err)
    if record:
        expect("default", record["home"] == run_config, "settings folder %r" % record["home"])
        check_filled("default", record, "velto")

    for switches, name in ((["-ini=Site"], "Site"), (["-client", "-ini=Desk"], "Desk")):
        case = " ".join(switches)
        record, err = run(top, switches)
        expect(case, record is not None, "the command failed: " + err)
        if not record:
            continue
        expect(case, record["args"] == switches, "switches %r" % record["args"])
        expect(case, record["ini"] == os.path.join(run_config, "KorvathWorks", name + ".ini"),
               "settings file %r" % record["ini"])
        check_filled(case, record, "velto_" + name)

    # A settings folder of the person's own is kept, and its file is the one filled.
    own = os.path.join(top, "own-config")
    os.makedirs(own)
    record, err = run(top, ["-ini=Mine"], home=own)
    expect("own folder", record is not None, "the command failed: " + err)
    if record:
        expect("own folder", record["home"] == own, "settings folder %r" % record["home"])
        check_filled("own folder", record, "velto_Mine")
        mode = stat.S_IMODE(os.stat(own).st_mode)
        expect("own folder", mode == 0o755 or mode == (0o777 & ~os.umask(0o022)),
               "the person's folder was changed to %o" % mode)

    # A database name the person gave stays; the server's address follows the server.
    ini = os.path.join(run_config, "KorvathWorks", "Site.ini")
    cp = configparser.RawConfigParser()
    cp.optionxform = str
    cp.read(ini, encoding="utf-8")
    if not cp.has_section("DB"):
        cp.add_section("DB")
    cp["DB"]["Values\\name"] = "plant7"
    cp["DB"]["Values\\port"] = "1"
    with open(ini, "w", encoding="utf-8") as f:
        cp.write(f, space_around_delimiters=False)
    record, err = run(top, ["-ini=Site"])
    expect("kept name", record is not None, "the command failed: " + err)
    if record:
        db = database_of(record)
        expect("kept name", db is not None and db.get("Values\\name") == "plant7",
               "the database name given was replaced")
        expect("kept name", db is not None and db.get("Values\\port") == "43210",
               "the port does not follow the server")

    # A name that is no word of the server's alphabet still makes a database name it takes.
    record, err = run(top, ["-ini=Цех 2.b"])
    expect("odd name", record is not None, "the command failed: " + err)
    if record:
        db = database_of(record)
        name = db.get("Values\\name") if db is not None else ""
        expect("odd name", name.startswith("velto_") and all(
            c.isascii() and (c.isalnum() or c == "_") for c in name) and len(name) <= 64,
               "database name %r" % name)

for p in problems:
    print(p)
sys.exit(1 if problems else 0)
