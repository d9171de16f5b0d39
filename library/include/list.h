// Intrusive, circular, doubly linked list: a node (next, prev) embedded in
// the records it links, with a head node of its own. A node that is in no
// list links to itself (or is still all zero). Lists keep insertion order.
#pragma once
#include <cstddef>

typedef struct list_head_ {
    struct list_head_ *next, *prev;
} list_head;

inline void list_init(list_head *head) {
    head->next = head;
    head->prev = head;
}

// Whether a list holds nothing (its head links to itself).
inline bool list_empty(const list_head *head) {
    return head->next == head;
}

// Whether a node is linked into some list.
inline bool list_linked(const list_head *node) {
    return node->next && node->next != node;
}

inline void list_addTail(list_head *node, list_head *head) {
    node->prev = head->prev;
    node->next = head;
    head->prev->next = node;
    head->prev = node;
}

inline void list_addHead(list_head *node, list_head *head) {
    node->next = head->next;
    node->prev = head;
    head->next->prev = node;
    head->next = node;
}

// Unlinks a node; it then links to itself.
inline void list_del(list_head *node) {
    if (node->next && node->prev) {
        node->prev->next = node->next;
        node->next->prev = node->prev;
    }
    list_init(node);
}

inline void list_moveTail(list_head *node, list_head *head) {
    list_del(node);
    list_addTail(node, head);
}

// Whether `node` is one of the nodes of the list `head`.
inline bool list_contains(const list_head *head, const list_head *node) {
    for (const list_head *n = head->next; n && n != head; n = n->next) {
        if (n == node)
            return true;
    }
    return false;
}

// The record that holds `node` as its member `field`.
#define list_entry(node, type, field)                                                              \
    (reinterpret_cast<type *>(reinterpret_cast<char *>(node) - offsetof(type, field)))
