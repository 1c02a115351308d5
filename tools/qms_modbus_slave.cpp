// A Modbus slave for tests and for trying the console without a device, built on libmodbus.
// It serves holding registers 0..N-1 (register n starts with value n):
//   qms_modbus_slave --tcp PORT          Modbus TCP on 127.0.0.1 (PORT 0: a free port)
//   qms_modbus_slave --rtu DEVICE        RTU on a serial device (--baud, default 9600, 8N1)
//   qms_modbus_slave --rtu-tcp PORT      RTU frames over TCP connections on 127.0.0.1
// Options: --slave ID (default 1), --registers N (default 10000), --baud B.
// Once it listens it prints "READY <port>" (port 0 for a serial device) on its own line.
// SIGTERM ends it at once with status 0.

#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Options
{
    std::string mode;   // "--tcp", "--rtu" or "--rtu-tcp"
    std::string target; // port number or device path
    int slaveId = 1;
    int registers = 10000;
    int baud = 9600;
};

void OnTerminate(int)
{
    _exit(0); // nothing to flush: every answer is already written
}

[[noreturn]] void Usage()
{
    std::fprintf(stderr, "usage: qms_modbus_slave (--tcp PORT | --rtu DEVICE | --rtu-tcp PORT)"
                         " [--slave ID] [--registers N] [--baud B]\n");
    std::exit(2);
}

Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc)
            Usage();
        const char* value = argv[++i];
        if (name == "--tcp" || name == "--rtu" || name == "--rtu-tcp") {
            options.mode = name;
            options.target = value;
        } else if (name == "--slave")
            options.slaveId = std::atoi(value);
        else if (name == "--registers")
            options.registers = std::atoi(value);
        else if (name == "--baud")
            options.baud = std::atoi(value);
        else
            Usage();
    }
    if (options.mode.empty() || options.registers < 1 || options.registers > 65536)
        Usage();
    return options;
}

modbus_mapping_t* NewRegisters(int count)
{
    modbus_mapping_t* mapping = modbus_mapping_new(0, 0, count, 0);
    if (mapping)
        for (int n = 0; n < count; ++n)
            mapping->tab_registers[n] = static_cast<uint16_t>(n);
    return mapping;
}

void Announce(int port)
{
    std::printf("READY %d\n", port);
    std::fflush(stdout);
}

// A loopback listening socket for the RTU-over-TCP mode (libmodbus listens only for Modbus TCP).
int ListenLoopback(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int BoundPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

modbus_t* NewRtuContext(const Options& options)
{
    // The device is opened only when serving a serial line; over TCP the context frames sockets.
    const char* device = options.mode == "--rtu" ? options.target.c_str() : "/dev/null";
    modbus_t* ctx = modbus_new_rtu(device, options.baud, 'N', 8, 1);
    if (ctx)
        modbus_set_slave(ctx, options.slaveId);
    return ctx;
}

// Reads one request from Fd and answers it. After a request for another slave, libmodbus takes
// the next frame for that slave's answer on a shared bus; no other slave answers here, so a
// fresh context keeps the master's next request from being swallowed.
int ServeOneRequest(modbus_t*& ctx, const Options& options, modbus_mapping_t* mapping, int fd)
{
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    modbus_set_socket(ctx, fd);
    const int length = modbus_receive(ctx, query);
    if (length > 0)
        modbus_reply(ctx, query, length, mapping);
    if (length == 0 && options.mode != "--tcp") {
        modbus_t* fresh = NewRtuContext(options);
        if (fresh) {
            modbus_free(ctx); // leaves the descriptor open
            ctx = fresh;
        }
    }
    return length;
}

// Only a connection that has ended is closed; a broken frame is the master's business.
bool ConnectionEnded()
{
    return errno == ECONNRESET || errno == EPIPE || errno == EBADF || errno == ENOTCONN;
}

// Serves every connection of the listening socket, several at a time; each readable connection
// gets one request read and answered by the context's framing (TCP or RTU).
int ServeConnections(modbus_t*& ctx, const Options& options, modbus_mapping_t* mapping, int listenFd)
{
    std::vector<pollfd> fds{{listenFd, POLLIN, 0}};
    for (;;) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        for (size_t i = fds.size(); i-- > 1;) {
            if (!fds[i].revents)
                continue;
            if (ServeOneRequest(ctx, options, mapping, fds[i].fd) < 0 && ConnectionEnded()) {
                close(fds[i].fd);
                fds.erase(fds.begin() + static_cast<long>(i));
            }
        }
        if (fds[0].revents & POLLIN) {
            const int client = accept(listenFd, nullptr, nullptr);
            if (client >= 0)
                fds.push_back({client, POLLIN, 0});
        }
    }
}

int ServeSerial(modbus_t*& ctx, const Options& options, modbus_mapping_t* mapping)
{
    if (modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "qms_modbus_slave: %s\n", modbus_strerror(errno));
        return 1;
    }
    Announce(0);
    const int fd = modbus_get_socket(ctx);
    for (;;)
        ServeOneRequest(ctx, options, mapping, fd);
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = ParseOptions(argc, argv);
    signal(SIGTERM, OnTerminate);
    signal(SIGPIPE, SIG_IGN);

    modbus_mapping_t* mapping = NewRegisters(options.registers);
    modbus_t* ctx = nullptr;
    int listenFd = -1;
    if (options.mode == "--tcp") {
        ctx = modbus_new_tcp("127.0.0.1", std::atoi(options.target.c_str()));
        if (ctx)
            listenFd = modbus_tcp_listen(ctx, 16);
    } else {
        ctx = NewRtuContext(options);
        if (options.mode == "--rtu-tcp")
            listenFd = ListenLoopback(std::atoi(options.target.c_str()));
    }
    if (!ctx || !mapping) {
        std::fprintf(stderr, "qms_modbus_slave: %s\n", modbus_strerror(errno));
        return 1;
    }
    modbus_set_slave(ctx, options.slaveId);
    if (options.mode == "--rtu")
        return ServeSerial(ctx, options, mapping);
    if (listenFd < 0) {
        std::fprintf(stderr, "qms_modbus_slave: cannot listen: %s\n", std::strerror(errno));
        return 1;
    }
    Announce(BoundPort(listenFd));
    return ServeConnections(ctx, options, mapping, listenFd);
}
