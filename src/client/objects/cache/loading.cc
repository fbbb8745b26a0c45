// How objects get into the cache.
//
// Loading recurses: an object needs its class first, and a schema object that has just been loaded
// loads others, its superclasses for one. So objects that are read together are not installed in
// the order in which they arrive. Their images are set aside as a batch, each object is loaded as
// if alone, and whichever load needs an image looks in the batch before it asks the server.

#include <optional>
#include <utility>

#include "client/objects/cache/object_image.h"
#include "client/objects/cache/object_manager.h"
#include "client/objects/schema/class.h"
#include "client/objects/session/batches.h"
#include "client/objects/user/user_object.h"
#include "rpc/calls/oos.h"

namespace rv {
namespace {

// Far more than any real schema needs; it stops a cycle of damaged objects from using up the stack.
constexpr int kMaxNestedClassLoads = 200;

// The part of `wanted` that the object lacks.
std::optional<MobReadMode> missing_part(const RvBasicObject& object, MobReadMode wanted) {
  const bool attributes = wanted != MobReadMode::kRelationships && !object.has_attributes_loaded();
  const bool relationships =
      wanted != MobReadMode::kAttributes && !object.has_relationships_loaded();
  if (attributes) return relationships ? MobReadMode::kWhole : MobReadMode::kAttributes;
  if (relationships) return MobReadMode::kRelationships;
  return std::nullopt;
}

// The class that LoadClass would give without asking the server, when the cache holds it whole; a
// load of many objects of one class asks for it once an object.
RvClass* cached_class(const RvObjMan& man, oid_t oid) {
  RvUserObject* const found = man.FindAny(oid);
  if (!found || !found->is_fully_loaded() || found->is_deleted() || !found->IsClass()) {
    return nullptr;
  }
  return static_cast<RvClass*>(found);
}

LoadState state_after(MobReadMode mode) {
  if (mode == MobReadMode::kAttributes) return LoadState::kAttributes;
  return mode == MobReadMode::kRelationships ? LoadState::kRelationships : LoadState::kFull;
}

}  // namespace

sts_status RvObjMan::LoadObject(oid_t oid, RvUserObject*& object) {
  return Load(oid, MobReadMode::kWhole, object);
}

// These two are the start of most calls on an object, which most often has what they load.
sts_status RvObjMan::LoadObjectAttributes(oid_t oid, RvUserObject*& object) {
  object = FindAny(oid);
  if (object && !object->is_deleted() && object->has_attributes_loaded()) return sts::SUCCESS;
  return Load(oid, MobReadMode::kAttributes, object);
}

sts_status RvObjMan::LoadObjectRelationships(oid_t oid, RvUserObject*& object) {
  object = FindAny(oid);
  if (object && !object->is_deleted() && object->has_relationships_loaded()) return sts::SUCCESS;
  return Load(oid, MobReadMode::kRelationships, object);
}

sts_status RvObjMan::CompleteObject(RvUserObject& object) {
  return LoadMissing(object, MobReadMode::kWhole);
}

sts_status RvObjMan::Load(oid_t oid, MobReadMode mode, RvUserObject*& object) {
  RV_TRY(FindLive(oid, object));
  if (object) return missing_part(*object, mode) ? LoadMissing(*object, mode) : sts::SUCCESS;

  ByteVector storage;
  ObjectImage image;
  RV_TRY(GetImage(oid, mode, storage, image));
  RV_TRY(CreateObject(oid, image.class_id, object));
  // Loading its class may have loaded the object itself.
  const auto missing = missing_part(*object, mode);
  return missing ? Install(*object, *missing, image) : sts::SUCCESS;
}

sts_status RvObjMan::LoadMissing(RvUserObject& object, MobReadMode mode) {
  const auto missing = missing_part(object, mode);
  if (!missing) return sts::SUCCESS;
  ByteVector storage;
  ObjectImage image;
  RV_TRY(GetImage(object.oid(), *missing, storage, image));
  return Install(object, *missing, image);
}

sts_status RvObjMan::GetImage(oid_t oid, MobReadMode mode, ByteVector& storage,
                              ObjectImage& image) {
  if (const ObjectImage* fetched = batch_ ? batch_->Find(oid, mode) : nullptr) {
    image = *fetched;
    return sts::SUCCESS;
  }
  RV_TRY(ReadImage(oid, mode, image.class_id, storage));
  return split_image(*this, oid, storage, image);
}

sts_status RvObjMan::Install(RvUserObject& object, MobReadMode mode, const ObjectImage& image) {
  const bool with_attributes = mode != MobReadMode::kRelationships;
  RvAttributeTable attributes(object.attributes().memory());
  if (with_attributes && !image.attributes.empty()) {
    RV_TRY(attributes.Decode(*this, image.attributes));
  }
  if (mode != MobReadMode::kAttributes) {
    RV_TRY(object.relationships().Merge(*this, image.relationships));
  }
  if (with_attributes) object.attributes() = std::move(attributes);
  return object.SetLoadState(*this, state_after(mode));
}

sts_status RvObjMan::CreateObject(oid_t oid, oid_t class_id, RvUserObject*& object) {
  if (class_id == oid) {
    object = &MakeMetaClass(oid, RvObjectKind::kClass, nullptr);
  } else {
    const ScopedValue nesting(nested_class_loads_, nested_class_loads_ + 1);
    if (nested_class_loads_ > kMaxNestedClassLoads) {
      return Fail(sts::INTERNALERROR, "Loading object when class expected");
    }
    RvClass* object_class = cached_class(*this, class_id);
    if (!object_class) RV_TRY(LoadClass(class_id, object_class));
    object = FindSchema(oid);
    if (!object) object = &object_class->MakeInstanceHandle(*this, oid);
  }
  return sts::SUCCESS;
}

RvClass& RvObjMan::MakeMetaClass(oid_t oid, RvObjectKind kind, RvClass* root) {
  auto& made =
      static_cast<RvClass&>(Register(std::make_unique<RvClass>(oid), RvObjectKind::kClass));
  made.set_kind(kind);
  made.set_class(root ? *root : made);
  return made;
}

void RvObjMan::MakeMetaClasses() {
  RvClass& root = MakeMetaClass(predefined(Predefined::kClass), RvObjectKind::kClass, nullptr);
  for (size_t slot = 1; slot < kNumMetaClasses; ++slot) {
    MakeMetaClass(predefined_ids_[slot], static_cast<RvObjectKind>(slot), &root);
  }
}

sts_status RvObjMan::LoadClass(oid_t oid, RvClass*& loaded) {
  const auto no_update_locks = WithoutUpdateLocks();
  RvUserObject* object = nullptr;
  RV_TRY(LoadObject(oid, object));
  if (!object->IsClass()) return Fail(sts::INTERNALERROR, "Loading object when class expected");
  loaded = static_cast<RvClass*>(object);
  return sts::SUCCESS;
}

sts_status RvObjMan::GetObjectHandle(oid_t oid, RvUserObject*& object) {
  RV_TRY(FindLive(oid, object));
  if (object) return sts::SUCCESS;
  oid_t class_id = oid;
  RV_TRY(ServerObjectClasses({&class_id, 1}));
  return MakeObjectOfClass(oid, class_id, object);
}

sts_status RvObjMan::MakeObjectOfClass(oid_t oid, oid_t class_id, RvUserObject*& object) {
  RV_TRY(FindLive(oid, object));
  if (object) return sts::SUCCESS;
  RV_TRY(CreateObject(oid, class_id, object));
  if (object->load_state() != LoadState::kNew) return sts::SUCCESS;
  return object->SetLoadState(*this, LoadState::kHandle);
}

sts_status RvObjMan::GetObjectHandles(Ids oids) {
  std::vector<oid_t> uncached;
  for (const oid_t oid : oids) {
    if (!FindAny(oid)) uncached.push_back(oid);
  }
  std::vector<oid_t> classes = uncached;
  const sts_status status = ServerObjectClasses(classes);
  // The server does not say which object it missed; the last loop finds that out.
  if (failed(status) && status != sts::OBJECTNOTFOUND) return status;

  RvUserObject* object = nullptr;
  for (size_t i = 0; succeeded(status) && i < uncached.size(); ++i) {
    RV_TRY(MakeObjectOfClass(uncached[i], classes[i], object));
  }
  for (const oid_t oid : oids) RV_TRY(GetObjectHandle(oid, object));
  return sts::SUCCESS;
}

sts_status RvObjMan::LoadObjects(Ids oids, MobReadMode mode) {
  if (mode != MobReadMode::kAttributes && mode != MobReadMode::kRelationships) {
    mode = MobReadMode::kWhole;
  }
  std::vector<oid_t> wanted;
  for (const oid_t oid : oids) {
    RvUserObject* object = nullptr;
    RV_TRY(FindLive(oid, object));
    if (object && !missing_part(*object, mode)) continue;
    if (wanted.empty() || wanted.back() != oid) wanted.push_back(oid);
  }
  for (const Ids batch : batches(Ids(wanted), ids_per_read())) RV_TRY(LoadBatch(batch, mode));
  return sts::SUCCESS;
}

// The objects of each chunk are installed while the server makes the next.
sts_status RvObjMan::LoadBatch(Ids oids, MobReadMode mode) {
  ByteVector unfinished;  // an image that the last chunk left unfinished
  return ReadImageChunks(oids, mode, [&](Bytes chunk, bool last) {
    // A chunk stays in place until its objects are made; only an image that it ends is copied.
    ByteVector joined;
    if (!unfinished.empty()) {
      joined = std::exchange(unfinished, {});
      append_bytes(joined, chunk);
      chunk = joined;
    }
    ImageBatch batch(mode, batch_);
    RV_TRY(batch.SplitChunk(*this, chunk, last ? nullptr : &unfinished));
    const ScopedValue<const ImageBatch*> installing(batch_, &batch);
    RvUserObject* object = nullptr;
    for (size_t at = 0; at < batch.size(); ++at) RV_TRY(Load(batch.oid(at), mode, object));
    return sts::SUCCESS;
  });
}

sts_status RvObjMan::ListClassInstances(oid_t class_id, std::vector<oid_t>& oids) {
  std::vector<oid_t> room(ids_per_read());
  OutBuffer<oid_t> batch(room);
  uint32_t stream = kNoStream;
  sts_status status = RawRequest(rvs_mob_class_enum_start_ctx, tid(), class_id, &stream,
                                 version_time(), batch, lock_wait());
  if (succeeded(status)) {
    while (succeeded(status) && !batch.empty()) {
      oids.insert(oids.end(), batch.filled().begin(), batch.filled().end());
      status = RawRequest(rvs_mob_class_enum_many_ctx, stream, batch);
    }
    SendUnawaited(rvs_mob_class_enum_end_ctx, stream);
  }
  if (status != sts::rvs::ENDOFSTREAM) return MapServerStatus(status);
  oids.insert(oids.end(), batch.filled().begin(), batch.filled().end());
  return sts::SUCCESS;
}

sts_status RvObjMan::ObjectSize(oid_t oid, uint32_t& size) {
  RvUserObject* object = nullptr;
  RV_TRY(FindLive(oid, object));
  if (object && object->has_changes()) RV_TRY(CompleteObject(*object));
  if (object && object->is_fully_loaded()) {
    size = object->GetObjectImageSize();
    return sts::SUCCESS;
  }
  // The server's length is that of the image, which leaves out the class id that the size counts.
  RV_TRY(ServerObjectSize(oid, size));
  size += kWordSize;
  return sts::SUCCESS;
}

}  // namespace rv
