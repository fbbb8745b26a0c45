/*
 * Applies snapshot documents to a subscriber database and keeps a settings object for each
 * publisher and scope that names the last version applied. A subscribe run checks the document's
 * header against that object, prepares the schema, opens the settings transaction, imports the
 * objects and then stores the new version name. Unsubscribing goes the other way: settings objects
 * first, then the replication attributes, then the settings class once it is empty. Steps pass
 * failures up as RVXMLSTS, and the runs that connect end in Finish, which cleans up the context
 * without losing the message.
 */
#include "xml/tools/subscribe.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "ravonel/xml_status.h"
#include "runtime/status.h"
#include "runtime/text.h"
#include "xml/parse/interp_parser.h"
#include "xml/run/client_calls.h"
#include "xml/run/convert.h"
#include "xml/runs/runs.h"
#include "xml/status/status.h"

namespace rv {
namespace {

// The settings class is found by this name in the subscriber's database, so settings stored under
// another name would not be seen.
constexpr const char* kSettingsClass = "RvXmlSnapshotReplication";
constexpr const char* kProduct = "XML-based Snapshot Replication";
constexpr std::string_view kXsrVersionPrefix = "RVXSR";  // begins the versions that snapshots name
// 5 characters and 8 hexadecimal digits make 13, enough to tell scopes apart without the sequence.
constexpr size_t kScopeLength = 13;                      // "RVXSR" and the scope's field
// The document kinds of a snapshot's index document.
constexpr uint32_t kFullSnapshot = static_cast<uint32_t>(XmlDocumentMode::kFullSnapshot);
constexpr uint32_t kIncrement = static_cast<uint32_t>(XmlDocumentMode::kIncrementSnapshot);
constexpr int32_t kSchemaPriority = 9;

// What a snapshot document's header says, and what the subscriber has applied of its scope.
struct XsrHeader {
  // 0 until CheckSubscriberVersion finds the object or a later step creates it; the steps in
  // between take 0 as a first subscription.
  RvOid settingsObject = 0;
  std::string publisher;
  std::string snapshotType;
  std::string timestamp;
  std::string fromVersion;
  std::string versionName;
  uint32_t sequence = 0;
  // None when the document names no namespace, in which case SaveSettings stores no value for it.
  std::optional<std::string> namespace_;
  uint32_t versionTime = 0;
  uint32_t insertCount = 0;
  uint32_t updateCount = 0;
  uint32_t deleteCount = 0;
  std::string appliedName;  // of the settings object found
  uint32_t appliedSequence = 0;
};

// One settings object, as described.
struct XsrDescriptor {
  std::string publisher;
  std::string snapshotType;
  std::string versionName;
  std::optional<std::string> publisherNamespace;
  std::optional<std::string> subscriberNamespace;
  int32_t versionTime = 0;
  uint32_t sequence = 0;
};

bool SameText(std::string_view a, std::string_view b) { return equal_ignoring_case(a, b); }

// Compares the first 13 characters, so "RVXSR00000001_00000002_" and "RVXSR00000001_00000003_"
// belong to one scope. Shorter names match nothing, which keeps two empty names from counting as
// the same scope.
bool SameScope(std::string_view a, std::string_view b) {
  return a.size() >= kScopeLength && b.size() >= kScopeLength &&
         equal_ignoring_case(a.substr(0, kScopeLength), b.substr(0, kScopeLength));
}

// Field 2 of a snapshot version name; 0 for any other name.
uint32_t SequenceOf(const std::string& name) {
  unsigned scope = 0, sequence = 0;
  // Both fields have to be read: "RVXSR0000002A_00000003_" gives 3, while a name cut after the
  // scope gives 0.
  return sscanf(name.c_str(), "RVXSR%08X_%08X_", &scope, &sequence) == 2 ? sequence : 0;
}

// Takes over a string from the XML library: the text is copied and the original freed, so the
// caller must not use that pointer again. Null gives an empty string.
std::string Take(char* text) {
  std::string copy = text ? text : "";
  RvXMLMFree(text);
  return copy;
}

// -- Client helpers: every failure becomes RAVONEL_ERROR with the client's text.

// A string attribute's own value; none when it reads as its default.
RvXMLSTS ReadString(RvContext context, RvOid object, const char* attribute,
                    std::optional<std::string>* value) {
  // Reset first, so a failed read leaves no value behind from an earlier call with the same
  // variable.
  value->reset();
  void* text = nullptr;
  RvBoolean is_default = 0;
  XML_TRY(Xml_Client(
      context, RvCtxMGetValue(context, object, attribute, nullptr, &text, nullptr, &is_default)));
  // Frees the client's text on return, also when the value is a default and is not passed on.
  const ClientMemory<void> owned(text);
  if (!is_default && text) *value = static_cast<const char*>(text);
  return RVXML_SUCCESS;
}

RvXMLSTS SetString(RvContext context, RvOid object, const char* attribute,
                   const std::string& value) {
  return Xml_Client(context,
                    RvCtxSetValue(context, object, attribute, RV_STRING, value.c_str(), 0));
}

RvXMLSTS SetInteger(RvContext context, RvOid object, const char* attribute, int32_t value) {
  return Xml_Client(context, RvCtxSetValue(context, object, attribute, RV_INTEGER, &value, 0));
}

// The class's id, or 0 when the database has no class of that name.
RvXMLSTS FindClass(RvContext context, const char* name, RvOid* oid) {
  *oid = 0;
  const sts_status status = RvCtxGetClass(context, oid, name);
  // A missing class is an answer and not a failure, so callers test the id for 0. Other statuses
  // go through the usual failure path.
  if (status == RAVONEL_NOSUCHCLASS) {
    *oid = 0;
    return RVXML_SUCCESS;
  }
  return Xml_Client(context, status);
}

// The instances of a class, read whole before the caller changes anything.
RvXMLSTS Instances(RvContext context, const char* class_name, std::vector<RvOid>* oids) {
  oids->clear();
  RvCtxHandle stream = 0;
  XML_TRY(Xml_Client(context, RvCtxOpenInstancesStream(context, &stream, class_name, 0)));
  sts_status next;
  RvOid oid = 0;
  while ((next = RvCtxNextObject(context, stream, &oid)) == RAVONEL_SUCCESS) oids->push_back(oid);
  // The stream is closed before the loop's status is judged, so a failed read does not leave it
  // open. That read failure is reported ahead of one from closing.
  const sts_status closed = RvCtxCloseStream(context, stream);
  if (next != RAVONEL_ENDOFSTREAM) return Xml_ClientFailure(context, next);
  return Xml_Client(context, closed);
}

// The settings objects, read whole; none when the database has no settings class, which `exists`
// tells apart.
RvXMLSTS SettingsObjects(RvContext context, std::vector<RvOid>* objects, bool* exists = nullptr) {
  // Cleared before anything can fail, so the caller never sees objects of an earlier reading.
  objects->clear();
  RvOid settings_class = 0;
  XML_TRY(FindClass(context, kSettingsClass, &settings_class));
  if (exists) *exists = settings_class != 0;
  if (settings_class == 0) return RVXML_SUCCESS;
  return Instances(context, kSettingsClass, objects);
}

// The user classes that the manager's namespace selects, with their full names.
RvXMLSTS SelectedClasses(const RvXmlManager* m, std::vector<std::pair<RvOid, std::string>>* out) {
  RvContext context = m->context;
  std::vector<RvOid> classes;
  XML_TRY(Instances(context, "RvClass", &classes));
  for (const RvOid class_id : classes) {
    RvBoolean meta = 0;
    XML_TRY(Xml_Client(context, RvCtxIsMetaSchemaObject(context, &meta, class_id)));
    // Classes of the meta schema are passed over, so they never get a replication attribute.
    if (meta) continue;
    char* name = nullptr;
    XML_TRY(Xml_Client(context, RvCtxMGetObjectFullName(context, &name, class_id)));
    const ClientMemory<char> owned(name);
    const std::string full = name ? name : "";
    // The settings class is an ordinary class to the database and has to be left out by name, or
    // it would be given a replication attribute of its own.
    if (SameText(full, kSettingsClass)) continue;
    if (m->CanImportClass(full.c_str())) out->emplace_back(class_id, full);
  }
  return RVXML_SUCCESS;
}

// Schema changes run in data-definition mode, in a transaction of their own.
RvXMLSTS BeginSchemaChange(RvContext context) {
  // The mode stays on the connection after the transaction starts; EndSchemaChange sets it back to
  // data modification, so the two calls belong together.
  XML_TRY(
      Xml_Client(context, RvCtxSetConnectionOption(context, RV_DATA_ACCESS_MODE, DATA_DEFINITION)));
  return Xml_Client(context, RvCtxStartTransaction(context, kSchemaPriority));
}

RvXMLSTS EndSchemaChange(RvContext context, bool commit) {
  RvConnectionState state = RV_STATE_INITED;
  RvCtxGetConnectionState(context, &state);
  sts_status status = RAVONEL_SUCCESS;
  // In these two states no transaction is open, so there is nothing to commit or abort and just
  // the access mode is set back.
  if (state != RV_STATE_CONNECTED && state != RV_STATE_INITED) {
    status =
        commit ? RvCtxCommitTransaction(context, nullptr, nullptr) : RvCtxAbortTransaction(context);
  }
  if (status != RAVONEL_SUCCESS) return Xml_ClientFailure(context, status);
  return Xml_Client(context,
                    RvCtxSetConnectionOption(context, RV_DATA_ACCESS_MODE, DATA_MODIFICATION));
}

// Runs `change` in a schema transaction: committed when it succeeds and `*commit` stays true,
// aborted otherwise.
RvXMLSTS InSchemaTransaction(RvContext context, const std::function<RvXMLSTS(bool*)>& change) {
  XML_TRY(BeginSchemaChange(context));
  // The change can succeed and still ask for an abort by setting this to false, which is how a
  // change that found nothing to do leaves the database alone.
  bool commit = true;
  const RvXMLSTS status = change(&commit);
  if (failed(status)) {
    // Aborting may overwrite the thread's message, so the change's own failure is copied first and
    // put back afterwards.
    const XmlErrorContext failure = Xml_GetThreadErrorContext();
    EndSchemaChange(context, false);
    Xml_GetThreadErrorContext() = failure;
    return status;
  }
  return EndSchemaChange(context, commit);
}

// The new id is stored through oid before the name is set, so a failure to name the object still
// leaves the caller with its id.
RvXMLSTS CreateNamed(RvContext context, const char* class_name, const std::string& name,
                     RvOid* oid) {
  XML_TRY(Xml_Client(context, RvCtxCreateObject(context, oid, class_name)));
  return SetString(context, *oid, "RvName", name);
}

// An attribute of `basic_type` with its type object.
RvXMLSTS CreateAttribute(RvContext context, const std::string& name, RvTypeCode basic_type,
                         bool nullable, RvOid* attribute) {
  // An attribute takes two objects, itself and a type object linked through RvAttributeType.
  // Whoever removes such an attribute has to remove the type as well, as RemoveXsrOidAttribute and
  // DropSettingsClass do.
  XML_TRY(CreateNamed(context, "RvAttribute", name, attribute));
  // Written only for a mandatory attribute; a nullable one keeps whatever the database sets by
  // default.
  if (!nullable) {
    const RvBoolean no = 0;
    XML_TRY(
        Xml_Client(context, RvCtxSetValue(context, *attribute, "RvNullable", RV_BOOLEAN, &no, 0)));
  }
  RvOid type = 0;
  XML_TRY(Xml_Client(context, RvCtxCreateObject(context, &type, "RvType")));
  XML_TRY(SetInteger(context, type, "RvBasicType", static_cast<int32_t>(basic_type)));
  return Xml_Client(context,
                    RvCtxAddSuccessor(context, *attribute, "RvAttributeType", type, RVAPPEND));
}

// -- The document.

RvXMLSTS ReadDocumentHeader(const std::string& path, uint32_t* kind, XsrHeader* header) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return Xml_Signal(RVXML_XMLFILEERROR, path.c_str(), strerror(errno));
  XmlInputStream* stream = nullptr;
  RvXMLSTS status = RvXMLOpenInputFileStream(&stream, file);
  // Starts out zeroed, so the copying below also works after a failed open or read: strings that
  // were not set are null and come out empty.
  XsrDocumentHeader raw{};
  if (succeeded(status)) status = RvXMLInputSnapshotReplicationInfo(stream, kind, &raw);
  if (stream) RvXMLCloseInputStream(stream);
  fclose(file);
  header->publisher = Take(raw.publisher);
  header->timestamp = Take(raw.timestamp);
  header->fromVersion = Take(raw.fromVersion);
  header->versionName = Take(raw.versionName);
  // The test keeps a document without a namespace apart from one whose namespace is empty, since
  // Take would turn null into an empty string.
  if (raw.namespace_) header->namespace_ = Take(raw.namespace_);
  header->snapshotType = raw.snapshotType;
  header->sequence = raw.versionNumber;
  header->versionTime = raw.versionTime;
  header->insertCount = raw.insertCount;
  header->updateCount = raw.updateCount;
  header->deleteCount = raw.deleteCount;
  return status;
}

// Finds the settings object of the document's publisher and scope, reading the latest version,
// and checks that the document is the next one to apply.
RvXMLSTS CheckSubscriberVersion(RvContext context, uint32_t kind, XsrHeader* header) {
  XML_TRY(Xml_Client(context, RvCtxStartVersionAccess(context, nullptr)));
  // The walk is a lambda so that its early returns leave just the walk, and the version access is
  // still ended below whatever happened.
  auto walk = [&]() -> RvXMLSTS {
    std::vector<RvOid> objects;
    bool exists = false;
    XML_TRY(SettingsObjects(context, &objects, &exists));
    // Without the class nothing was ever applied here. A full snapshot may be the first, but an
    // increment has no base and is refused.
    if (!exists) {
      if (kind == kIncrement) return Xml_Signal(RVXML_XSRSCLSNOTFOUND, kSettingsClass);
      return RVXML_SUCCESS;
    }
    for (const RvOid object : objects) {
      std::optional<std::string> publisher, version;
      XML_TRY(ReadString(context, object, "RvXsrPublisher", &publisher));
      if (!publisher || !SameText(*publisher, header->publisher)) continue;
      XML_TRY(ReadString(context, object, "RvXsrVersionName", &version));
      // One publisher can have several settings objects, one for each scope, so the scope in the
      // version name has to match too.
      if (!version || !SameScope(*version, header->versionName)) continue;
      header->settingsObject = object;
      header->appliedName = *version;
      header->appliedSequence = SequenceOf(*version);
      break;
    }
    return RVXML_SUCCESS;
  };
  const RvXMLSTS walked = walk();
  const sts_status ended = RvCtxEndVersionAccess(context);
  // The walk's own failure is returned ahead of one from ending the access.
  XML_TRY(walked);
  XML_TRY(Xml_Client(context, ended));

  const bool found = header->settingsObject != 0;
  // A full snapshot is accepted only for a publisher and scope that have no settings object yet;
  // otherwise the error names the version already applied.
  if (kind == kFullSnapshot) {
    if (!found) return RVXML_SUCCESS;
    return Xml_Signal(RVXML_XSRSVEREXISTS, header->appliedName.c_str(),
                      static_cast<int64_t>(header->appliedSequence), header->publisher.c_str());
  }
  if (!found) return Xml_Signal(RVXML_XSRSVERNOTFOUND, header->publisher.c_str());
  // The increment must start from the very version applied last, or changes between the two would
  // be missing or applied twice.
  if (!SameText(header->appliedName, header->fromVersion)) {
    return Xml_Signal(RVXML_XSRSVERMISMATCH, header->publisher.c_str(), header->appliedName.c_str(),
                      header->fromVersion.c_str());
  }
  // The numbers must follow without a gap: after sequence 2 only 3 is accepted, and 2 or 4 is
  // refused.
  if (header->sequence != header->appliedSequence + 1) {
    return Xml_Signal(RVXML_XSRSINVSEQ, header->versionName.c_str(),
                      static_cast<int64_t>(header->sequence), header->appliedName.c_str(),
                      static_cast<int64_t>(header->appliedSequence), header->publisher.c_str());
  }
  return RVXML_SUCCESS;
}

RvXMLSTS CheckDocument(RvXmlManager* m, XsrHeader* header) {
  uint32_t kind = 0;
  XML_TRY(ReadDocumentHeader(m->dataFile, &kind, header));
  // Other kinds of XML document can be read up to this point, so they are refused here, before the
  // database is looked at.
  if (kind != kFullSnapshot && kind != kIncrement) {
    return Xml_Signal(RVXML_INVALSTRMTYP, m->dataFile.c_str(), "snapshot replication document");
  }
  return CheckSubscriberVersion(m->context, kind, header);
}

// -- The subscriber's schema.

RvXMLSTS AddXsrOidAttribute(RvContext context, RvOid class_id) {
  // The attribute's name is made from the class id, so a class and its subclass get different
  // names and do not clash through inheritance.
  const std::string name = Xml_XsrOidName(class_id);
  RvOid attribute = 0;
  const sts_status found = RvCtx_GetClassAttribute(context, &attribute, class_id, name.c_str());
  // An attribute from an earlier subscription is kept, so the schema can be prepared again for
  // each document.
  if (found == RAVONEL_SUCCESS) return RVXML_SUCCESS;
  // Both of these statuses mean that the attribute is absent and has to be made; anything else is
  // a real failure.
  if (found != RAVONEL_NOSUCHATT && found != RAVONEL_NOSUCHCLASSATT) {
    return Xml_ClientFailure(context, found);
  }
  RvOid name_space = 0;
  XML_TRY(Xml_FirstSuccessor(context, class_id, "RvNamespaceClassOf", &name_space));
  XML_TRY(CreateAttribute(context, name, RV_INTEGER, false, &attribute));
  // A default lets the attribute join a class that has instances, and subclasses inherit it set.
  XML_TRY(SetInteger(context, attribute, "RvDefaultValue", 0));
  XML_TRY(Xml_Client(context,
                     RvCtxAddSuccessor(context, class_id, "RvAttributes", attribute, RVFIRST)));
  RvOid dictionary = 0;
  // The dictionary makes the attribute an entry point. Its name also comes from the class id: 0x2A
  // gives "RvXsrIdx0000002A".
  XML_TRY(CreateNamed(context, "RvEntryPointDictionary",
                      sts_format("RvXsrIdx%08X", static_cast<unsigned>(class_id)), &dictionary));
  XML_TRY(Xml_Client(
      context, RvCtxAddSuccessor(context, dictionary, "RvEntryPointOf", attribute, RVAPPEND)));
  // The id stays 0 when the class belongs to no namespace, and the dictionary then gets no
  // namespace link either.
  if (name_space != 0) {
    XML_TRY(Xml_Client(context, RvCtxAddSuccessor(context, dictionary, "RvNamespaceDictionaryOf",
                                                  name_space, RVAPPEND)));
  }
  return RVXML_SUCCESS;
}

RvXMLSTS CreateSettingsClass(RvContext context) {
  RvOid settings_class = 0;
  XML_TRY(FindClass(context, kSettingsClass, &settings_class));
  // An existing class is taken as it stands; its attributes are not compared with the list below.
  if (settings_class != 0) return RVXML_SUCCESS;
  RvOid meta_class = 0;
  XML_TRY(Xml_Client(context, RvCtxGetClass(context, &meta_class, "RvMetaClass")));
  XML_TRY(CreateNamed(context, "RvClass", kSettingsClass, &settings_class));
  XML_TRY(Xml_Client(
      context, RvCtxAddSuccessor(context, settings_class, "RvSuperclasses", meta_class, RVAPPEND)));
  struct Column {
    const char* name;
    RvTypeCode type;
    bool nullable;
  };
  // DropSettingsClass reads the attributes into an array of five, so a column added here needs
  // that constant raised as well. SaveSettings has to give each column that is not nullable a
  // value.
  constexpr Column kColumns[] = {{"RvXsrPublisher", RV_STRING, false},
                                 {"RvXsrVersionName", RV_STRING, false},
                                 {"RvXsrVersionTime", RV_INTEGER, false},
                                 {"RvXsrPublisherNamespace", RV_STRING, true},
                                 {"RvXsrSubscriberNamespace", RV_STRING, true}};
  for (const Column& column : kColumns) {
    RvOid attribute = 0;
    XML_TRY(CreateAttribute(context, column.name, column.type, column.nullable, &attribute));
    XML_TRY(Xml_Client(
        context, RvCtxAddSuccessor(context, settings_class, "RvAttributes", attribute, RVAPPEND)));
  }
  return RVXML_SUCCESS;
}

// Gives every selected class its replication attribute and makes the settings class. Without a
// selected class nothing is changed, and the run keeps no settings.
RvXMLSTS PrepareSchema(RvXmlManager* m) {
  RvContext context = m->context;
  return InSchemaTransaction(context, [&](bool* commit) -> RvXMLSTS {
    std::vector<std::pair<RvOid, std::string>> classes;
    XML_TRY(SelectedClasses(m, &classes));
    // An abort is asked for, yet the result is a success, so the run goes on to OpenSettings.
    if (classes.empty()) {
      *commit = false;
      return RVXML_SUCCESS;
    }
    auto empty = std::make_shared<std::unordered_set<uint32_t>>();
    for (const auto& entry : classes) {
      uint32_t count = 0;
      XML_TRY(Xml_Client(context, RvCtx_GetOwnInstancesNumber(context, &count, entry.first)));
      // Classes without instances of their own are noted now, because the import will fill them
      // and the difference could no longer be seen.
      if (count == 0) empty->insert(entry.first);
      XML_TRY(AddXsrOidAttribute(context, entry.first));
    }
    m->emptyClasses = std::move(empty);
    return CreateSettingsClass(context);
  });
}

// -- The settings of one subscription.

// Opens the settings transaction, which stays open through the import: the settings object is
// locked, or made for a first subscription.
RvXMLSTS OpenSettings(RvXmlManager* m, XsrHeader* header) {
  RvContext context = m->context;
  XML_TRY(BeginSchemaChange(context));
  RvOid settings_class = 0;
  XML_TRY(FindClass(context, kSettingsClass, &settings_class));
  // PrepareSchema makes no settings class when no class is selected. If there is none from before
  // either, the transaction is closed and the import goes ahead without settings.
  if (settings_class == 0) return EndSchemaChange(context, false);
  // The object is made with no values yet. SaveSettings fills it in the same transaction if that
  // is still open after the import.
  if (header->settingsObject == 0) {
    return Xml_Client(context, RvCtxCreateObject(context, &header->settingsObject, kSettingsClass));
  }
  // The lock comes before the name is read again, so the value compared below cannot change until
  // this transaction ends.
  XML_TRY(
      Xml_Client(context, RvCtxLockObjects(context, 1, header->settingsObject, RvLock{RVWRITE})));
  // Another run may have applied a document since the check.
  std::optional<std::string> applied;
  XML_TRY(ReadString(context, header->settingsObject, "RvXsrVersionName", &applied));
  if (!applied || !SameText(*applied, header->appliedName)) {
    return Xml_Signal(RVXML_XSRSVERMISMATCH, header->publisher.c_str(),
                      applied.value_or("").c_str(), header->fromVersion.c_str());
  }
  return RVXML_SUCCESS;
}

RvXMLSTS SaveSettings(RvXmlManager* m, XsrHeader* header) {
  RvContext context = m->context;
  RvConnectionState state = RV_STATE_INITED;
  RvCtxGetConnectionState(context, &state);
  // Normally the transaction from OpenSettings is still open and is used on. If it has ended, a
  // new one is started so that the settings can still be written.
  if (state != RV_STATE_TRANSACTION) XML_TRY(BeginSchemaChange(context));
  RvOid settings_class = 0;
  XML_TRY(FindClass(context, kSettingsClass, &settings_class));
  // Without a settings class there is nowhere to record the version, and the run ends as a success
  // with nothing stored.
  if (settings_class == 0) return EndSchemaChange(context, false);
  // A reference, so that the id of an object created here also ends up in the header.
  RvOid& object = header->settingsObject;
  if (object == 0)
    XML_TRY(Xml_Client(context, RvCtxCreateObject(context, &object, kSettingsClass)));
  XML_TRY(SetString(context, object, "RvXsrPublisher", header->publisher));
  XML_TRY(SetString(context, object, "RvXsrVersionName", header->versionName));
  XML_TRY(
      SetInteger(context, object, "RvXsrVersionTime", static_cast<int32_t>(header->versionTime)));
  if (header->namespace_) {
    XML_TRY(SetString(context, object, "RvXsrPublisherNamespace", *header->namespace_));
  }
  // RemoveSubscriberSettings finds a namespace's subscriptions by this value, so one made without
  // a namespace is not matched there.
  if (!m->namespace_.empty()) {
    XML_TRY(SetString(context, object, "RvXsrSubscriberNamespace", m->namespace_));
  }
  return EndSchemaChange(context, true);
}

// Ends the run's context and gives the run's result, keeping the first failure's message.
int Finish(RvXmlManager* m, int result) {
  // Copied before the cleanup, which may change the thread's message.
  const XmlErrorContext failure = Xml_GetThreadErrorContext();
  Xml_CleanupContext(m);
  if (result != 0) Xml_GetThreadErrorContext() = failure;
  return result;
}

// -- Descriptions.

RvXMLSTS ListSubscribers(RvContext context, std::vector<XsrDescriptor>* list) {
  list->clear();
  std::vector<RvOid> objects;
  XML_TRY(SettingsObjects(context, &objects));
  for (const RvOid object : objects) {
    XsrDescriptor d;
    std::optional<std::string> text;
    XML_TRY(ReadString(context, object, "RvXsrPublisher", &text));
    d.publisher = text.value_or("");
    // The same variable can be used again because ReadString resets it first, so the publisher
    // cannot turn up as the version name.
    XML_TRY(ReadString(context, object, "RvXsrVersionName", &text));
    d.versionName = text.value_or("");
    d.sequence = SequenceOf(d.versionName);
    // A name shorter than the prefix is no problem, since substr stops at its end; it just does
    // not match. The snapshot type then stays empty instead of claiming to be full.
    if (equal_ignoring_case(std::string_view(d.versionName).substr(0, kXsrVersionPrefix.size()),
                            kXsrVersionPrefix)) {
      d.snapshotType = d.sequence > 1 ? "increment" : "full";
    }
    XML_TRY(ReadString(context, object, "RvXsrPublisherNamespace", &d.publisherNamespace));
    XML_TRY(ReadString(context, object, "RvXsrSubscriberNamespace", &d.subscriberNamespace));
    void* time = nullptr;
    XML_TRY(Xml_Client(context, RvCtxMGetValue(context, object, "RvXsrVersionTime", nullptr, &time,
                                               nullptr, nullptr)));
    const ClientMemory<void> owned(time);
    // The client hands back a pointer to the raw value, which is copied byte by byte into the
    // integer. With no value the time stays 0.
    if (time) memcpy(&d.versionTime, time, sizeof d.versionTime);
    list->push_back(std::move(d));
  }
  return RVXML_SUCCESS;
}

void PrintSubscribers(RvXmlManager* m, uint32_t current, const std::vector<XsrDescriptor>& list) {
  m->xsrTime = current;
  // The manager's descriptors are allocated for exactly this many entries before the loop fills
  // them by index.
  m->AllocXsrDescriptors(static_cast<uint32_t>(list.size()));
  for (size_t i = 0; i < list.size(); ++i) {
    const XsrDescriptor& d = list[i];
    ::XsrDescriptor& out = m->xsrDescriptors[i];
    out.publisher = d.publisher;
    out.snapshotType = d.snapshotType;
    out.snapshotTypeNumber = d.sequence;
    out.versionName = d.versionName;
    out.versionTime = d.versionTime;
    out.publisherNamespace = d.publisherNamespace.value_or("");
    out.subscriberNamespace = d.subscriberNamespace.value_or("");
  }
  // Overwrites the kind of operation that the run was started with, so code after this call cannot
  // rely on it.
  m->operationKind = RvXmlManager::kReportSubscribers;
  m->Report();
}

void PrintDocument(RvXmlManager* m, uint32_t kind, const XsrHeader& h) {
  XsrDocumentHeader& out = m->xsrHeader;
  for (char** text :
       {&out.publisher, &out.timestamp, &out.fromVersion, &out.versionName, &out.namespace_}) {
    // Strings of an earlier report are freed and set to null, so a field that is not filled below
    // reads as absent and not as old text.
    RvXMLMFree(*text);
    *text = nullptr;
  }
  out.publisher = strdup(h.publisher.c_str());
  out.timestamp = strdup(h.timestamp.c_str());
  // A full snapshot starts from no version, so its field stays null instead of holding an empty
  // string.
  if (kind == kIncrement) out.fromVersion = strdup(h.fromVersion.c_str());
  out.versionName = strdup(h.versionName.c_str());
  if (h.namespace_) out.namespace_ = strdup(h.namespace_->c_str());
  // The type is a fixed array in the header, so longer text is cut to fit and still ends in a null
  // character.
  snprintf(out.snapshotType, sizeof out.snapshotType, "%s", h.snapshotType.c_str());
  out.versionNumber = h.sequence;
  out.versionTime = h.versionTime;
  out.insertCount = h.insertCount;
  out.updateCount = h.updateCount;
  out.deleteCount = h.deleteCount;
  m->operationKind = RvXmlManager::kReportDocument;
  m->Report();
}

// -- Unsubscribe.

RvXMLSTS RemoveSubscriberSettings(RvXmlManager* m) {
  RvContext context = m->context;
  return InSchemaTransaction(context, [&](bool* commit) -> RvXMLSTS {
    *commit = false;
    std::vector<RvOid> objects;
    XML_TRY(SettingsObjects(context, &objects));
    for (const RvOid object : objects) {
      if (m->operationKind == RvXmlManager::kUnsubscribeNamespace) {
        std::optional<std::string> subscriber;
        XML_TRY(ReadString(context, object, "RvXsrSubscriberNamespace", &subscriber));
        // Settings without a subscriber namespace are passed over as well, so removing one
        // namespace leaves subscriptions to the whole database in place.
        if (!subscriber || !SameText(*subscriber, m->namespace_)) continue;
      }
      // The objects were read into a list beforehand, so removing them does not disturb an open
      // stream. The first removal also turns the planned abort into a commit.
      XML_TRY(Xml_Client(context, RvCtxRemoveObject(context, object)));
      *commit = true;
    }
    return RVXML_SUCCESS;
  });
}

RvXMLSTS RemoveXsrOidAttribute(RvContext context, RvOid class_id) {
  const std::string name = Xml_XsrOidName(class_id);
  RvOid attribute = 0;
  const sts_status found = RvCtx_GetClassAttribute(context, &attribute, class_id, name.c_str());
  // A class that never had the attribute needs no work, so unsubscribing can be repeated.
  if (found == RAVONEL_NOSUCHATT || found == RAVONEL_NOSUCHCLASSATT) return RVXML_SUCCESS;
  XML_TRY(Xml_Client(context, found));
  RvOid type = 0, dictionary = 0;
  // The type and the dictionary are reached through the attribute, so both ids are fetched before
  // anything is removed and the attribute itself goes last.
  XML_TRY(Xml_FirstSuccessor(context, attribute, "RvAttributeType", &type));
  XML_TRY(Xml_FirstSuccessor(context, attribute, "RvEntryPoint", &dictionary));
  if (dictionary) XML_TRY(Xml_Client(context, RvCtxRemoveObject(context, dictionary)));
  if (type) XML_TRY(Xml_Client(context, RvCtxRemoveObject(context, type)));
  return Xml_Client(context, RvCtxRemoveObject(context, attribute));
}

// The settings class goes once it has no settings object left.
RvXMLSTS DropSettingsClass(RvContext context) {
  RvOid settings_class = 0;
  XML_TRY(FindClass(context, kSettingsClass, &settings_class));
  if (settings_class == 0) return RVXML_SUCCESS;
  std::vector<RvOid> objects;
  XML_TRY(Instances(context, kSettingsClass, &objects));
  // After one namespace is unsubscribed, others may still have settings objects here, and the
  // class has to stay for them.
  if (!objects.empty()) return RVXML_SUCCESS;
  constexpr uint32_t kColumns = 5;
  RvOid attributes[kColumns] = {};
  // Goes in as the room in the array and is then the number of entries to walk.
  uint32_t count = kColumns;
  const sts_status read =
      RvCtxGetSuccessors(context, &count, attributes, settings_class, "RvAttributes");
  // Having no attributes is not a failure; the count is set to 0 below, so the loop does not run
  // over empty entries.
  if (read != RAVONEL_NOSUCCESSORS) XML_TRY(Xml_Client(context, read));
  if (read == RAVONEL_NOSUCCESSORS) count = 0;
  for (uint32_t i = 0; i < count; ++i) {
    RvOid type = 0;
    // The type is looked up while its attribute still exists, as the relationship is the way to
    // find it.
    XML_TRY(Xml_FirstSuccessor(context, attributes[i], "RvAttributeType", &type));
    if (type) XML_TRY(Xml_Client(context, RvCtxRemoveObject(context, type)));
    XML_TRY(Xml_Client(context, RvCtxRemoveObject(context, attributes[i])));
  }
  return Xml_Client(context, RvCtxRemoveObject(context, settings_class));
}

RvXMLSTS CleanSubscriber(RvXmlManager* m) {
  // Commits in a transaction of its own, so that DropSettingsClass below finds the class empty. If
  // it fails, the replication attributes are not touched.
  XML_TRY(RemoveSubscriberSettings(m));
  RvContext context = m->context;
  return InSchemaTransaction(context, [&](bool*) -> RvXMLSTS {
    std::vector<std::pair<RvOid, std::string>> classes;
    XML_TRY(SelectedClasses(m, &classes));
    for (const auto& entry : classes) XML_TRY(RemoveXsrOidAttribute(context, entry.first));
    return DropSettingsClass(context);
  });
}

}  // namespace

