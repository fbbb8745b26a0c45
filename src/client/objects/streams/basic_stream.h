// The root of everything behind a stream handle. A stream is made closed, opened once by the Open
// of its class, read, and closed. It belongs to its context, which records its failures.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/ids.h"
#include "runtime/status.h"

namespace rv {

class RvObjMan;

class RvBasicStream {
 public:
  RvBasicStream(const RvBasicStream&) = delete;
  RvBasicStream& operator=(const RvBasicStream&) = delete;
  virtual ~RvBasicStream() = default;

  // How messages name the stream: by what it reads, such as <Class Stream of "Person">, or else by
  // its address, such as "<Relationship Stream 0x1a2b3c40>".
  std::string Describe() const;

  // A stream refuses with INVALMAPFUNCTION the operations that are not of its kind. After its last
  // item, each Next operation answers ENDOFSTREAM, again and again.
  virtual sts_status NextObject(oid_t& oid);
  virtual sts_status NextProperty(oid_t& property, bool& is_set);
  virtual sts_status NextVersion(std::span<char> name, ltime& time);
  // `values` is null, or has a place for the value of each criterion.
  virtual sts_status NextIndexEntry(oid_t& oid, void* const* values);

  // Ends what the stream has open on the server. After a failure the stream is still open.
  virtual sts_status Close();

  // For the operations that only some kind of stream has and that are not listed above: the
  // refusal of one, by the name of its exported call.
  sts_status Refuse(const char* operation) const;

  bool is_open() const { return open_; }
  // Whether the context is in a stream state for as long as this stream is open.
  virtual bool is_state_bound() const { return true; }

  // Whether a row call, and no object call after it, has put the stream on a row.
  bool is_positioned() const { return positioned_; }
  void set_positioned(bool positioned) { positioned_ = positioned; }

 protected:
  // `title` is a literal: "Class" for the example above.
  RvBasicStream(RvObjMan& man, const char* title) : man_(man), title_(title) {}

  RvObjMan& man() const { return man_; }
  void set_open(bool open) { open_ = open; }
  void set_subject(std::string_view subject) { subject_ = subject; }

  sts_status CheckClosed() const;  // STREAMOPENED
  sts_status CheckOpen() const;    // STREAMNOTOPENED
  sts_status EndOfStream() const;

 private:
  RvObjMan& man_;
  const char* title_;
  std::string subject_;
  bool open_ = false;
  bool positioned_ = false;
};

}  // namespace rv
