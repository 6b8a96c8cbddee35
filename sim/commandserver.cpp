/*
 * Runs the simulated sensor's command link as a loop of asio callbacks. An accepted connection
 * becomes current_, readNext reads one whole frame into the session, answer builds the reply from
 * a registered handler or a fault switch, and send writes it at once or after a timer. The read
 * and timer callbacks hold the session by shared_ptr, so one dropped from current_ lives until
 * they have run. Closing the socket ends a session: an outstanding read then fails, and delayed
 * steps check is_open before they go on.
 */
#include "commandserver.h"

#include "simulatedsensor.h"

#include <cstring>

namespace sim {

struct CommandServer::Session {
    explicit Session(tcp::socket s, asio::io_context &io) : socket(std::move(s)), timer(io) {}
    tcp::socket socket;
    asio::steady_timer timer;
    CommandFrame request;
    std::shared_ptr<std::vector<unsigned char>> held; // HoldReply: a reply kept back
};

CommandServer::CommandServer(SimulatedSensor &sensor)
    : sensor_(sensor), listener_(sensor.io(), [this](tcp::socket socket) {
          // Closing the old socket makes its pending read complete with an error, which ends that
          // session's read loop and releases its hold on the session.
          if (current_) {
              boost::system::error_code ignored;
              current_->socket.close(ignored);
              current_->timer.cancel();
          }
          current_ = std::make_shared<Session>(std::move(socket), sensor_.io());
          sensor_.noteCommandConnection();
          readNext(current_);
      })
{
}

bool CommandServer::listen(std::string *error)
{
    return listener_.open(sensor_.address(), 60000, error);
}

void CommandServer::shutdown()
{
    listener_.close();
    if (current_) {
        boost::system::error_code ignored;
        current_->socket.close(ignored);
        current_->timer.cancel();
        current_.reset();
    }
}

void CommandServer::readNext(const std::shared_ptr<Session> &s)
{
    // A request may arrive in pieces: read exactly one frame.
    asio::async_read(s->socket, asio::buffer(s->request.bytes(), CommandFrame::Length),
                     [this, s](const boost::system::error_code &ec, std::size_t) {
                         // Covers a client that hung up as well as a socket closed on this side;
                         // no new read is started, so the loop stops here.
                         if (ec)
                             return;
                         CommandFrame request = s->request;
                         FaultSwitches &faults = sensor_.faults();
                         // A reply held back goes out now that the next request came,
                         // before that request's own reply.
                         if (s->held)
                             send(s, std::move(s->held));
                         // The request is noted here because answer, which otherwise does it, is
                         // skipped.
                         if (faults.appliesTo(Fault::NoReply, request.id)) {
                             sensor_.noteRequest(request);
                             readNext(s);
                             return;
                         }
                         if (!faults.appliesTo(Fault::SlowReplies, request.id)) {
                             answer(s, request, 0);
                             // If answer has just closed the socket, this read fails at once and
                             // the loop ends.
                             readNext(s);
                             return;
                         }
                         // One request at a time: the next is read when this reply is due.
                         const int delayMs = int(sensor_.settings().word("replyDelayMs", 3000));
                         answer(s, request, delayMs);
                         // The timer is captured by its own handler. Without that the last
                         // shared_ptr would go at the end of this block, and destroying the timer
                         // would cancel the wait.
                         auto next
                             = std::make_shared<asio::steady_timer>(sensor_.io(), std::chrono::milliseconds(delayMs));
                         next->async_wait([this, s, next](const boost::system::error_code &e) {
                             if (!e && s->socket.is_open())
                                 readNext(s);
                         });
                     });
}

// Works in three steps: faults that close the link before a handler runs, then the reply's status
// and content, then the way the bytes go out. The delivery faults are tested in order and each
// returns, so when several are set for one id the first one tested wins.
void CommandServer::answer(const std::shared_ptr<Session> &s, const CommandFrame &request, int delayMs)
{
    sensor_.noteRequest(request);
    const uint32_t id = request.id;
    FaultSwitches &faults = sensor_.faults();

    // With both switches set, the reset wins. Linger with a zero timeout makes close send a TCP
    // reset, while shutdown ends the connection in the normal way.
    if (faults.appliesTo(Fault::CloseOnCommand, id) || faults.appliesTo(Fault::ResetOnCommand, id)) {
        boost::system::error_code ignored;
        if (faults.appliesTo(Fault::ResetOnCommand, id))
            s->socket.set_option(asio::socket_base::linger(true, 0), ignored);
        else
            s->socket.shutdown(tcp::socket::shutdown_both, ignored);
        s->socket.close(ignored);
        return;
    }

    CommandFrame reply;
    reply.id = id;
    reply.status = CommandFrame::StatusDone;
    // A command the sensor refuses or does not know changes nothing on it:
    // its handler does not run.
    if (faults.appliesTo(Fault::UnknownCommand, id))
        reply.status = CommandFrame::StatusUnknown;
    else if (faults.appliesTo(Fault::RefuseCommand, id))
        reply.status = 0;
    else if (CommandHandler handler = sensor_.commands().find(id))
        handler(request, reply, sensor_);
    else
        reply.status = CommandFrame::StatusUnknown;
    // Set again because the handler had the reply by reference and may have changed the id.
    reply.id = id;
    const bool endConnections = sensor_.takeEndConnectionsRequest() && reply.status == CommandFrame::StatusDone;

    // Device information, with a count of 17, would go out with 16 and its payload unchanged. A
    // count of 0 is left alone so that it cannot wrap.
    if (faults.appliesTo(Fault::WrongCount, id) && reply.count > 0)
        --reply.count;

    auto bytes = std::make_shared<std::vector<unsigned char>>(reply.bytes(), reply.bytes() + CommandFrame::Length);
    if (faults.appliesTo(Fault::StaleFrameFirst, id) || faults.appliesTo(Fault::StaleFrameSameWrite, id)) {
        CommandFrame stale = reply;
        // Flips eight bits, so the stale id always differs from the real one: 0x1000 becomes
        // 0x1F0F.
        stale.id = id ^ 0x0F0F;
        auto staleBytes = std::make_shared<std::vector<unsigned char>>(stale.bytes(), stale.bytes() + CommandFrame::Length);
        if (faults.appliesTo(Fault::StaleFrameSameWrite, id)) {
            // Both frames leave in one write of 2112 bytes, stale one first, so the client may
            // receive them in a single read.
            staleBytes->insert(staleBytes->end(), bytes->begin(), bytes->end());
            send(s, staleBytes, delayMs);
        } else {
            send(s, staleBytes, delayMs);
            send(s, bytes, delayMs + 20);
        }
        return;
    }
    if (faults.appliesTo(Fault::SplitReplyThenStale, id)) {
        CommandFrame stale = reply;
        stale.id = id ^ 0x0F0F;
        // The frame of 1056 bytes is cut after 1000. The second write, 20 ms later, carries the
        // missing 56 bytes and a whole stale frame, 1112 bytes in all.
        auto head = std::make_shared<std::vector<unsigned char>>(bytes->begin(), bytes->begin() + 1000);
        auto rest = std::make_shared<std::vector<unsigned char>>(bytes->begin() + 1000, bytes->end());
        rest->insert(rest->end(), stale.bytes(), stale.bytes() + CommandFrame::Length);
        send(s, head);
        send(s, rest, 20);
        return;
    }
    if (faults.appliesTo(Fault::PartialReply, id)) {
        // The last 56 bytes are never sent, so a client that waits for a whole frame keeps
        // waiting.
        bytes->resize(1000);
        send(s, bytes);
        return;
    }
    if (faults.appliesTo(Fault::TrickleReply, id)) {
        bytes->resize(1000);
        trickle(s, bytes, 0);
        return;
    }
    if (faults.appliesTo(Fault::LateReply, id)) {
        send(s, bytes, int(sensor_.settings().word("lateReplyMs", 6000)));
        return;
    }
    if (faults.appliesTo(Fault::HoldReply, id)) {
        faults.set(Fault::HoldReply, false); // once
        // Kept until readNext sees the next request on this session. The switch was turned off
        // just above, so that next request is answered normally.
        s->held = bytes;
        return;
    }
    // Closing has to wait for the write callback; done right here, it would cut off the reply.
    if (endConnections) {
        // The reply goes out on the old link, then every link ends.
        send(s, bytes, delayMs, [this, s] {
            boost::system::error_code ignored;
            s->socket.shutdown(tcp::socket::shutdown_both, ignored);
            s->socket.close(ignored);
            s->timer.cancel();
            // During the delay a new connection may have taken over current_, and that one must
            // not be dropped.
            if (current_ == s)
                current_.reset();
            sensor_.closeStreamClients();
            sensor_.noteConnectionsEnded();
        });
        return;
    }
    send(s, bytes, delayMs);
}

// With a delay it waits on a timer and then calls itself with 0. If the socket was closed
// meanwhile, nothing is written and written is not called.
void CommandServer::send(const std::shared_ptr<Session> &s, std::shared_ptr<std::vector<unsigned char>> bytes,
                         int delayMs, std::function<void()> written)
{
    if (delayMs <= 0) {
        // asio::buffer does not own the data, so the callback captures bytes to keep the vector
        // alive until the write ends.
        asio::async_write(s->socket, asio::buffer(*bytes),
                          [this, bytes, written](const boost::system::error_code &ec, std::size_t) {
                              // Only writes of at least a full frame count as a reply: the
                              // 1000-byte head of a split reply does not, the 1112 bytes after it
                              // do.
                              if (!ec && bytes->size() >= CommandFrame::Length)
                                  sensor_.noteReplySent();
                              if (written)
                                  written();
                          });
        return;
    }
    auto timer = std::make_shared<asio::steady_timer>(sensor_.io(), std::chrono::milliseconds(delayMs));
    timer->async_wait([this, s, bytes, timer, written](const boost::system::error_code &ec) {
        if (!ec && s->socket.is_open())
            send(s, bytes, 0, written);
    });
}

// Sends up to 50 bytes, then calls itself after a pause with the offset moved on. The 1000 bytes
// passed by answer go out as 20 pieces, 30 ms apart by default.
void CommandServer::trickle(const std::shared_ptr<Session> &s, std::shared_ptr<std::vector<unsigned char>> bytes,
                            std::size_t offset)
{
    if (!s->socket.is_open())
        return;
    if (offset >= bytes->size()) {
        // The pieces are too short for send to count, so the reply is noted once here, after the
        // last of them.
        sensor_.noteReplySent();
        return;
    }
    const std::size_t n = std::min<std::size_t>(50, bytes->size() - offset);
    auto piece = std::make_shared<std::vector<unsigned char>>(bytes->begin() + offset, bytes->begin() + offset + n);
    send(s, piece);
    const int gapMs = int(sensor_.settings().word("trickleGapMs", 30));
    auto timer = std::make_shared<asio::steady_timer>(sensor_.io(), std::chrono::milliseconds(gapMs));
    timer->async_wait([this, s, bytes, offset, n, timer](const boost::system::error_code &ec) {
        if (!ec)
            trickle(s, bytes, offset + n);
    });
}

} // namespace sim
