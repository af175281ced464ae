// The serial transport: Modbus-RTU master through libmodbus.
#include "core/base/logging.h"
#include "device/devicelinks.h"

#include <modbus.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <unistd.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// An RTU frame ends after a silence of 3.5 characters; above 19200 baud the gap is fixed
// at 1750 us, since the character time would leave too little for the receiver.
constexpr int kGapCharsTimes2 = 7;
constexpr int kFastBaud = 19200;
constexpr int kFastGapUsec = 1750;
// USB serial adapters hand on what they received every 16 ms (their latency timer), so a
// line counts as quiet only after longer than that, whatever the baud rate.
constexpr int kMinQuietMs = 20;
// A device that never stops sending is left after this long; the next failed reply
// resynchronises again.
constexpr int kMaxDrainMs = 1000;
// A write of one register (function 6) is answered by its own request, echoed whole:
// address, function, register, value and CRC. A refusal is address, function | 0x80, the
// exception code and CRC.
constexpr int kWriteRequestBytes = 6; // without the CRC, which the library adds
constexpr int kWriteEchoBytes = 8;
constexpr int kExceptionReplyBytes = 5;
constexpr uint8_t kExceptionFlag = 0x80;

int quietGapMs(const SerialLineParams &p)
{
    const int bitsPerChar = 1 + p.dataBits + (p.parity == 'N' ? 0 : 1) + p.stopBits;
    const long gapUsec = p.baud > kFastBaud ? kFastGapUsec
                                            : (long(kGapCharsTimes2) * bitsPerChar * 1000000L) / (2L * p.baud);
    return std::max(kMinQuietMs, int((gapUsec + 999) / 1000));
}

class RtuLink : public ModbusLink
{
public:
    RtuLink(modbus_t *ctx, int quietMs) : m_ctx(ctx), m_quietMs(quietMs) {}
    ~RtuLink() override
    {
        modbus_close(m_ctx);
        modbus_free(m_ctx);
    }
    bool setSlave(int slave) override { return modbus_set_slave(m_ctx, slave) == 0; }
    int readInputBits(int address, int count, uint8_t *dest) override
    {
        return report(modbus_read_input_bits(m_ctx, address, count, dest), "read input bits");
    }
    int readRegisters(int address, int count, uint16_t *dest) override
    {
        return report(modbus_read_registers(m_ctx, address, count, dest), "read holding registers");
    }
    int readInputRegisters(int address, int count, uint16_t *dest) override
    {
        return report(modbus_read_input_registers(m_ctx, address, count, dest), "read input registers");
    }
    // Sent and received apart, not by modbus_write_register: its one failure covers both a
    // request the port never took and one whose reply was lost, and only the first was
    // surely not carried out.
    RegisterWrite writeRegister(int address, uint16_t value) override
    {
        const int slave = modbus_get_slave(m_ctx);
        const uint8_t request[kWriteRequestBytes] = {uint8_t(slave), MODBUS_FC_WRITE_SINGLE_REGISTER,
                                                     uint8_t(address >> 8), uint8_t(address & 0xFF),
                                                     uint8_t(value >> 8), uint8_t(value & 0xFF)};
        if (modbus_send_raw_request(m_ctx, request, kWriteRequestBytes) == -1) {
            qCDebug(lcDevice, "write register: not sent: %s", modbus_strerror(errno));
            return RegisterWrite::NotSent;
        }
        uint8_t reply[MODBUS_RTU_MAX_ADU_LENGTH];
        const int length = modbus_receive_confirmation(m_ctx, reply);
        const int error = errno;
        // The library has checked the CRC and the address of what it returns.
        if (length == kWriteEchoBytes && std::memcmp(reply, request, kWriteRequestBytes) == 0)
            return RegisterWrite::Confirmed;
        RegisterWrite outcome = RegisterWrite::Unconfirmed;
        if (length == kExceptionReplyBytes && reply[0] == slave
            && reply[1] == (MODBUS_FC_WRITE_SINGLE_REGISTER | kExceptionFlag)) {
            qCDebug(lcDevice, "write register: refused with exception %d", reply[2]);
            outcome = RegisterWrite::Refused;
        } else if (length < 0) {
            qCDebug(lcDevice, "write register: no reply: %s", modbus_strerror(error));
        } else {
            qCDebug(lcDevice, "write register: a reply of %d bytes that is not the echo", length);
        }
        resynchronise();
        return outcome;
    }

private:
    int report(int rc, const char *what)
    {
        if (rc < 0) {
            qCDebug(lcDevice, "%s: %s", what, modbus_strerror(errno));
            resynchronise();
        }
        return rc;
    }

