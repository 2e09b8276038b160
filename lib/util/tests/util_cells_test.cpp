// Pools of small records: records stay apart and zero-filled however they are taken and given
// back, across many slabs, and records from malloc can be handed back through the same call.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "util_cells.h"

namespace {

bool zero(const void *p, size_t n) {
  auto *b = static_cast<const unsigned char *>(p);
  for (size_t i = 0; i < n; i++)
    if (b[i]) return false;
  return true;
}

// Random takes and gives over several slabs' worth of records: every record comes zero-filled,
// none overlaps a live one, and each keeps what was written into it until it is given back.
// At the end the pool is empty.
void exercise(util::Cells &pool, size_t size) {
  std::mt19937 random(size);
  std::vector<std::pair<unsigned char *, unsigned char>> live;
  std::set<uintptr_t> starts;
  for (int step = 0; step < 200000; step++) {
    if (live.empty() || random() % 3 != 0) {
      auto *p = static_cast<unsigned char *>(pool.take());
      ASSERT_NE(p, nullptr);
      ASSERT_TRUE(zero(p, size));
      const auto mark = static_cast<unsigned char>(random() | 1);
      std::memset(p, mark, size);
      auto at = starts.insert(reinterpret_cast<uintptr_t>(p)).first;
      // Neighbouring live records do not overlap this one.
      if (at != starts.begin()) {
        ASSERT_LE(*std::prev(at) + size, *at);
      }
      if (std::next(at) != starts.end()) {
        ASSERT_LE(*at + size, *std::next(at));
      }
      live.push_back({p, mark});
    } else {
      size_t k = random() % live.size();
      auto [p, mark] = live[k];
      for (size_t i = 0; i < size; i++) ASSERT_EQ(p[i], mark);
      starts.erase(reinterpret_cast<uintptr_t>(p));
      pool.give(p);
      live[k] = live.back();
      live.pop_back();
    }
    ASSERT_EQ(pool.live(), live.size());
  }
  for (auto [p, mark] : live) pool.give(p);
  EXPECT_EQ(pool.live(), 0u);
}

// Twice per pool, the second time after it was emptied: a pool that gives its slabs back and
// one that keeps them and carves them again from the first both serve whole, zero-filled
// records.
TEST(Cells, RecordsStayApartAndKeepTheirBytes) {
  for (bool keep : {false, true})
    for (size_t size : {size_t(12), size_t(40), size_t(64)}) {
      SCOPED_TRACE(testing::Message() << "keep " << keep << ", size " << size);
      util::Cells pool(size, keep);
      ASSERT_EQ(pool.size(), size);
      exercise(pool, size);
      exercise(pool, size);
    }
}

// cells_free takes a pool's record back to its pool and a malloc block back to free (under
// the address sanitizer, where every record is a block of its own, a wrong turn is reported).
TEST(Cells, FreeingEitherKind) {
  util::Cells pool(16);
  std::vector<void *> records;
  for (int i = 0; i < 100000; i++) records.push_back(pool.take());
  void *plain = std::malloc(16);
  EXPECT_FALSE(util::cells_own(plain));
  EXPECT_FALSE(util::cells_own(nullptr));
  EXPECT_TRUE(util::cells_own(records.front()));
  EXPECT_TRUE(util::cells_own(records.back()));
  for (void *p : records) util::cells_free(p);
  util::cells_free(plain);
  util::cells_free(nullptr);
  EXPECT_EQ(pool.live(), 0u);
}

}  // namespace
