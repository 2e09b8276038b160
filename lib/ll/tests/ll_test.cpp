/*
 * Unit tests of the list functions, one case at a time: ends and counts after append, prepend and
 * unlink, position queries, renumbering, arrays, freeing with and without destroy, new nodes, and
 * the two aborts. The fixture gives each case a fresh list of int-sized elements. Its destroy
 * callback records each element pointer into `destroyed`, which SetUp clears. TearDown frees the
 * list without destroying elements, so nodes still linked when a case ends are given back.
 * Elements are addresses of the fixture's ints and are never made by the list.
 */
#include "ll.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Kept in call order, so the free test can check that elements are destroyed head to tail.
std::vector<void *> destroyed;
void record_destroy(void *element) { destroyed.push_back(element); }
// Writes 42 into the first int, so a test can tell that init ran after calloc zeroed the element.
void mark_init(void *element) { static_cast<int *>(element)[0] = 42; }

struct ListFixture : ::testing::Test {
  int a = 1, b = 2, c = 3;
  // Made in the member initialiser, before SetUp runs.
  ll_list *list = ll_create(sizeof(int), nullptr, record_destroy);
  void SetUp() override { destroyed.clear(); }
  void TearDown() override { ll_free(list, 0); }

  // Walks both directions so a broken back link shows up as well as a broken forward one.
  std::vector<void *> forward() const {
    std::vector<void *> out;
    for (ll_node *n = list->head; n; n = n->next) out.push_back(n->element);
    std::vector<void *> back;
    for (ll_node *n = list->tail; n; n = n->prev) back.insert(back.begin(), n->element);
    EXPECT_EQ(out, back);
    // The count must match the nodes actually reachable from the head.
    EXPECT_EQ(static_cast<int>(out.size()), list->count);
    return out;
  }
};

TEST_F(ListFixture, AppendAndPrependOnEmptyList) {
  ll_node *appended = ll_append(list, &a);
  // On an empty list the append sets both head and tail; the prepend then moves only the head.
  ll_node *prepended = ll_prepend(list, &b);
  EXPECT_EQ(list->head, prepended);
  EXPECT_EQ(list->tail, appended);
  EXPECT_EQ(ll_count(list), 2);
  EXPECT_EQ(ll_length(list), 2);
  EXPECT_EQ(forward(), (std::vector<void *>{&b, &a}));
  EXPECT_EQ(appended->list, list);
  EXPECT_EQ(ll_head(list), prepended);
}

TEST_F(ListFixture, UnlinkKeepsEndsAndCount) {
  ll_node *only = ll_append(list, &a);
  EXPECT_EQ(ll_unlink(only), list);
  EXPECT_EQ(list->head, nullptr);
  EXPECT_EQ(list->tail, nullptr);
  EXPECT_EQ(list->count, 0);
  // A second unlink of the same node must not change the count again.
  ll_unlink(only);
  EXPECT_EQ(list->count, 0);
  // A node may be destroyed once it is unlinked, and the destroy callback receives &a.
  ll_destroy_node(only);
  EXPECT_EQ(destroyed, (std::vector<void *>{&a}));

  ll_node *first = ll_append(list, &a);
  ll_node *middle = ll_append(list, &b);
  ll_node *last = ll_append(list, &c);
  // Unlinking the tail moves the tail back to `middle` and clears the unlinked node's links.
  ll_unlink(last);
  EXPECT_EQ(list->tail, middle);
  EXPECT_EQ(middle->next, nullptr);
  EXPECT_EQ(last->prev, nullptr);
  // A new node for &c. `last` stays unlinked and is destroyed below; the new one stays linked
  // until TearDown frees it.
  ll_append(list, &c);
  ll_unlink(middle);
  EXPECT_EQ(forward(), (std::vector<void *>{&a, &c}));
  ll_unlink(first);
  EXPECT_EQ(list->head->element, &c);
  EXPECT_EQ(forward(), (std::vector<void *>{&c}));
  ll_destroy_node(last);
  ll_destroy_node(middle);
  ll_destroy_node(first);
}

TEST_F(ListFixture, PositionQueries) {
  ll_append(list, &a);
  ll_node *second = ll_append(list, &b);
  ll_append(list, &a);
  struct {
    int i;
    void *element;
  } nth[] = {{-1, nullptr}, {0, &a}, {1, &b}, {2, &a}, {3, nullptr}};
  for (auto &t : nth) {
    ll_node *n = ll_nth(list, t.i);
    EXPECT_EQ(n ? n->element : nullptr, t.element) << "i = " << t.i;
  }
  EXPECT_EQ(ll_index(list, &a), 0);  // the first of two nodes holding it
  EXPECT_EQ(ll_index(list, &b), 1);
  EXPECT_EQ(ll_index(list, &c), -1);
  EXPECT_EQ(ll_node_index(second), 1);
  ll_unlink(second);
  // Once unlinked, the walk from the head no longer finds the node, so the result is -1 even
  // though node->list is still set.
  EXPECT_EQ(ll_node_index(second), -1);
  ll_destroy_node(second);
}

