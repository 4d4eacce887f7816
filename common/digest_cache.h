#pragma once
// The MD5 digests worked out in this run of the program, each kept with the
// whole stamp of the file it was taken of (device, inode, size, modification
// and status-change times), so that a file announced again (to the next
// player of a batch, in the next layout upload) is not read again while it
// is unchanged. A file whose stamp differs in anything is read again.
// Nothing goes to disk: a digest is good for this run only.
//
// The chunks of an upload still check the file against the stamp, so a file
// changed after its digest was served is refused there as before.

#include "common/file_stamp.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace digest {

class DigestCache {
public:
    // A few hundred files: every layout's material several times over, and
    // a bound a long run cannot grow past.
    static constexpr std::size_t kCapacity = 256;

    explicit DigestCache(std::size_t capacity = kCapacity);
    DigestCache(const DigestCache&) = delete;
    DigestCache& operator=(const DigestCache&) = delete;

    // The run's cache, the one every announced digest goes through. Never
    // destroyed: a digest thread still reading at exit may yet reach it.
    static DigestCache& Shared();

    struct Entry {
        std::string md5;
        filestamp::FileStamp stamp;  // the file as its digest was taken
    };
    // The digest kept for the file at `path` when the file there now has
    // exactly the stamp it was digested with; nothing otherwise. Any thread.
    std::optional<Entry> Find(const QString& path);

    // What one reading of a file saw.
    struct Pass {
        std::string md5;              // empty: the pass failed or was stopped
        filestamp::FileStamp opened;  // before its first byte was read
        filestamp::FileStamp closed;  // after its last byte was read
        int64_t startNs = 0;          // the real-time clock before the file was opened
        int64_t endNs = 0;            // and after it was stamped again
    };
    // Keeps the pass's digest with its stamp when the pass can stand for
    // the file while that stamp holds; true when it was kept (the oldest
    // entry makes room when the cache is full). Any thread.
    bool Keep(const Pass& pass);

    void Clear();
    std::size_t Size() const;

    // How long before a pass's start a file must have last been changed for
    // the pass to be kept: file times come from a clock that moves in ticks,
    // and a write in the same tick as the last one leaves the stamp as it
    // was.
    static int64_t SettleNs(const filestamp::FileStamp& stamp);

private:
    mutable std::mutex mutex_;
    const std::size_t capacity_;
    std::vector<Entry> entries_;  // least recently used first
};

}  // namespace digest
