// The simulated sensor's settings: named 32-bit words and byte strings that
// the command handlers read and write. Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// Keeps words and byte strings in two separate maps behind one mutex, so a word and a byte string
// may share a key. Each accessor locks for its own call and hands back a copy, so a caller that
// reads, changes and writes back does so in separate steps.
class SettingsStore
{
public:
    uint32_t word(const std::string &key, uint32_t fallback = 0) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = words_.find(key);
        return it == words_.end() ? fallback : it->second;
    }
    void setWord(const std::string &key, uint32_t value)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        words_[key] = value;
    }
    std::vector<unsigned char> bytes(const std::string &key) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = bytes_.find(key);
        // An unset key and a stored empty value read alike; clearCannedReply relies on this.
        return it == bytes_.end() ? std::vector<unsigned char>() : it->second;
    }
    void setBytes(const std::string &key, std::vector<unsigned char> value)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_[key] = std::move(value);
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, uint32_t> words_;
    std::map<std::string, std::vector<unsigned char>> bytes_;
};

} // namespace sim
