"""Holds a lease on a file, as a file server does for its clients, until it is broken.

    python3 lease_holder.py PATH read|write DELAY

Takes a read lease (broken by an open for writing) or a write lease (broken by any open) on
PATH and writes "held" on standard output, or "refused: ERROR" when the system gives none.
When another process's open breaks the lease, the kernel sends SIGIO and holds that open
until the lease is released: this writes "broken", waits DELAY seconds, releases the lease and
writes "released". A lease that nobody breaks within a minute ends with "never broken".
"""

import fcntl
import os
import signal
import sys
import time

F_SETLEASE = getattr(fcntl, "F_SETLEASE", 1024)


def main():
    path, kind, delay = sys.argv[1], sys.argv[2], float(sys.argv[3])
    # Blocked, so that the break is waited for here and never lost to a default action.
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGIO})
    descriptor = os.open(path, os.O_RDONLY)
    try:
        fcntl.fcntl(descriptor, F_SETLEASE, fcntl.F_RDLCK if kind == "read" else fcntl.F_WRLCK)
    except OSError as error:
        print(f"refused: {error}", flush=True)
        return 0
    print("held", flush=True)
    if signal.sigtimedwait({signal.SIGIO}, 60) is None:
        print("never broken", flush=True)
        return 1
    print("broken", flush=True)
    time.sleep(delay)
    fcntl.fcntl(descriptor, F_SETLEASE, fcntl.F_UNLCK)
    print("released", flush=True)
    os.close(descriptor)
    return 0


if __name__ == "__main__":
    sys.exit(main())
