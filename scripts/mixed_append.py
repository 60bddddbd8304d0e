#!/usr/bin/python3
"""Two qvdb programs, one Linux and one Windows (under Wine), append to one
shared table with two indexes and a memo field at the same time, in batches,
and between batches each looks up what the other wrote. Afterwards qvdb check
is clean, each side reads every record exactly once with its memo intact,
through both indexes, and neither waited for ever (every run has a time limit).
Exit status 0 when all holds; the first fault found is printed.
"""
import argparse
import csv
import io
import os
import shutil
import subprocess
import sys
import threading
import time

LIMIT = 600  # seconds any one qvdb run may take


def run(cmd, **kw):
    started = time.monotonic()
    try:
        p = subprocess.run(cmd, capture_output=True, timeout=LIMIT, stdin=subprocess.DEVNULL, **kw)
    except subprocess.TimeoutExpired:
        raise SystemExit("waited for ever (%d s): %s" % (LIMIT, " ".join(cmd)))
    return p, time.monotonic() - started


def must(cmd):
    p, _ = run(cmd)
    if p.returncode != 0:
        raise SystemExit("failed (%d): %s\n%s%s" % (p.returncode, " ".join(cmd), p.stdout.decode(errors="replace"),
                                                     p.stderr.decode(errors="replace")))
    return p.stdout.decode()


def note_for(key):
    # Memo texts of one to several blocks, with accented letters and line breaks.
    n = int(key[1:])
    return ("Akte %s Müller & Söhne\n" % key) + ("Zeile %d; " % n) * (n % 97)


def name_for(key):
    n = int(key[1:])
    return "%s %05d" % (["Zöller", "Adams", "Brown", "Çelik", "Dupré"][n % 5], (n * 7919) % 100000)


def side(tag, qvdb, table, folder, records, batches, errors):
    try:
        per = records // batches
        other = "W" if tag == "L" else "L"
        for b in range(batches):
            path = os.path.join(folder, "%s%d.csv" % (tag, b))
            with open(path, "w", newline="", encoding="utf-8") as f:
                w = csv.writer(f, lineterminator="\n")
                w.writerow(["id", "side", "name", "num", "note"])
                for i in range(b * per, (b + 1) * per):
                    key = "%s%06d" % (tag, i)
                    w.writerow([key, tag, name_for(key), str(i), note_for(key)])
            must([qvdb, "import", table, path, "--index", os.path.join(folder, "byid.ndx"),
                  "--index", os.path.join(folder, "byname.ndx")])
            # What the other side has written so far, read through an index.
            p, _ = run([qvdb, "seek", table, os.path.join(folder, "byid.ndx"), other])
            if p.returncode not in (0, 1):
                raise SystemExit("%s: seek failed: %s" % (tag, p.stderr.decode(errors="replace")))
    except SystemExit as e:
        errors.append("%s side: %s" % (tag, e))
    except Exception as e:  # noqa: BLE001 - reported as the run's fault
        errors.append("%s side: %r" % (tag, e))


def check_reads(label, qvdb, table, folder, records):
    for index, order in (("byid.ndx", lambda r: r["ID"]), ("byname.ndx", lambda r: r["NAME"] + r["ID"])):
        out = must([qvdb, "dump", table, "--index", os.path.join(folder, index)])
        rows = list(csv.DictReader(io.StringIO(out)))
        keys = [r["ID"] for r in rows]
        if len(keys) != 2 * records or len(set(keys)) != 2 * records:
            raise SystemExit("%s through %s: %d rows, %d distinct, %d expected" % (label, index, len(keys), len(set(keys)),
                                                                              2 * records))
        expected = {"%s%06d" % (t, i) for t in "LW" for i in range(records)}
        if set(keys) != expected:
            raise SystemExit("%s through %s: records missing or foreign" % (label, index))
        if [order(r) for r in rows] != sorted(order(r) for r in rows):
            raise SystemExit("%s through %s: not in key order" % (label, index))
        for r in rows:
            if r["NOTE"] != note_for(r["ID"]) or r["NAME"] != name_for(r["ID"]) or r["SIDE"] != r["ID"][0] \
                    or int(r["NUM"]) != int(r["ID"][1:]):
                raise SystemExit("%s: record %s reads wrong" % (label, r["ID"]))


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--linux", required=True)
    a.add_argument("--windows", required=True)
    a.add_argument("--folder", required=True)
    a.add_argument("--records", type=int, default=3000)
    a.add_argument("--batches", type=int, default=6)
    o = a.parse_args()
    records = o.records - o.records % o.batches
    shutil.rmtree(o.folder, ignore_errors=True)
    os.makedirs(o.folder)
    table = os.path.join(o.folder, "shared")
    must([o.linux, "create", table, "id, C, 7, 0", "side, C, 1, 0", "name, C, 20, 0", "num, N, 8, 0",
          "note, M, 10, 0"])
    must([o.linux, "index", table, os.path.join(o.folder, "byid.ndx"), "ID"])
    must([o.windows, "index", table, os.path.join(o.folder, "byname.ndx"), "NAME+ID"])

    errors = []
    started = time.monotonic()
    threads = [threading.Thread(target=side, args=("L", o.linux, table, o.folder, records, o.batches, errors)),
               threading.Thread(target=side, args=("W", o.windows, table, o.folder, records, o.batches, errors))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise SystemExit("\n".join(errors))
    took = time.monotonic() - started

    for label, qvdb in (("Linux", o.linux), ("Windows", o.windows)):
        out = must([qvdb, "check", table, "--index", os.path.join(o.folder, "byid.ndx"),
                    "--index", os.path.join(o.folder, "byname.ndx")])
        if out.strip() != "ok":
            raise SystemExit("%s check: %s" % (label, out))
        check_reads(label, qvdb, table, o.folder, records)
    print("mixed test: %d + %d records appended at once in %.1f s; check ok, every record once, "
          "read alike by both" % (records, records, took))


if __name__ == "__main__":
    main()
