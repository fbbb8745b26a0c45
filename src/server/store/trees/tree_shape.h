#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/ids.h"
#include "server/store/trees/key_program.h"
#include "server/store/trees/node_format.h"

namespace rv {

// All that a walk needs to know of a tree. None of it changes in the tree's life.
struct TreeShape {
  oid_t root = 0;
  NodeFormat inner;
  NodeFormat leaf;
  rvs_key_dsc dsc;
  mir_key_program program{};
  bool duplicates = false;
  bool string_index = false;  // a dictionary that holds the keys of an index of one string

  bool is_dictionary() const { return leaf.is_variable(); }
};

// The five words that clients get.
struct mir_stats {
  uint32_t depth = 0;    // levels of inner nodes
  uint32_t entries = 0;  // over all nodes, inner ones included
  uint32_t inner_nodes = 0;
  uint32_t leaves = 0;
  uint32_t found = 0;  // 1 when the probed id is the tree's header or one of its nodes
};

// The nodes of a tree or a bag that may have lost some, as a repair sees them.
struct TreeSurvey {
  std::vector<oid_t> nodes;      // every id that a node or the header links to, there or not
  std::vector<oid_t> missing;    // of those, the ones that are not there
  std::vector<uint32_t> values;  // of the entries of the leaves that are there
  // When every node is there: the first thing found that breaks the tree's order, as a node back
  // at an older version can, or nothing.
  std::string disorder;

  bool is_whole() const { return missing.empty() && disorder.empty(); }
};

}  // namespace rv
