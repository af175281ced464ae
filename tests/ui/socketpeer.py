#!/usr/bin/python3
"""Hostile peers of a running program's local socket, for tests/ui/instancepeers.sh.

  socketpeer.py listen [--lock FILE] [--uid UID] PATH...
      Binds every PATH (making its folder, 0700, when missing), takes FILE's flock and
      writes its own process id into it when given, becomes UID when given, then listens on
      all and answers every line with "shown". Prints "ready", then "connection" for each
      client, until its standard input closes.
  socketpeer.py idle COUNT WAIT PATH
      Opens COUNT connections to PATH that send nothing and prints "open N" (how many got
      through within ten seconds); then prints "dropped N" (how many the server closed within WAIT
      seconds).
"""
import fcntl, os, resource, select, signal, socket, sys, time


def listen(args):
    lock, uid = None, None
    while args[0].startswith("--"):
        if args[0] == "--lock":
            lock = args[1]
        elif args[0] == "--uid":
            uid = int(args[1])
        args = args[2:]
    servers = []
    for path in args:
        os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.bind(path)
        os.chmod(path, 0o777)  # open to whoever it hopes will ask
        servers.append(server)
    if lock:
        fd = os.open(lock, os.O_RDWR | os.O_CREAT, 0o600)
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        os.ftruncate(fd, 0)
        os.write(fd, b"%d\nkestrava\n" % os.getpid())
    if uid is not None:
        os.setresgid(uid, uid, uid)
        os.setresuid(uid, uid, uid)
    for server in servers:
        server.listen(8)  # the peer's credentials are taken from here
    print("ready", flush=True)
    while True:
        ready, _, _ = select.select(servers + [sys.stdin], [], [])
        if sys.stdin in ready and not sys.stdin.buffer.read1(64):
            return
        for server in servers:
            if server in ready:
                client, _ = server.accept()
                print("connection", flush=True)
                client.settimeout(2)
                try:
                    if client.recv(64):
                        client.sendall(b"shown\n")
                except OSError:
                    pass
                client.close()


def idle(count, wait, path):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    clients = []

    def give_up(signum, frame):
        raise TimeoutError()

    # A connection waits while the server's queue is full; the whole opening is bounded.
    signal.signal(signal.SIGALRM, give_up)
    signal.alarm(10)
    try:
        for _ in range(count):
            client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            clients.append(client)
            client.connect(path)
    except TimeoutError:
        clients.pop().close()
    signal.alarm(0)
    print("open %d" % len(clients), flush=True)
    poller = select.poll()
    for client in clients:
        poller.register(client, select.POLLIN | select.POLLHUP)
    dropped = set()
    deadline = time.monotonic() + wait
    while len(dropped) < len(clients) and time.monotonic() < deadline:
        for fd, _ in poller.poll(100):
            dropped.add(fd)
            poller.unregister(fd)
    print("dropped %d" % len(dropped), flush=True)


if __name__ == "__main__":
    if sys.argv[1] == "listen":
        listen(sys.argv[2:])
    else:
        idle(int(sys.argv[2]), float(sys.argv[3]), sys.argv[4])
