/*
 * Builds relationships out of matching attribute values and checks the successor lists on both
 * sides. The fixture creates two companies, and the tests add people, and in the last case link
 * objects, whose references are looked up among the companies' or people's keys. Objects are
 * committed before a build call runs, and the lists are then read back through successors(). A
 * repeated build must leave the same lists, so two of the tests run theirs twice.
 */
#include "system/oos/oos_fixture.h"

namespace rv::test {
namespace {

constexpr oid_t kNumber = 7001;
constexpr oid_t kCode = 7002;
constexpr oid_t kNumberReference = 7003;
constexpr oid_t kCodeReference = 7004;
constexpr oid_t kWorksFor = 7101;
constexpr oid_t kEmploys = 7102;

constexpr IndexAttribute number(oid_t attribute) { return {attribute, TypeCode::kInteger, 4}; }
// The longest company code, "abc", has three characters. The second test sets a reference of
// "abcd" against it.
constexpr IndexAttribute code(oid_t attribute) { return {attribute, TypeCode::kString, 3}; }

class RelationshipBuilder : public OosSchemaTest {
 protected:
  RelationshipBuilder() {
    // A company's number equals its index in `companies`: reference 0 means companies[0] with code
    // "abc", and reference 1 means companies[1] with code "de".
    companies = create(kCompany, {Attributes().string(kCode, "abc").integer(kNumber, 0),
                                  Attributes().string(kCode, "de").integer(kNumber, 1)});
  }

  // The build has transactions of its own, so the test's must hold no lock.
  sts_status build_one_to_many(const IndexAttribute& key, const IndexAttribute& reference,
                               uint32_t maximum = kNoMaximumSuccessors) {
    commit();
    const IndexAttribute attributes[] = {key, reference};
    std::array<char, 32> room;
    OutBuffer<char> text(room);
    // `tid` is read after commit(), so it names the transaction that commit() has just begun.
    const sts_status status = rvs_mob_build_o2m_rels_ctx(
        link(), tid, IdList{kCompany}, IdList{kPerson}, kWorksFor, kEmploys, attributes, 0, true,
        true, maximum, kNoWait, &failure.object, text);
    // The text is taken by its size, because `room` is not initialised and no terminator is relied
    // on.
    failure.key.assign(room.data(), text.size());
    return status;
  }

