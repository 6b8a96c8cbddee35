// The simulated sensor's bulk ports: the data-transfer port (62110), the
// still-image port (62111) and the raw-data stream (60510), with the command
// handlers that start their transfers.
//
// Data port: a transfer command on the command port (0x100F, 0x1010, 0x1017,
// 0x101C, 0x1023 to 0x1025, 0x5019, 0x501A, 0x501F, 0x5020, 0x5027, 0x9900 to
// 0x9903) is acknowledged and queued; the next connection accepted on 62110
// belongs to the oldest queued command (a connection that arrives first waits
// up to 3 s for its command). For blocks the sensor sends it writes the 4-byte
// size in one write, waits for "RDY" and sends the block; blocks the client
// sends are read until the count of the request's first word or the end.
// Received blocks are kept: the configuration file (0x100F) is what 0x1010
// answers, the zone blocks (0x9900, 0x9902) what 0x9901 and 0x9903 answer.
// A recorded-file upload (0x101C) is only counted.
//
// Faults honoured on the data and image ports: TransferWrongSize (announce
// one byte less and send that many), TransferNoHeader (close without a
// header), TransferStopsHalfway (close after half the block), TransferTrickle
// (announce "transferTrickleSize" bytes, 8 by default, and after "RDY" send
// "transferTrickleBytes", 1 by default, every "transferTrickleMs", 4000 by
// default), TransferNoRead (read nothing of a block the client sends).
// Settings word
// "transferHeaderSplitMs": the size header goes out in two writes that far
// apart. Settings word "stillImageListenDelayMs": after a still-image request
// the image port refuses connections for that long.
//
// Thread contract: servers and handlers run on the sensor's thread; the
// helper functions below are safe from any thread.
#pragma once

#include "streamserver.h"

#include "commandframe.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

namespace sim {

class TransferServer : public StreamServer
{
public:
    static constexpr unsigned short dataPort = 62110;

    explicit TransferServer(SimulatedSensor &sensor);
    ~TransferServer() override;

    bool listen(std::string *error) override;
    void shutdown() override;

    // A transfer command arrived on the command port.
    void onCommand(const CommandFrame &request);

    std::size_t transfersCompleted() const { return completed_.load(); }
    uint64_t lastUploadBytes() const { return lastUpload_.load(); }
    std::size_t uploadsCompleted() const { return uploads_.load(); }
    int handshakesRefused() const { return refused_.load(); }
    // "RDY" answers received (a receiving transfer that reached its block).
    int handshakesAccepted() const { return rdyAccepted_.load(); }

private:
    struct Session;
    struct Pending {
        CommandFrame request;
        std::chrono::steady_clock::time_point at;
    };
    void match();
    void serveSensorSends(const std::shared_ptr<Session> &s);
    void trickleNext(const std::shared_ptr<Session> &s);
    void serveClientSends(const std::shared_ptr<Session> &s);
    void readClientBytes(const std::shared_ptr<Session> &s);
    void finish(const std::shared_ptr<Session> &s);

    TcpListener listener_;
    std::deque<Pending> pending_;
    std::deque<std::shared_ptr<Session>> waiting_;
    std::vector<std::shared_ptr<Session>> active_;
    std::atomic<std::size_t> completed_{0}, uploads_{0};
    std::atomic<uint64_t> lastUpload_{0};
    std::atomic<int> refused_{0}, rdyAccepted_{0};
};

// Adds the data port, the still-image port, the raw-data stream and their
// command handlers (installStandardServices calls it).
void addTransferServices(SimulatedSensor &sensor);

// What the sensor answers to a receiving command (replaces its own content);
// an empty block restores it.
void setTransferBlock(SimulatedSensor &sensor, uint32_t id, const std::vector<unsigned char> &bytes);
// The last block a sending command delivered (empty when none).
std::vector<unsigned char> receivedBlock(SimulatedSensor &sensor, uint32_t id);
TransferServer *transferServer(const SimulatedSensor &sensor);

// The sensor's own zone blocks before a client sets any (simzones.cpp).
std::vector<unsigned char> defaultEventZones();
std::vector<unsigned char> defaultIgnoreZones();

// Still images (simstillimage.cpp): the picture the sensor sends next, and
// how many were sent completely.
std::vector<unsigned char> stillImageFor(SimulatedSensor &sensor, uint32_t number);
std::size_t stillImagesSent(const SimulatedSensor &sensor);

// Raw data (simrawdata.cpp): sends one 48 MiB block (its first 8 bytes the
// block number, the rest the number's low byte) to every raw-data client, or
// the file message "RAWSTREAM" followed by such a block.
void sendRawBlock(SimulatedSensor &sensor, bool asFile);
std::size_t rawBlocksSent(const SimulatedSensor &sensor);

} // namespace sim
