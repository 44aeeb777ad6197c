// An allocator for the big lookup tables, which are read at random.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LOQUAX_ADDRESS_SANITIZER 1
#endif
#endif

namespace loquax {

// Allocates like std::allocator, except that blocks of HugeFrom bytes or
// more are mapped on their own, aligned to 2 MiB, and offered to the kernel
// for huge pages: a lookup at a random place of a table of many megabytes
// then finds its page in the translation cache instead of walking the page
// tables first. A block holds no more address space than its size. A huge
// page is resident in full from its first touch: a block reserved ahead of
// its use (records) takes a HugeFrom well above 2 MiB, so that many small
// such tables (the users of each thread) do not pay for it many times
// over. Blocks of 128 KiB or more are mapped on their own too, so that the
// memory of a table that grows or goes returns to the system at once
// instead of staying with the heap of the thread that used it.
template <class T, size_t HugeFrom = (size_t{2} << 20)>
struct HugePageAllocator {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = HugePageAllocator<U, HugeFrom>;
  };
  static constexpr size_t kHuge = size_t{2} << 20;
  static constexpr size_t kHugeFrom = HugeFrom < kHuge ? kHuge : HugeFrom;
  static constexpr size_t kOwnMapping = size_t{128} << 10;
#if defined(__SANITIZE_ADDRESS__) || defined(LOQUAX_ADDRESS_SANITIZER)
  static constexpr bool kMapped = false;  // the address checker watches heap blocks only
#else
  static constexpr bool kMapped = true;
#endif

  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U, HugeFrom>&) {}

  T* allocate(size_t n) {
    size_t bytes = n * sizeof(T);
    if (!kMapped || bytes < kOwnMapping) return std::allocator<T>().allocate(n);
    char* p = map(bytes);
    if (bytes < kHugeFrom) return reinterpret_cast<T*>(p);
    if (!aligned(p)) {
      // The kernel placed it anywhere: a mapping one huge page longer is
      // cut down to its aligned part.
      munmap(p, bytes);
      char* wide = map(bytes + kHuge);
      p = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(wide) + kHuge - 1) & ~(kHuge - 1));
      if (p > wide) munmap(wide, static_cast<size_t>(p - wide));
      munmap(p + bytes, static_cast<size_t>(wide + bytes + kHuge - (p + bytes)));
    }
#ifdef MADV_HUGEPAGE
    madvise(p, bytes, MADV_HUGEPAGE);  // only advice: failure changes nothing
#endif
    return reinterpret_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) {
    if (!kMapped || n * sizeof(T) < kOwnMapping) return std::allocator<T>().deallocate(p, n);
    munmap(p, n * sizeof(T));
  }
  template <class U>
  bool operator==(const HugePageAllocator<U, HugeFrom>&) const { return true; }

  // Brings in the pages of the n elements' room from p on, as writing them
  // would, without changing a byte; only advice.
  static void prefault(const T* p, size_t n) {
#ifdef MADV_POPULATE_WRITE
    if (!kMapped || n == 0) return;
    constexpr uintptr_t kPage = 4096;
    auto begin = reinterpret_cast<uintptr_t>(p) & ~(kPage - 1);
    auto end = (reinterpret_cast<uintptr_t>(p + n) + kPage - 1) & ~(kPage - 1);
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)n;
#endif
  }

 private:
  static char* map(size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<char*>(p);
  }
  static bool aligned(const char* p) { return reinterpret_cast<uintptr_t>(p) % kHuge == 0; }
};

}  // namespace loquax
