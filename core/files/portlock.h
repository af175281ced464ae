#pragma once
// A serial port held by one process alone, kept in each of the ways that programs on this
// system keep off a port another holds:
// - an exclusive flock() on the port's device node. Every process that asks for it is
//   refused while another holds it, root's included, whatever path (a link such as
//   /dev/serial/by-id/...) leads to the node; the kernel drops it when the holder ends,
//   however it ends.
// - the UUCP lock file, "LCK.." and the device node's name in the system's lock folder,
//   that terminal programs, modem tools and programs on Qt's serial port (the modem port
//   among them) write and honour. One that names a live process holds the port, whoever
//   wrote it and in whichever of the usual forms, when that process runs the program the
//   file names (where it names one); one whose process is gone (or is a zombie its parent
//   has not collected), or runs another program than the one named, is removed. Ours is
//   readable by every user, so that another user's program can name us, written whole
//   before it has its name, and flock()ed while we hold the port, so that one of ours whose
//   number another program has since taken is known as left. One that names no process
//   keeps the port, and the text names it for the user to remove; one that another process
//   holds flock()ed keeps it whatever number it names, and the text names the file and,
//   where the system tells, that process.
// - a port another program opened exclusively (TIOCEXCL): the kernel refuses it to every
//   process but root's, and root keeps off it too. The text says so, and names a process
//   that has the port open where one can be seen (the flag outlives the program that set it
//   while the port's other end stays open).
//
// Thread: a lock is taken, used and dropped by one thread; the texts are built in any.
#include <QByteArray>
#include <QString>

#include <memory>
#include <utility>

// Another program that holds a port, as far as the system tells.
struct PortHolder
{
    PortHolder() = default;
    PortHolder(QString heldPort, qint64 holderPid, QString holderName = QString(), QString keepingFile = QString())
        : port(std::move(heldPort)), pid(holderPid), name(std::move(holderName)), lockFile(std::move(keepingFile))
    {
    }

    QString port;   // the port's path; empty: the port is not held by another program
    qint64 pid = 0; // its process id; 0 when not known
    QString name;   // its command name; empty when not known
    QString lockFile; // the lock file that keeps the port though it names no process that
                      // runs, for the user to remove; pid and name then say which process
                      // holds it flock()ed, where the system tells. Empty otherwise
    bool exclusive = false; // the port is opened exclusively (TIOCEXCL); pid and name say by
                            // whom where that can be seen

    bool inUse() const { return !port.isEmpty(); }
    bool operator==(const PortHolder &o) const
    {
        return port == o.port && pid == o.pid && name == o.name && lockFile == o.lockFile
            && exclusive == o.exclusive;
    }
    bool operator!=(const PortHolder &o) const { return !(*this == o); }
};

class SerialPortLock
{
public:
    ~SerialPortLock();
    SerialPortLock(const SerialPortLock &) = delete;
    SerialPortLock &operator=(const SerialPortLock &) = delete;

    // Takes the port at path without touching the line (no line settings, no byte). Null
    // when it cannot: *holder then names the program that holds it, or, when none does,
    // holder->port stays empty and *error is the system's errno.
    static std::unique_ptr<SerialPortLock> take(const QByteArray &path, PortHolder *holder, int *error);

    // Whether path still leads to the node held: an adapter unplugged and plugged again
    // is a new node, which this lock does not hold.
    bool holds(const QByteArray &path) const;

private:
    SerialPortLock(int fd, const QByteArray &path, int markFd, const QByteArray &markPath);
    int m_fd;
    QByteArray m_path;
    int m_markFd;          // our lock file, open while it is ours; -1 when none could be made
    QByteArray m_markPath;
};

// "PORT: in use by another program, NAME (process PID)" and its shorter forms for what is
// not known, or the lock file or the exclusive opening that keeps the port; translated through the translators installed at the time of the call, else
// English (for the log, whatever another thread has installed).
QString portInUseText(const PortHolder &holder, bool translated = true);
