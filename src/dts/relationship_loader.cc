/*
 * Turns the rows of a key file into relationship links, batch by batch. Run takes tokens from the
 * shared CSV scanner and gathers one row in tokens_ and texts_; EndLine judges the row, resolves
 * its two keys through Find and puts the successor in group_. When the source changes, group_
 * moves to pending_, which CommitLinks stores and commits. The work needs an open transaction, so
 * a commit or abort in mid-file must be followed by NextTransaction.
 */
#include "dts/relationship_loader.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "dts/messages.h"
#include "dts/scanner.h"
#include "dts/schema_values.h"
#include "runtime/retry.h"

namespace rv::dts {
namespace {

// Where a run starts; CommitLinks steps down from here by one at each retry, no lower than 1, and
// the lowered value holds for the rest of the file.
constexpr RvTranPriority kLinkPriority = 9;
constexpr size_t kRecordedWarnings = 8;

}  // namespace

// `csv` is kept by reference and must outlive the loader. With 0 or 1 rows per transaction, the
// transaction ends after every line.
RelationshipLoader::RelationshipLoader(ImportParameters& csv, int rows_per_transaction, bool report)
    : csv_(csv),
      rows_per_transaction_(static_cast<uint32_t>(rows_per_transaction)),
      report_(report) {}

// Fills both sides from the two slots, with the key columns in slot order, which the file's
// columns must follow. The lists are appended to and never cleared, so one loader serves one Run.
int RelationshipLoader::Prepare(const DTSlinkDescriptor& d) {
  const DTSkeyDescriptor& first = d.slots[0];
  const DTSkeyDescriptor& second = d.slots[1];
  relationship_ = first.relationship;
  relationship_name_ = first.relationship_name;
  for (auto [side, slot] : {std::pair{&source_, &first}, std::pair{&successor_, &second}}) {
    side->class_id = slot->class_id;
    side->class_name = slot->class_name;
    side->index = slot->index;
    if (side->index == 0) {
      return dts_set_message(kLayoutError,
                             "line 1: Error: No index found for Primary Key classes.");
    }
    for (uint32_t i = 0; i < slot->count(); ++i) {
      RvOid type_object = 0;
      uint32_t basic = 0, encoding = 0;
      if (const int status = dts_api_error(
              RvCtx_GetAttributeType(context_, &type_object, slot->ids[i]), context_)) {
        return status;
      }
      get_u32(context_, type_object, "RvBasicType", basic);
      get_u32(context_, type_object, "RvCharacterEncoding", encoding);
      ColumnType type{slot->ids[i], basic, encoding != 0 ? encoding : uint32_t{RV_ASCII}, false};
      dts_read_value_limits(context_, type_object, type);
      side->types.push_back(type);
      side->attributes.push_back(slot->ids[i]);
    }
  }
  return kSuccess;
}

int RelationshipLoader::Run(RvContext context, const DTSlinkDescriptor& d,
                            const std::string& path) {
  context_ = context;
  path_ = path;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "r"), std::fclose);
  if (!file) return dts_set_message(kFileError, "%s : %s", path.c_str(), std::strerror(errno));
  const size_t separator = path.find_last_of("/\\");
  converter_.configure(csv_, separator == std::string::npos ? "." : path.substr(0, separator));
  CsvScanner& scanner = csv_scanner();
  scanner.restart(file.get(), csv_.fieldDelimiter, csv_.textQualifier);
  dts_set_message_file(path.c_str());
  // Runs on every later way out of Run. It is declared after `file` and so destroyed before it:
  // the shared scanner is reset while the stream is still open.
  struct ScanEnd {
    ~ScanEnd() {
      csv_scanner().reset();
      dts_set_message_file(nullptr);
    }
  } scan_end;

  priority_ = kLinkPriority;
  if (const int status = NextTransaction()) return status;
  if (const int status = Prepare(d)) return status;
  const size_t columns = source_.types.size() + successor_.types.size();
  if (csv_.fieldName) {
    // The header is skipped token by token and not by line, so that a quoted name may hold a line
    // feed and a delimiter still to be detected can be settled here.
    for (int token = scanner.next_token(); token != CSV_EOF; token = scanner.next_token()) {
      if (token == CSV_NEWLINE) break;
    }
    scanner.take_stray_nul();  // of the header, which names no key
  }
  tokens_.assign(columns, 0);
  texts_.assign(columns, {});
  int field = 0;
  bool line_empty = true;
  for (;;) {
    const int token = scanner.next_token();
    if (token == CSV_DELIMITER) {
      ++field;
      continue;
    }
    if (token == CSV_NEWLINE || token == CSV_EOF) {
      if (token == CSV_EOF && field == 0 && line_empty) {
        // After a final line feed there is no further line, unless bytes without a value follow.
        if (scanner.line_open()) ++empty_;
        break;
      }
      if (const int status = EndLine(field, line_empty)) return status;
      if (token == CSV_EOF) break;
      field = 0;
      line_empty = true;
      continue;
    }
    line_empty = false;
    // As the import does, a row with a second value in a field, an unclosed quote or a NUL byte
    // outside quotes is discarded with a warning.
    const bool split = scanner.take_stray_nul();
    if (split) Warn("A NUL byte outside quotes, which no value can hold.");
    // Token 0 marks a field without a value yet, so a non-zero entry means a second value. For
    // "ab"cd the scanner gives a quoted ab and then cd, and cd is reported as text after the
    // closing quote. A NUL has had its own warning above.
    if (static_cast<size_t>(field) < columns && tokens_[field] != 0 && !split) {
      Warn((tokens_[field] == CSV_QUOTED ? "Text \"" : "Two values, \"") + scanner.text() +
           (tokens_[field] == CSV_QUOTED ? "\" after the closing quote of column "
                                         : "\" after the first, in column ") +
           std::to_string(field + 1) + ".");
    }
    if (token == CSV_QUOTED && scanner.quote_unclosed()) {
      Warn("Quoted field opened on line " + std::to_string(scanner.quote_line()) +
           " is not closed.");
    }
    if (split || static_cast<size_t>(field) >= columns || tokens_[field] != 0 ||
        (token == CSV_QUOTED && scanner.quote_unclosed())) {
      row_valid_ = false;
      if (static_cast<size_t>(field) < columns && tokens_[field] == 0) tokens_[field] = token;
      continue;
    }
    tokens_[field] = token;
    texts_[field] = scanner.text();
  }
  lines_ = scanner.lines();
  if (group_.source != 0) pending_.push_back(std::move(group_));
  // Without load the keys have still been looked up, so a missing key stops such a run too; only
  // the links are dropped.
  if (csv_.load) {
    if (const int status = CommitLinks()) return status;
  } else if (const int status = dts_api_error(RvCtxAbortTransaction(context_), context_)) {
    return status;
  }
  if (report_) dts_set_message(kSuccess, "%s", Report().c_str());
  return kSuccess;
}

