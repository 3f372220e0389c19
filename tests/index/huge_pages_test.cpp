#include "index/huge_pages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A table moved to advised memory keeps every byte; one too small to gain a
// huge page stays where it is.
TEST(HugePages, RehomedTablesKeepTheirBytes) {
  for (const size_t size : {size_t{1000}, size_t{9} << 20}) {
    std::vector<uint8_t> table(size);
    for (size_t i = 0; i < size; ++i) table[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    const std::vector<uint8_t> copy = table;
    const uint8_t* before = table.data();
    rehome_on_huge_pages(table);
    EXPECT_EQ(table, copy) << size;
    if (size < 1000000) {
      EXPECT_EQ(table.data(), before);
    }
  }
}

}  // namespace
