// What a page that failed its check can still show of the slots it held.

#pragma once

#include <cstdint>
#include <vector>

#include "runtime/bytes.h"
#include "server/storage/page_format.h"

namespace rv {

// The slots of a lost page, read from its first on, and why the reading ended.
struct LostPageSlots {
  enum class End {
    kWhole,          // the slots read are all that the page held
    kDamagedSlot,    // at a slot header that fails its check
    kCutSlot,        // at a slot whose data would end past the page
    kDamagedHeader,  // the page's header no longer names the page, so it bounds nothing
    kUsedElsewhere,  // the page's used bytes end elsewhere than the slots read
  };

  // The page as its writer made it, where its header shows how its stamp is undone, and as it
  // was read otherwise: the slots are read from here.
  ByteVector image;
  std::vector<uint32_t> offsets;  // of the slots' headers
  End end = End::kWhole;
  uint32_t stop = 0;  // where the slots read end
  uint32_t used = 0;  // as the page's header has it

  bool whole() const { return end == End::kWhole; }
};

// Every field of a page that failed its check may be what damaged it, its used bytes too, so they
// bound nothing: the slots are read while their headers pass their check, as far as the page
// goes. The slots read are all that the page held only where nothing is left for another slot, or
// where the page's header still names the page and its used bytes end exactly where the slots do,
// so that two things that damage could not have made agree. Anything else, a page of zeros
// among them, may have held more. A page is stamped as it is written, so its last word holds its
// time; a slot header that ends the page, one of no data there, has its last word as the stamp
// left it where the page's header no longer tells what belonged there.
LostPageSlots read_lost_page(Bytes page, SM_PAGE_ID id);

}  // namespace rv
