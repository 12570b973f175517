#pragma once
// The linked lists of the engine: CQList (circular, doubly linked, with a sentinel node),
// CQSingleList (head and tail) and CQIntrusiveList (links inside the listed objects). The
// first two allocate one node per element through their own allocation parameters.

#include "platform/kernel/memory/memory.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace list_detail {

// One node for a list, value copied (or zeroed when none is given), links null.
template <class Node, class T>
Node* AllocateListNode(const AllocParams& params, const T* value)
{
    void* block = bkAlloc(sizeof(Node), &params, kAllocKindRaw, 0, nullptr, 0);
    if (!block)
        return nullptr;
    Node* node = static_cast<Node*>(block);
    std::memset(static_cast<void*>(node), 0, sizeof(Node));
    if (value)
        node->value = *value;
    return node;
}

} // namespace list_detail

template <class T>
class CQList {
public:
    struct Node {
        T value;
        Node* next;
        Node* prev;
    };

    CQList() : CQList(MemoryCategoryTable[kMemCategoryDefault]) {}
    explicit CQList(const AllocParams& params) : params_(params)
    {
        std::memset(static_cast<void*>(&sentinel_), 0, sizeof(sentinel_));
        sentinel_.next = &sentinel_;
        sentinel_.prev = &sentinel_;
    }
    ~CQList() { FreeAll(); }

    // The sentinel lives inside the list, so a list never moves.
    CQList(const CQList&) = delete;
    CQList& operator=(const CQList&) = delete;

    Node* First() { return sentinel_.next; }
    Node* Last() { return sentinel_.prev; }
    Node* End() { return &sentinel_; }
    bool IsEmpty() const { return sentinel_.next == &sentinel_; }
    const AllocParams& Params() const { return params_; }

    // Appends after the last node; a failed allocation leaves the list unchanged.
    Node* PushBack(const T& value)
    {
        Node* node = list_detail::AllocateListNode<Node>(params_, &value);
        if (!node)
            return nullptr;
        Node* last = sentinel_.prev;
        node->prev = last;
        last->next = node;
        node->next = &sentinel_;
        sentinel_.prev = node;
        return node;
    }

    // The first node from start (inclusive) to stop (exclusive) whose value equals the
    // value, else stop; also stored through out. Works on any node with `value` and `next`
    // (CQSingleList nodes with stop = null).
    template <class AnyNode, class V>
    static AnyNode* FindValue(AnyNode** out, AnyNode* start, AnyNode* stop, const V& value)
    {
        AnyNode* n = start;
        while (n && n != stop && !(n->value == value))
            n = n->next;
        if (!n)
            n = stop;
        if (out)
            *out = n;
        return n;
    }

    // As FindValue, for lists of pointers: compares the first 32-bit word of each object.
    template <class AnyNode>
    static AnyNode* FindValueByFirstWord(AnyNode** out, AnyNode* start, AnyNode* stop, uint32_t value)
    {
        AnyNode* n = start;
        while (n && n != stop && !(n->value && FirstWord(n->value) == value))
            n = n->next;
        if (!n)
            n = stop;
        if (out)
            *out = n;
        return n;
    }

    // Unlinks and frees every node whose value equals the value (which may be a node's).
    void RemoveValue(const T& value)
    {
        const T copy = value;
        Node* n = sentinel_.next;
        while (n && n != &sentinel_) {
            Node* next = n->next;
            if (n->value == copy)
                Unlink(n);
            n = next;
        }
    }

    void FreeAll()
    {
        Node* n = sentinel_.next;
        while (n && n != &sentinel_) {
            Node* next = n->next;
            bkFree(n, 1);
            n = next;
        }
        sentinel_.next = &sentinel_;
        sentinel_.prev = &sentinel_;
    }

    // Unlinks one node and frees it; a null node is ignored.
    void Unlink(Node* node)
    {
        if (!node || node == &sentinel_)
            return;
        if (node->prev)
            node->prev->next = node->next;
        if (node->next)
            node->next->prev = node->prev;
        bkFree(node, 1);
    }

private:
    template <class P>
    static uint32_t FirstWord(P* object)
    {
        uint32_t word;
        std::memcpy(&word, static_cast<const void*>(object), sizeof(word));
        return word;
    }

    AllocParams params_;
    Node sentinel_;
};

template <class T>
class CQSingleList {
public:
    struct Node {
        T value;
        Node* next;
    };

    CQSingleList() : CQSingleList(MemoryCategoryTable[kMemCategoryDefault]) {}
    explicit CQSingleList(const AllocParams& params) : params_(params) {}
    ~CQSingleList() { FreeAll(); }

    CQSingleList(const CQSingleList&) = delete;
    CQSingleList& operator=(const CQSingleList&) = delete;

    Node* Head() const { return head_; }
    Node* Tail() const { return tail_; }
    const AllocParams& Params() const { return params_; }

    // Links a new node after `after`, or at the front when it is null; null on a failed
    // allocation (the list is then unchanged).
    Node* InsertAfter(Node* after, const T* value)
    {
        Node* node = list_detail::AllocateListNode<Node>(params_, value);
        if (!node)
            return nullptr;
        node->next = after ? after->next : head_;
        if (after)
            after->next = node;
        else
            head_ = node;
        if (!node->next)
            tail_ = node;
        return node;
    }

    // Unlinks and frees the node after `after`, or the head when it is null.
    void RemoveAfter(Node* after)
    {
        Node* victim = after ? after->next : head_;
        if (!victim)
            return;
        if (after)
            after->next = victim->next;
        if (victim == head_)
            head_ = victim->next;
        if (victim == tail_)
            tail_ = after;
        bkFree(victim, 1);
    }

    void RemoveValue(const T& value)
    {
        const T copy = value;
        Node* kept = nullptr;
        Node* n = head_;
        while (n) {
            Node* next = n->next;
            if (n->value == copy)
                RemoveAfter(kept);
            else
                kept = n;
            n = next;
        }
    }

    void FreeAll()
    {
        Node* n = head_;
        while (n) {
            Node* next = n->next;
            bkFree(n, 1);
            n = next;
        }
        tail_ = nullptr;
        head_ = nullptr;
    }

private:
    AllocParams params_;
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
};

// Nodes of 32-bit values: the value padded to the 8-byte links.
static_assert(sizeof(CQList<uint32_t>::Node) == 24 && sizeof(CQSingleList<uint32_t>::Node) == 16);

// The links of an intrusively listed object: they must be its first two words. A node in
// no list points to itself with both links; the owner keeps a head node of the same form.
struct CQIntrusiveLink {
    CQIntrusiveLink* next;
    CQIntrusiveLink* prev;
};

struct CQIntrusiveList {
    CQIntrusiveLink* head;

    // Unlinks every node, leaving each node and the head pointing to themselves.
    void UnlinkAll()
    {
        CQIntrusiveLink* n = head->next;
        while (n != head) {
            CQIntrusiveLink* next = n->next;
            if (n->prev != n) {
                n->prev->next = n->next;
                n->next->prev = n->prev;
                n->next = n;
                n->prev = n;
            }
            n = next;
        }
    }
};
