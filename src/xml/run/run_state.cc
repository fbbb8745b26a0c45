#include "xml/run/run_state.h"

namespace rv {

void RvXmlLibManager::SetDocumentStringMode(uint32_t version) {
  documentStringMode = version;
  if (version == 1) stringMode = XmlStringMode::kEightBit;
}

std::string RvXmlLibManager::MapClassName(std::string_view class_name) const {
  if (originNamespace && class_name.size() > originNamespace->size() &&
      class_name.starts_with(*originNamespace) && class_name[originNamespace->size()] == '.') {
    class_name.remove_prefix(originNamespace->size() + 1);
  }
  if (!namespace_ || namespace_->empty()) return std::string(class_name);
  return *namespace_ + "." + std::string(class_name);
}

const std::vector<RvOid>& RvXmlLibManager::GetPrefetchOids() {
  if (prefetchOids.empty()) prefetchOids.assign(prefetchSet.begin(), prefetchSet.end());
  return prefetchOids;
}

void RvXmlLibManager::ClearPrefetchOids() {
  prefetchSet.clear();
  prefetchOids.clear();
}

}  // namespace rv
