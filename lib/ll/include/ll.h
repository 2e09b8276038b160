// Doubly linked lists of untyped elements. A list knows the size of its elements and how to
// initialise and destroy one; it never copies elements, and frees them only through `destroy`.
#ifndef LL_LL_H
#define LL_LL_H

#include <cstdint>

typedef void (*ll_element_func)(void *element);

struct ll_node;

struct ll_list {
  ll_node *head;             // null when empty
  ll_node *tail;             // null when empty
  int32_t count;             // number of linked nodes
  int32_t element_size;      // bytes of an element made by ll_new_node
  ll_element_func init;      // run on each element ll_new_node makes; may be null
  ll_element_func destroy;   // run by ll_destroy_node and ll_free(list, 1); may be null
};

struct ll_node {
  void *element;
  int32_t index;             // position, as of the last ll_renumber
  ll_node *prev;
  ll_node *next;
  ll_list *list;             // the list the node was made for
};

// Out of memory in any of these prints one line on standard error and aborts.
ll_list *ll_create(int element_size, ll_element_func init, ll_element_func destroy);
ll_node *ll_new_node(ll_list *list);
ll_node *ll_append(ll_list *list, void *element);
ll_node *ll_prepend(ll_list *list, void *element);

ll_node *ll_head(ll_list *list);
ll_node *ll_nth(ll_list *list, int i);
int ll_index(ll_list *list, void *element);
int ll_node_index(ll_node *node);

ll_list *ll_unlink(ll_node *node);
// Aborts when the node is still linked in its list.
void ll_destroy_node(ll_node *node);
void ll_free(ll_list *list, int destroy_elements);

int ll_count(ll_list *list);
int ll_length(ll_list *list);
void **ll_to_array(ll_list *list);
void ll_renumber(ll_list *list);

#endif