std::string RelationshipLoader::Report() const {
  std::string warnings;
  for (const std::string& warning : warnings_) warnings += warning;
  char text[kMessageBufferSize];
  std::snprintf(text, sizeof text,
                "%s%sLoaded Rows:     %8d\nDiscarded Rows:  %8d\nEmpty Lines:     %8d\n"
                "Field Names:     %8d\nTotal Lines:     %8d\n",
                warnings.c_str(), warnings.empty() ? "" : "\n", loaded_, discarded_, empty_,
                csv_.fieldName ? 1 : 0, lines_);
  return text;
}

// Only records the text: the caller must mark the row as invalid itself. Once eight warnings are
// held, further ones are dropped, while the row counts go on.
void RelationshipLoader::Warn(const std::string& warning) {
  if (warnings_.size() < kRecordedWarnings) {
    warnings_.push_back(dts_one_line("\"" + path_ + "\", line " +
                                     std::to_string(csv_scanner().row_line()) +
                                     ": Warning: " + warning) +
                        "\n");
  }
}

int RelationshipLoader::EndLine(int delimiters, bool line_empty) {
  // A NUL after the last value is met only in the call that returns the line end, so it is still
  // to be collected here.
  if (csv_scanner().take_stray_nul()) {
    Warn("A NUL byte outside quotes, which no value can hold.");
    row_valid_ = false;
  }
  const int expected = static_cast<int>(tokens_.size()) - 1;
  bool valid = row_valid_ && delimiters == expected;
  for (size_t c = 0; valid && c < tokens_.size(); ++c) {
    // A quoted "NULL" has the token CSV_QUOTED and so passes as a value; 0 is a field in which no
    // value was read.
    const int token = tokens_[c];
    // An empty or null key can name no object.
    valid = token != 0 && token != CSV_NULL && token != CSV_NULLPTR;
  }
  if (valid) {
    RvOid source = 0, successor = 0;
    int status = Find(source_, 0, source);
    if (status == kSuccess) status = Find(successor_, source_.types.size(), successor);
    if (status == kInvalidValue) {
      valid = false;
    } else if (status != kSuccess) {
      return status;
    } else {
      if (group_.source != 0 && group_.source != source) {
        pending_.push_back(std::move(group_));
        // Moving takes the successor list but leaves the plain numbers, so the source and row
        // count must be reset here.
        group_ = Group{};
      }
      group_.source = source;
      group_.successors.push_back(successor);
      group_.lines.Add(csv_scanner().row_line());
      ++group_.rows;
      ++loaded_;
    }
  }
  if (!valid) {
    if (delimiters == 0 && line_empty) {
      ++empty_;
    } else {
      ++discarded_;
      if (delimiters != expected && warnings_.size() < kRecordedWarnings) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "\"%s\", line %d: Warning: Invalid Row, contains %d value(s) while "
                      "expecting %d.\n",
                      path_.c_str(), csv_scanner().row_line(), delimiters + 1, expected + 1);
        warnings_.push_back(text);
      }
    }
  }
  row_valid_ = true;
  // Old texts may stay: a token of 0 discards the row before its text is read.
  std::fill(tokens_.begin(), tokens_.end(), 0);
  // Counts lines, discarded and empty ones too. The open group_ is left out of the commit and
  // carries on into the next transaction: with 3 lines per transaction and sources A, A, B, the
  // two links of A are committed and B waits, as its next row may follow.
  if (++rows_in_transaction_ < rows_per_transaction_) return kSuccess;
  rows_in_transaction_ = 0;
  if (!csv_.load) {
    pending_.clear();
    if (const int status = dts_api_error(RvCtxAbortTransaction(context_), context_)) return status;
    return NextTransaction();
  }
  if (const int status = CommitLinks()) return status;
  return NextTransaction();
}

