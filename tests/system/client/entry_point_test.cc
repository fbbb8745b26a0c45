/*
 * Exercises dictionaries, which map the keys made from an attribute's value to the objects that
 * hold it, against a running server. The fixture opens a transaction and defines the classes in
 * it; a test adds dictionaries, stores notes and calls Next() to commit and go on in a new
 * transaction. Lookups are made before as well as after a commit, since an answer joins the
 * context's pending changes with what the server has stored. Where locks matter, a second client
 * on the same server competes with the first.
 */
#include <gmock/gmock.h>

#include "client/objects/session/user_appli.h"
#include "support/server.h"
#include "system/client/queries.h"

namespace rv::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

// Note (code, body) and its subclass Memo. One context changes both the schema and the objects.
class EntryPointTest : public ::testing::Test {
 protected:
  // The transaction is left open, so a test can add attributes, dictionaries and indexes of its
  // own before the first Next() commits them together with the classes.
  EntryPointTest() {
    client_.Begin();
    const RvOid note = client_.DefineClass("Note");
    client_.DefineClass("Memo", note);
    code_ = client_.DefineAttribute(note, "code", RV_STRING, {.nullable = false});
    body_ = client_.DefineAttribute(note, "body", RV_TEXT);
  }

  void Next() {
    client_.Commit();
    client_.Begin();
  }

  // The code is set at once because the attribute takes no null. A Memo inherits it, so both
  // classes feed the same dictionary.
  RvOid Note(const std::string& code, const char* class_name = "Note") {
    const RvOid note = client_.Create(class_name);
    client_.Set(note, "code", code);
    return note;
  }

  void SetBody(RvOid note, const std::string& text) {
    client_.Check(RvCtxSetValue(client_, note, "body", RV_TEXT, text.c_str(), 0));
  }

  // Declared before client_, whose initializer asks for its name. Destruction runs the other way,
  // so the client goes while the server still exists.
  TestServer server_;
  Client client_{server_.name(), DATA_DEFINITION};
  RvOid code_ = 0;
  RvOid body_ = 0;
};

TEST_F(EntryPointTest, AFullTextDictionaryFollowsEveryWord) {
  std::string text = "Call me";
  // "me" stands both before and after the hundred fillers, so its key arises twice in one text,
  // yet each note must be found once.
  for (int i = 0; i < 100; ++i) text += " filler" + std::to_string(i);
  text += "\nISHMAEL me";
  Next();
  // The server makes the keys of this one, whose text lies in a value object.
  const RvOid old_note = Note("old");
  client_.Check(RvCtxSetListElements(client_, old_note, "body", RV_TEXT, text.data(),
                                     static_cast<uint32_t>(text.size()), 0, 1));
  Next();
  client_.DefineDictionary("words", body_, false, "make-full-text-entry");
  Next();

  const RvOid new_note = Note("new");
  SetBody(new_note, text);
  // The case differs from the text's, and "ISHMAEL" follows a newline, which must part words as a
  // space does. The pending note is listed ahead of the committed one.
  for (const char* word : {"call", "ME", "Ishmael", "filler99"}) {
    EXPECT_THAT(Find(client_, "words", word), ElementsAre(new_note, old_note)) << word;
  }
  Next();

  // Two bodies in one transaction: "again" belongs only to the first, so finding it later would
  // mean that the overwritten text had left keys behind.
  SetBody(old_note, "call again");
  SetBody(old_note, "me later");
  client_.Check(RvCtxRemoveValue(client_, new_note, "body"));
  // Next() is part of the loop's step, so the first pass reads the pending changes and the second
  // the committed ones.
  for (int pass = 0; pass < 2; ++pass, Next()) {
    for (const char* word : {"call", "again", "ishmael"}) {
      EXPECT_THAT(Find(client_, "words", word), IsEmpty()) << word;
    }
    EXPECT_THAT(Find(client_, "words", "me"), ElementsAre(old_note));
    EXPECT_THAT(Find(client_, "words", "later"), ElementsAre(old_note));
  }
}