TEST_F(ListFixture, RenumberMatchesNodeIndex) {
  // Prepending a, b and c gives c, b, a, which ll_renumber numbers 0, 1, 2 from the head.
  for (int *e : {&a, &b, &c}) ll_prepend(list, e);
  ll_renumber(list);
  int i = 0;
  for (ll_node *n = list->head; n; n = n->next, i++) {
    EXPECT_EQ(n->index, i);
    EXPECT_EQ(ll_node_index(n), n->index);
  }
}

TEST_F(ListFixture, ToArrayInListOrder) {
  // An empty list still gives a one-slot, non-null array, and it must be freed.
  void **empty = ll_to_array(list);
  EXPECT_NE(empty, nullptr);
  free(empty);
  ll_append(list, &b);
  ll_prepend(list, &a);
  ll_append(list, &c);
  void **array = ll_to_array(list);
  // Appending b, prepending a, then appending c gives a, b, c.
  EXPECT_EQ(std::vector<void *>(array, array + 3), (std::vector<void *>{&a, &b, &c}));
  free(array);
}

TEST(ListFree, DestroysEachElementHeadToTailOnlyWhenAsked) {
  int a = 1, b = 2, c = 3;
  for (int flag : {0, 1}) {
    destroyed.clear();
    ll_list *list = ll_create(sizeof(int), nullptr, record_destroy);
    ll_append(list, &b);
    ll_prepend(list, &a);
    ll_append(list, &c);
    ll_free(list, flag);
    // With flag 1, destroy runs once per element from head to tail; with 0 it never runs.
    EXPECT_EQ(destroyed, flag ? (std::vector<void *>{&a, &b, &c}) : std::vector<void *>{});
    EXPECT_EQ(a + b + c, 6);
  }
  // Without a destroy callback both forms just free the nodes.
  ll_list *plain = ll_create(sizeof(int), nullptr, nullptr);
  ll_append(plain, &a);
  ll_free(plain, 1);
  ll_free(nullptr, 1);
}

TEST(ListNewNode, MakesZeroedInitialisedUnlinkedElement) {
  destroyed.clear();
  // Four ints: calloc zeroes all of them, and mark_init then sets only the first.
  ll_list *list = ll_create(4 * sizeof(int), mark_init, record_destroy);
  ll_node *node = ll_new_node(list);
  auto *e = static_cast<int *>(node->element);
  EXPECT_EQ(e[0], 42);
  EXPECT_EQ(e[1] | e[2] | e[3], 0);
  EXPECT_EQ(node->index, 0);
  EXPECT_EQ(node->list, list);
  EXPECT_EQ(node->prev, nullptr);
  EXPECT_EQ(node->next, nullptr);
  // ll_new_node makes a node without linking it, so the count stays 0.
  EXPECT_EQ(list->count, 0);
  ll_destroy_node(node);
  EXPECT_EQ(destroyed, (std::vector<void *>{e}));
  // ll_destroy_node runs the callback and returns the node record, but record_destroy does not
  // free the calloc'd element, so the test frees it.
  free(e);
  ll_free(list, 1);
}

TEST(ListDeathTest, DestroyingLinkedNodeAborts) {
  // Runs in a child process: destroying a node that is still linked prints the message and aborts.
  EXPECT_DEATH(
      {
        ll_list *list = ll_create(sizeof(int), nullptr, nullptr);
        static int x;
        ll_destroy_node(ll_append(list, &x));
      },
      "ERROR: destroying element still in list!");
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the address sanitizer through __has_feature, and GCC through __SANITIZE_ADDRESS__.
#define LL_UNDER_ASAN 1
#endif
#endif
#ifdef __SANITIZE_ADDRESS__
#define LL_UNDER_ASAN 1
#endif

// An element size of -16 becomes a huge size_t request, so calloc fails; out_of_memory's prefix is
// empty here, so the line starts with "malloc".
TEST(ListDeathTest, OutOfMemoryAbortsWithLastNode) {
#ifdef LL_UNDER_ASAN
  GTEST_SKIP() << "the sanitizer's allocator reports oversized requests itself";
#else
  // A negative element size asks for more memory than exists.
  EXPECT_DEATH(
      {
        ll_list *list = ll_create(-16, nullptr, nullptr);
        ll_new_node(list);
      },
      "^malloc returned 0, last_elem = 0x[0-9a-f]+\n");
#endif
}

}  // namespace
