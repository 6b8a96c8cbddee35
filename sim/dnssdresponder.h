#pragma once
// The simulated sensor's DNS-SD responder: answers a PTR question for the
// sensors' service type ("_korvalis._tcp.local.") with PTR, SRV, A and
// (optionally) AAAA records in one reply, the way a sensor announces itself.
// Needs a network where multicast reaches it (a namespace with a multicast
// route, see the discovery test); binding port 5353 may fail where a system
// responder holds it without address sharing.
//
// Thread contract: start()/stop() and the setters from one controlling
// thread; the responder answers in its own thread between them. The counters
// may be read from any thread.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace sim {

class DnsSdResponder
{
public:
    struct Config
    {
        std::string instance = "VMR6400 Sensor"; // instance label (may hold blanks)
        std::string host = "vmr6400-sim";        // host label, ".local." is added
        std::string serviceType = "_korvalis._tcp.local.";
        std::string ipv4 = "127.0.0.2";          // A record, dotted text
        std::string ipv6;                        // AAAA record, empty for none
        uint16_t port = 60000;                   // SRV port
        uint32_t ttl = 10;
        bool answerUnicast = true;               // false: always multicast the answer
    };

    explicit DnsSdResponder(Config config);
    ~DnsSdResponder();
    DnsSdResponder(const DnsSdResponder &) = delete;
    DnsSdResponder &operator=(const DnsSdResponder &) = delete;

    // Binds 0.0.0.0:5353 (address shared) and joins 224.0.0.251; false with
    // the reason in error() when that is not possible here.
    bool start();
    void stop();
    const std::string &error() const { return error_; }

    int queriesSeen() const { return queries_; }
    int answersSent() const { return answers_; }

    // The reply to a question for `serviceType` with transaction id `id`
    // (exposed for tests of the reader).
    std::vector<uint8_t> buildAnswer(uint16_t id) const;
    // True when `packet` is a query with a PTR question for our service type
    // (or for any type, "_services._dns-sd._udp.local."); `unicast` tells
    // whether the question asked for a unicast answer.
    bool wantsAnswer(const uint8_t *packet, size_t size, bool *unicast, uint16_t *id) const;

private:
    void run();

    Config config_;
    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<int> queries_{0};
    std::atomic<int> answers_{0};
    std::string error_;
};

} // namespace sim
