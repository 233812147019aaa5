// net_relay: the network between the programmer and a serial device server,
// for the tests and the benchmark. Plain POSIX sockets, one thread.
//
//   net_relay relay TARGET_PORT DELAY_MS JITTER_MS [--drop-after N]
//                   [--drop-down-after N] [--drop-at-ms T] [--seed S]
//       Listens on 127.0.0.1 (a free port, printed as "listening PORT") and
//       forwards each connection to 127.0.0.1:TARGET_PORT both ways. Every
//       chunk read is held DELAY_MS ± JITTER_MS (uniform) before it is
//       written on, and never overtakes an earlier chunk of its direction,
//       as on a network path. The connection is cut (both sides closed,
//       what is held lost) once N bytes have gone from the client to the
//       server (--drop-after) or from the server to the client
//       (--drop-down-after), or T ms after it was made (--drop-at-ms).
//   net_relay silent
//       Accepts connections and never sends a byte (a server that does not
//       speak Telnet).
//   net_relay server BAUD
//       A serial device server of its own: agrees to COM-PORT and answers
//       every COM-PORT command with the value asked for, except the line
//       speed, which it answers with BAUD (a server that sets another
//       speed than it was asked for).
//
// Prints "listening PORT" when ready; ends on SIGTERM.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int listenAnyPort(int *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) {
        std::perror("net_relay: listen");
        std::exit(1);
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(std::uint16_t(port));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool writeAll(int fd, const char *p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

struct Chunk
{
    Clock::time_point due;
    std::string bytes;   // empty: the end of the stream
};

// One direction of a relayed connection.
struct Pipe
{
    int from = -1;
    int to = -1;
    std::deque<Chunk> queue;
    bool ended = false;   // the end has been read (and queued)
};

volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

int relay(int argc, char **argv)
{
    if (argc < 5)
        return 2;
    const int target = std::atoi(argv[2]);
    const int delayMs = std::atoi(argv[3]);
    const int jitterMs = std::atoi(argv[4]);
    long long dropAfter[2] = {-1, -1};
    long long dropAtMs = -1;
    unsigned seed = unsigned(std::random_device{}());
    for (int i = 5; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--drop-after") == 0)
            dropAfter[0] = std::atoll(argv[i + 1]);
        else if (std::strcmp(argv[i], "--drop-down-after") == 0)
            dropAfter[1] = std::atoll(argv[i + 1]);
        else if (std::strcmp(argv[i], "--drop-at-ms") == 0)
            dropAtMs = std::atoll(argv[i + 1]);
        else if (std::strcmp(argv[i], "--seed") == 0)
            seed = unsigned(std::strtoul(argv[i + 1], nullptr, 10));
    }
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> jitter(-jitterMs, jitterMs);
    int port = 0;
    const int lfd = listenAnyPort(&port);
    std::printf("listening %d\n", port);
    std::fflush(stdout);

    while (!g_stop) {
        pollfd lp{lfd, POLLIN, 0};
        if (::poll(&lp, 1, 200) <= 0)
            continue;
        const int client = ::accept(lfd, nullptr, nullptr);
        if (client < 0)
            continue;
        // Each connection in a process of its own, so that a new one is
        // served while an old one still drains; it ends with the relay.
        const pid_t child = ::fork();
        if (child != 0) {
            ::close(client);
            continue;
        }
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::close(lfd);
        rng.seed(seed + unsigned(::getpid()));
        const int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const int server = connectTo(target);
        if (server < 0) {
            ::close(client);
            std::_Exit(1);
        }
        Pipe pipes[2];
        pipes[0].from = client;
        pipes[0].to = server;
        pipes[1].from = server;
        pipes[1].to = client;
        long long crossed[2] = {0, 0};
        bool cut = false;
        const auto connectedAt = Clock::now();
        while (!g_stop && !cut) {
            const auto now = Clock::now();
            if (dropAtMs >= 0 && now - connectedAt >= std::chrono::milliseconds(dropAtMs))
                break;
            // Deliver what is due, in order.
            for (Pipe &p : pipes) {
                while (!p.queue.empty() && p.queue.front().due <= now) {
                    const Chunk c = std::move(p.queue.front());
                    p.queue.pop_front();
                    if (c.bytes.empty())
                        ::shutdown(p.to, SHUT_WR);
                    else
                        writeAll(p.to, c.bytes.data(), c.bytes.size());
                }
            }
            if (pipes[0].ended && pipes[1].ended && pipes[0].queue.empty() && pipes[1].queue.empty())
                break;
            int waitMs = 50;
            for (Pipe &p : pipes)
                if (!p.queue.empty())
                    waitMs = std::min<int>(waitMs, int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                           p.queue.front().due - now).count()) + 1);
            // A side whose end has been read is not watched any more (its
            // hang-up would wake the poll at once, again and again).
            pollfd fds[2] = {{pipes[0].ended ? -1 : client, POLLIN, 0}, {pipes[1].ended ? -1 : server, POLLIN, 0}};
            ::poll(fds, 2, std::max(0, waitMs));
            for (int i = 0; i < 2; ++i) {
                if (pipes[i].ended || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buf[4096];
                const ssize_t n = ::read(pipes[i].from, buf, sizeof buf);
                const auto at = Clock::now() + std::chrono::milliseconds(delayMs + (jitterMs ? jitter(rng) : 0));
                const auto due = pipes[i].queue.empty() ? at : std::max(at, pipes[i].queue.back().due);
                if (n <= 0) {
                    pipes[i].ended = true;
                    pipes[i].queue.push_back(Chunk{due, {}});
                    continue;
                }
                size_t take = size_t(n);
                if (dropAfter[i] >= 0 && crossed[i] + n >= dropAfter[i]) {
                    // Only the bytes before the cut are delivered, then the
                    // line goes dead.
                    take = size_t(dropAfter[i] - crossed[i]);
                    cut = true;
                }
                crossed[i] += n;
                if (take > 0) {
                    const std::string bytes(buf, take);
                    if (cut)
                        writeAll(pipes[i].to, bytes.data(), bytes.size());
                    else
                        pipes[i].queue.push_back(Chunk{due, bytes});
                }
            }
        }
        ::close(client);
        ::close(server);
        std::_Exit(0);
    }
    return 0;
}

