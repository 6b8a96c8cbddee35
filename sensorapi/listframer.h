// Cuts a list stream (object list, full or reduced target list) into its
// blocks by the stream's shape alone. The sensor sends fixed-size blocks
// with no marker between them, so where a block ends is shown only by what
// follows it: the end of the sensor's write (the reader found nothing more
// waiting right after the block's last byte) or the next block's header,
// one a sensor sends. No value inside a list (a frame counter, a time)
// plays a part: lists whose counter jumps, goes back or stands still are
// lists like any other. Thread contract: none; one owner (a receive
// thread, a test, the fuzz harness) calls everything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace sensorapi {

class ListFramer
{
public:
    enum class Kind { TargetList, ObjectList };
    static constexpr std::size_t HeaderLength = 20;
    // A write end a few bytes before or after a block's end, or a sensor
    // header right after a write end inside a block, makes that end
    // doubtful (a block a few bytes long or short, whose neighbours' bytes
    // look like a header): the block waits for the ends of the next ones,
    // and this many doubtful ends in a row mean the stream is out of step.
    // Limits: two lists' halves in one write of exactly a block pass as a
    // list until the bytes after them show otherwise (verdict()); a stream
    // sent back to back, with no write end to see, cannot tell a block a
    // few zero bytes long when those bytes and the next header together
    // look like a header.
    static constexpr int MaxDoubtfulEnds = 3;

    ListFramer(Kind kind, std::size_t blockLength);

    // Writes bytes in: room for up to `want` bytes at the returned place,
    // then commit() how many came. `writeEnded`: nothing more was waiting
    // on the socket after them (the sensor's write ended there, or the link
    // paused); read what has come, or no write end inside a block shows.
    // `arrivedMs` (0: not kept): when those bytes arrived, which becomes
    // the arrival of a block whose last byte is among them.
    // prepare() may move what is held; its pointer lasts until the next call.
    unsigned char *prepare(std::size_t want);
    void commit(std::size_t got, bool writeEnded, int64_t arrivedMs = 0);
    // prepare + copy + commit.
    void feed(const unsigned char *data, std::size_t size, bool writeEnded, int64_t arrivedMs = 0);

    // How many more bytes the next decision needs (at least 1): read at most
    // this many, so that the read can end where a block ends.
    std::size_t wanted() const;
    // Whether the reader should wake for any byte rather than for wanted():
    // while searching, every write end counts.
    bool searching() const { return !aligned_; }

    // The next block in step, false when none is ready; `block` then holds
    // exactly blockLength() bytes (its buffer may change places with the
    // framer's: pass the same vectors round). A block comes out the moment
    // it is whole and in step, adding no age: at once when the read that
    // completed it ended where the sensor's write ended, else when the next
    // header's bytes (already waiting) are in. Never a block the sensor did
    // not send whole: an end that shows no sensor header means out of step;
    // the stream is reported (resyncs()) and searched for a header whose
    // block ends in another and that follows a write end or three more
    // blocks in step.
    bool next(std::vector<unsigned char> &block, bool *proved = nullptr);
    // `proved` above: the next block's header follows the block.
    // The verdict on the last block handed out unproved (on a write end
    // alone), once the bytes after it show it, taken once: 1 a sensor
    // header follows it, -1 none does (it was no block the sensor sent
    // whole, e.g. two lists' halves), 0 nothing new. Decided inside next():
    // take it after every call, before storing the next block.
    int verdict();
    // The arrival given to commit() for the last byte of the block handed
    // out last; 0 when not kept.
    int64_t arrivedMs() const { return arrivedMs_; }
    // The stream offset (bytes since the last reset) where the block handed
    // out last ended, and up to which every byte has been judged: handed
    // out, or dropped while out of step.
    uint64_t position() const { return base_; }

    // Starts afresh, aligned at the next byte fed (a new connection).
    void reset();

    std::size_t blockLength() const { return length_; }
    // Times the stream was found out of step, and bytes that were in no
    // block handed out (dropped while out of step).
    uint64_t resyncs() const { return resyncs_; }
    uint64_t droppedBytes() const { return dropped_; }
    // Bytes held, not yet handed out or dropped.
    std::size_t held() const { return end_ - begin_; }

    // A header a sensor sends: the list-state word (the getter's) 0, a count
    // within the list, for target lists the format word 0 or 1 (1 is handed
    // out and reported by the getter), and not 20 zero bytes (a sensor's
    // header carries its clock; the unused records of a list are zeros).
    static bool sensorHeader(Kind kind, const unsigned char *h);
    // The format word of a list the getter hands out without complaint: 0
    // for target lists, 1 for object lists.
    static bool validFormat(Kind kind, const unsigned char *h);

private:
    enum class End { InStep, Doubtful, OutOfStep, NeedMore };
    // Stream offsets: every byte fed has one, counted from the last reset.
    bool have(uint64_t at, std::size_t n) const { return at + n <= base_ + held(); }
    const unsigned char *at(uint64_t offset) const { return buf_.data() + begin_ + (offset - base_); }
    bool writeEndAt(uint64_t offset) const;
    bool writeEndWithin(uint64_t lo, uint64_t hi) const; // lo < end < hi
    bool headerAt(uint64_t offset) const { return have(offset, HeaderLength) && sensorHeader(kind_, at(offset)); }
    // A sensor header at `next` that may follow the list starting at `start`.
    bool follows(uint64_t start, uint64_t next) const;
    // A sensor header right after a write end inside (start, end - HeaderLength].
    bool innerBlockStart(uint64_t start, uint64_t end) const;
    // How the end of the block at `start` shows.
    End endOf(uint64_t start, bool trustWriteEnd) const;
    bool search();
    void settlePending();
    void outOfStep();
    void drop(uint64_t upTo);

    Kind kind_;
    std::size_t length_;
    std::vector<unsigned char> buf_;
    std::size_t begin_ = 0, end_ = 0; // held bytes: buf_[begin_, end_)
    uint64_t base_ = 0;               // stream offset of buf_[begin_]
    std::deque<uint64_t> writeEnds_;  // stream offsets, ascending, >= base_
    bool aligned_ = true;             // base_ starts a block in step
    uint64_t scanned_ = 0;            // searching: offsets below it were looked at
    std::vector<uint64_t> candidates_; // searching: sensor headers not decided yet
    mutable uint64_t need_ = 0;       // the stream offset the last undecided look needed
    uint64_t resyncs_ = 0;
    uint64_t dropped_ = 0;
    uint64_t pendingEnd_ = 0; // end of the block handed out unproved (0: none)
    unsigned char pendingFormat_[2] = {}; // that block's format word
    int verdict_ = 0;
    std::deque<std::pair<uint64_t, int64_t>> arrivals_; // (stream offset after a commit, its arrival)
    int64_t arrivedMs_ = 0;
};

} // namespace sensorapi
