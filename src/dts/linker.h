// Relationship linking from an XML Relationship Descriptors (XRD) file.
//
// A one-to-many descriptor fills a relationship by matching a foreign key of one class with a
// primary key of another; an ordered one-to-many or a many-to-many takes its pairs from an
// intermediate class or an intermediate CSV file. All descriptors are read and checked against the
// schema before anything is built; one-to-many relationships are built before many-to-many ones.
// Each descriptor is committed once it is established, and pairs from an intermediate file in
// batches (see RelationshipLoader), so a link is not atomic: a failed one says what stays.
// Attributes and classes marked DeleteAfter are dropped at the end, unless the run is parse-only.

#pragma once

#include <array>
#include <string>
#include <vector>

#include "dts/loader.h"
#include "dts/options.h"
#include "ravonel/ravonel.h"
#include "ravonel/xml.h"

namespace rv::dts {

inline constexpr uint32_t kMaxKeySegments = 4;
inline constexpr uint32_t kUnlimitedCardinality = 0xFFFFFFFFu;

struct DTSkeyDescriptor {
  std::string text;  // the attribute names as written
  std::string name;
  std::vector<std::string> names;
  std::array<RvOid, kMaxKeySegments> ids{};
  RvOid class_id = 0;
  std::string class_name;
  std::string class_full_name;  // with its namespace, for the statements of DeleteAfter
  RvOid relationship = 0;
  std::string relationship_name;
  RvOid index = 0;
  bool delete_after = false;
  std::string intermediate_text;
  uint32_t intermediate_count = 0;
  std::array<RvOid, kMaxKeySegments> intermediate_ids{};
  uint32_t max_cardinality = 0;
  uint32_t preserve_order = 0;

  uint32_t count() const { return static_cast<uint32_t>(names.size()); }
};

struct DTSlinkDescriptor {
  bool many_to_many = false;
  std::string name;
  bool preserve_order = false;  // an ordered one-to-many
  DTSkeyDescriptor slots[2];
  bool intermediate_file_flag = false;
  std::string intermediate_file;
  std::string intermediate_class_name;
  RvOid intermediate_class = 0;
  std::string intermediate_full_name;
  bool intermediate_delete_after = false;
  int primary = 0;  // the slot of the primary key (one-to-many)
  int foreign = 1;
};

class DTSlinker {
 public:
  DTSlinker(const char* xrd_path, LinkParameters& parameters, bool report);
  virtual ~DTSlinker();

  int Run(RvContext context, const char* xrd_path);
  // What the link's commits kept, also when it failed.
  const DtsCommitted& committed() const { return committed_; }

 private:
  int ReadXRDFile();
  int ReadDescriptor(RvXMLRelElement& element, bool many_to_many);
  int ReadKeyDescriptor(DTSlinkDescriptor& d, RvXMLAttElement& element, DTSkeyDescriptor& slot);
  int ReadIntermediateKey(DTSlinkDescriptor& d, RvXMLAttElement& element, bool from_file);
  int Check(DTSlinkDescriptor& d) {
    return d.many_to_many ? CheckManyToMany(d) : CheckOneToMany(d);
  }
  int CheckOneToMany(DTSlinkDescriptor& d);
  int CheckManyToMany(DTSlinkDescriptor& d);
  int CheckIntermediate(const DTSlinkDescriptor& d);
  int CompareSegmentTypes(const DTSlinkDescriptor& d, const std::string& first_text,
                          const std::array<RvOid, kMaxKeySegments>& first_ids,
                          const std::string& second_text,
                          const std::array<RvOid, kMaxKeySegments>& second_ids, uint32_t count);
  int CheckInverse(const DTSlinkDescriptor& d);
  void ReadCardinality(DTSkeyDescriptor& slot);
  int CheckUniqueIndex(const DTSlinkDescriptor& d, DTSkeyDescriptor& slot);
  static std::string IntermediateNear(const DTSlinkDescriptor& d);
  static std::string Near(const DTSlinkDescriptor& d, const DTSkeyDescriptor& other);
  int Fail(const DTSlinkDescriptor& d, const std::string& text);
  RvOid FindUniqueIndex(RvOid class_id, const std::array<RvOid, kMaxKeySegments>& ids,
                        uint32_t count);
  int Establish(DTSlinkDescriptor& d);
  // The server's build of a descriptor without an intermediate file.
  int Build(DTSlinkDescriptor& d);
  int LoadFromFile(DTSlinkDescriptor& d);
  int EndTransaction();
  int DropAfterLinking();

  RvContext context_ = nullptr;
  std::string xrd_path_;
  std::string xrd_directory_;
  LinkParameters& parameters_;
  bool report_;
  std::vector<DTSlinkDescriptor> one_to_many_;
  std::vector<DTSlinkDescriptor> many_to_many_;
  std::string loader_report_;  // of intermediate files that discarded rows
  // The descriptors established and committed so far, and the rows of the one under way.
  DtsCommitted committed_;
};

}  // namespace rv::dts