  IdList companies;
};

TEST_F(RelationshipBuilder, OneToManyLinksBothWaysAndRepoints) {
  const auto person = [](int32_t company) {
    return Attributes().integer(kNumberReference, company);
  };
  // people[0] and people[3] refer to companies[1], people[1] to companies[0], and people[2] has no
  // reference, so it must end without a company and without an error.
  const IdList people = create(kPerson, {person(1), person(0), Attributes(), person(1)});
  // The second run meets links that already exist and must neither double nor reorder them.
  for (int run = 0; run < 2; ++run) {
    EXPECT_OK(build_one_to_many(number(kNumber), number(kNumberReference)));
    EXPECT_EQ(successors(companies[0], kEmploys), IdList{people[1]});
    EXPECT_EQ(successors(companies[1], kEmploys), (IdList{people[0], people[3]}));
    EXPECT_EQ(successors(people[3], kWorksFor), IdList{companies[1]});
    EXPECT_EQ(successors(people[2], kWorksFor), IdList{});
  }
  // With at most one successor allowed, companies[1] is over the limit, as both people[0] and
  // people[3] refer to it.
  EXPECT_STATUS(build_one_to_many(number(kNumber), number(kNumberReference), 1),
                sts::rvs::BUILDRELINVSUCC);

  // Changing the stored reference from 1 to 0 does not move the link by itself; the next build
  // does that.
  EXPECT_OK(rvs_mob_write_ctx(link(), tid, people[0], person(0).section(), {}, 0, kNoWait));
  EXPECT_OK(build_one_to_many(number(kNumber), number(kNumberReference)));
  EXPECT_EQ(successors(people[0], kWorksFor), IdList{companies[0]});
  // The moved person is added at the end, so people[1] stays first although people[0] was created
  // earlier.
  EXPECT_EQ(successors(companies[0], kEmploys), (IdList{people[1], people[0]}));
  EXPECT_EQ(successors(companies[1], kEmploys), IdList{people[3]});
}

TEST_F(RelationshipBuilder, ASourceWithoutTargetIsReportedAndItsBatchUndone) {
  // The numbers 1 and 0 have a company and -17 has none. Among the codes, "de" matches, while
  // "abcd" merely starts with the key "abc".
  const IdList people =
      create(kPerson, {Attributes().integer(kNumberReference, 1).string(kCodeReference, "de"),
                       Attributes().integer(kNumberReference, 0).string(kCodeReference, "de"),
                       Attributes().integer(kNumberReference, -17).string(kCodeReference, "abcd")});
  EXPECT_STATUS(build_one_to_many(number(kNumber), number(kNumberReference)),
                sts::rvs::BUILDRELNOPKEY);
  // The failure names the source object and gives its reference as text, here "-17".
  EXPECT_EQ(std::pair(failure.object, failure.key), std::pair(people[2], std::string("-17")));
  // people[0] does match companies[1], yet it has no link, because it shared a batch with the
  // failing source.
  EXPECT_EQ(successors(people[0], kWorksFor), IdList{});

  // A reference that only begins with a target's key is not that key.
  EXPECT_STATUS(build_one_to_many(code(kCode), code(kCodeReference)), sts::rvs::BUILDRELNOPKEY);
}

TEST_F(RelationshipBuilder, ManyToManyPassesOverUnmatchedLinks) {
  const IdList people =
      create(kPerson, {Attributes().integer(kNumber, 10), Attributes().integer(kNumber, 11),
                       Attributes().integer(kNumber, 12)});
  const auto pair = [](int32_t person, std::string_view company) {
    return Attributes().integer(kNumberReference, person).string(kCodeReference, company);
  };
  // Enough links for a commit in the middle of a group.
  std::vector<Attributes> links(3999, pair(10, "abc"));
  // These six follow 3999 equal links, which makes 4005. Person 99 and company "xyz" do not exist,
  // so three of the six match on one side at most, and the pair of 11 and "de" occurs twice.
  links.insert(links.end(), {pair(99, "de"), pair(11, "de"), pair(11, "abc"), pair(12, "xyz"),
                             pair(99, "abc"), pair(11, "de")});
  create(kLink, links);

  // The order is the person's key, the company's key, then the link's reference to the person and
  // its reference to the company.
  const IndexAttribute attributes[] = {number(kNumber), code(kCode), number(kNumberReference),
                                       code(kCodeReference)};
  for (int run = 0; run < 2; ++run) {
    commit();
    EXPECT_OK(rvs_mob_build_m2m_rels_ctx(
        link(), tid, IdList{kPerson}, IdList{kCompany}, kLink, kWorksFor, kEmploys, attributes, 1,
        1, 0, 0, true, true, kNoMaximumSuccessors, false, kNoMaximumSuccessors, kNoWait, nullptr));
    // The 3999 equal links yield a single successor.
    EXPECT_EQ(successors(people[0], kWorksFor), IdList{companies[0]});
    // Successors follow the order of the links: the one to "de" comes before the one to "abc". The
    // second link to "de" adds nothing.
    EXPECT_EQ(successors(people[1], kWorksFor), (IdList{companies[1], companies[0]}));
    // Person 12 exists, but the one link that names it asks for company "xyz".
    EXPECT_EQ(successors(people[2], kWorksFor), IdList{});
    EXPECT_EQ(successors(companies[0], kEmploys), (IdList{people[0], people[1]}));
    EXPECT_EQ(successors(companies[1], kEmploys), IdList{people[1]});
  }

  commit();
  OutBuffer<char> no_text;
  EXPECT_STATUS(rvs_mob_build_o2m_ordered_rels_ctx(link(), tid, IdList{kPerson}, IdList{kCompany},
                                                   9999, kWorksFor, kEmploys, attributes, 1, 1, 0,
                                                   0, true, true, 5, kNoWait, nullptr, no_text),
                sts::rvs::NOSUCHCLASS);
  // With the last two swapped, the integer key of a person faces a string reference and the string
  // key of a company an integer one, so the description is refused.
  const IndexAttribute crossed[] = {attributes[0], attributes[1], attributes[3], attributes[2]};
  EXPECT_STATUS(rvs_mob_build_o2m_ordered_rels_ctx(link(), tid, IdList{kPerson}, IdList{kCompany},
                                                   kLink, kWorksFor, kEmploys, crossed, 1, 1, 0, 0,
                                                   true, true, 5, kNoWait, nullptr, no_text),
                sts::rvs::INVKEYDSC);
}

}  // namespace
}  // namespace rv::test
