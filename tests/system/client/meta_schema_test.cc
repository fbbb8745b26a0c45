// The meta-schema that the first connect makes.

#include <gmock/gmock.h>

#include "support/client.h"
#include "support/server.h"

namespace rv::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// The test walks the meta-schema as ordinary data, through the same generic calls that read user
// objects.
TEST(MetaSchema, DescribesItself) {
  TestServer server;
  Client client(server.name(), DATA_DEFINITION);
  client.Begin();
  // Relies on the order of RvAttributes: the first attribute of RvClass has to be the one holding
  // its name, a string of at most 256.
  const RvOid name = client.Successors(client.Class("RvClass"), "RvAttributes").at(0);
  const RvOid name_type = client.Successors(name, "RvAttributeType").at(0);
  EXPECT_EQ(client.Integer(name_type, "RvBasicType"), RV_STRING);
  EXPECT_EQ(client.Integer(name_type, "RvMaxSize"), 256);

  for (const char* kind : {"RvClass", "RvAttribute", "RvRelationship", "RvEntryPointDictionary"}) {
    for (const RvOid object : client.Instances(kind)) {
      const std::string key = client.String(object, "RvName");
      // The count goes in as the room in `found`, here one object. The lookup by name must then
      // lead back to the object the name was read from.
      uint32_t count = 1;
      RvOid found = 0;
      EXPECT_ANSWER(client, RAVONEL_SUCCESS,
                    RvCtxGetObjectsFromEntryPoint(client, &count, &found, key.c_str(),
                                                  "RvNameDictionary", nullptr));
      EXPECT_EQ(found, object) << key;
    }
  }
  for (const RvOid relationship : client.Instances("RvRelationship")) {
    const RvOid inverse = client.Successors(relationship, "RvInverseRelationship").at(0);
    // The inverse of the inverse has to be the relationship itself and nothing else. The target's
    // list is only searched, since many relationships may end at one class.
    EXPECT_THAT(client.Successors(inverse, "RvInverseRelationship"), ElementsAre(relationship));
    const RvOid target = client.Successors(relationship, "RvSuccessors").at(0);
    EXPECT_THAT(client.Successors(target, "RvSuccessorOf"), Contains(relationship));
  }
}

}  // namespace
}  // namespace rv::test