// The server makes the keys of the objects that exist when a dictionary is defined, and the client
// those that it unbinds when they are deleted: the two must agree on every key.
TEST_F(EntryPointTest, DeletingEveryObjectEmptiesTheDictionariesThatTheServerFilled) {
  const RvOid title = client_.DefineAttribute(client_.Class("Note"), "title", RV_TEXT);
  const std::string far = "far " + std::string(300, 'x') + " far AWAY";
  // The title has 4 + 300 + 9 = 313 characters, of which the key keeps 256: "far " and the first
  // 252 x's.
  const std::string far_key = far.substr(0, 256);
  Next();
  const Oids notes = {Note("Same"), Note("same", "Memo"), Note("other")};
  SetBody(notes[0], "to be or NOT to be");
  client_.Check(RvCtxSetListElements(client_, notes[1], "body", RV_TEXT, far.data(),
                                     static_cast<uint32_t>(far.size()), 0, 1));
  client_.Check(RvCtxSetValue(client_, notes[1], "title", RV_TEXT, far.c_str(), 0));
  client_.Check(RvCtxSetValue(client_, notes[0], "title", RV_TEXT, "Be", 0));
  Next();
  client_.DefineDictionary("codes", code_, false);
  client_.DefineDictionary("words", body_, false, "make-full-text-entry");
  client_.DefineDictionary("titles", title, false);
  Next();

  // "Same" and "same" fold to one key, and the Memo is found through the attribute of its
  // superclass.
  EXPECT_EQ(Sorted(Find(client_, "codes", "SAME")), (Oids{notes[0], notes[1]}));
  EXPECT_EQ(Find(client_, "words", "far"), Oids{notes[1]});
  EXPECT_EQ(Find(client_, "titles", far_key.c_str()), Oids{notes[1]});
  EXPECT_EQ(Find(client_, "titles", "be"), Oids{notes[0]});
  // notes[2] has no title, and a missing value must not answer to the word "null".
  EXPECT_THAT(Find(client_, "titles", "null"), IsEmpty());
  for (const RvOid note : notes) client_.Remove(note);
  Next();
  // "to" and "be" occur twice in one body and "far" twice in another: a key entered twice but
  // removed once would still answer here.
  const std::pair<const char*, std::vector<std::string>> keys[] = {
      {"codes", {"same", "other"}},
      {"words", {"to", "be", "or", "not", "far", "away"}},
      {"titles", {far_key, "be", "null"}}};
  for (const auto& [dictionary, words] : keys) {
    for (const std::string& key : words) {
      EXPECT_THAT(Find(client_, dictionary, key.c_str()), IsEmpty()) << key;
    }
  }
}

TEST_F(EntryPointTest, APopularKeyReturnsEachObjectOnce) {
  client_.DefineDictionary("codes", code_, false);
  Next();
  Oids notes;
  for (int i = 0; i < 20000; ++i) notes.push_back(Note("same", i % 4 == 0 ? "Memo" : "Note"));
  Next();

  // notes[1] is a plain Note (1 % 4 is not 0), so the Memos stay at 5000; one note removed and one
  // added make 20000 again. Both changes are still pending during the lookups.
  client_.Remove(notes[1]);
  notes.erase(notes.begin() + 1);
  notes.push_back(Note("SAME"));
  EXPECT_EQ(Sorted(Find(client_, "codes", "same")), notes);
  EXPECT_EQ(Find(client_, "codes", "same", "Memo").size(), 5000u);
  RvCtxHandle stream = 0;
  // Naming Note takes in its subclass, so the stream must bring the Memos too, with the pending
  // note first.
  client_.Check(RvCtxOpenEntryPointStream(client_, &stream, "same", "codes", "Note", 777));
  const Oids streamed = Drain(client_, stream);
  EXPECT_EQ(streamed.front(), notes.back());
  EXPECT_EQ(Sorted(streamed), notes);

  // There is room for three of 20000. The call fails, but count comes back as the number found,
  // which tells a caller how much room to provide.
  RvOid few[3];
  uint32_t count = 3;
  EXPECT_ANSWER(client_, RAVONEL_ARRAYTOOSMALL,
                RvCtxGetObjectsFromEntryPoint(client_, &count, few, "same", "codes", nullptr));
  EXPECT_EQ(count, notes.size());
}

