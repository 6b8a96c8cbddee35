// The command port (60000) of the simulated sensor: reassembles 1056-byte
// requests, answers each through the command registry and applies the
// command-channel fault switches (a slow sensor answers one request at a
// time: the next is read once the reply is due). A new connection replaces the old one; a
// taken network change ends it (and the streams' clients) after its reply.
// Runs on the sensor's thread.
#pragma once

#include "commandframe.h"
#include "tcplistener.h"

#include <functional>
#include <memory>

namespace sim {

class SimulatedSensor;

class CommandServer
{
public:
    explicit CommandServer(SimulatedSensor &sensor);
    bool listen(std::string *error);
    void shutdown();

private:
    struct Session;
    void readNext(const std::shared_ptr<Session> &s);
    // The reply goes out `delayMs` after the request (SlowReplies).
    void answer(const std::shared_ptr<Session> &s, const CommandFrame &request, int delayMs);
    // `written` runs once the write has ended (also when it failed).
    void send(const std::shared_ptr<Session> &s, std::shared_ptr<std::vector<unsigned char>> bytes, int delayMs = 0,
              std::function<void()> written = {});
    void trickle(const std::shared_ptr<Session> &s, std::shared_ptr<std::vector<unsigned char>> bytes, std::size_t offset);

    SimulatedSensor &sensor_;
    TcpListener listener_;
    std::shared_ptr<Session> current_;
};

} // namespace sim
