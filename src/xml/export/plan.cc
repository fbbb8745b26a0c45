// The division of an export among its tasks.
//
// Large classes are cut into one piece a task and staggered, so that the tasks do not all start on
// the same class; classes with media or unbounded relationships, the dear ones, are spread over
// every task; the rest are packed by object count.

#include <algorithm>
#include <cstdint>

#include "xml/export/database_export.h"

namespace rv {
namespace {

uint64_t ceil_div(uint64_t a, uint64_t n) { return (a + n - 1) / n; }

bool splits_for_size(uint32_t threshold) { return threshold != 0 && threshold != 0xFFFFFFFF; }

// Gives task j the j-th piece of ceil(c / n) objects of the class while pieces remain.
void spread(const XmlClassCount& c, std::vector<XmlClassWork>& lists) {
  const uint64_t n = lists.size();
  const uint64_t piece = ceil_div(c.instances, n);
  for (uint64_t j = 0; j < n && j * piece < c.instances; ++j) {
    const uint64_t count = std::min<uint64_t>(piece, c.instances - j * piece);
    lists[j].push_back({c.classId, static_cast<uint32_t>(j * piece), static_cast<uint32_t>(count)});
  }
}

}  // namespace

RvXMLSTS XmlPp_PlanTaskWork(uint32_t tasks, uint64_t total, uint32_t threshold,
                            const std::vector<XmlClassCount>& classes,
                            std::vector<XmlClassWork>* lists, uint32_t* used) {
  *used = 0;
  lists->assign(tasks, {});
  if (tasks == 0) {
    return total == 0 ? RVXML_SUCCESS : Xml_Signal(RVXML_INSTCNTMISMATCH);
  }
  const bool by_size = splits_for_size(threshold);
  auto large = [&](const XmlClassCount& c) { return by_size && c.instances >= threshold; };

  // 1. Large classes, one piece a task.
  for (const XmlClassCount& c : classes) {
    if (c.instances > 0 && large(c)) spread(c, *lists);
  }
  // 2. Stagger them, so that the tasks do not all start on the same class: the e-th entries move
  // e tasks on.
  size_t common = SIZE_MAX;
  for (const XmlClassWork& list : *lists) common = std::min(common, list.size());
  for (size_t e = 0; e < common; ++e) {
    std::vector<XmlWorkEntry> column(tasks);
    for (uint32_t t = 0; t < tasks; ++t) column[(t + e) % tasks] = (*lists)[t][e];
    for (uint32_t t = 0; t < tasks; ++t) (*lists)[t][e] = column[t];
  }
  // 3. Dear classes, spread over all tasks.
  for (const XmlClassCount& c : classes) {
    if (c.instances > 0 && !large(c) && (c.mediaAttributes != 0 || c.unboundedRelationships > 0)) {
      spread(c, *lists);
    }
  }
  // 4. The rest packed in class order, at most ceil(R / n) objects a task.
  uint64_t rest = 0;
  for (const XmlClassCount& c : classes) {
    if (c.instances > 0 && !large(c) && c.mediaAttributes == 0 && c.unboundedRelationships == 0) {
      rest += c.instances;
    }
  }
  const uint64_t quota = ceil_div(rest, tasks);
  uint32_t task = 0;
  uint64_t room = quota;
  for (const XmlClassCount& c : classes) {
    if (c.instances == 0 || large(c) || c.mediaAttributes != 0 || c.unboundedRelationships > 0) {
      continue;
    }
    uint64_t offset = 0;
    while (offset < c.instances && task < tasks) {
      const uint64_t count = std::min<uint64_t>(room, c.instances - offset);
      (*lists)[task].push_back(
          {c.classId, static_cast<uint32_t>(offset), static_cast<uint32_t>(count)});
      offset += count;
      room -= count;
      if (room == 0) {
        ++task;
        room = quota;
      }
    }
  }
  // 5. Every object once.
  uint64_t assigned = 0;
  for (const XmlClassWork& list : *lists) {
    for (const XmlWorkEntry& entry : list) assigned += entry.count;
    if (!list.empty()) ++*used;
  }
  if (assigned != total) return Xml_Signal(RVXML_INSTCNTMISMATCH);
  return RVXML_SUCCESS;
}

}  // namespace rv