TEST_F(EntryPointTest, ADuplicateKeyCanBeMendedAndTheTransactionCommitted) {
  client_.DefineDictionary("codes", code_, true);
  Next();
  const RvOid holder = Note("m", "Memo");
  Next();

  // "z" and "Z" fold to one key, so these pending notes clash with each other. The error names the
  // later one, and the transaction stays open with its changes.
  const RvOid before = Note("a");
  const RvOid after = Note("z");
  const RvOid duplicate = Note("Z");
  EXPECT_ANSWER(client_, RAVONEL_EPKEYEXISTS, client_.TryCommit());
  EXPECT_EQ(RvCtxGetInvalidObject(client_), duplicate);

  // This time it is the server that finds it, having taken the key before.
  client_.Set(duplicate, "code", "m");
  EXPECT_ANSWER(client_, RAVONEL_EPKEYEXISTS, client_.TryCommit());
  EXPECT_EQ(RvCtxGetInvalidObject(client_), duplicate);
  EXPECT_THAT(Find(client_, "codes", "a"), ElementsAre(before));

  // The key moves to an object of a class with a lower id.
  client_.Set(holder, "code", "n");
  // One commit carries both moves, "m" to duplicate and holder to "n", so giving up the old key
  // has to count before the new claim to it is judged.
  Next();
  for (const auto& [key, note] :
       {std::pair{"a", before}, {"m", duplicate}, {"n", holder}, {"z", after}}) {
    EXPECT_THAT(Find(client_, "codes", key), ElementsAre(note)) << key;
  }
}

TEST_F(EntryPointTest, ACommitThatRanOutOfLockWaitSendsEachKeyChangeOnce) {
  const RvOid number =
      client_.DefineAttribute(client_.Class("Note"), "number", RV_INTEGER, {false});
  client_.DefineIndex("numbers", client_.Class("Note"), {number}, false);
  client_.DefineDictionary("codes", code_, false);
  Next();
  const auto add = [&](Client& client, const char* code, int32_t value) {
    const RvOid note = client.Create("Note");
    client.Set(note, "code", code);
    client.Set(note, "number", value);
    return note;
  };
  constexpr int32_t kNotes = 10000;
  Oids notes;
  // Multiples of 1000 become "rare", 10 notes in all, which leaves 9990 under "common".
  for (int32_t i = 0; i < kNotes; ++i)
    notes.push_back(add(client_, i % 1000 ? "common" : "rare", i));
  // No Begin() follows yet: client_ stays out of the contest below, and its next transaction
  // starts after the writer's commits.
  client_.Commit();

  // The rival locks the last leaves of the trees; the writer's changes begin at the first ones.
  Client rival(server_.name());
  // In the first pass the rival changes code and number; in the second only number, so the
  // dictionary is free and the index alone is contested.
  for (const bool blocks_dictionary : {true, false}) {
    // Offset 1 picks notes 1, 2, 9998 and 9999, offset 11 picks 11, 12, 9988 and 9989. The passes
    // share no note, and none of these is "rare".
    const size_t first = blocks_dictionary ? 1 : 11;
    rival.Begin();
    const RvOid last = notes[kNotes - first];
    rival.Set(last, "number", kNotes);
    if (blocks_dictionary) rival.Set(last, "code", "other");
    // Sends the rival's changes without committing them, so that its locks are held until Abort().
    rival.Check(
        reinterpret_cast<RvUserAppli*>(static_cast<RvContext>(rival))->WritePendingChanges());

    Client writer(server_.name());
    // Without a wait the commit fails at once; the same thread has to abort the rival afterwards,
    // so it must not block here.
    writer.SetOption(RV_LOCK_WAIT_TIME, 0);
    writer.Begin();
    const Oids changed = {notes[first], notes[first + 1], notes[kNotes - first - 1]};
    for (const RvOid note : changed) {
      writer.Set(note, "code", "a");
      writer.Set(note, "number", -1);
    }
    EXPECT_ANSWER(writer, RAVONEL_WRITEWAITTIME, writer.TryCommit());
    rival.Abort();
    // The same transaction is tried again. Changes that got through before the failure must not be
    // sent a second time.
    ASSERT_ANSWER(writer, RAVONEL_SUCCESS, writer.TryCommit());
  }

  client_.Begin();
  const int32_t minus_one = -1;
  EXPECT_EQ(Sorted(Find(client_, "codes", "a")), LookUp(client_, "numbers", {&minus_one}));
  EXPECT_EQ(Find(client_, "codes", "a").size(), 6u);
  // Of 10000 notes, 10 are "rare" and 6 moved to "a", which leaves 9984. The rival's "other" was
  // aborted, so its note still counts as "common".
  EXPECT_EQ(Find(client_, "codes", "common").size(), kNotes - 16u);
  EXPECT_EQ(Sorted(Scan(client_, "numbers")), notes);
}

