#pragma once
// What every harness shares: the one Qt application object a reader may need,
// a private folder for the settings and files a reader touches, and a small
// reader of the fuzzer's bytes.
//
// Thread contract: the set-up runs once from LLVMFuzzerInitialize; the rest
// from the fuzzer's thread.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz {

enum class AppKind { Core, Widgets };

// Creates the application object once (offscreen for widgets), and points the
// settings and the home folder at a private temporary folder, so that no run
// writes into the user's configuration.
void initialise(AppKind kind);

// The private folder made by initialise().
QString workFolder();

// Writes the bytes to `name` inside the private folder (replacing what was
// there) and returns the full path.
QString writeFile(const QString &name, const uint8_t *data, size_t size);

// Takes the fuzzer's bytes from the front: small numbers first, the rest as
// one piece. Reading past the end gives zeros and empty pieces.
class Bytes
{
public:
    Bytes(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    template <typename T> T take()
    {
        T v{};
        const size_t n = size_ < sizeof v ? size_ : sizeof v;
        std::memcpy(&v, data_, n);
        data_ += n;
        size_ -= n;
        return v;
    }
    QByteArray takeBytes(size_t n)
    {
        if (n > size_)
            n = size_;
        QByteArray b(reinterpret_cast<const char *>(data_), int(n));
        data_ += n;
        size_ -= n;
        return b;
    }
    QByteArray rest() { return takeBytes(size_); }
    size_t left() const { return size_; }

private:
    const uint8_t *data_;
    size_t size_;
};

} // namespace fuzz
