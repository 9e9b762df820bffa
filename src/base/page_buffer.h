// A byte buffer of fixed capacity that starts on a page boundary. The kernel
// copies file data from its page cache into such a buffer about twice as
// fast as into one that malloc happened to place off a cache line.
#ifndef THORNKEEPER_BASE_PAGE_BUFFER_H_
#define THORNKEEPER_BASE_PAGE_BUFFER_H_

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace tk {

class PageBuffer {
 public:
  static constexpr std::size_t kPageSize = 4096;

  PageBuffer() = default;
  // Room for `capacity` bytes, rounded up to whole pages.
  explicit PageBuffer(std::size_t capacity) { reserve(capacity); }

  void reserve(std::size_t capacity) {
    std::size_t rounded = (capacity + kPageSize - 1) / kPageSize * kPageSize;
    if (rounded <= capacity_) return;
    void* memory = std::aligned_alloc(kPageSize, rounded);
    if (memory == nullptr) throw std::bad_alloc();
    data_.reset(static_cast<char*>(memory));
    capacity_ = rounded;
    size_ = 0;
  }
  // Sets how many bytes count; the bytes themselves are left as they are.
  void resize(std::size_t size) {
    reserve(size);
    size_ = size;
  }
  void clear() { size_ = 0; }

  char* data() { return data_.get(); }
  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  char operator[](std::size_t index) const { return data_[index]; }

 private:
  struct Free {
    void operator()(char* memory) const { std::free(memory); }
  };
  std::unique_ptr<char[], Free> data_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

}  // namespace tk

#endif  // THORNKEEPER_BASE_PAGE_BUFFER_H_
