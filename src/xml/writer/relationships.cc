// Relationship elements, the side from which each relationship is written, and the successors
// fetched before an object is written.

#include <cstdio>
#include <limits>
#include <vector>

#include "runtime/status.h"
#include "xml/parse/lexer.h"
#include "xml/run/client_calls.h"
#include "xml/writer/writer.h"

namespace rv {
namespace {

constexpr uint32_t kUnlimited = 0xFFFFFFFF;

// What Xml_RelationshipSide compares between the two halves of a pair.
struct RelationshipFacts {
  bool ordered = false;
  int32_t maximum = 0;  // an unlimited maximum counts as the largest signed number
  bool unlimited = false;
};

// `size` goes in as the buffer's size and comes back as the value's size, so it must be set again
// before the second call.
RvXMLSTS read_facts(RvContext context, RvOid relationship, RelationshipFacts* facts) {
  RvBoolean ordered = 0;
  uint32_t size = sizeof ordered;
  XML_TRY(Xml_Client(context, RvCtxGetValue(context, relationship, "RvPreserveOrder", nullptr,
                                            &ordered, nullptr, &size, nullptr)));
  uint32_t cardinality[2] = {0, kUnlimited};
  size = sizeof cardinality;
  XML_TRY(Xml_Client(context, RvCtxGetValue(context, relationship, "RvCardinality", nullptr,
                                            cardinality, nullptr, &size, nullptr)));
  // A value shorter than the pair carries no maximum, so the relationship counts as unlimited. A
  // stored maximum of 1 stays 1; 0xFFFFFFFF becomes 2147483647 with `unlimited` set, so the
  // comparisons of maxima need no special case.
  if (size < sizeof cardinality) cardinality[1] = kUnlimited;
  facts->ordered = ordered != 0;
  facts->unlimited = cardinality[1] == kUnlimited;
  facts->maximum =
      facts->unlimited ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(cardinality[1]);
  return RVXML_SUCCESS;
}

// Creates only the lists that are missing, so decisions already made in the run stay in force. It
// must come before the first Contains or Add.
void make_lists(RvXmlLibManager& run) {
  if (!run.relWrittenHere) run.relWrittenHere = std::make_shared<RvXmlOidList>();
  if (!run.relSkipped) run.relSkipped = std::make_shared<RvXmlOidList>();
  if (!run.relUnbounded) run.relUnbounded = std::make_shared<RvXmlOidList>();
}

// Replaces the vector's contents with a copy of the ids; the client's array is released on return.
// A null array gives an empty vector, whatever the count says.
RvXMLSTS successors_of(RvContext context, RvOid oid, RvOid relationship,
                       std::vector<RvOid>* successors) {
  uint32_t count = 0;
  RvOid* oids = nullptr;
  XML_TRY(Xml_Client(context, RvCtx_MGetSuccessors(context, &count, &oids, oid, relationship)));
  const ClientMemory<RvOid> owned(oids);
  successors->assign(oids, oids + (oids ? count : 0));
  return RVXML_SUCCESS;
}

RvXMLSTS relationships_of(RvContext context, RvOid class_id, std::vector<RvOid>* relationships) {
  uint32_t count = 0;
  RvOid* oids = nullptr;
  XML_TRY(Xml_Client(context, RvCtx_MGetAllRelationships(context, &count, &oids, class_id)));
  const ClientMemory<RvOid> owned(oids);
  relationships->assign(oids, oids + (oids ? count : 0));
  return RVXML_SUCCESS;
}

// Callers test run.continueOnError first and return success afterwards, so the export goes on
// without the item.
void report_and_skip(RvContext context) {
  char* text = RvCtxError(context);
  fprintf(stderr, "Ravonel Error, %s\n", text ? text : "");
  RvMFree(text);
}

}  // namespace

// A known pair is answered from the run's lists; otherwise both halves are read, a side is chosen
// and the choice is recorded for both. Because both are entered at once, a later question about
// the inverse agrees with this answer, in whatever order the classes come.
RvXMLSTS Xml_RelationshipSide(RvXmlLibManager& run, bool* this_side, bool* unbounded,
                              RvOid relationship) {
  if (unbounded) *unbounded = false;
  // Tested before the lists, so the flag takes effect even when they already hold a decision, and
  // it leaves them as they are.
  if (run.writeEveryRelationship) {
    *this_side = true;
    return RVXML_SUCCESS;
  }
  make_lists(run);
  if (run.relWrittenHere->Contains(relationship)) {
    *this_side = true;
    if (unbounded) *unbounded = run.relUnbounded->Contains(relationship);
    return RVXML_SUCCESS;
  }
  if (run.relSkipped->Contains(relationship)) {
    *this_side = false;
    return RVXML_SUCCESS;
  }

  RvContext context = run.context;
  RelationshipFacts a;
  XML_TRY(read_facts(context, relationship, &a));
  RvOid inverse = 0;
  XML_TRY(Xml_FirstSuccessor(context, relationship, "RvInverseRelationship", &inverse));
  RelationshipFacts b;
  uint32_t owners = 0;
  // A relationship that is its own inverse is treated like one without: `b` keeps its defaults,
  // `owners` stays 0, and the relationship cannot land in both the written and the skipped list.
  if (inverse != 0 && inverse != relationship) {
    XML_TRY(read_facts(context, inverse, &b));
    XML_TRY(Xml_Client(context,
                       RvCtxGetSuccessors(context, &owners, nullptr, inverse, "RvRelationshipOf")));
  }

  // Which of the pair is written here: A (this one), B (its inverse), or both.
  enum class Choice { kA, kB, kBoth } choice;
  // No class would write the pair from the other side: there is no separate inverse, or no class
  // owns it.
  if (inverse == 0 || inverse == relationship || owners == 0) {
    choice = Choice::kA;
  } else if (!a.ordered) {
    // This half keeps no order, so an ordered inverse wins, as its sequence would be lost if
    // written from here. With neither ordered, the smaller maximum wins: a half with maximum 1
    // beats an unlimited one (2147483647), whichever is asked about first. Equal maxima keep the
    // half that was asked about first.
    choice = b.ordered || b.maximum < a.maximum ? Choice::kB : Choice::kA;
  } else if (!b.ordered) {
    choice = Choice::kA;
  } else if (a.maximum < 2) {
    // Both halves are ordered from here on. A half with at most one successor has no sequence to
    // lose, so the half with several is written; with a maximum of 1 on both, it is this one.
    choice = b.maximum > 1 ? Choice::kB : Choice::kA;
  } else if (b.maximum < 2) {
    choice = Choice::kA;
  } else {
    // Each half has a sequence of its own over several successors, and writing one alone would
    // lose the other's.
    choice = Choice::kBoth;
  }

  const bool has_inverse = inverse != 0 && inverse != relationship;
  switch (choice) {
    case Choice::kA:
      run.relWrittenHere->Add(relationship);
      if (has_inverse) run.relSkipped->Add(inverse);
      break;
    case Choice::kB:
      run.relWrittenHere->Add(inverse);
      run.relSkipped->Add(relationship);
      // Recorded now, because a later question about the inverse is answered from the lists
      // without reading its facts again.
      if (b.unlimited) run.relUnbounded->Add(inverse);
      break;
    case Choice::kBoth:
      run.relWrittenHere->Add(relationship);
      run.relWrittenHere->Add(inverse);
      if (b.unlimited) run.relUnbounded->Add(inverse);
      break;
  }
  *this_side = choice != Choice::kB;
  if (*this_side && a.unlimited) {
    run.relUnbounded->Add(relationship);
    if (unbounded) *unbounded = true;
  }
  return RVXML_SUCCESS;
}

// Asking about a relationship also records the decision, so a count taken before the export
// already settles the sides for these pairs.
RvXMLSTS Xml_CountUnboundedRelationships(RvXmlLibManager& run, RvOid class_id, uint32_t* count) {
  *count = 0;
  std::vector<RvOid> relationships;
  XML_TRY(relationships_of(run.context, class_id, &relationships));
  for (const RvOid relationship : relationships) {
    bool here = false;
    bool unbounded = false;
    XML_TRY(Xml_RelationshipSide(run, &here, &unbounded, relationship));
    if (here && unbounded) ++*count;
  }
  return RVXML_SUCCESS;
}

// Stops at the first relationship that would give output. In an update, one written from this side
// is enough, because Xml_WriteRelationships clears it when it is empty; otherwise it needs a
// successor. An object whose one relationship is empty thus gives true for an update and false for
// an insert.
RvXMLSTS Xml_HasRelationshipsToWrite(RvXmlLibManager& run, RvOid class_id, RvOid oid, bool* result,
                                     XmlWriteAction action) {
  *result = false;
  std::vector<RvOid> relationships;
  XML_TRY(relationships_of(run.context, class_id, &relationships));
  for (const RvOid relationship : relationships) {
    bool here = false;
    XML_TRY(Xml_RelationshipSide(run, &here, nullptr, relationship));
    if (!here) continue;
    if (action == XmlWriteAction::kUpdate) {
      *result = true;
      return RVXML_SUCCESS;
    }
    // With a null buffer the call gives the count alone.
    uint32_t count = 0;
    XML_TRY(Xml_Client(run.context,
                       RvCtx_GetSuccessors(run.context, &count, nullptr, oid, relationship)));
    if (count > 0) {
      *result = true;
      return RVXML_SUCCESS;
    }
  }
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_WriteRelationships(RvXmlLibManager& run, XmlOutput& out, RvOid class_id, RvOid oid,
                                bool keep_successors, XmlWriteAction action) {
  std::vector<RvOid> relationships;
  XML_TRY(relationships_of(run.context, class_id, &relationships));
  std::vector<RvOid> successors;
  std::string name;
  for (const RvOid relationship : relationships) {
    bool here = false;
    XML_TRY(Xml_RelationshipSide(run, &here, nullptr, relationship));
    if (!here) continue;
    XML_TRY(Xml_SchemaName(run.context, relationship, &name));
    // The name goes as it stands into the quoted RvRelationship attribute, so an unfit one is
    // refused before the relationship has written anything.
    if (!Xml_IsTagName(name)) {
      const std::string message =
          sts_format("The relationship name \"%s\" cannot be written in a document", name.c_str());
      return Xml_Signal(RVXML_ERROR, message.c_str());
    }
    XML_TRY(successors_of(run.context, oid, relationship, &successors));
    // Only an update clears; in an insert an empty relationship leaves no element, as the loop
    // below has nothing to go through.
    if (successors.empty() && action == XmlWriteAction::kUpdate) {
      XML_TRY(Xml_WriteClear(run, out, relationship, name));
      continue;
    }
    for (const RvOid successor : successors) {
      XML_TRY(Xml_WriteReference(run, out, successor, name, keep_successors));
    }
  }
  return RVXML_SUCCESS;
}

// The element takes the successor's own tag and names the relationship in an attribute. With oids
// it is empty; without them it encloses the successor's key attribute instead.
RvXMLSTS Xml_WriteReference(RvXmlLibManager& run, XmlOutput& out, RvOid successor,
                            const std::string& relationship_name, bool keep_successor) {
  RvContext context = run.context;
  ++run.objectsWritten;
  RvOid class_id = 0;
  // Of the calls here, this is the one whose failure continue-on-error lets pass. Nothing of the
  // element is written yet, so skipping it leaves the text well formed.
  if (const sts_status status = RvCtxGetObjectClass(context, &class_id, successor);
      status != RAVONEL_SUCCESS) {
    if (!run.continueOnError) return Xml_ClientFailure(context, status);
    report_and_skip(context);
    return RVXML_SUCCESS;
  }
  std::string name;
  XML_TRY(Xml_ObjectTag(run, class_id, successor, &name));
  const std::string* tag = &name;
  if (run.WritesOids()) {
    const std::string id = std::to_string(successor);
    XML_TRY(Xml_WriteOutput(&out, "<%s %s=\"%s\"", tag->c_str(), run.OidAttribute(), id.c_str()));
    XML_TRY(Xml_WriteOutput(&out, " RvRelationship=\"%s\"/>\n", relationship_name.c_str()));
  } else {
    XML_TRY(Xml_WriteOutput(&out, "<%s ", tag->c_str()));
    XML_TRY(Xml_WriteOutput(&out, "RvRelationship=\"%s\">\n", relationship_name.c_str()));
    XML_TRY(Xml_WriteKeyAttribute(run, out, class_id, successor));
    XML_TRY(Xml_WriteOutput(&out, "</%s>\n", tag->c_str()));
  }
  // Freed last, because the key attribute above is still read from the successor.
  if (!keep_successor) {
    XML_TRY(Xml_Client(context, RvCtxFreeNumObjects(context, 1, &successor)));
  }
  return RVXML_SUCCESS;
}

// The search runs once per class. A class without a key is remembered as 0, so it is not searched
// again and its references carry no key.
RvXMLSTS Xml_WriteKeyAttribute(RvXmlLibManager& run, XmlOutput& out, RvOid class_id, RvOid oid) {
  auto known = run.keyAttributes.find(class_id);
  if (known == run.keyAttributes.end()) {
    RvContext context = run.context;
    uint32_t count = 0;
    RvOid* attributes = nullptr;
    XML_TRY(Xml_Client(context, RvCtx_MGetAllAttributes(context, &count, &attributes, class_id)));
    const ClientMemory<RvOid> owned(attributes);
    // The first attribute in class order that an index or an entry-point dictionary keys.
    RvOid key = 0;
    // The inner break leaves only the loop over the two names; the test of `key` ends the outer
    // one. If a class has label before serial and both are keyed, label is taken and serial is not
    // looked at.
    for (uint32_t i = 0; i < count && key == 0; ++i) {
      for (const char* over : {"RvCriterionOf", "RvEntryPoint"}) {
        uint32_t successors = 0;
        XML_TRY(Xml_Client(context,
                           RvCtxGetSuccessors(context, &successors, nullptr, attributes[i], over)));
        if (successors > 0) {
          key = attributes[i];
          break;
        }
      }
    }
    known = run.keyAttributes.emplace(class_id, key).first;
  }
  if (known->second == 0) return RVXML_SUCCESS;
  return Xml_WriteAttribute(run, out, class_id, oid, known->second);
}

RvXMLSTS Xml_WriteClear(RvXmlLibManager& run, XmlOutput& out, RvOid relationship,
                        const std::string& relationship_name) {
  // There is no successor to take a tag from, so the element is named after the first class in the
  // relationship's RvSuccessors. Xml_ClassTag is used because the rules name a class by one of its
  // objects.
  RvOid successor_class = 0;
  XML_TRY(Xml_FirstSuccessor(run.context, relationship, "RvSuccessors", &successor_class));
  const std::string* tag = nullptr;
  XML_TRY(Xml_ClassTag(run, successor_class, &tag));
  if (run.WritesOids()) {
    XML_TRY(Xml_WriteOutput(&out, "<%s %s=\"0\"", tag->c_str(), run.OidAttribute()));
  } else {
    XML_TRY(Xml_WriteOutput(&out, "<%s ", tag->c_str()));
  }
  XML_TRY(Xml_WriteOutput(&out, " RvRelationship=\"%s\"", relationship_name.c_str()));
  return Xml_WriteOutput(&out, " RvAction=\"clear\"/>\n");
}

// Successors are appended as they come, duplicates included. Without `fetch_now` the list grows
// over several calls, and the caller does the clearing and the fetching.
RvXMLSTS Xml_PrefetchSuccessors(RvXmlLibManager& run, RvOid class_id, RvOid oid, bool fetch_now) {
  if (fetch_now) run.successorOids.clear();
  std::vector<RvOid> relationships;
  XML_TRY(relationships_of(run.context, class_id, &relationships));
  std::vector<RvOid> successors;
  for (const RvOid relationship : relationships) {
    bool here = false;
    XML_TRY(Xml_RelationshipSide(run, &here, nullptr, relationship));
    if (!here) continue;
    XML_TRY(successors_of(run.context, oid, relationship, &successors));
    run.successorOids.insert(run.successorOids.end(), successors.begin(), successors.end());
  }
  if (!fetch_now) return RVXML_SUCCESS;
  const RvXMLSTS status = Xml_FetchPrefetchedClasses(run);
  // Emptied whatever the status. Xml_WriteObject then has each reference free its own successor,
  // and ids left here would be freed again by Xml_FreePrefetched.
  run.successorOids.clear();
  return status;
}

// The ids stay in the run after this call until Xml_FreePrefetched takes them. Objects of the
// batch must be written with `prefetched` set, since writing one without it clears the list.
RvXMLSTS Xml_PrefetchBatch(RvXmlLibManager& run, const RvOid* oids, uint32_t count) {
  run.successorOids.clear();
  for (uint32_t i = 0; i < count; ++i) {
    RvOid class_id = 0;
    XML_TRY(Xml_Client(run.context, RvCtxGetObjectClass(run.context, &class_id, oids[i])));
    XML_TRY(Xml_PrefetchSuccessors(run, class_id, oids[i], false));
  }
  return Xml_FetchPrefetchedClasses(run);
}

RvXMLSTS Xml_FetchPrefetchedClasses(RvXmlLibManager& run) {
  if (run.successorOids.empty()) return RVXML_SUCCESS;
  // The call replaces each id by its class; the ids themselves stay for freeing.
  std::vector<RvOid> classes = run.successorOids;
  const sts_status status =
      RvCtxGetObjectsClasses(run.context, classes.data(), static_cast<uint32_t>(classes.size()));
  if (status == RAVONEL_SUCCESS) return RVXML_SUCCESS;
  // With continue-on-error a failed call costs only the early fetch: Xml_WriteReference reads each
  // class itself and reports the ones that fail.
  if (!run.continueOnError) return Xml_ClientFailure(run.context, status);
  report_and_skip(run.context);
  return RVXML_SUCCESS;
}

// The swap empties the run's list before the call, so even a failed one leaves no ids to be freed
// twice.
RvXMLSTS Xml_FreePrefetched(RvXmlLibManager& run) {
  std::vector<RvOid> oids;
  oids.swap(run.successorOids);
  if (oids.empty()) return RVXML_SUCCESS;
  return Xml_Client(run.context, RvCtxFreeNumObjects(
                                     run.context, static_cast<uint32_t>(oids.size()), oids.data()));
}

}  // namespace rv
