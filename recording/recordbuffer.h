#pragma once
// A record's bytes in pages of their own (an anonymous private mapping),
// given back to the system when the buffer goes. The recorder's queue holds
// up to its limit (160 MiB) of such records while the disk lags behind; from
// the heap, the freed records would stay resident (the allocator keeps freed
// chunks of its arenas and raises its mapping threshold after the first big
// free), so a recording that once filled its queue would keep that memory
// until the program ends.
// Thread contract: a plain owning value; any thread, one owner at a time.

#include <cstddef>
#include <memory>

#include <sys/mman.h>

namespace recording {

struct MappedBytesRelease
{
    std::size_t length = 0;
    void operator()(char *bytes) const
    {
        if (bytes)
            ::munmap(bytes, length);
    }
};

using RecordBuffer = std::unique_ptr<char, MappedBytesRelease>;

// `bytes` (at least 1) writable bytes, their pages mapped at once (the copy
// into them then faults no page); null when the system has no room.
inline RecordBuffer allocateRecordBuffer(std::size_t bytes)
{
    const std::size_t length = bytes ? bytes : 1;
    void *p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED)
        return RecordBuffer(nullptr, MappedBytesRelease{0});
    return RecordBuffer(static_cast<char *>(p), MappedBytesRelease{length});
}

} // namespace recording
