// The simulated sensor's bulk ports: data transfer (62110), still image
// (62111) and raw data (60510), with the handlers that start their transfers.
// Thread contract: the sensor's thread, except the helpers below (any thread).
#pragma once

#include "streamserver.h"

#include "commandframe.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

namespace sim {

// A transfer command is acknowledged and queued; the next connection on 62110
// belongs to the oldest queued one (a connection waits up to 3 s for it).
// While the port is shut (shutdown(), until listen()) nothing is queued.
// Outgoing: the 4-byte size in one write, "RDY", the block; incoming: read to
// the request's count or the end, kept for the matching getter (0x100F for
// 0x1010, 0x9900/0x9902 for 0x9901/0x9903); an upload (0x101C) is counted.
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
    // Faults: the Transfer* ones; "transferHeaderSplitMs" splits the size
    // header in two writes. Pacing (settings, 0 = off):
    // "transferPaceBytesPerSecond" sends a block at that rate,
    // "transferPaceDipAfterMs"/"transferPaceDipMs" drop it to a third for a
    // while, "transferPaceStopAfterBytes" stops sending (the connection stays
    // open), "transferPaceCommand" limits the pace to one command's block;
    // "transferReadPaceBytesPerSecond" takes a client's block no faster.
    void serveSensorSends(const std::shared_ptr<Session> &s);
    void trickleNext(const std::shared_ptr<Session> &s);
    void paceNext(const std::shared_ptr<Session> &s);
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
// how many were sent completely. The "stillImageListenDelayMs" fault shuts
// the image port after a request.
std::vector<unsigned char> stillImageFor(SimulatedSensor &sensor, uint32_t number);
std::size_t stillImagesSent(const SimulatedSensor &sensor);

// Raw data (simrawdata.cpp): sends one 48 MiB block (its first 8 bytes the
// block number, the rest the number's low byte) to every raw-data client, or
// the file message "RAWSTREAM" followed by such a block.
void sendRawBlock(SimulatedSensor &sensor, bool asFile);
std::size_t rawBlocksSent(const SimulatedSensor &sensor);

} // namespace sim
