// The bytes a test binary holds on the heap, counted at every allocation and
// release, and the most held at once: what the program takes through the C
// allocator (libraries' own state, OpenCV's buffers) as well as through new,
// which reaches it too. In an ordinary build the C allocator's functions are
// replaced by counting ones that hand on to the C library's; in a build with
// AddressSanitizer, whose allocator cannot be replaced, its allocation hooks
// count instead.
//
// Include this header in exactly one file of a test binary: it defines the
// replacements, which take effect for the whole process.
#pragma once

#include <malloc.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PINDO_HEAP_COUNT_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PINDO_HEAP_COUNT_ASAN 1
#endif

namespace testutil::heap {

namespace detail {
// Constant-initialised, so that allocations before any constructor count.
inline std::atomic<int64_t> live{0}, peak{0};

inline void taken(size_t bytes) {
    const int64_t now = live.fetch_add(int64_t(bytes), std::memory_order_relaxed) + int64_t(bytes);
    int64_t high = peak.load(std::memory_order_relaxed);
    while (now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
    }
}
inline void given_back(size_t bytes) { live.fetch_sub(int64_t(bytes), std::memory_order_relaxed); }
}  // namespace detail

// Bytes held now (blocks taken before counting began may make it run low).
inline int64_t live() { return detail::live.load(); }

// The most bytes held at once while `fn` runs, above what was held before it.
template <class F>
int64_t peak_while(F&& fn) {
    const int64_t before = detail::live.load();
    detail::peak.store(before);
    fn();
    return detail::peak.load() - before;
}

}  // namespace testutil::heap

#ifdef PINDO_HEAP_COUNT_ASAN

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void*);

namespace testutil::heap::detail {
inline void on_malloc(const volatile void*, size_t bytes) { taken(bytes); }
// Called before the block is released, while its size is still known.
inline void on_free(const volatile void* p) {
    if (p) given_back(__sanitizer_get_allocated_size(p));
}
[[maybe_unused]] static const int hooks_installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
}  // namespace testutil::heap::detail

#else

extern "C" {
void* __libc_malloc(size_t) noexcept;
void* __libc_calloc(size_t, size_t) noexcept;
void* __libc_realloc(void*, size_t) noexcept;
void* __libc_memalign(size_t, size_t) noexcept;
void __libc_free(void*) noexcept;
}

namespace testutil::heap::detail {
inline void* counted(void* p) {
    if (p) taken(malloc_usable_size(p));
    return p;
}
}  // namespace testutil::heap::detail

extern "C" {
void* malloc(size_t n) noexcept { return testutil::heap::detail::counted(__libc_malloc(n)); }
void* calloc(size_t n, size_t size) noexcept { return testutil::heap::detail::counted(__libc_calloc(n, size)); }
void free(void* p) noexcept {
    if (p) testutil::heap::detail::given_back(malloc_usable_size(p));
    __libc_free(p);
}
void* realloc(void* p, size_t n) noexcept {
    const size_t old = p ? malloc_usable_size(p) : 0;
    void* q = __libc_realloc(p, n);
    if (!q && n) return nullptr;  // the old block stays as it was
    testutil::heap::detail::given_back(old);
    return testutil::heap::detail::counted(q);
}
void* memalign(size_t alignment, size_t n) noexcept {
    return testutil::heap::detail::counted(__libc_memalign(alignment, n));
}
void* aligned_alloc(size_t alignment, size_t n) noexcept {
    return testutil::heap::detail::counted(__libc_memalign(alignment, n));
}
int posix_memalign(void** out, size_t alignment, size_t n) noexcept {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1))) return EINVAL;
    void* p = testutil::heap::detail::counted(__libc_memalign(alignment, n));
    if (!p && n) return ENOMEM;
    *out = p;
    return 0;
}
void* valloc(size_t n) noexcept {
    return testutil::heap::detail::counted(__libc_memalign(size_t(sysconf(_SC_PAGESIZE)), n));
}
void* pvalloc(size_t n) noexcept {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return testutil::heap::detail::counted(__libc_memalign(page, (n + page - 1) / page * page));
}
}

#endif
