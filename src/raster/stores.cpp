#include "raster/stores.h"

#include <new>

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace raster::detail {

#ifndef _WIN32
namespace {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kLargeStore = size_t(8) << 20;

// The mapping starts at origdata and is one huge page longer than the store,
// for the alignment.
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
        void* base = ::mmap(nullptr, total + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) throw std::bad_alloc();
        auto* aligned =
            reinterpret_cast<uchar*>((reinterpret_cast<uintptr_t>(base) + kHugePage - 1) & ~(kHugePage - 1));
        ::madvise(aligned, total, MADV_HUGEPAGE);  // advice only: refused where huge pages are off
        auto* u = new cv::UMatData(this);
        u->origdata = static_cast<uchar*>(base);
        u->data = aligned;
        u->size = total;
        return u;
    }
    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }
    void deallocate(cv::UMatData* u) const override {
        if (!u) return;
        ::munmap(u->origdata, u->size + kHugePage);
        delete u;
    }

private:
    static cv::MatAllocator* std_alloc() { return cv::Mat::getStdAllocator(); }
};

}  // namespace

cv::MatAllocator* large_store_allocator() {
    static LargeStoreAllocator allocator;
    return &allocator;
}
#else
cv::MatAllocator* large_store_allocator() { return cv::Mat::getStdAllocator(); }
#endif

void use_large_stores() { cv::Mat::setDefaultAllocator(large_store_allocator()); }

}  // namespace raster::detail
