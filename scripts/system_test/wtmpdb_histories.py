#!/usr/bin/env python3
"""Boot histories made by wtmpdb itself, each read by wakemark and compared with `wtmpdb last -x`
of the same file: boot/shutdown cycles with crashes, an import of a legacy wtmp older than the
boots (its rows get higher IDs than the boot that is running), more cycles after it, and a
rotate that moves the old boots into a file of their own.

Runs in a root that has wtmpdb and the wakemark package (not booted: `wtmpdb boot` then takes the
current time). Prints "ok: ..." or "FAILED: ..." per check; exits 1 when one failed.
    python3 wtmpdb_histories.py [WORK_FOLDER]
"""

import datetime
import glob
import json
import os
import re
import struct
import subprocess
import sys

WORK = sys.argv[1] if len(sys.argv) > 1 else "/var/tmp/wtmpdb-histories"
ISO = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4}"
# A boot line of `wtmpdb last -x --time-format iso`: user, "system boot", kernel (may be empty),
# login, "-", then the logout time, "crash" or "still running".
BOOT_LINE = re.compile(r"\ssystem boot\s+(?:\S+\s+)?(" + ISO + r")\s+-\s+(still running|crash|" + ISO + ")")
# What wtmpdb says where a session of wakemark has each status.
STATUS_WORDS = {"No shutdown time recorded": "crash", "Ongoing session": "still running"}

failed = False


def check(what, good, detail=""):
    global failed
    print(("ok: " if good else "FAILED: ") + what)
    if not good:
        failed = True
        if detail:
            print(detail)


def wtmpdb(*args):
    subprocess.run(["wtmpdb", *args], check=True, capture_output=True)


def seconds(iso):
    return int(datetime.datetime.strptime(iso, "%Y-%m-%dT%H:%M:%S%z").timestamp())


def last_sessions(database):
    """(boot second, logout second or wtmpdb's word) per boot, newest first, as wtmpdb lists them."""
    listing = subprocess.run(["wtmpdb", "last", "-x", "--time-format", "iso", "-f", database],
                             capture_output=True, text=True, check=True).stdout
    sessions = []
    for line in listing.splitlines():
        match = BOOT_LINE.search(line)
        if match:
            login, logout = match.groups()
            sessions.append((seconds(login), seconds(logout) if logout[0].isdigit() else logout))
    return sessions, listing


def wakemark_sessions(database):
    """The same for wakemark's session spans, newest first; its run has no collector."""
    run = subprocess.run(["wakemark", "-n", "histories", "-u", database, "-o", "http://127.0.0.1:9"],
                         capture_output=True, text=True)
    sessions = []
    for line in run.stdout.splitlines():
        if not line.startswith('{"resourceSpans"'):
            continue
        for resource in json.loads(line)["resourceSpans"]:
            for scope in resource["scopeSpans"]:
                for span in scope["spans"]:
                    if span["name"] != "session":
                        continue
                    start = int(span["startTimeUnixNano"]) // 10**9
                    message = span.get("status", {}).get("message")
                    end = STATUS_WORDS.get(message, message) if message else int(span["endTimeUnixNano"]) // 10**9
                    sessions.append((start, end))
    # wakemark's spans come in time order, wtmpdb lists the newest first.
    return list(reversed(sessions)), run.returncode, run.stdout + run.stderr


def compare(name, database, boots):
    expected, listing = last_sessions(database)
    got, status, output = wakemark_sessions(database)
    check(f"{name}: {boots} boots in wtmpdb's listing", len(expected) == boots, listing)
    check(f"{name}: wakemark's sessions are wtmpdb's ({len(got)} of {len(expected)})", got == expected and status == 0,
          f"wtmpdb:   {expected}\nwakemark: {got} (exit {status})\n{listing}\n{output[-2000:]}")
    return got


def utmp_record(kind, user, line, host, when, pid=0):
    # 64-bit glibc's 384-byte layout: type, pid, line, id, user, host, exit, session, tv, addr.
    return struct.pack("<hxxi32s4s32s256shhiii16s20s", kind, pid, line.encode(), b"~~", user.encode(), host.encode(),
                       0, 0, 0, when, 0, b"", b"")


def legacy_wtmp(path):
    """Six boots from November 2023, the third without a shutdown, with a user session in each."""
    records = []
    start = int(datetime.datetime(2023, 11, 14, 8, tzinfo=datetime.timezone.utc).timestamp())
    for boot in range(6):
        at = start + boot * 86400
        records.append(utmp_record(2, "reboot", "~", "6.1.0-13-amd64", at))
        records.append(utmp_record(7, "root", "pts/0", "192.0.2.7", at + 600, pid=1000 + boot))
        records.append(utmp_record(8, "", "pts/0", "", at + 900, pid=1000 + boot))
        if boot != 2:
            records.append(utmp_record(1, "shutdown", "~~", "6.1.0-13-amd64", at + 3600))
    with open(path, "wb") as out:
        out.write(b"".join(records))


def remove_tree(folder):
    # (python3-minimal, which is all the root has, lacks shutil.)
    subprocess.run(["rm", "-rf", folder], check=True)


def main():
    remove_tree(WORK)
    os.makedirs(WORK)
    os.chmod(WORK, 0o755)

    # 18 boots, 7 of them without a shutdown (crashes), and the boot that is running.
    cycles = f"{WORK}/cycles.db"
    for boot in range(18):
        wtmpdb("boot", "-f", cycles)
        if boot % 5 not in (1, 3):
            wtmpdb("shutdown", "-f", cycles)
    wtmpdb("boot", "-f", cycles)
    compare("boot/shutdown cycles with crashes", cycles, 19)

    # A running boot, then an import of an older wtmp: its boots get the higher IDs.
    imported = f"{WORK}/imported.db"
    wtmpdb("boot", "-f", imported)
    legacy = f"{WORK}/wtmp-2023"
    legacy_wtmp(legacy)
    wtmpdb("import", "-f", imported, legacy)
    got = compare("after an import of 2023's wtmp", imported, 7)
    check("after an import: the running boot is the one ongoing session",
          [end for _, end in got].count("still running") == 1 and got[:1] and got[0][1] == "still running", str(got))

    # More cycles after the import, a crash among them.
    wtmpdb("shutdown", "-f", imported)
    wtmpdb("boot", "-f", imported)
    wtmpdb("boot", "-f", imported)
    wtmpdb("shutdown", "-f", imported)
    wtmpdb("boot", "-f", imported)
    compare("cycles after the import", imported, 10)

    # A rotate moves the boots older than 30 days into wtmpdb_<date>.db beside the file.
    rotated = f"{WORK}/rotated/wtmp.db"
    os.makedirs(os.path.dirname(rotated))
    subprocess.run(["cp", imported, rotated], check=True)
    wtmpdb("rotate", "-f", rotated, "-d", "30")
    old = [path for path in glob.glob(f"{WORK}/rotated/*.db") if path != rotated]
    check("rotate: one file of old boots beside the database", len(old) == 1, str(old))
    compare("rotate: the boots that stay", rotated, 4)
    if old:
        compare("rotate: the old boots", old[0], 6)
    remove_tree(WORK)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