int silent()
{
    int port = 0;
    const int lfd = listenAnyPort(&port);
    std::printf("listening %d\n", port);
    std::fflush(stdout);
    std::vector<int> held;
    while (!g_stop) {
        pollfd lp{lfd, POLLIN, 0};
        if (::poll(&lp, 1, 200) > 0) {
            const int c = ::accept(lfd, nullptr, nullptr);
            if (c >= 0)
                held.push_back(c);   // read nothing, answer nothing
        }
    }
    return 0;
}

// The server's side of Telnet COM-PORT, enough for one client.
int server(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const std::uint32_t baud = std::uint32_t(std::strtoul(argv[2], nullptr, 10));
    int port = 0;
    const int lfd = listenAnyPort(&port);
    std::printf("listening %d\n", port);
    std::fflush(stdout);
    const unsigned char IAC = 255, SB = 250, SE = 240, WILL = 251, DO = 253;
    while (!g_stop) {
        pollfd lp{lfd, POLLIN, 0};
        if (::poll(&lp, 1, 200) <= 0)
            continue;
        const int c = ::accept(lfd, nullptr, nullptr);
        if (c < 0)
            continue;
        std::string in;
        for (;;) {
            pollfd p{c, POLLIN, 0};
            if (g_stop || ::poll(&p, 1, 200) < 0)
                break;
            if (!(p.revents & (POLLIN | POLLHUP)))
                continue;
            char buf[1024];
            const ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0)
                break;
            in.append(buf, size_t(n));
            std::string out;
            size_t i = 0;
            while (i < in.size()) {
                const auto b = static_cast<unsigned char>(in[i]);
                if (b != IAC) {
                    ++i;   // data: swallowed
                    continue;
                }
                if (i + 1 >= in.size())
                    break;
                const auto verb = static_cast<unsigned char>(in[i + 1]);
                if (verb == WILL || verb == DO || verb == 252 || verb == 254) {
                    if (i + 2 >= in.size())
                        break;
                    if (verb == WILL)
                        out += std::string{char(IAC), char(DO), in[i + 2]};
                    i += 3;
                } else if (verb == SB) {
                    const size_t end = in.find(std::string{char(IAC), char(SE)}, i + 2);
                    if (end == std::string::npos)
                        break;
                    std::string body = in.substr(i + 2, end - i - 2);   // option, command, value
                    if (body.size() >= 2 && static_cast<unsigned char>(body[0]) == 44) {
                        body[1] = char(static_cast<unsigned char>(body[1]) + 100);
                        if (static_cast<unsigned char>(body[1]) == 101 && body.size() == 6) {
                            body[2] = char(baud >> 24);
                            body[3] = char(baud >> 16);
                            body[4] = char(baud >> 8);
                            body[5] = char(baud);
                        }
                        out += std::string{char(IAC), char(SB)} + body + std::string{char(IAC), char(SE)};
                    }
                    i = end + 2;
                } else {
                    i += 2;   // IAC IAC (data) or a command without option
                }
            }
            in.erase(0, i);
            if (!out.empty())
                writeAll(c, out.data(), out.size());
        }
        ::close(c);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGCHLD, SIG_IGN);   // connection processes reap themselves
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "relay")
        return relay(argc, argv);
    if (mode == "silent")
        return silent();
    if (mode == "server")
        return server(argc, argv);
    std::fprintf(stderr, "usage: net_relay relay TARGET_PORT DELAY_MS JITTER_MS [--drop-after N] [--seed S]\n"
                         "       net_relay silent\n       net_relay server BAUD\n");
    return 2;
}