TEST_F(EntryPointTest, AReplacedDictionaryIsBuiltAnew) {
  RvOid dictionary = client_.DefineDictionary("codes", code_, false);
  const RvOid number =
      client_.DefineAttribute(client_.Class("Note"), "number", RV_INTEGER, {false});
  client_.DefineIndex("numbers", client_.Class("Note"), {number}, false);
  client_.DefineDictionary("words", body_, false, "make-full-text-entry");
  Next();
  const RvOid upper = Note("Paris");
  const RvOid lower = Note("paris");
  const int32_t one = 1;
  const int32_t seven = 7;
  client_.Check(RvCtxSetValue(client_, upper, "number", RV_INTEGER, &one, 0));
  client_.Check(RvCtxSetValue(client_, lower, "number", RV_INTEGER, &seven, 0));
  SetBody(upper, "paris");
  Next();
  EXPECT_THAT(Find(client_, "codes", "PARIS"), UnorderedElementsAre(upper, lower));

  // The name is free again within the transaction that removes its dictionary. The unique one
  // folds case, so it cannot take both "Paris" and "paris".
  client_.Remove(dictionary);
  client_.DefineDictionary("codes", code_, true);
  EXPECT_ANSWER(client_, RAVONEL_EPKEYEXISTS, client_.TryCommit());
  // Undoes the removal as well, which is why the same dictionary id can be removed again below.
  client_.Abort();

  client_.Begin();
  client_.Remove(dictionary);
  dictionary = client_.DefineDictionary("codes", code_, true);
  // With case kept, "Paris" and "paris" are two keys, and a unique dictionary can be built over
  // the same two notes.
  client_.SetBoolean(dictionary, "RvCaseSensitive", 1);
  Next();
  EXPECT_THAT(Find(client_, "codes", "Paris"), ElementsAre(upper));
  EXPECT_THAT(Find(client_, "codes", "PARIS"), IsEmpty());

  client_.Remove(dictionary);
  Next();
  // Stored while there is no "codes" dictionary, so the one defined next has to pick it up from
  // the stored objects.
  client_.Check(RvCtxSetValue(client_, Note("Paris"), "number", RV_INTEGER, &one, 0));
  Next();
  client_.DefineDictionary("codes", code_, false);
  Next();
  EXPECT_EQ(Find(client_, "codes", "paris").size(), 3u);

  // Neither the failed nor the dropped unique dictionary took anything with it.
  uint32_t instances = 0;
  client_.Check(RvCtxGetInstancesNumber(client_, &instances, "Note"));
  EXPECT_EQ(instances, 3u);
  // Seven belongs to lower alone, whereas one is shared by upper and the note added later.
  EXPECT_EQ(LookUp(client_, "numbers", {&seven}), Oids{lower});
  EXPECT_EQ(Find(client_, "words", "paris"), Oids{upper});
  client_.Commit();
  server_.check();
}

