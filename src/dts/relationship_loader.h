// The relationship loader: the links of one relationship from an intermediate CSV file whose rows
// each name a source object and a successor by their keys (the source key columns first).
//
// Both objects are found through unique indexes, with a cache keyed on the whole stored key
// values. Consecutive rows of one source form a group whose successors are added in one call;
// groups are added in file order, so that an ordered relationship keeps the file's order. Every
// objectsPerTransaction lines the groups are flushed and committed; a flush that meets a deadlock
// or an aborted transaction is retried at a lower priority. A row with an empty, NULL or null key
// field, or the wrong number of fields, is discarded; a key that finds no object stops the load.

#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dts/linker.h"
#include "dts/loader.h"
#include "dts/messages.h"
#include "dts/values.h"

namespace rv::dts {

class RelationshipLoader {
 public:
  RelationshipLoader(ImportParameters& csv, int rows_per_transaction, bool report);

  // Links `source` to `successor` keys by `d`'s first slot's relationship.
  int Run(RvContext context, const DTSlinkDescriptor& d, const std::string& path);

  uint32_t discarded() const { return discarded_; }
  // The rows whose links were committed, also when the load failed.
  const DtsCommitted& committed() const { return committed_; }
  // The summary of the file, as the import loader writes it.
  std::string Report() const;

 private:
  struct Side {
    RvOid class_id = 0;
    std::string class_name;
    RvOid index = 0;
    std::vector<ColumnType> types;
    std::vector<RvOid> attributes;
    std::unordered_map<std::string, RvOid> cache;
  };
  struct Group {
    RvOid source = 0;
    std::vector<RvOid> successors;
    DtsLines lines;  // of its rows
    uint32_t rows = 0;
  };

  int Prepare(const DTSlinkDescriptor& d);
  void Warn(const std::string& warning);
  int EndLine(int delimiters, bool line_empty);
  int Find(Side& side, size_t first_column, RvOid& object);
  int CommitLinks();
  int AddLinks(const Group& group);
  int NextTransaction();

  RvContext context_ = nullptr;
  ImportParameters& csv_;
  uint32_t rows_per_transaction_;
  bool report_;
  std::string path_;
  RvOid relationship_ = 0;
  std::string relationship_name_;
  Side source_, successor_;
  ValueConverter converter_;
  std::vector<int> tokens_;
  std::vector<std::string> texts_;
  bool row_valid_ = true;
  Group group_;
  std::vector<Group> pending_;
  uint32_t rows_in_transaction_ = 0;
  RvTranPriority priority_ = 9;
  uint32_t loaded_ = 0, discarded_ = 0, empty_ = 0;
  DtsCommitted committed_;
  int lines_ = 0;  // of the file, once it is read
  std::vector<std::string> warnings_;
};

}  // namespace rv::dts
