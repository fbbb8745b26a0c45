// An intrusive doubly linked list, for records that move between lists without allocation.

#pragma once

#include <cassert>

namespace rv {

// A record derives from one node for each list that it can be in at a time; `Tag` tells them apart.
// A node leaves its list when it is destroyed.
template <class Tag = void>
class llist_node {
 public:
  llist_node() = default;
  llist_node(const llist_node&) = delete;
  llist_node& operator=(const llist_node&) = delete;
  ~llist_node() { unlink(); }

  bool is_linked() const { return next_ != this; }
  void unlink() {
    previous_->next_ = next_;
    next_->previous_ = previous_;
    next_ = previous_ = this;
  }

 private:
  template <class, class>
  friend class llist;

  void link_after(llist_node& place) {
    assert(!is_linked());
    previous_ = &place;
    next_ = place.next_;
    next_->previous_ = place.next_ = this;
  }

  llist_node* next_ = this;
  llist_node* previous_ = this;
};

// Does not own its records.
template <class Record, class Tag = void>
class llist {
  using Node = llist_node<Tag>;

 public:
  // Stays valid when the record that it points at is unlinked.
  class iterator {
   public:
    explicit iterator(Node* node) : node_(node), next_(node->next_) {}
    Record& operator*() const { return static_cast<Record&>(*node_); }
    iterator& operator++() { return *this = iterator(next_); }
    bool operator==(const iterator& other) const { return node_ == other.node_; }

   private:
    Node* node_;
    Node* next_;
  };

  llist() = default;
  ~llist() {
    while (pop_front()) {
    }
  }

  bool empty() const { return !head_.is_linked(); }
  iterator begin() { return iterator(head_.next_); }
  iterator end() { return iterator(&head_); }

  // Null when the list is empty.
  Record* front() { return empty() ? nullptr : static_cast<Record*>(head_.next_); }
  Record* back() { return empty() ? nullptr : static_cast<Record*>(head_.previous_); }
  Record* pop_front() {
    Record* record = front();
    if (record) remove(*record);
    return record;
  }

  void push_front(Record& record) { static_cast<Node&>(record).link_after(head_); }
  void push_back(Record& record) { static_cast<Node&>(record).link_after(*head_.previous_); }
  static void remove(Record& record) { static_cast<Node&>(record).unlink(); }

 private:
  Node head_;
};

}  // namespace rv