int RelationshipLoader::NextTransaction() {
  return dts_api_error(RvCtxStartTransaction(context_, priority_), context_);
}

// The object of one side's key columns, through the cache keyed on the whole stored values.
int RelationshipLoader::Find(Side& side, size_t first_column, RvOid& object) {
  std::vector<Value> values(side.types.size());
  std::string cache_key;
  std::string key_text;
  std::vector<void*> key;
  for (size_t i = 0; i < side.types.size(); ++i) {
    const size_t c = first_column + i;
    std::string warning;
    const int status =
        converter_.ConvertKey("", side.types[i], tokens_[c], texts_[c], static_cast<int>(c),
                              csv_scanner().row_line(), values[i], warning);
    if (status == kInvalidValue) {
      Warn(warning);
      return kInvalidValue;
    }
    if (status != kSuccess) return status;
    const std::string& bytes = values[i].bytes;
    // The length in front keeps column borders apart: the keys (a, bc) and (ab, c) give 1:a2:bc
    // and 2:ab1:c, where plain joining would give abc for both.
    cache_key += std::to_string(bytes.size()) + ':' + bytes;
    if (i > 0) key_text += ',';
    key_text += texts_[c];
  }
  // Taken once all values are converted; `values` has its full size from the start, so the
  // pointers stay valid.
  for (Value& value : values) key.push_back(value.bytes.data());
  if (const auto hit = side.cache.find(cache_key); hit != side.cache.end()) {
    object = hit->second;
    return kSuccess;
  }
  uint32_t count = 1;
  if (const int status = dts_api_error(
          RvCtx_GetObjectsFromIndex(context_, &count, &object, key.data(),
                                    static_cast<uint32_t>(key.size()), side.index, side.class_id),
          context_)) {
    return status;
  }
  if (count == 0) {
    const std::string message = "Unable to link class " + source_.class_name + " with " +
                                successor_.class_name + " through " + relationship_name_ +
                                ". Primary key \"" + key_text + "\" is missing";
    return dts_api_error(RvCtxMakeUserError(context_, nullptr, message.c_str()), context_);
  }
  side.cache.emplace(std::move(cache_key), object);
  return kSuccess;
}

