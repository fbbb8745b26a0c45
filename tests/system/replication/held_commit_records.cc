// A disk of the test's own, loaded into servers with LD_PRELOAD. It holds back each write of a
// commit record of a replicated transaction by a server whose process id the file "held_records" in
// RAVONEL_HOME lists, for as long as it lists it; and once a sync has followed the write of a
// prepared commit record, it adds "prepared <pid> <tid>" to the file "commit_records" there. A test
// so stops a master or a replica just before the record that ends a commit, and knows which
// transactions a master has prepared.

#include <dlfcn.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "server/objman/transaction.h"
#include "server/storage/object_space.h"
#include "server/storage/page_format.h"

namespace {

using rv::OBJ_HEADER;
using rv::PAGE_HEADER;
using rv::tm_tran_object;
using State = tm_tran_object::State;

std::mutex prepared_mutex;
std::vector<rv::tid_t> prepared;  // written, not yet synced

std::string home_file(const char* name) {
  const char* home = std::getenv("RAVONEL_HOME");
  return home ? std::string(home) + "/" + name : std::string();
}

bool held() {
  FILE* file = std::fopen(home_file("held_records").c_str(), "r");
  if (!file) return false;
  bool listed = false;
  for (long pid = 0; !listed && std::fscanf(file, "%ld", &pid) == 1;) listed = pid == getpid();
  std::fclose(file);
  return listed;
}

void wait_while_held() {
  const timespec pause{0, 20'000'000};
  while (held()) nanosleep(&pause, nullptr);
}

// The slots of a buffer that begins with one; the server writes a page's header apart from the
// rest, or the page whole, so each buffer is read from its start and from past a page header.
void look_at_slots(const unsigned char* bytes, size_t size, size_t at) {
  while (at + sizeof(OBJ_HEADER) + sizeof(tm_tran_object) <= size) {
    OBJ_HEADER slot;
    std::memcpy(&slot, bytes + at, sizeof slot);
    if (slot.length() == 0 || slot.length() > size) return;
    if (slot.class_id == rv::slot_class::kTransaction && slot.oid == slot.version &&
        slot.length() == sizeof(tm_tran_object)) {
      tm_tran_object object;
      std::memcpy(&object, bytes + at + sizeof slot, sizeof object);
      if (object.state == State::kReplicated && object.outcome != 0) wait_while_held();
      if (object.state == State::kPrepared) {
        std::scoped_lock lock(prepared_mutex);
        prepared.push_back(slot.oid);
      }
    }
    at += rv::page_slot_size(slot.length());
  }
}

void look_at(const void* bytes, size_t size) {
  look_at_slots(static_cast<const unsigned char*>(bytes), size, 0);
  look_at_slots(static_cast<const unsigned char*>(bytes), size, sizeof(PAGE_HEADER));
}

void tell_synced() {
  std::scoped_lock lock(prepared_mutex);
  if (prepared.empty()) return;
  if (FILE* file = std::fopen(home_file("commit_records").c_str(), "a")) {
    for (const rv::tid_t tid : prepared) std::fprintf(file, "prepared %d %u\n", getpid(), tid);
    std::fclose(file);
  }
  prepared.clear();
}

template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t pwrite(int descriptor, const void* bytes, size_t size, off_t offset) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  look_at(bytes, size);
  return real(descriptor, bytes, size, offset);
}

ssize_t pwrite64(int descriptor, const void* bytes, size_t size, off_t offset) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  look_at(bytes, size);
  return real(descriptor, bytes, size, offset);
}

ssize_t pwritev(int descriptor, const iovec* vectors, int count, off_t offset) {
  static const auto real = next<ssize_t (*)(int, const iovec*, int, off_t)>("pwritev");
  for (int i = 0; i < count; ++i) look_at(vectors[i].iov_base, vectors[i].iov_len);
  return real(descriptor, vectors, count, offset);
}

ssize_t pwritev64(int descriptor, const iovec* vectors, int count, off_t offset) {
  static const auto real = next<ssize_t (*)(int, const iovec*, int, off_t)>("pwritev64");
  for (int i = 0; i < count; ++i) look_at(vectors[i].iov_base, vectors[i].iov_len);
  return real(descriptor, vectors, count, offset);
}

int fdatasync(int descriptor) {
  static const auto real = next<int (*)(int)>("fdatasync");
  const int result = real(descriptor);
  tell_synced();
  return result;
}

int fsync(int descriptor) {
  static const auto real = next<int (*)(int)>("fsync");
  const int result = real(descriptor);
  tell_synced();
  return result;
}
}
