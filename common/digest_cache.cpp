#include "common/digest_cache.h"

#include <algorithm>
#include <ctime>

namespace digest {

namespace {

constexpr int64_t kSecondNs = 1000000000;

// The kernel stamps files from its coarse real-time clock, which moves once
// a tick. Two ticks: a file time lags the moment of its write by up to one,
// and a tick may come late on a busy or waking processor.
int64_t tickNs()
{
    static const int64_t tick = [] {
        timespec res{};
        if (::clock_getres(CLOCK_REALTIME_COARSE, &res) != 0 || (res.tv_sec == 0 && res.tv_nsec == 0))
            return int64_t(10000000);  // 10 ms, longer than any tick in use
        return int64_t(res.tv_sec) * kSecondNs + int64_t(res.tv_nsec);
    }();
    return tick;
}

bool sameFile(const filestamp::FileStamp& a, const filestamp::FileStamp& b)
{
    return a.device == b.device && a.inode == b.inode;
}

// Whether the pass read the file that the stamp names, and a write during it
// could not have gone unseen.
bool trustworthy(const DigestCache::Pass& p)
{
    if (p.md5.size() != 32 || !(p.opened == p.closed))
        return false;
    // A write while the pass ran stamps the file with a time from just
    // before its start to its end. If the stamp already holds such a time, a
    // write in that same tick would not move it, and the digest kept would
    // then serve the changed file for the rest of the run.
    const int64_t settle = DigestCache::SettleNs(p.opened);
    for (const int64_t t : {p.opened.modifiedNs, p.opened.changedNs})
        if (t > p.startNs - settle && t <= p.endNs + settle)
            return false;
    return true;
}

}  // namespace

DigestCache::DigestCache(std::size_t capacity) : capacity_(std::max<std::size_t>(1, capacity)) {}

DigestCache& DigestCache::Shared()
{
    static DigestCache* const shared = new DigestCache();
    return *shared;
}

int64_t DigestCache::SettleNs(const filestamp::FileStamp& stamp)
{
    // Both times on a whole second: a file system that keeps whole seconds
    // (or two, as FAT does), where a write a second later leaves the stamp.
    if (stamp.modifiedNs % kSecondNs == 0 && stamp.changedNs % kSecondNs == 0)
        return 2 * kSecondNs;
    return 2 * tickNs();
}

std::optional<DigestCache::Entry> DigestCache::Find(const QString& path)
{
    const std::optional<filestamp::FileStamp> now = filestamp::StampOf(path);
    if (!now)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& e) { return sameFile(e.stamp, *now); });
    if (it == entries_.end())
        return std::nullopt;
    if (!(it->stamp == *now)) {
        entries_.erase(it);  // that file has changed: its digest will never serve again
        return std::nullopt;
    }
    std::rotate(it, it + 1, entries_.end());  // the most recently used goes last
    return entries_.back();
}

bool DigestCache::Keep(const Pass& pass)
{
    if (!trustworthy(pass))
        return false;
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return sameFile(e.stamp, pass.opened); });
    if (entries_.size() >= capacity_)
        entries_.erase(entries_.begin(), entries_.begin() + std::ptrdiff_t(entries_.size() - capacity_ + 1));
    entries_.push_back(Entry{pass.md5, pass.opened});
    return true;
}

void DigestCache::Clear()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
}

std::size_t DigestCache::Size() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace digest
