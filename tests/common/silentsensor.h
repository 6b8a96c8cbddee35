#pragma once
// A sensor that never answers: plain TCP listeners on the sensor's ports of
// one address that accept every connection and send nothing. It notes the
// connections it holds and drops a connection when its peer closes it.
//
// Thread contract: start(), stop() and the destructor from one thread; the
// counters from any thread. Its own thread accepts, reads and discards.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace verdanta_test {

class SilentSensor
{
public:
    explicit SilentSensor(std::string address) : m_address(std::move(address)) {}
    ~SilentSensor() { stop(); }
    SilentSensor(const SilentSensor &) = delete;
    SilentSensor &operator=(const SilentSensor &) = delete;

    // Command channel, object, target and reduced target lists, raw data,
    // transfers and still images.
    bool start(const std::vector<unsigned short> &ports = {60000, 60610, 60910, 60911, 60510, 62110, 62111})
    {
        for (unsigned short port : ports) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return false;
            const int one = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            ::inet_pton(AF_INET, m_address.c_str(), &a.sin_addr);
            if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
                ::close(fd);
                return false;
            }
            m_listeners.push_back(fd);
        }
        m_running = true;
        m_thread = std::thread([this] { loop(); });
        return true;
    }

    void stop()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : m_listeners)
            ::close(fd);
        m_listeners.clear();
    }

    // Connections accepted so far, and those still open at the peer's side.
    int accepted() const { return m_accepted.load(); }
    int open() const { return m_open.load(); }

private:
    void loop()
    {
        std::vector<int> peers;
        char sink[4096];
        while (m_running) {
            std::vector<pollfd> fds;
            for (int fd : m_listeners)
                fds.push_back(pollfd{fd, POLLIN, 0});
            for (int fd : peers)
                fds.push_back(pollfd{fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            for (size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                if (i < m_listeners.size()) {
                    const int peer = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (peer >= 0) {
                        peers.push_back(peer);
                        ++m_accepted;
                        ++m_open;
                    }
                } else if (::recv(fds[i].fd, sink, sizeof sink, 0) <= 0) {
                    ::close(fds[i].fd);
                    peers.erase(std::find(peers.begin(), peers.end(), fds[i].fd));
                    --m_open;
                }
            }
        }
        for (int fd : peers)
            ::close(fd);
        m_open = 0;
    }

    std::string m_address;
    std::vector<int> m_listeners;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_open{0};
};

} // namespace verdanta_test
