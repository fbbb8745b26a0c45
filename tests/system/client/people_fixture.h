#pragma once

#include <gmock/gmock.h>

#include "support/client.h"
#include "support/server.h"

namespace rv::test {

// A server with a small schema, and a client connected to it.
//
//   Person   name (string), age (integer), employer -> Company
//   Company  title (string, not null), staff -> Person (ordered)
class PeopleTest : public ::testing::Test {
 protected:
  PeopleTest() {
    Client designer(server_.name(), DATA_DEFINITION);
    designer.Begin();
    person_class_ = designer.DefineClass("Person");
    const RvOid company = designer.DefineClass("Company");
    designer.DefineAttribute(person_class_, "name", RV_STRING);
    age_attribute_ = designer.DefineAttribute(person_class_, "age", RV_INTEGER);
    designer.DefineAttribute(company, "title", RV_STRING, {.nullable = false});
    designer.DefineRelationship({person_class_, "employer"}, {company, "staff", true});
    designer.Commit();
    client_.Connect(server_.name());
  }

  static RvOid AddPerson(Client& client, int32_t age) {
    const RvOid person = client.Create("Person");
    client.Set(person, "age", age);
    return person;
  }

  static RvOid AddCompany(Client& client) {
    const RvOid company = client.Create("Company");
    client.Set(company, "title", "Initech");
    return company;
  }

  // Commits people whose ages are 0, 1, 2 and so on.
  Oids StorePeople(int count) {
    Oids people;
    client_.Begin();
    for (int age = 0; age < count; ++age) people.push_back(AddPerson(client_, age));
    client_.Commit();
    return people;
  }

  TestServer server_;
  Client client_;
  RvOid person_class_ = 0;
  RvOid age_attribute_ = 0;
};

}  // namespace rv::test
