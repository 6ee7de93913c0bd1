#include "raster/stores.h"

#include "platform/system.h"

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

namespace raster::detail {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kLargeStore = size_t(1) << 20;
constexpr size_t kKeptBytes = size_t(64) << 20;  // freed stores held for reuse, at most, usually

// A store's mapping: the store rounded up to whole huge pages, starting on one.
size_t mapping_bytes(size_t total) { return (total + kHugePage - 1) & ~(kHugePage - 1); }
// The part of it advised for huge pages: the store rounded to the nearest
// whole huge page, so a store never holds more than half a huge page it does
// not use, and a short last part stays in small pages.
size_t huge_bytes(size_t total) { return (total + kHugePage / 2) & ~(kHugePage - 1); }

// A fresh mapping costs a page fault and a zeroed page per 4 KiB (per 2 MiB
// with huge pages) when first written. A chain of operations on one picture
// asks for stores of one size again and again, so the most recently freed
// mappings are kept and handed out again as they are.
class LargeStoreAllocator : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step, cv::AccessFlag flags,
                           cv::UMatUsageFlags usage) const override {
        size_t total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) total *= size_t(sizes[i]);
        if (data0 || total < kLargeStore) return std_alloc()->allocate(dims, sizes, type, data0, step, flags, usage);
        total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) {
            if (step) step[i] = total;
            total *= size_t(sizes[i]);
        }
        auto* u = new cv::UMatData(this);
        u->origdata = u->data = take(mapping_bytes(total), huge_bytes(total));
        u->size = total;
        return u;
    }
    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }
    void deallocate(cv::UMatData* u) const override {
        if (!u) return;
        keep(u->origdata, mapping_bytes(u->size));
        delete u;
    }

    // Raises the amount kept while a KeepStores scope lives (`add` > 0) or
    // lowers it again when one ends.
    void widen(std::ptrdiff_t add) const {
        std::vector<Kept> drop;
        {
            const std::lock_guard lock(_mutex);
            _widened = size_t(std::ptrdiff_t(_widened) + add);
            trim(drop);
        }
        for (const Kept& k : drop) platform::unmap_pages(k.data, k.bytes);
    }

private:
    struct Kept {
        uchar* data;
        size_t bytes;
    };

    static cv::MatAllocator* std_alloc() { return cv::Mat::getStdAllocator(); }

    uchar* take(size_t bytes, size_t huge) const {
        std::vector<Kept> drop;
        {
            const std::lock_guard lock(_mutex);
            for (auto it = _kept.begin(); it != _kept.end(); ++it)
                if (it->bytes == bytes) {
                    uchar* data = it->data;
                    _kept_bytes -= bytes;
                    _live_bytes += bytes;
                    _kept.erase(it);
                    return data;
                }
            // No store of this size is kept: the fresh one takes the place of
            // the longest kept, so that kept and fresh stores of pictures of
            // many sizes never hold more than the limit beside the stores in use.
            trim(drop, bytes);
        }
        for (const Kept& k : drop) platform::unmap_pages(k.data, k.bytes);
        void* data = platform::map_pages(bytes, kHugePage, huge);
        if (!data && release_kept()) data = platform::map_pages(bytes, kHugePage, huge);
        if (!data) throw std::bad_alloc();
        const std::lock_guard lock(_mutex);
        _live_bytes += bytes;
        return static_cast<uchar*>(data);
    }

    void keep(uchar* data, size_t bytes) const {
        std::vector<Kept> drop;
        {
            const std::lock_guard lock(_mutex);
            _kept.insert(_kept.begin(), Kept{data, bytes});
            _kept_bytes += bytes;
            _live_bytes -= bytes;
            trim(drop);
        }
        for (const Kept& k : drop) platform::unmap_pages(k.data, k.bytes);
    }

    // Unmaps every kept store; false when there was none.
    bool release_kept() const {
        std::vector<Kept> drop;
        {
            const std::lock_guard lock(_mutex);
            drop.swap(_kept);
            _kept_bytes = 0;
        }
        for (const Kept& k : drop) platform::unmap_pages(k.data, k.bytes);
        return !drop.empty();
    }

    // Moves the longest kept stores beyond the limit, less `room` (a fresh
    // store about to be in use), to `drop`; under the lock. What a KeepStores
    // scope adds to the limit is shared with the stores in use, so that kept
    // and used stores together stay within it.
    void trim(std::vector<Kept>& drop, size_t room = 0) const {
        const size_t limit = kKeptBytes + (_widened > _live_bytes ? _widened - _live_bytes : 0);
        while (!_kept.empty() && _kept_bytes + room > limit) {
            drop.push_back(_kept.back());
            _kept_bytes -= _kept.back().bytes;
            _kept.pop_back();
        }
    }

    mutable std::mutex _mutex;
    mutable std::vector<Kept> _kept;  // most recently freed first
    mutable size_t _kept_bytes = 0;
    mutable size_t _live_bytes = 0;  // stores handed out and not yet freed
    mutable size_t _widened = 0;  // what the live KeepStores scopes add to the limit
};

LargeStoreAllocator* mapped_allocator() {
    static LargeStoreAllocator allocator;
    return &allocator;
}

}  // namespace

cv::MatAllocator* large_store_allocator() {
    // Where the system hands out no aligned mappings, stores come from the heap.
    if (!platform::page_mappings()) return cv::Mat::getStdAllocator();
    return mapped_allocator();
}

void use_large_stores() { cv::Mat::setDefaultAllocator(large_store_allocator()); }

KeepStores::KeepStores(size_t bytes) : _bytes(bytes > kKeptBytes ? bytes - kKeptBytes : 0) {
    if (_bytes && platform::page_mappings()) mapped_allocator()->widen(std::ptrdiff_t(_bytes));
}

KeepStores::~KeepStores() {
    if (_bytes && platform::page_mappings()) mapped_allocator()->widen(-std::ptrdiff_t(_bytes));
}

}  // namespace raster::detail