TEST_F(EntryPointTest, FailuresAreReportedByEveryForm) {
  client_.DefineDictionary("codes", code_, false);
  client_.DefineClass("Other");
  Next();
  const RvOid note = Note("a");
  Next();

  // One character more than a key keeps. A stored value of this length is cut, but a key to look
  // up is refused.
  const std::string too_long(257, 'x');
  struct {
    const char *key, *dictionary, *class_name;
    sts_status status;
  } const cases[] = {
      {"", "codes", nullptr, RAVONEL_INVALSTRINGSIZE},
      {too_long.c_str(), "codes", nullptr, RAVONEL_INVALSTRINGSIZE},
      {nullptr, "codes", nullptr, RAVONEL_NULLPOINTER},
      {"a", "missing", nullptr, RAVONEL_NOSUCHEPDICT},
      {"a", "codes", "Other", RAVONEL_NOSUCHATT},
  };
  uint32_t count = 0;
  RvOid* oids = nullptr;
  // Both forms must give the same status. "Other" has no "code", the attribute that the dictionary
  // is built on, hence RAVONEL_NOSUCHATT.
  for (const auto& c : cases) {
    RvCtxHandle stream = 0;
    EXPECT_ANSWER(
        client_, c.status,
        RvCtxMGetObjectsFromEntryPoint(client_, &count, &oids, c.key, c.dictionary, c.class_name));
    EXPECT_ANSWER(
        client_, c.status,
        RvCtxOpenEntryPointStream(client_, &stream, c.key, c.dictionary, c.class_name, 0));
  }

  // "A" folds to the key of the note, whose write lock then keeps out even a reader.
  client_.Check(RvCtxLockObjectsFromEntryPoint(client_, RVWRITE, "A", "codes", nullptr));
  Client rival(server_.name());
  rival.SetOption(RV_LOCK_WAIT_TIME, 0);
  rival.Begin();
  EXPECT_ANSWER(rival, RAVONEL_WAITTIME, RvCtxLockObjects(rival, 1, note, RVREAD));

  server_.kill();
  EXPECT_ANSWER(client_, RAVONEL_CONNLOST,
                RvCtxMGetObjectsFromEntryPoint(client_, &count, &oids, "a", "codes", nullptr));
}

// A UTF-16 key is measured in characters against the 256 bytes that a key keeps, so a key that
// would be cut is refused rather than taken for the key it begins with.
TEST_F(EntryPointTest, AWideKeyLongerThanAKeyKeepsIsRefused) {
  const RvOid wide = client_.DefineAttribute(client_.Class("Note"), "wide", RV_STRING);
  // The encoding is a property of the attribute's type object, which is reached as a successor of
  // the attribute.
  client_.Set(client_.Successors(wide, "RvAttributeType").front(), "RvCharacterEncoding", RV_UTF16);
  client_.SetBoolean(client_.DefineDictionary("wides", wide, false), "RvCaseSensitive", 1);
  Next();
  // 128 characters of two bytes each fill the 256 bytes exactly.
  const std::u16string longest(128, u'x');
  const RvOid note = Note("n");
  client_.Check(RvCtxSetValue(client_, note, "wide", RV_STRING, longest.c_str(), 0));
  Next();

  uint32_t count = 0;
  RvOid* oids = nullptr;
  // The key is passed as a char pointer whatever its encoding. Read as bytes on a little-endian
  // machine, it would end after the first x, whose second byte is zero.
  client_.Check(RvCtxMGetObjectsFromEntryPoint(
      client_, &count, &oids, reinterpret_cast<const char*>(longest.c_str()), "wides", nullptr));
  EXPECT_EQ(Oids(oids, oids + count), Oids{note});
  // The call allocates the array, and the caller has to release it.
  RvMFree(oids);

  const std::u16string longer = longest + u"y";
  const char* key = reinterpret_cast<const char*>(longer.c_str());
  EXPECT_ANSWER(client_, RAVONEL_INVALSTRINGSIZE,
                RvCtxLockObjectsFromEntryPoint(client_, RVWRITE, key, "wides", nullptr));
  EXPECT_THAT(std::string(RvCtxError(client_)),
              testing::HasSubstr("xxxy\" should be between 1 and 128 characters in size"));
  EXPECT_ANSWER(client_, RAVONEL_INVALSTRINGSIZE,
                RvCtxMGetObjectsFromEntryPoint(client_, &count, &oids, key, "wides", nullptr));
  // Had the long key been cut, the lock call would have locked the note; a write lock granted to
  // the rival without waiting shows that it did not.
  Client rival(server_.name());
  rival.SetOption(RV_LOCK_WAIT_TIME, 0);
  rival.Begin();
  EXPECT_ANSWER(rival, RAVONEL_SUCCESS, RvCtxLockObjects(rival, 1, note, RVWRITE));
}

}  // namespace
}  // namespace rv::test
