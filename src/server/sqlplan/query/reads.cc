// The nodes that read one thing of an object into a variable.

#include <limits>
#include <vector>

#include "server/sqlplan/handlers.h"
#include "server/sqlplan/objects.h"
#include "server/sqlplan/query/group_fold.h"
#include "server/sqlplan/query/row_state.h"
#include "server/sqlplan/selections.h"
#include "sql/common/collections.h"
#include "sql/common/convert.h"

namespace rv {
namespace {

using enum RvSQLOpcode;

// Decoding fixes the operand as either a variable or a register. For a variable, register_ holds
// kFirst merely as a filler, so is_register must look at variable_ before it compares.
class ObjectOperand {
 public:
  ObjectOperand(NodeDecoder& in, uint32_t number, bool is_register)
      : variable_(is_register ? std::nullopt : std::optional(in.variable(number))),
        register_(is_register ? in.reg(number) : Reg::kFirst) {}

  // A register is given back as it stands, 0 included, and the reads have to cope with that. A
  // variable may hold several ids, of which the first counts; one with none raises an error
  // instead of giving 0.
  oid_t get(SQLP_FRAME& frame) const {
    if (!variable_) return frame.object(register_);
    const Ids ids = sqlp_ids_of(frame[*variable_]);
    if (ids.empty()) sts_raise(sts::rvs::SQLNULLOBJECT);
    return ids.front();
  }

  bool is_register(Reg number) const { return !variable_ && register_ == number; }

 private:
  const std::optional<Var> variable_;
  const Reg register_;
};

class ObjectRead : public SqlpValueNode {
 public:
  bool reads_object_in(Reg number) const { return object_.is_register(number); }
  Var result() const { return result_; }
  oid_t property() const { return property_; }

  // Subclasses supply read, and this decides whether the row goes on. When the result is already
  // computed, neither the operand nor read is evaluated, so an empty operand raises nothing then.
  void run(SQLP_FRAME& frame, const Continuation* then) const final {
    // An earlier node of the row may have made the same read.
    if (frame.variable(result_).computed || read(frame, object_.get(frame), frame[result_])) {
      publish(frame, then);
    }
  }

 protected:
  // The decoder is consumed in order: the dependents in the base, then the classes, then what a
  // subclass reads. Members are initialised in the order of their declaration, so a new member
  // that reads must be declared in its place.
  ObjectRead(const AttributeNode& node, NodeDecoder& in)
      : SqlpValueNode(in, node.result, node.dependent_count),
        property_(node.attribute),
        classes_(in.read_array(node.class_count)),
        object_(in, node.object, node.source == ObjectSource::kRegister) {}

  // False ends the row.
  virtual bool read(SQLP_FRAME& frame, oid_t object, SqlValue& value) const = 0;

  const oid_t property_;
  const std::vector<oid_t> classes_;  // that successors must be of

 private:
  const ObjectOperand object_;
};

class Attribute final : public ObjectRead {
 public:
  Attribute(const AttributeNode& node, NodeDecoder& in)
      : ObjectRead(node, in),
        format_{node.precision, node.scale, in.initial_value(result_).encoding()},
        default_(in.optional_variable(node.default_variable)),
        list_owner_(in.state<oid_t>()) {}

  // What a run does for `object`, but for passing the row on.
  void read_into(SQLP_FRAME& frame, oid_t object) const {
    // The error state carries this node's opcode during the read and gets the outer one back once
    // read returns. Unlike run, this does not look at whether the result is already computed.
    const RvSQLOpcode outer = std::exchange(frame.run.error.opcode, opcode);
    read(frame, object, frame[result_]);
    frame.run.error.opcode = outer;
  }

 private:
  bool read(SQLP_FRAME& frame, oid_t object, SqlValue& value) const override {
    // An object that gives a row for each element of a list must not have it read for each.
    if (frame.row && frame.row->is_repeat && value.is_list() &&
        frame.state(list_owner_) == object) {
      return true;
    }
    if (!sqlp_read_attribute(frame.run, object, property_, format_, value)) {
      // When the read finds nothing, only a real object takes the default; object 0 gives NULL
      // even where a default exists. The default is given the encoding of the result, and both
      // outcomes are marked is_default.
      if (default_ && object != 0) {
        value = frame[*default_];
        value.set_encoding(format_.encoding);
      } else {
        value.set_null();
      }
      value.marks().is_default = true;
    }
    if (value.is_list()) frame.state(list_owner_) = object;
    return true;
  }

  const AttributeFormat format_;
  const std::optional<Var> default_;
  const StateSlot<oid_t> list_owner_;
};

class PseudoColumn final : public ObjectRead {
 public:
  PseudoColumn(const AttributeNode& node, NodeDecoder& in)
      : ObjectRead(node, in),
        name_path_(opcode == kFullClassName || opcode == kFullName ? in.read<NamePath>()
                                                                   : NamePath()) {}

