#include "listframer.h"

#include "vmr6400types.h"

#include <algorithm>
#include <cstring>

namespace sensorapi {

ListFramer::ListFramer(Kind kind, std::size_t blockLength)
    : kind_(kind), length_(std::max(blockLength, 2 * HeaderLength)), need_(length_)
{
}

bool ListFramer::sensorHeader(Kind kind, const unsigned char *h)
{
    int16_t format;
    int32_t listState;
    uint16_t count;
    std::memcpy(&format, h, 2);
    std::memcpy(&listState, h + 8, 4);
    std::memcpy(&count, h + 18, 2);
    if (listState != 0)
        return false;
    if (kind == Kind::TargetList) {
        if ((format != 0 && format != 1) || count > VMR6400_MAX_TARGETS)
            return false;
    } else if (count > VMR6400_MAX_OBJECTS) {
        return false;
    }
    static const unsigned char zeros[HeaderLength] = {};
    return std::memcmp(h, zeros, HeaderLength) != 0;
}

bool ListFramer::validFormat(Kind kind, const unsigned char *h)
{
    int16_t format;
    std::memcpy(&format, h, 2);
    return format == (kind == Kind::TargetList ? 0 : 1);
}

bool ListFramer::follows(uint64_t start, uint64_t next) const
{
    if (!headerAt(next))
        return false;
    // A sensor keeps its format word from list to list, and a header of the
    // valid format is one whatever came before: a pattern that is only
    // header-like (a list's clock bytes ahead of zero records) seldom
    // carries either.
    return validFormat(kind_, at(next)) || std::memcmp(at(start), at(next), 2) == 0;
}

unsigned char *ListFramer::prepare(std::size_t want)
{
    if (buf_.size() - end_ < want) {
        if (begin_ > 0) {
            if (held() > 0)
                std::memmove(buf_.data(), buf_.data() + begin_, held());
            end_ -= begin_;
            begin_ = 0;
        }
        if (buf_.size() - end_ < want)
            buf_.resize(end_ + want);
    }
    return buf_.data() + end_;
}

void ListFramer::commit(std::size_t got, bool writeEnded, int64_t arrivedMs)
{
    end_ += std::min(got, buf_.size() - end_);
    const uint64_t here = base_ + held();
    if (writeEnded && here > base_ && (writeEnds_.empty() || writeEnds_.back() != here))
        writeEnds_.push_back(here);
    if (arrivedMs != 0 && got > 0)
        arrivals_.emplace_back(here, arrivedMs);
}

void ListFramer::feed(const unsigned char *data, std::size_t size, bool writeEnded, int64_t arrivedMs)
{
    if (size > 0)
        std::memcpy(prepare(size), data, size);
    commit(size, writeEnded, arrivedMs);
}

int ListFramer::verdict()
{
    const int v = verdict_;
    verdict_ = 0;
    return v;
}

void ListFramer::settlePending()
{
    // The block handed out unproved ended at base_: what follows it decides.
    if (pendingEnd_ == 0 || pendingEnd_ != base_ || !have(base_, HeaderLength))
        return;
    const bool follows
        = headerAt(base_) && (validFormat(kind_, at(base_)) || std::memcmp(pendingFormat_, at(base_), 2) == 0);
    verdict_ = follows ? 1 : -1;
    pendingEnd_ = 0;
}

std::size_t ListFramer::wanted() const
{
    if (!aligned_)
        return length_;
    const uint64_t have = base_ + held();
    return need_ > have ? std::size_t(need_ - have) : 1;
}

void ListFramer::reset()
{
    begin_ = end_ = 0;
    base_ = 0;
    writeEnds_.clear();
    arrivals_.clear();
    arrivedMs_ = 0;
    pendingEnd_ = 0; // a new connection shows nothing of the old one's last block
    verdict_ = 0;
    candidates_.clear();
    aligned_ = true;
    scanned_ = 0;
    need_ = length_;
}

bool ListFramer::writeEndAt(uint64_t offset) const
{
    return std::binary_search(writeEnds_.begin(), writeEnds_.end(), offset);
}

bool ListFramer::writeEndWithin(uint64_t lo, uint64_t hi) const
{
    auto it = std::upper_bound(writeEnds_.begin(), writeEnds_.end(), lo);
    return it != writeEnds_.end() && *it < hi;
}

bool ListFramer::innerBlockStart(uint64_t start, uint64_t end) const
{
    for (auto it = std::upper_bound(writeEnds_.begin(), writeEnds_.end(), start);
         it != writeEnds_.end() && *it + HeaderLength <= end; ++it)
        if (follows(start, *it))
            return true;
    return false;
}

ListFramer::End ListFramer::endOf(uint64_t start, bool trustWriteEnd) const
{
    const uint64_t end = start + length_;
    if (!have(start, length_)) {
        need_ = end;
        return End::NeedMore;
    }
    if (!headerAt(start))
        return End::OutOfStep;
    const bool writeEndBefore = writeEndWithin(end - HeaderLength, end);
    const bool inner = innerBlockStart(start, end);
    if (trustWriteEnd && writeEndAt(end) && !writeEndBefore && !inner)
        return End::InStep;
    if (!have(end, HeaderLength)) {
        need_ = end + HeaderLength;
        return End::NeedMore;
    }
    if (!follows(start, end))
        return End::OutOfStep;
    if (writeEndBefore || inner || writeEndWithin(end, end + HeaderLength))
        return End::Doubtful;
    return End::InStep;
}

void ListFramer::drop(uint64_t upTo)
{
    const std::size_t n = std::size_t(std::min<uint64_t>(upTo - base_, held()));
    dropped_ += n;
    begin_ += n;
    base_ += n;
    if (begin_ == end_)
        begin_ = end_ = 0;
    while (!writeEnds_.empty() && writeEnds_.front() < base_)
        writeEnds_.pop_front();
    while (!arrivals_.empty() && arrivals_.front().first < base_)
        arrivals_.pop_front();
}

void ListFramer::outOfStep()
{
    ++resyncs_;
    aligned_ = false;
    candidates_.clear();
    scanned_ = base_ + 1; // the block at base_ did not end in step
}

bool ListFramer::search()
{
    const uint64_t limit = base_ + held();
    scanned_ = std::max(scanned_, base_);
    if (scanned_ + HeaderLength <= limit) {
        // Most places fail at the list-state word, which is zero in a header.
        const unsigned char *p = at(scanned_);
        for (const unsigned char *last = at(limit - HeaderLength); p <= last; ++p)
            if ((p[8] | p[9] | p[10] | p[11]) == 0 && sensorHeader(kind_, p))
                candidates_.push_back(scanned_ + uint64_t(p - at(scanned_)));
        scanned_ = limit - HeaderLength + 1;
    }
    // A place is taken when its block ends in a sensor header (not a write
    // end alone: two lists' halves interleaved end in one), and it starts
    // right after a write end or three blocks in a row end in headers. A
    // header of another format than the valid one (a sensor whose lists the
    // getter then reports) is taken only as a write of exactly one block.
    // The first place still open holds the later ones back: a later place
    // proved first may be a pattern inside the list that starts there.
    std::size_t keep = 0, i = 0;
    for (; i < candidates_.size(); ++i) {
        const uint64_t q = candidates_[i];
        const bool valid = have(q, HeaderLength) && validFormat(kind_, at(q));
        if (!valid && !writeEndAt(q))
            continue;
        End verdict = endOf(q, false);
        if (verdict == End::InStep && !valid && !writeEndAt(q + length_))
            verdict = End::OutOfStep;
        if (verdict == End::InStep && !writeEndAt(q)) {
            for (int k = 1; k <= 2 && verdict == End::InStep; ++k)
                verdict = endOf(q + uint64_t(k) * length_, false);
        }
        if (verdict == End::InStep) {
            drop(q);
            candidates_.clear();
            aligned_ = true;
            need_ = base_ + length_;
            return true;
        }
        if (verdict == End::NeedMore) {
            candidates_[keep++] = q;
            break;
        }
    }
    for (++i; i < candidates_.size(); ++i)
        candidates_[keep++] = candidates_[i];
    candidates_.resize(keep);
    // Bytes before the first place still open can start no block.
    drop(candidates_.empty() ? scanned_ : std::min(candidates_.front(), scanned_));
    return false;
}

bool ListFramer::next(std::vector<unsigned char> &block, bool *proved)
{
    for (;;) {
        settlePending();
        if (pendingEnd_ != 0)
            return false; // the bytes after the unproved block first
        if (!aligned_ && !search())
            return false;
        End verdict = End::NeedMore;
        uint64_t start = base_;
        for (int doubtful = 0;;) {
            verdict = endOf(start, true);
            if (verdict != End::Doubtful)
                break;
            if (++doubtful >= MaxDoubtfulEnds) {
                verdict = End::OutOfStep;
                break;
            }
            start += length_;
        }
        if (verdict == End::NeedMore)
            return false;
        if (verdict == End::OutOfStep) {
            outOfStep();
            continue;
        }
        const bool shown = follows(base_, base_ + length_);
        if (!shown)
            std::memcpy(pendingFormat_, at(base_), 2);
        // In step: the block changes places with the caller's buffer when it
        // starts the framer's, so that the steady state copies nothing.
        const std::size_t rest = held() - length_;
        if (begin_ == 0) {
            block.swap(buf_);
            if (rest > 0) {
                if (buf_.size() < rest)
                    buf_.resize(rest);
                std::memcpy(buf_.data(), block.data() + length_, rest);
            }
            block.resize(length_);
            begin_ = 0;
            end_ = rest;
        } else {
            block.resize(length_);
            std::memcpy(block.data(), buf_.data() + begin_, length_);
            begin_ += length_;
            if (begin_ == end_)
                begin_ = end_ = 0;
        }
        base_ += length_;
        while (!writeEnds_.empty() && writeEnds_.front() < base_)
            writeEnds_.pop_front();
        // The block's last byte came with the first commit that reached its end.
        while (!arrivals_.empty() && arrivals_.front().first < base_)
            arrivals_.pop_front();
        arrivedMs_ = arrivals_.empty() ? 0 : arrivals_.front().second;
        need_ = base_ + length_;
        if (!shown)
            pendingEnd_ = base_;
        if (proved)
            *proved = shown;
        return true;
    }
}

} // namespace sensorapi
