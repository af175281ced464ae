#!/usr/bin/env python3
"""Another program on a serial port, holding it the ways other programs on a machine do.

  portmarker.py mark FILE FORM    writes the lock file FILE naming this process in FORM: a
                                  printf format of the pid ("%10d\\n", "%d cu uucp\\n"), or
                                  "binary", the pid as the four bytes of a C int
  portmarker.py exclusive PORT    opens PORT exclusively (TIOCEXCL)

Says "held", then keeps the port until its standard input closes. It leaves its lock file
behind when it ends, as a program that crashed would; an exclusive port it gives back
(TIOCNXCL), as a program that closes it does.
"""
import fcntl
import os
import struct
import sys
import termios

kind, target = sys.argv[1], sys.argv[2]
if kind == "mark":
    form = sys.argv[3]
    pid = os.getpid()
    data = struct.pack("=i", pid) if form == "binary" else (form % pid).encode()
    with open(target, "wb") as f:
        f.write(data)
    print("held", flush=True)
    sys.stdin.read()
elif kind == "exclusive":
    fd = os.open(target, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    fcntl.ioctl(fd, termios.TIOCEXCL)
    print("held", flush=True)
    sys.stdin.read()
    fcntl.ioctl(fd, termios.TIOCNXCL)
else:
    sys.exit("usage: portmarker.py mark FILE FORM | exclusive PORT")
