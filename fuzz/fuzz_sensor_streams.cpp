// The framing of the list streams: what a sensor writes, write by write,
// into the framer the receive threads use, without sockets. Each block
// handed out is whole and starts with a sensor header; every byte fed is in
// a block, dropped or still held. Input: [kind][u16 template length]
// [template, zero-filled to the block length][ops]. kind % 8: 0 object
// list, 1 reduced target list (real lengths, at most three ops), else a
// target list of 64 or an object list of 96 bytes. Op [what][n]: what & 3 =
// 0 the template whole (its counter moved on), 1 it n + 1 bytes short, 2 it
// and n + 1 zero bytes, 3 the next n + 1 input bytes; what & 4 the read
// ends the write; what & 8 the write comes in two reads, cut n bytes in.
#include "fuzzcommon.h"
#include "listframer.h"
#include "vmr6400types.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using sensorapi::ListFramer;

void require(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Bytes in(data, size);
    // Real lengths in one input of four: their scans cost tens of kilobytes.
    const uint8_t pick = in.take<uint8_t>() % 8;
    const uint8_t kind = pick < 2 ? pick : 2 + pick % 2;
    const ListFramer::Kind k = kind == 0 || kind == 3 ? ListFramer::Kind::ObjectList : ListFramer::Kind::TargetList;
    const std::size_t length = kind == 0 ? sizeof(VMR6400_ObjectList_t)
                             : kind == 1 ? std::size_t(VMR6400_REDUCED_BLOCK_LENGTH)
                             : kind == 2 ? 64
                                         : 96;
    // One framer per kind for the whole run, started afresh for each input:
    // its buffers keep their size, as in a receive thread.
    static std::vector<unsigned char> block, out, piece;
    static ListFramer framers[4] = {{ListFramer::Kind::ObjectList, sizeof(VMR6400_ObjectList_t)},
                                    {ListFramer::Kind::TargetList, VMR6400_REDUCED_BLOCK_LENGTH},
                                    {ListFramer::Kind::TargetList, 64},
                                    {ListFramer::Kind::ObjectList, 96}};
    block.assign(length, 0);
    const uint16_t templateLength = in.take<uint16_t>();
    const QByteArray t = in.takeBytes(std::min<std::size_t>(templateLength, length));
    std::memcpy(block.data(), t.constData(), std::size_t(t.size()));

    ListFramer &framer = framers[kind];
    framer.reset();
    const uint64_t droppedBefore = framer.droppedBytes();
    uint64_t fed = 0, handedOut = 0;
    auto write = [&](const unsigned char *bytes, std::size_t n, std::size_t cut, bool writeEnded) {
        if (cut > 0 && cut < n) {
            framer.feed(bytes, cut, true);
            bytes += cut;
            n -= cut;
            fed += cut;
        }
        framer.feed(bytes, n, writeEnded);
        fed += n;
        while (framer.next(out)) {
            require(out.size() == length);
            require(ListFramer::sensorHeader(k, out.data()));
            ++handedOut;
        }
        require(handedOut * length + framer.droppedBytes() - droppedBefore + framer.held() == fed);
        // Out of step it holds at most the blocks that decide a place.
        require(framer.held() <= 4 * length + 2 * ListFramer::HeaderLength + 64 * 1024);
    };
    // A list of its real length costs a scan of tens of kilobytes per write:
    // a few of them, so that the harness stays at thousands of inputs a second.
    int opsLeft = length > 1024 ? 3 : 1 << 30;
    while (in.left() >= 2 && opsLeft-- > 0) {
        const uint8_t what = in.take<uint8_t>();
        const uint8_t n = in.take<uint8_t>();
        const bool writeEnded = (what & 4) != 0;
        const std::size_t cut = (what & 8) ? n : 0;
        // The sensor's clock and counter move on with every list.
        int16_t counter;
        std::memcpy(&counter, block.data() + 16, 2);
        counter = int16_t(counter + 1);
        std::memcpy(block.data() + 16, &counter, 2);
        switch (what & 3) {
        case 0:
            write(block.data(), length, cut, writeEnded);
            break;
        case 1:
            write(block.data(), length - std::min<std::size_t>(length, std::size_t(n) + 1), cut, writeEnded);
            break;
        case 2:
            piece.assign(block.begin(), block.end());
            piece.insert(piece.end(), std::size_t(n) + 1, 0);
            write(piece.data(), piece.size(), cut, writeEnded);
            break;
        default: {
            const QByteArray raw = in.takeBytes(std::size_t(n) + 1);
            write(reinterpret_cast<const unsigned char *>(raw.constData()), std::size_t(raw.size()), cut, writeEnded);
            break;
        }
        }
    }
    return 0;
}
