/*
 * Answers multicast DNS queries for one configured service, so that clients can find it on the
 * local network. start opens the socket, joins the group and launches a thread in run; stop ends
 * that thread and closes the socket. For each datagram, run lets wantsAnswer judge the questions,
 * has buildAnswer write a packet with the PTR, SRV and address records, and sends it to the group
 * or straight to the querier. The packet is built front to back, and later names point back at
 * earlier ones by their offset.
 */
#include "dnssdresponder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <strings.h>

namespace sim {

namespace {

constexpr uint16_t kPort = 5353;
const char kGroup[] = "224.0.0.251";
const char kEnumeration[] = "_services._dns-sd._udp.local.";

// DNS numbers are big-endian, so the high byte goes first.
void put16(std::vector<uint8_t> &m, uint16_t v)
{
    m.push_back(uint8_t(v >> 8));
    m.push_back(uint8_t(v));
}

void put32(std::vector<uint8_t> &m, uint32_t v)
{
    put16(m, uint16_t(v >> 16));
    put16(m, uint16_t(v));
}

// Writes each part as a length byte and its text: "local." becomes 5 and "local". Parts are cut to
// 63 bytes, the longest a DNS label may be. The closing zero byte is left to the caller.
void putLabels(std::vector<uint8_t> &m, const std::string &dotted)
{
    size_t start = 0;
    while (start < dotted.size()) {
        size_t dot = dotted.find('.', start);
        if (dot == std::string::npos)
            dot = dotted.size();
        const size_t len = std::min<size_t>(dot - start, 63);
        m.push_back(uint8_t(len));
        m.insert(m.end(), dotted.begin() + long(start), dotted.begin() + long(start + len));
        start = dot + 1;
    }
}

// The two top bits mark a pointer and leave 14 for the offset, counted from the start of the
// packet. Offset 12 gives 0xC00C.
void putPointer(std::vector<uint8_t> &m, size_t offset)
{
    put16(m, uint16_t(0xc000 | offset));
}

// Reads a name without compression (questions of a query carry none).
bool readName(const uint8_t *p, size_t size, size_t &pos, std::string &out)
{
    out.clear();
    for (int guard = 0; guard < 128; ++guard) {
        if (pos >= size)
            return false;
        // Each label is followed by a dot in out, so a name read here ends in one.
        // config_.serviceType needs its final dot too, or the comparison in wantsAnswer fails.
        const uint8_t len = p[pos++];
        if (len == 0)
            return true;
        // A length with either top bit set is a compression pointer or invalid. The second test
        // keeps the label inside the packet.
        if (len & 0xc0 || pos + len > size)
            return false;
        out.append(reinterpret_cast<const char *>(p + pos), len);
        out.push_back('.');
        pos += len;
    }
    return false;
}

} // namespace

DnsSdResponder::DnsSdResponder(Config config)
    : config_(std::move(config))
{
}

DnsSdResponder::~DnsSdResponder()
{
    stop();
}

bool DnsSdResponder::start()
{
    if (running_)
        return true;
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        error_ = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // These two options let the socket share port 5353 with another mDNS program on the same
    // machine that sets them as well.
    const int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    const unsigned char ttl = 255, loop = 1;
    ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    ::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(kPort);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd_, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0) {
        // The message is built before close, which may change errno.
        error_ = std::string("bind 5353: ") + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    ip_mreq mreq{};
    ::inet_pton(AF_INET, kGroup, &mreq.imr_multiaddr);
    mreq.imr_interface.s_addr = htonl(INADDR_ANY);
    if (::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0) {
        error_ = std::string("join 224.0.0.251: ") + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    // Must be set before the thread starts, otherwise run could see false and return at once.
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

// Joins before closing, so the thread never polls a closed descriptor. The wait is short because
// poll in run times out after 100 ms. A second call finds nothing left to do, so the destructor
// can call it after an explicit stop.
void DnsSdResponder::stop()
{
    running_ = false;
    if (thread_.joinable())
        thread_.join();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool DnsSdResponder::wantsAnswer(const uint8_t *p, size_t size, bool *unicast, uint16_t *id) const
{
    // A DNS header is 12 bytes; the questions start right after it.
    if (size < 12)
        return false;
    const uint16_t flags = uint16_t(p[2] << 8 | p[3]);
    // Multicast loop is on, so the responder's own answers can come back to this socket; they are
    // dropped here.
    if (flags & 0x8000)
        return false; // a response, not a question
    const int questions = p[4] << 8 | p[5];
    size_t pos = 12;
    for (int q = 0; q < questions; ++q) {
        std::string name;
        if (!readName(p, size, pos, name) || pos + 4 > size)
            return false;
        const uint16_t type = uint16_t(p[pos] << 8 | p[pos + 1]);
        const uint16_t cls = uint16_t(p[pos + 2] << 8 | p[pos + 3]);
        pos += 4;
        // 12 is PTR and 255 is ANY. Questions of other types are skipped, but their names still
        // had to be read to find where the next one starts.
        if (type != 12 && type != 255)
            continue;
        if (strcasecmp(name.c_str(), config_.serviceType.c_str()) == 0
            || strcasecmp(name.c_str(), kEnumeration) == 0) {
            *unicast = (cls & 0x8000) != 0;
            *id = uint16_t(p[0] << 8 | p[1]);
            return true;
        }
    }
    return false;
}

std::vector<uint8_t> DnsSdResponder::buildAnswer(uint16_t id) const
{
    std::vector<uint8_t> m;
    const bool withV6 = !config_.ipv6.empty();
    put16(m, id);
    put16(m, 0x8400);            // response, authoritative
    put16(m, 0);                 // no question
    put16(m, 1);                 // PTR
    put16(m, 0);
    put16(m, withV6 ? 3 : 2);    // SRV, A, AAAA
    const size_t serviceOff = m.size();
    putLabels(m, config_.serviceType);
    m.push_back(0);
    // the last label ("local.") of the service type, for the host name's tail
    size_t localOff = serviceOff;
    // Walks from length byte to length byte until the zero pushed above. With "_x._udp.local." the
    // labels start at 12, 15 and 20, so localOff ends as 20.
    for (size_t at = serviceOff; m[at] != 0; at += 1 + m[at])
        localOff = at;
    put16(m, 12);                // PTR
    put16(m, 1);                 // IN
    put32(m, config_.ttl);
    const size_t lenAt = m.size();
    // Placeholder for the data length, filled in once the instance name is written. A five-letter
    // instance gives 1 + 5 + 2 = 8.
    put16(m, 0);
    const size_t instanceOff = m.size();
    // The instance is written as a single label, not through putLabels, so dots in it stay part of
    // the name.
    m.push_back(uint8_t(std::min<size_t>(config_.instance.size(), 63)));
    m.insert(m.end(), config_.instance.begin(),
             config_.instance.begin() + long(std::min<size_t>(config_.instance.size(), 63)));
    putPointer(m, serviceOff);
    const size_t ptrLen = m.size() - instanceOff;
    m[lenAt] = uint8_t(ptrLen >> 8);
    m[lenAt + 1] = uint8_t(ptrLen);

    putPointer(m, instanceOff);  // SRV
    put16(m, 33);
    // Class IN plus the cache-flush bit, which tells listeners to replace older records of this
    // name. The PTR above goes without it, since several devices may share a service type.
    put16(m, 0x8001);
    put32(m, config_.ttl);
    const std::string hostLabel = config_.host.substr(0, 63);
    // Priority, weight and port take 6 bytes, then come the length byte, the label and a 2-byte
    // pointer: a six-letter host gives 15.
    put16(m, uint16_t(6 + 1 + hostLabel.size() + 2));
    put16(m, 0);
    put16(m, 0);
    put16(m, config_.port);
    const size_t hostOff = m.size();
    m.push_back(uint8_t(hostLabel.size()));
    m.insert(m.end(), hostLabel.begin(), hostLabel.end());
    putPointer(m, localOff);

    in_addr v4{};
    ::inet_pton(AF_INET, config_.ipv4.c_str(), &v4);
    putPointer(m, hostOff);      // A
    put16(m, 1);
    put16(m, 0x8001);
    put32(m, config_.ttl);
    put16(m, 4);
    // inet_pton already stores the address in network order, so the bytes are copied as they are.
    const auto *b4 = reinterpret_cast<const uint8_t *>(&v4);
    m.insert(m.end(), b4, b4 + 4);

    if (withV6) {
        in6_addr v6{};
        ::inet_pton(AF_INET6, config_.ipv6.c_str(), &v6);
        putPointer(m, hostOff);  // AAAA
        put16(m, 28);
        put16(m, 0x8001);
        put32(m, config_.ttl);
        put16(m, 16);
        const auto *b6 = reinterpret_cast<const uint8_t *>(&v6);
        m.insert(m.end(), b6, b6 + 16);
    }
    return m;
}

void DnsSdResponder::run()
{
    std::vector<uint8_t> buf(9000);
    while (running_) {
        pollfd pfd{fd_, POLLIN, 0};
        // The timeout brings the loop back to running_ about every 100 ms even when nothing
        // arrives.
        if (::poll(&pfd, 1, 100) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t got = ::recvfrom(fd_, buf.data(), buf.size(), 0,
                                       reinterpret_cast<sockaddr *>(&from), &fromLen);
        if (got <= 0)
            continue;
        bool unicast = false;
        uint16_t id = 0;
        if (!wantsAnswer(buf.data(), size_t(got), &unicast, &id))
            continue;
        // Counts only the packets that get an answer, while answers_ below counts the sends that
        // went out whole.
        ++queries_;
        const std::vector<uint8_t> answer = buildAnswer(id);
        sockaddr_in to = from;
        // A querier that does not sit on 5353 or asks for it gets its answer
        // directly; everyone else hears it on the group.
        if (!(config_.answerUnicast && (unicast || ntohs(from.sin_port) != kPort))) {
            to = sockaddr_in{};
            to.sin_family = AF_INET;
            to.sin_port = htons(kPort);
            ::inet_pton(AF_INET, kGroup, &to.sin_addr);
        }
        if (::sendto(fd_, answer.data(), answer.size(), MSG_NOSIGNAL,
                     reinterpret_cast<sockaddr *>(&to), sizeof to) == ssize_t(answer.size()))
            ++answers_;
    }
}

} // namespace sim
