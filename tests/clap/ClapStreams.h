// State streams over memory. CLAP lets a host's streams move fewer bytes per call than asked,
// so these can be told to take or give only a few at a time, and the input to fail part way.
#pragma once

#include <clap/stream.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace tarnwick::clap_test
{
using Bytes = std::vector<uint8_t>;
inline constexpr size_t wholeCalls = std::numeric_limits<size_t>::max();

class OutStream
{
public:
    explicit OutStream (size_t maxPerCall = wholeCalls) : maxPerCall (maxPerCall)
    {
        stream.ctx = this;
        stream.write = [] (const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t {
            auto& self = *static_cast<OutStream*> (s->ctx);
            const auto n = (size_t) std::min<uint64_t> (size, self.maxPerCall);
            const auto* bytes = static_cast<const uint8_t*> (data);
            self.bytes.insert (self.bytes.end(), bytes, bytes + n);
            return (int64_t) n;
        };
    }

    const clap_ostream_t* raw() const { return &stream; }
    Bytes bytes;

private:
    size_t maxPerCall;
    clap_ostream_t stream {};
};

class InStream
{
public:
    // failAt: the read that would pass this offset reports an error instead.
    explicit InStream (const Bytes& bytes, size_t maxPerCall = wholeCalls, size_t failAt = wholeCalls)
        : bytes (bytes), maxPerCall (maxPerCall), failAt (failAt)
    {
        stream.ctx = this;
        stream.read = [] (const clap_istream_t* s, void* out, uint64_t size) -> int64_t {
            auto& self = *static_cast<InStream*> (s->ctx);
            const auto n = (size_t) std::min<uint64_t> ({ size, self.maxPerCall, self.bytes.size() - self.position });
            if (n > 0 && self.position + n > self.failAt)
                return -1;
            if (n > 0)
                std::memcpy (out, self.bytes.data() + self.position, n);
            self.position += n;
            return (int64_t) n;
        };
    }

    const clap_istream_t* raw() const { return &stream; }

private:
    const Bytes& bytes;
    size_t position = 0, maxPerCall, failAt;
    clap_istream_t stream {};
};
} // namespace tarnwick::clap_test
