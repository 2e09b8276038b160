// Many lists at once, made and taken apart in random order, against a plain model: nodes and
// list records share one pool, so a record handed out twice or reused too early shows here as
// a list whose contents or links differ from the model's.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

#include "ll.h"

namespace {

// Counts destroy callbacks across all lists, to be compared at the end with the count the model
// expects.
int destroyed = 0;
void count_destroy(void *) { destroyed++; }

// The list, together with its node pointers and element values in the order the list should hold
// them; elements are integers cast to pointers and are never dereferenced.
struct Model {
  ll_list *list;
  std::deque<ll_node *> nodes;
  std::deque<intptr_t> elements;
};

// Checks, node by node from the head, identity, element, owning list and back link, then the end
// of the walk and the tail.
void expect_same(const Model &m) {
  ASSERT_EQ(ll_count(m.list), static_cast<int>(m.elements.size()));
  size_t i = 0;
  for (ll_node *n = ll_head(m.list); n; n = n->next, i++) {
    ASSERT_LT(i, m.elements.size());
    ASSERT_EQ(n, m.nodes[i]);
    ASSERT_EQ(reinterpret_cast<intptr_t>(n->element), m.elements[i]);
    ASSERT_EQ(n->list, m.list);
    ASSERT_EQ(n->prev, i ? m.nodes[i - 1] : nullptr);
  }
  ASSERT_EQ(i, m.elements.size());
  ASSERT_EQ(m.list->tail, m.nodes.empty() ? nullptr : m.nodes.back());
}

TEST(ManyLists, RandomWorkMatchesAPlainModel) {
  // A fixed seed makes every run do the same work.
  std::mt19937 random(7);
  std::vector<Model> lists;
  intptr_t next_element = 1;
  int expected_destroyed = 0;
  destroyed = 0;
  for (int step = 0; step < 300000; step++) {
    // 0–1 make a list, 2–44 append, 45–74 prepend, 75–97 unlink and destroy one node, and 98–99
    // free the whole list; with no lists, one is made whatever op is.
    const unsigned op = random() % 100;
    if (lists.empty() || op < 2) {
      lists.push_back({ll_create(8, nullptr, count_destroy), {}, {}});
      continue;
    }
    Model &m = lists[random() % lists.size()];
    if (op < 45) {
      const intptr_t e = next_element++;
      m.nodes.push_back(ll_append(m.list, reinterpret_cast<void *>(e)));
      m.elements.push_back(e);
    } else if (op < 75) {
      const intptr_t e = next_element++;
      m.nodes.push_front(ll_prepend(m.list, reinterpret_cast<void *>(e)));
      m.elements.push_front(e);
    } else if (op < 98) {
      if (m.nodes.empty()) continue;
      const size_t k = random() % m.nodes.size();
      ll_node *n = m.nodes[k];
      ASSERT_EQ(ll_unlink(n), m.list);
      ll_destroy_node(n);
      expected_destroyed++;
      m.nodes.erase(m.nodes.begin() + long(k));
      m.elements.erase(m.elements.begin() + long(k));
    } else {
      // Taken before the erase, which leaves m dangling.
      const size_t k = &m - lists.data();
      const int with_destroy = int(random() % 2);
      // ll_free calls destroy on each element only when the flag is set.
      if (with_destroy) expected_destroyed += static_cast<int>(m.elements.size());
      ll_free(m.list, with_destroy);
      lists.erase(lists.begin() + long(k));
    }
    if (step % 1000 == 0)
      for (const Model &each : lists) expect_same(each);
  }
  for (const Model &each : lists) {
    expect_same(each);
    // With flag 0 no destroy runs, matching expected_destroyed, which never counted these.
    ll_free(each.list, 0);
  }
  EXPECT_EQ(destroyed, expected_destroyed);
}

}  // namespace
