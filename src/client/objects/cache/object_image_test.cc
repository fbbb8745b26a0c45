/*
 * Builds server answers word by word and checks how ImageBatch and split_image cut them into
 * sections. The helpers write an id, a class id and the sections that a read mode calls for, so
 * the same ids can be tried in each mode. The tests cover ids that equal tags, lookups in and out
 * of turn, truncated bytes and a wrong tag.
 */
#include "client/objects/cache/object_image.h"

#include <gmock/gmock.h>

#include "client/objects/session/user_appli.h"

namespace rv {
namespace {

constexpr oid_t kClass = 4097;

ByteVector attribute_section() {
  ByteVector section;
  append_words(section, {kAttributeTag, 1});
  append_scalar_entry(section, 4100, TypeCode::kInteger, bytes_of(int32_t{7}));
  return section;
}

ByteVector relationship_section() {
  ByteVector section;
  append_words(section, {kRelationshipTag, 1, 4200, 2, 9001, 9002});
  return section;
}

// With `class_of_each`, the class of each object is its id plus that.
ByteVector images_of(std::initializer_list<oid_t> oids, MobReadMode mode, oid_t class_of_each = 0) {
  ByteVector bytes;
  for (const oid_t oid : oids) {
    // The class id can tell the images apart: with kClass as the addend, object 30 gets class
    // 4127, so a lookup that gives another object's image shows.
    append_words(bytes, {oid, class_of_each != 0 ? oid + class_of_each : kClass});
    // kWhole passes both tests and so gets both sections, attributes first.
    if (mode != MobReadMode::kRelationships) append_bytes(bytes, attribute_section());
    if (mode != MobReadMode::kAttributes) append_bytes(bytes, relationship_section());
  }
  return bytes;
}

TEST(ObjectImage, AnIdThatLooksLikeATagStillBeginsAnObject) {
  RvUserAppli app;
  for (const MobReadMode mode :
       {MobReadMode::kWhole, MobReadMode::kAttributes, MobReadMode::kRelationships}) {
    ImageBatch batch(mode, nullptr);
    // Read for attributes alone, the first image is followed by kRelationshipTag as an id, just
    // where a whole image would have its second section.
    ASSERT_EQ(batch.Split(app, images_of({5000, kRelationshipTag, kAttributeTag}, mode)),
              sts::SUCCESS);
    for (const oid_t oid : {oid_t{5000}, kRelationshipTag, kAttributeTag}) {
      const ObjectImage* image = batch.Find(oid, mode);
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(image->class_id, kClass);
      EXPECT_EQ(image->attributes.empty(), mode == MobReadMode::kRelationships);
      EXPECT_EQ(image->relationships.empty(), mode == MobReadMode::kAttributes);
    }
    // Half an image must never pass for a whole one.
    EXPECT_EQ(batch.Find(5000, MobReadMode::kWhole) != nullptr, mode == MobReadMode::kWhole);
  }
}

TEST(ObjectImage, ABatchFindsItsImagesInAnyOrderAndNoOthers) {
  RvUserAppli app;
  ImageBatch outer(MobReadMode::kWhole, nullptr);
  ASSERT_EQ(outer.Split(app, images_of({9}, MobReadMode::kWhole, kClass)), sts::SUCCESS);
  ImageBatch batch(MobReadMode::kWhole, &outer);
  ASSERT_EQ(batch.Split(app, images_of({30, 10, 20, 10}, MobReadMode::kWhole, kClass)),
            sts::SUCCESS);
  // Goes forward, back and to the same id twice; 9 is in the outer batch alone. Either image of 10
  // will do, since both have class 4107.
  for (const oid_t oid : {30, 10, 30, 20, 20, 10, 9}) {
    const ObjectImage* image = batch.Find(oid, MobReadMode::kWhole);
    ASSERT_NE(image, nullptr) << oid;
    EXPECT_EQ(image->class_id, oid + kClass);
  }
  // These lie below, between and above the ids held.
  for (const oid_t oid : {0, 11, 31}) EXPECT_EQ(batch.Find(oid, MobReadMode::kWhole), nullptr);
}

TEST(ObjectImage, AnImageCutAnywhereIsRefused) {
  RvUserAppli app;
  const ByteVector whole = images_of({5000}, MobReadMode::kWhole);
  for (size_t size = 1; size < whole.size(); ++size) {
    ImageBatch batch(MobReadMode::kWhole, nullptr);
    EXPECT_EQ(batch.Split(app, {whole.begin(), whole.begin() + size}), sts::INTERNALERROR) << size;
  }
}

TEST(ObjectImage, AWrongTagIsNamed) {
  RvUserAppli app;
  ByteVector bytes = attribute_section();
  // The bad tag stands where the relationship section would begin.
  append_words(bytes, {0xBAD, 0});
  ObjectImage image;
  EXPECT_EQ(split_image(app, 0x2a, bytes, image), sts::INTERNALERROR);
  EXPECT_THAT(app.error_record().text,
              ::testing::EndsWith("Wrong data tag read (41545400, 52454c00): bad for 0x2a"));
}

}  // namespace
}  // namespace rv
