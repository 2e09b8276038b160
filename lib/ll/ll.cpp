#include "ll.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <algorithm>

#include "util_cells.h"

namespace {

// Nodes and list records come from one pool: a mesh holds millions of them, and a block of
// its own each would cost the allocator's header and rounding on every one.
util::Cells &records() {
  static auto *pool = new util::Cells(std::max(sizeof(ll_node), sizeof(ll_list)));
  return *pool;
}

// The most recently made node: the one clue an out-of-memory report can give about how far
// a run got.
ll_node *last_elem = nullptr;

[[noreturn]] void out_of_memory(const char *prefix) {
  fprintf(stderr, "%smalloc returned 0, last_elem = 0x%" PRIxPTR "\n", prefix,
          reinterpret_cast<uintptr_t>(last_elem));
  fflush(stderr);
  sleep(2);
  abort();
}

ll_node *make_node(ll_list *list, void *element) {
  auto *node = static_cast<ll_node *>(records().take());
  if (!node) out_of_memory("");
  node->element = element;
  node->list = list;
  last_elem = node;
  return node;
}

// Linked means reachable from the list: an unlinked node has no neighbours and is not the head.
bool is_linked(const ll_node *node) {
  return node->prev || node->next || (node->list && node->list->head == node);
}

}  // namespace

ll_list *ll_create(int element_size, ll_element_func init, ll_element_func destroy) {
  auto *list = static_cast<ll_list *>(records().take());
  if (!list) out_of_memory("ll ");
  list->element_size = element_size;
  list->init = init;
  list->destroy = destroy;
  return list;
}

ll_node *ll_new_node(ll_list *list) {
  // A negative size becomes a huge request and takes the out-of-memory path.
  size_t size = static_cast<size_t>(static_cast<int64_t>(list->element_size));
  void *element = calloc(1, size ? size : 1);
  if (!element) out_of_memory("");
  ll_node *node = make_node(list, element);
  if (list->init) list->init(element);
  return node;
}

ll_node *ll_append(ll_list *list, void *element) {
  ll_node *node = make_node(list, element);
  node->prev = list->tail;
  if (list->tail)
    list->tail->next = node;
  else
    list->head = node;
  list->tail = node;
  list->count++;
  return node;
}

ll_node *ll_prepend(ll_list *list, void *element) {
  ll_node *node = make_node(list, element);
  node->next = list->head;
  if (list->head)
    list->head->prev = node;
  else
    list->tail = node;
  list->head = node;
  list->count++;
  return node;
}

ll_node *ll_head(ll_list *list) { return list ? list->head : nullptr; }

ll_node *ll_nth(ll_list *list, int i) {
  if (!list || i < 0 || i >= list->count) return nullptr;
  ll_node *node = list->head;
  while (i-- > 0) node = node->next;
  return node;
}

int ll_index(ll_list *list, void *element) {
  if (!list) return -1;
  int i = 0;
  for (ll_node *n = list->head; n; n = n->next, i++)
    if (n->element == element) return i;
  return -1;
}

int ll_node_index(ll_node *node) {
  if (!node || !node->list) return -1;
  int i = 0;
  for (ll_node *n = node->list->head; n; n = n->next, i++)
    if (n == node) return i;
  return -1;
}

ll_list *ll_unlink(ll_node *node) {
  ll_list *list = node->list;
  // Unlinking twice must not take a second node's worth off the count.
  if (!is_linked(node)) return list;
  if (node->prev)
    node->prev->next = node->next;
  else
    list->head = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else
    list->tail = node->prev;
  node->prev = node->next = nullptr;
  list->count--;
  return list;
}

void ll_destroy_node(ll_node *node) {
  if (is_linked(node)) {
    fprintf(stderr, "ERROR: destroying element still in list!\n");
    fflush(stderr);
    abort();
  }
  if (node->list && node->list->destroy) node->list->destroy(node->element);
  records().give(node);
}

void ll_free(ll_list *list, int destroy_elements) {
  if (!list) return;
  for (ll_node *n = list->head, *next; n; n = next) {
    next = n->next;
    if (destroy_elements && list->destroy) list->destroy(n->element);
    records().give(n);
  }
  records().give(list);
}

int ll_count(ll_list *list) { return list ? list->count : 0; }

int ll_length(ll_list *list) { return ll_count(list); }

void **ll_to_array(ll_list *list) {
  int n = ll_count(list);
  // Never null, even for an empty list, so callers can tell it from a failure.
  auto **array = static_cast<void **>(malloc((n > 0 ? n : 1) * sizeof(void *)));
  if (!array) out_of_memory("");
  int i = 0;
  for (ll_node *node = ll_head(list); node && i < n; node = node->next) array[i++] = node->element;
  return array;
}

void ll_renumber(ll_list *list) {
  int i = 0;
  for (ll_node *n = ll_head(list); n; n = n->next) n->index = i++;
}