 private:
  bool read(SQLP_FRAME& frame, oid_t object, SqlValue& value) const override {
    if (object == 0) return value.set_null(), true;
    // kOid and kFullName speak of the object itself, the others of its class. For kFullClassName,
    // say, the class replaces the object here, and its name is read below with name_path_.
    if (opcode != kOid && opcode != kFullName) object = sqlp_class_of(frame.run, object);
    if (opcode == kOid || opcode == kClassOid) {
      sqlp_oid_text(object, value);
    } else {
      sqlp_read_full_name(frame.run, object, name_path_, value);
    }
    return true;
  }

  const NamePath name_path_;  // none for the plain name
};

// NULL without a successor. Otherwise a column shows the first, and a test gets a value that only
// is not NULL.
class Relationship final : public ObjectRead {
 public:
  Relationship(const AttributeNode& node, NodeDecoder& in) : ObjectRead(node, in) {}

 private:
  bool read(SQLP_FRAME& frame, oid_t object, SqlValue& value) const override {
    const oid_t first = sqlp_first_successor(frame.run, object, property_, classes_);
    if (first != 0 && is_projection) {
      sqlp_oid_text(first, value);
    } else {
      value.reset(first != 0 ? TypeCode::kUnknown : TypeCode::kNull);
    }
    return true;
  }
};

class Cardinality final : public ObjectRead {
 public:
  Cardinality(const AttributeNode& node, NodeDecoder& in) : ObjectRead(node, in) {}

 private:
  bool read(SQLP_FRAME& frame, oid_t object, SqlValue& value) const override {
    value.set_integer(sqlp_rel_count(frame.run, object, property_, classes_));
    return true;
  }
};

class Successor final : public ObjectRead {
 public:
  Successor(const AttributeNode& node, NodeDecoder& in)
      : ObjectRead(node, in), position_(in.variable(node.position_or_size)) {}

 private:
  bool read(SQLP_FRAME& frame, oid_t object, SqlValue& value) const override {
    // A position that does not convert becomes 0 and raises the same error as 0 or a negative one.
    const int64_t position = sql_to_integer(frame[position_]).value_or(0);
    if (position < 1) sts_raise(sts::rvs::SQLOUTOFBOUNDS);
    // A position beyond 32 bits ends the row before the cast can wrap: 4294967297 would become
    // index 0 and give the first successor.
    if (position > std::numeric_limits<uint32_t>::max()) return false;
    const oid_t successor =
        sqlp_successor_at(frame.run, object, property_, static_cast<uint32_t>(position - 1));
    if (successor != 0) value.set_oid(successor);
    return successor != 0;
  }

  const Var position_;
};

// Of one object in their order, or of all the objects of a group, each once.
class AllSuccessors final : public SqlpValueNode {
 public:
  AllSuccessors(const SuccsNode& node, NodeDecoder& in)
      : SqlpValueNode(in, node.result),
        object_(in, node.source, node.source_is_object == 1),
        relationship_(node.relationship),
        group_(opcode == kGetGrpSuccs ? in.nonzero_variable(node.group_selection) : std::nullopt) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    SqlValue owners;
    if (group_) {
      owners = frame[*group_];
    } else {
      owners.set_oid(object_.get(frame));
    }
    SqlValue& successors = frame[result_];
    successors.reset(TypeCode::kSelection);
    for (const oid_t owner : sqlp_ids_of(owners)) {
      sqlp_append_successors(frame.run, owner, relationship_, successors);
    }
    // One owner keeps the order of its successors, such as 7, 5. Two owners with 7, 5 and 5, 9
    // append 7, 5, 5, 9, and normalising removes the second 5.
    if (owners.count() > 1) sql_selection_normalise(successors);
    publish(frame, then);
  }

 private:
  const ObjectOperand object_;
  const oid_t relationship_;
  const std::optional<Var> group_;
};

}  // namespace

// Gives the result variable when the node is an Attribute that takes its object from this
// register. The two functions below cast without a check, so they need a node for which this has
// given a value.
std::optional<Var> sqlp_attribute_read_of(const SqlpNode& node, Reg object) {
  const auto* read = dynamic_cast<const Attribute*>(&node);
  if (!read || !read->reads_object_in(object)) return std::nullopt;
  return read->result();
}

oid_t sqlp_attribute_read_attribute(const SqlpNode& node) {
  return static_cast<const Attribute&>(node).property();
}

// Reads for the object passed in and does not consult the node's own operand, so nothing need be
// bound to the register first.
void sqlp_attribute_read(const SqlpNode& node, SQLP_FRAME& frame, oid_t object) {
  static_cast<const Attribute&>(node).read_into(frame, object);
}

void sqlp_add_read_handlers(SqlpHandlerTable& table) {
  table.add<Attribute, AttributeNode>({kAttribute});
  table.add<PseudoColumn, AttributeNode>({kClassOid, kClassName, kFullClassName, kFullName, kOid});
  table.add<Relationship, AttributeNode>({kRelationship});
  table.add<Cardinality, AttributeNode>({kRshpCardinality});
  table.add<Successor, AttributeNode>({kSuccessor});
  table.add<AllSuccessors, SuccsNode>({kGetSuccs, kGetGrpSuccs});
}

}  // namespace rv