// Adds the pending links and commits; a deadlock or an aborted transaction, in either step, is
// tried again at a lower priority with the same links, after a short random wait, a bounded number
// of times; at the bound the load fails with the last status.
int RelationshipLoader::CommitLinks() {
  RetryBackoff retry;
  // A failure names the rows of the group that it concerns, or those of the whole batch.
  DtsLines batch;
  uint32_t rows = 0;
  for (const Group& group : pending_) {
    batch.Add(group.lines.first);
    batch.Add(group.lines.last);
    rows += group.rows;
  }
  for (;;) {
    sts_status failed = RAVONEL_SUCCESS;
    // A failed commit concerns the whole batch; a failed link narrows this to its group.
    DtsLines lines = batch;
    for (const Group& group : pending_) {
      failed = AddLinks(group);
      if (!RV_SUCCEEDED(failed)) {
        lines = group.lines;
        break;
      }
    }
    if (RV_SUCCEEDED(failed)) {
      failed = RvCtxCommitTransaction(context_, nullptr, nullptr);
      if (RV_SUCCEEDED(failed) && rows != 0) {
        // Counted only once the commit has succeeded. A batch without rows is kept out, as it has
        // no last line to record.
        committed_.rows += rows;
        committed_.last_line = batch.last;
      } else if (sts_is_connection_lost(failed)) {
        // The connection broke during the commit, so whether the rows were stored is unknown; they
        // are kept apart from the committed ones.
        committed_.unanswered = batch;
        committed_.unanswered_rows = rows;
      }
    }
    if (RV_SUCCEEDED(failed)) break;
    if (!sts_is_retryable(failed) || retry.exhausted()) {
      return dts_api_error(failed, context_, lines);
    }
    // The failure may have ended the transaction already, so it is aborted only if still open, and
    // before the wait, so that none is held meanwhile.
    RvConnectionState state = RV_STATE_INITED;
    RvCtxGetConnectionState(context_, &state);
    if (state == RV_STATE_TRANSACTION) RvCtxAbortTransaction(context_);
    if (!retry.Wait(failed)) return dts_api_error(failed, context_, lines);
    if (warnings_.size() < kRecordedWarnings) {
      warnings_.push_back("\"" + path_ + "\", " + dts_lines_text(batch) +
                          ": Warning: Links stored again after status " +
                          fmt::format("0x{:08X}", failed) + " (retry " +
                          std::to_string(retry.retries()) + ").\n");
    }
    if (priority_ > 1) --priority_;
    // The loop then adds all of pending_ again, as the links of the failed transaction are gone;
    // that is why pending_ is cleared only after success.
    if (const int status = NextTransaction()) return status;
  }
  pending_.clear();
  return kSuccess;
}

// When the call for the whole group answers that a link exists or a successor comes twice, the
// successors are appended one by one in file order, and those already linked are passed over: for
// 5, 6, 5 the second 5 changes nothing. Any other status, success included, goes back as it is.
int RelationshipLoader::AddLinks(const Group& group) {
  const sts_status status = RvCtx_AddNumSuccessors(context_, group.source, relationship_,
                                                   static_cast<uint32_t>(group.successors.size()),
                                                   group.successors.data());
  if (status != RAVONEL_ALREADYSUCC && status != RAVONEL_UNEXPECTEDDUPLICATES) return status;
  for (const RvOid successor : group.successors) {
    const sts_status one =
        RvCtx_AddSuccessor(context_, group.source, relationship_, successor, RVAPPEND);
    if (one != RAVONEL_ALREADYSUCC && !RV_SUCCEEDED(one)) return one;
  }
  return RAVONEL_SUCCESS;
}

}  // namespace rv::dts
