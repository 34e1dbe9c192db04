#!/usr/bin/env python3
"""Ends the booking program with SIGKILL at random moments while it books offline and
while it sends its queue to the reference server, then checks that no booking it called
stored ("ack") is lost: each one is in the queue a fresh start loads or in the server's
database. Duplicates (a booking the server received twice) are counted and reported;
a booking can only arrive twice when a kill came after the server stored it and before
the journal recorded that, and such a booking is shown as possibly delivered.

    killtest.py BOOKING_CHILD REFSERVER [KILLS]
"""
import os
import random
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time


ENV = dict(os.environ, QT_QPA_PLATFORM="offscreen")


def start(args):
    return subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=ENV)


def run(child, home, *args):
    out = subprocess.run([child, *args[:1], home, *args[1:]], stdout=subprocess.PIPE,
                         timeout=120, check=False, env=ENV)
    if out.returncode != 0:
        raise RuntimeError("%s %s ended with %d" % (child, args[0], out.returncode))
    return out.stdout.decode()


def killed_after(child, home, args, delay):
    """Runs the child and kills it after delay seconds (if it is still running); its output."""
    proc = start([child, args[0], home, *args[1:]])
    try:
        proc.wait(timeout=delay)
    except subprocess.TimeoutExpired:
        pass
    proc.send_signal(signal.SIGKILL)
    out, _ = proc.communicate(timeout=30)
    if proc.returncode not in (0, -signal.SIGKILL):
        raise RuntimeError("%s %s ended with %d" % (child, args[0], proc.returncode))
    return out.decode(), proc.returncode == -signal.SIGKILL


def report(child, home):
    out = run(child, home, "report")
    queue, doubt = [], []
    for line in out.splitlines():
        if line.startswith("queue"):
            queue = [int(n) for n in line.split()[1:]]
        elif line.startswith("doubt"):
            doubt = [int(n) for n in line.split()[1:]]
    return queue, doubt


def delivered(db):
    connection = sqlite3.connect(db, timeout=10)
    counts = {}
    for (parameters,) in connection.execute("SELECT parameters FROM bookings"):
        text = bytes(parameters).decode("latin-1")
        for n in re.findall(r"n(\d+)", text):
            counts[int(n)] = counts.get(int(n), 0) + 1
    connection.close()
    return counts


def main():
    child, refserver = sys.argv[1], sys.argv[2]
    kills_wanted = int(sys.argv[3]) if len(sys.argv) > 3 else 300
    rng = random.Random(int(os.environ.get("KILLTEST_SEED", time.time())))
    # A process kill leaves the page cache alone, so a memory file system tests the same
    # and keeps the syncs from taking the time.
    shm = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
    work = tempfile.mkdtemp(prefix="rt750-kill-", dir=shm)
    home = os.path.join(work, "home")
    os.makedirs(home)
    db = os.path.join(work, "bookings.sqlite")
    server = subprocess.Popen([refserver, "--port", "0", "--db", db, "--quiet"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        line = server.stdout.readline().decode()
        match = re.search(r"listening on .*:(\d+)", line)
        if not match:
            print("reference server did not start:", line)
            return 1
        port = match.group(1)

        acked = set()
        kills = 0
        next_number = 1
        started = time.time()
        # The moment of each kill is drawn from how long an undisturbed run of that kind
        # took last, so that start-up, every booking and every send get their share.
        bound = {"queue": 0.05, "resend": 0.05}
        rounds = 0
        while kills < kills_wanted:
            rounds += 1
            # Now and then a send that is left to finish, so the queue stays short enough
            # for the sends that are killed to reach its every part.
            if rounds % 25 == 0:
                run(child, home, "resend", port)
                continue
            mode = "queue" if rng.random() < 0.6 else "resend"
            args = ["queue", str(next_number), "10"] if mode == "queue" else ["resend", port]
            if mode == "queue":
                next_number += 10
            begun = time.time()
            out, was_killed = killed_after(child, home, args, rng.uniform(0.0, bound[mode]))
            if not was_killed:
                bound[mode] = max(0.005, time.time() - begun)
            kills += was_killed
            for l in out.splitlines():
                if l.startswith("ack "):
                    acked.add(int(l.split()[1]))

        # Whatever is left goes out now, without kills; possibly delivered ones only when
        # the user says so: here they are counted, not sent.
        run(child, home, "resend", port)
        queue, doubt = report(child, home)
        counts = delivered(db)
        lost = sorted(n for n in acked if n not in counts and n not in queue and n not in doubt)
        duplicates = sorted(n for n, c in counts.items() if c > 1)
        print("kills %d in %.1f s, bookings stored %d, delivered %d, still queued %d, "
              "possibly delivered %d (of them on the server: %d), duplicates %d, lost %d"
              % (kills, time.time() - started, len(acked), len(counts), len(queue), len(doubt),
                 sum(1 for n in doubt if n in counts), len(duplicates), len(lost)))
        if lost:
            print("lost:", lost)
        if duplicates:
            print("delivered twice:", duplicates)
        if queue:
            print("still queued after an undisturbed send:", queue)
        return 1 if lost or queue else 0
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=10)
        if os.environ.get("KILLTEST_KEEP"):
            print("work folder:", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