// The checks, the schema and the settings each depend on the step before, so the first failure
// skips those that follow and the import does not start.
int Xsr_RunSubscribe(RvXmlManager* m, const char* user, const char* password) {
  RvTimestampGetCurrent(&m->startTime);
  m->middleTime = m->endTime = m->startTime;
  m->SetParallelMode();
  if (const int connected = Xml_ConnectMain(m, user, password, XmlConnectionUse::kUpdating);
      connected != 0)
    return Finish(m, connected);
  XsrHeader header;
  RvXMLSTS status = CheckDocument(m, &header);
  if (succeeded(status)) {
    // The objects come from the published namespace and go into the subscriber's.
    m->originNamespace = header.namespace_.value_or("");
    status = PrepareSchema(m);
  }
  if (succeeded(status)) status = OpenSettings(m, &header);
  int result = Xml_RunResult(status);
  if (result == 0) {
    // Set before the import starts, so that its tasks match objects by the replication attribute
    // that PrepareSchema has just added.
    m->SetOidMode(XmlOidMode::kXsrOid);
    result = Xml_ImportParallel(m, user, password, m->connectionBufferKB);
  }
  // Objects that the checks refuse after the last phase are stored all the same: the subscriber
  // holds the increment, and its settings say so, or the next increment would be out of turn.
  if (result == 0 || m->refusedObjects != 0) {
    // A failed save replaces the result, but a successful one leaves it alone, so an import that
    // refused objects still reports its own failure.
    if (const int saved = Xml_RunResult(SaveSettings(m, &header)); saved != 0) result = saved;
  }
  RvTimestampGetCurrent(&m->endTime);
  return Finish(m, result);
}

