/*
 * Takes one PageBuffer through shrinking, growing back and outgrowing its page.
 */
#include "base/page_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace tk {
namespace {

TEST(PageBuffer, StartsOnAPageAndKeepsItsBytesWhenResizedWithinItsRoom) {
  PageBuffer buffer(100);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % PageBuffer::kPageSize, 0u);
  EXPECT_EQ(buffer.capacity(), PageBuffer::kPageSize);
  buffer.resize(5);
  std::memcpy(buffer.data(), "thorn", 5);
  // Only the count changes, so "rn" is still in memory when the size returns to 5.
  buffer.resize(3);
  buffer.resize(5);
  EXPECT_EQ(std::string(buffer.data(), buffer.size()), "thorn");
  buffer.clear();
  EXPECT_EQ(buffer.size(), 0u);
  // 4097 bytes need two pages, so this one allocates anew.
  buffer.resize(PageBuffer::kPageSize + 1);
  EXPECT_EQ(buffer.capacity(), 2 * PageBuffer::kPageSize);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % PageBuffer::kPageSize, 0u);
}

}  // namespace
}  // namespace tk