    // After a failed or malformed reply the rest of it (or a late one) may still be in
    // the input buffer or on its way; read as the next reply, it would put every later
    // transaction out of step. Reopening the port discards nothing while the other end
    // stays open (a pty, an adapter with its own buffer), so the input is flushed and
    // drained until the line has been quiet for a whole inter-frame gap.
    void resynchronise()
    {
        modbus_flush(m_ctx);
        const int fd = modbus_get_socket(m_ctx);
        if (fd < 0)
            return;
        QElapsedTimer elapsed;
        elapsed.start();
        qint64 discarded = 0;
        while (elapsed.elapsed() < kMaxDrainMs) {
            pollfd pfd{fd, POLLIN, 0};
            const int ready = ::poll(&pfd, 1, m_quietMs);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0 || !(pfd.revents & POLLIN))
                break;
            char scratch[256];
            const ssize_t n = ::read(fd, scratch, sizeof scratch);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            discarded += n;
        }
        qCDebug(lcDeviceRaw) << "resynchronised; discarded" << discarded << "bytes after the flush";
    }

    modbus_t *m_ctx;
    const int m_quietMs;
};

// The library waits on the port with select(), which takes descriptors below FD_SETSIZE
// only (a larger one aborts the process). A port opened above it, because the process holds
// many descriptors, is moved to a free low number; with none free it is refused (false).
bool keepBelowSelectLimit(modbus_t *ctx)
{
    const int fd = modbus_get_socket(ctx);
    if (fd < FD_SETSIZE)
        return true;
    const int low = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (low >= 0 && low < FD_SETSIZE) {
        modbus_set_socket(ctx, low);
        ::close(fd);
        return true;
    }
    if (low >= 0)
        ::close(low);
    return false;
}

// The library takes its time-outs as seconds and microseconds.
void setTimeout(modbus_t *ctx, int (*set)(modbus_t *, uint32_t, uint32_t), int ms)
{
    set(ctx, uint32_t(ms / 1000), uint32_t(ms % 1000) * 1000);
}

class RtuBackend : public ModbusBackend
{
public:
    explicit RtuBackend(const ModbusLinkTimings &timings) : m_timings(timings) {}
    std::unique_ptr<ModbusLink> open(const SerialLineParams &p) override
    {
        m_holder = PortHolder();
        // The library does not refuse every bad line parameter itself; a bad code must
        // leave the port closed rather than open it with a guess.
        if (p.dataBits < 5 || p.dataBits > 8 || (p.stopBits != 1 && p.stopBits != 2)) {
            // The device thread reports a failed open once, when it starts (lastOpenError).
            qCDebug(lcDevice, "serial port %s: invalid line parameters", p.device.constData());
            m_lastError = "invalid line parameters";
            m_portLock.reset();
            return nullptr;
        }
        if (m_portLock && !m_portLock->holds(p.device))
            m_portLock.reset();
        if (!m_portLock) {
            int error = 0;
            m_portLock = SerialPortLock::take(p.device, &m_holder, &error);
            if (!m_portLock) {
                m_lastError = m_holder.inUse() ? portInUseText(m_holder, false).toLocal8Bit() : QByteArray(strerror(error));
                qCDebug(lcDevice, "serial port %s: %s", p.device.constData(), m_lastError.constData());
                return nullptr;
            }
        }
        modbus_t *ctx = modbus_new_rtu(p.device.constData(), p.baud, p.parity, p.dataBits, p.stopBits);
        if (!ctx) {
            m_lastError = modbus_strerror(errno);
            qCDebug(lcDevice, "serial port %s: %s", p.device.constData(), m_lastError.constData());
            m_portLock.reset();
            return nullptr;
        }
        // Set on every context, whatever the library's defaults are.
        setTimeout(ctx, modbus_set_response_timeout, m_timings.responseMs);
        setTimeout(ctx, modbus_set_byte_timeout, m_timings.byteMs);
        modbus_set_error_recovery(ctx, MODBUS_ERROR_RECOVERY_NONE);
        if (modbus_connect(ctx) == -1) {
            m_lastError = modbus_strerror(errno);
            qCDebug(lcDevice, "serial port %s: %s", p.device.constData(), m_lastError.constData());
            modbus_free(ctx);
            m_portLock.reset();
            return nullptr;
        }
        if (!keepBelowSelectLimit(ctx)) {
            m_lastError = QByteArray("no file descriptor below ") + QByteArray::number(FD_SETSIZE)
                + " is free for the port (the program holds too many files or connections)";
            qCDebug(lcDevice, "serial port %s: %s", p.device.constData(), m_lastError.constData());
            modbus_close(ctx);
            modbus_free(ctx);
            m_portLock.reset();
            return nullptr;
        }
        m_lastError.clear();
        return std::make_unique<RtuLink>(ctx, quietGapMs(p));
    }
    QByteArray lastOpenError() const override { return m_lastError; }
    PortHolder lastOpenHolder() const override { return m_holder; }
    void releasePort() override { m_portLock.reset(); }

private:
    const ModbusLinkTimings m_timings;
    // Device thread only, like every open().
    QByteArray m_lastError;
    PortHolder m_holder;
    std::unique_ptr<SerialPortLock> m_portLock;
};

} // namespace

ModbusBackend &rtuModbusBackend()
{
    static RtuBackend backend{ModbusLinkTimings()};
    return backend;
}

std::unique_ptr<ModbusBackend> makeRtuModbusBackend(const ModbusLinkTimings &timings)
{
    return std::make_unique<RtuBackend>(timings);
}
