// bench/json/heap_meter.h
//
// Live and peak heap bytes of the process, counted by replacing the global
// operator new and delete. Include it in exactly one translation unit of a
// bench executable (it defines the replacements).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace kx::bench {

inline std::atomic<std::size_t> live_bytes{0};
inline std::atomic<std::size_t> peak_bytes{0};

// Peak since the last reset, relative to what was live at the reset.
struct HeapWindow {
  std::size_t base = live_bytes.load();
  HeapWindow() { peak_bytes.store(base); }
  std::size_t peak() const { return peak_bytes.load() - base; }
};

}  // namespace kx::bench

namespace {
// Each block carries its size in a 16-byte header (keeps the alignment of
// operator new).
constexpr std::size_t kHeader = 16;

void* counted_allocate(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  if (!block) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  std::size_t live = kx::bench::live_bytes.fetch_add(size) + size;
  std::size_t peak = kx::bench::peak_bytes.load();
  while (live > peak && !kx::bench::peak_bytes.compare_exchange_weak(peak, live)) {}
  return static_cast<char*>(block) + kHeader;
}

void counted_free(void* pointer) {
  if (!pointer) return;
  void* block = static_cast<char*>(pointer) - kHeader;
  kx::bench::live_bytes.fetch_sub(*static_cast<std::size_t*>(block));
  std::free(block);
}
}  // namespace

void* operator new(std::size_t size) { return counted_allocate(size); }
void* operator new[](std::size_t size) { return counted_allocate(size); }
void operator delete(void* pointer) noexcept { counted_free(pointer); }
void operator delete[](void* pointer) noexcept { counted_free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { counted_free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { counted_free(pointer); }