int Xsr_RunUnsubscribe(RvXmlManager* m, const char* user, const char* password) {
  if (const int connected = Xml_ConnectMain(m, user, password, XmlConnectionUse::kUpdating);
      connected != 0)
    return Finish(m, connected);
  return Finish(m, Xml_RunResult(CleanSubscriber(m)));
}

int Xsr_RunDescribeSubscribers(RvXmlManager* m, const char* user, const char* password) {
  if (const int connected = Xml_ConnectMain(m, user, password, XmlConnectionUse::kUpdating);
      connected != 0)
    return Finish(m, connected);
  RvContext context = m->context;
  RvVersion current = 0;
  RvXMLSTS status = Xml_Client(context, RvCtxGetCurrentVersion(context, &current));
  std::vector<XsrDescriptor> list;
  // The settings are read under a version access, so a subscription running at the same time
  // cannot change them halfway through the list.
  if (succeeded(status)) status = Xml_Client(context, RvCtxStartVersionAccess(context, nullptr));
  if (succeeded(status)) {
    status = ListSubscribers(context, &list);
    const sts_status ended = RvCtxEndVersionAccess(context);
    if (succeeded(status)) status = Xml_Client(context, ended);
  }
  // The context is ended before anything is printed. The list holds its own copies of the texts,
  // so the report needs no connection.
  const int result = Finish(m, Xml_RunResult(status));
  if (result == 0) PrintSubscribers(m, current, list);
  return result;
}

// Works from the data file alone and needs no database. The kind is also given to the caller and
// is 0 if the header could not tell it.
int Xsr_DescribeDocument(RvXmlManager* m, uint32_t* kind) {
  XsrHeader header;
  *kind = 0;
  const RvXMLSTS status = ReadDocumentHeader(m->dataFile, kind, &header);
  if (failed(status)) return Xml_RunResult(status);
  if (*kind == kFullSnapshot || *kind == kIncrement) {
    PrintDocument(m, *kind, header);
  } else {
    // A readable document of another kind is not a failure: the line says so and the result is
    // still 0.
    printf("No %s Document in file %s\n", kProduct, m->dataFile.c_str());
  }
  return 0;
}

}  // namespace rv
