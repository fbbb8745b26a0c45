// The features of the accessors section of an Eiffel class file.

#include "runtime/status.h"
#include "sdl/generators/eiffel_generator.h"
#include "sdl/generators/java_generator.h"
#include "sdl/model/elements.h"
#include "sdl/model/values.h"

namespace rv {
namespace {

template <class... Args>
void put(std::string& out, std::string_view format, const Args&... args) {
  out += sts_format(format, args...);
}

// Writes a group's header before its first feature.
class Header {
 public:
  Header(std::string& out, std::string_view text) : out_(out), text_(text) {}
  void operator()() {
    if (!written_) out_ += text_;
    written_ = true;
  }
  bool written() const { return written_; }

 private:
  std::string& out_;
  std::string_view text_;
  bool written_ = false;
};

const OdlAttribute& attribute_of(const AttributeShape& attribute) {
  return static_cast<const OdlAttribute&>(*attribute.element);
}

const OdlRelationship& relationship_of(const RelationshipShape& relationship) {
  return static_cast<const OdlRelationship&>(*relationship.element);
}

std::string lower(std::string_view text) { return LowerCaseCopy(text); }

std::string successor_name(const RelationshipShape& relationship) {
  return UpperCaseCopy(odl_simple_name(*relationship.successor));
}

bool is_byte_array(std::string_view type) { return UpperCaseCopy(type) == "ARRAY [NATURAL_8]"; }

bool named_container(const RelationshipShape& relationship) {
  return relationship_of(relationship).collectionKind == kOdlNamedContainer;
}

std::string container_name(const RelationshipShape& relationship) {
  return relationship_of(relationship).containerName.value_or("");
}

bool hash_table(const RelationshipShape& relationship) {
  return named_container(relationship) &&
         UpperCaseCopy(container_name(relationship)) == "RV_HASH_TABLE";
}

// The container's name without its "RV_" prefix.
std::string unprefixed_container_name(const RelationshipShape& relationship) {
  const std::string name = container_name(relationship);
  if (name.size() >= 4 && name.compare(0, 3, "RV_") == 0) return name.substr(3);
  return name;
}

// The container's parameters in the order the schema writes them; "" for one it lacks.
std::string container_parameter(const RelationshipShape& relationship, size_t index) {
  const std::vector<std::string>& stored = relationship_of(relationship).containerParameters;
  return index < stored.size() ? stored[stored.size() - 1 - index] : "";
}

std::string name_property(const OdlElt& element) {
  const char* name = element.GetNameProperty();
  return name ? name : "";
}

// The names of the class's indexes and entry-point dictionaries.
void write_proxy_names(const ClassShape& shape, std::string& out) {
  Header indexes(out, "feature -- Index Access\n\n");
  for (const IndexShape& index : shape.indexes) {
    indexes();
    put(out, "\t%s_name: STRING = \"%s\"\n\n", lower(index.name), index.name);
  }
  Header dictionaries(out, "feature -- Entry Point Dictionary Access\n\n");
  for (const AttributeShape& attribute : shape.attributes) {
    for (const OdlElt* dictionary : attribute.dictionaries) {
      dictionaries();
      const std::string name = odl_simple_name(*dictionary);
      put(out, "\t%s_name: STRING = \"%s\"\n\n", lower(name), name);
    }
  }
}

// The descriptor getter and accessors of each attribute; whether there were any.
bool write_proxy_attribute_access(EiffelMode mode, const ClassShape& shape, std::string& out) {
  const std::string nu = UpperCaseCopy(shape.name);
  Header properties(out, "feature -- Property Access\n\n");
  for (const AttributeShape& attribute : shape.attributes) {
    properties();
    const std::string& a = attribute.name;
    const std::string al = lower(a);
    const std::string type = EiffelTypeName(mode, attribute_of(attribute));
    put(out,
        "\tget_%s_attribute (): RVATTRIBUTE\n"
        "\t\t-- get the attribute descriptor of %s from the database\n"
        "\t\tdo\n"
        "\t\t\tResult := rvdb.get_rvattribute(\"%s\", rvdb.get_rvclass(\"%s\"))\n"
        "\t\tend\n\n",
        al, a, a, nu);
    put(out,
        "\t%s, get_%s (): %s\n"
        "\t\t-- get the value of %s from the database\n"
        "\t\tdo\n"
        "\t\t\tResult := %s (get_%s_attribute ())\n"
        "\t\tend\n\n",
        al, al, type, a, EiffelGetter(mode, attribute_of(attribute)), al);
    if (attribute.nullable) {
      put(out,
          "\tis_%s_null (): BOOLEAN\n"
          "\t\t-- Check if nullable attribute value is set to RV_NULL\n"
          "\t\tdo\n"
          "\t\t\tResult := is_null (get_%s_attribute ())\n"
          "\t\tend\n\n",
          al, al);
    }
    put(out,
        "\tis_%s_default_value (): BOOLEAN\n"
        "\t\t-- Check if %s attribute value is set to its default value\n"
        "\t\tdo\n"
        "\t\t\tResult := is_default_value (get_%s_attribute ())\n"
        "\t\tend\n\n",
        al, a, al);
    if (is_byte_array(type)) {
      put(out,
          "\tget_%s_elements (buffer: ARRAY [NATURAL_8]; count, offset: INTEGER_32) : INTEGER_32\n"
          "\t\tdo\n"
          "\t\t\tResult := get_byte_list_elements (get_%s_attribute(), buffer, count, offset)\n"
          "\t\tend\n\n"
          "\tget_%s_size () : INTEGER_32\n"
          "\t\tdo\n"
          "\t\t\tResult := get_list_size (get_%s_attribute())\n"
          "\t\tend\n\n",
          al, al, al, al);
    }
  }
  return properties.written();
}

// The descriptor getter and readers of each relationship that has one successor class, under a
// header of their own unless they follow the attributes'.
void write_proxy_relationship_access(const ClassShape& shape, bool after_properties,
                                     std::string& out) {
  const std::string nu = UpperCaseCopy(shape.name);
  Header access(out, "feature -- Access\n\n");
  for (const RelationshipShape& relationship : shape.relationships) {
    if (!relationship.successor) continue;
    if (!after_properties) access();
    const std::string& r = relationship.name;
    const std::string rl = lower(r);
    const std::string su = successor_name(relationship);
    put(out,
        "\tget_%s_relationship (): RVRELATIONSHIP\n"
        "\t\t-- get the relationship descriptor of %s from the database\n"
        "\t\tdo\n"
        "\t\t\tResult := rvdb.get_rvrelationship (\"%s\", rvdb.get_rvclass(\"%s\"))\n"
        "\t\tend\n\n",
        rl, r, r, nu);
    if (relationship.toOne) {
      put(out,
          "\t%s, get_%s (): %s\n"
          "\t\t-- get the %s relationship successor from the database\n"
          "\t\tdo\n"
          "\t\t\tResult ?= get_successor (get_%s_relationship ())\n"
          "\t\tend\n\n",
          rl, rl, su, r, rl);
      continue;
    }
    put(out,
        "\t%s, get_%s (): ARRAY[%s]\n"
        "\t\t-- get the %s relationship successors from the database\n"
        "\t\tlocal\n"
        "\t\t\tv_res: ARRAY[%s]\n"
        "\t\tdo\n"
        "\t\t\tcreate v_res.make_filled (Void, 1, 0)\n"
        "\t\t\tget_successors_upcast (get_%s_relationship (), v_res)\n"
        "\t\t\tResult := v_res\n"
        "\t\tend\n\n",
        rl, rl, su, r, su, rl);
    put(out,
        "\t%s_size, get_%s_size (): INTEGER_32\n"
        "\t\t-- get the %s relationship size from the database\n"
        "\t\tdo\n"
        "\t\t\tResult := get_successor_size (get_%s_relationship ())\n"
        "\t\tend\n\n",
        rl, rl, r, rl);
    put(out,
        "\t%s_iterator (): RV_OBJECT_ITERATOR[%s]\n"
        "\t\t-- Opens an iterator on the %s relationship's successors.\n"
        "\t\tlocal\n"
        "\t\t\tc_stream : INTEGER_32\n"
        "\t\tdo\n"
        "\t\t\tc_stream := rvdb.context.open_successors_stream (oid, get_%s_relationship ().oid)\n"
        "\t\t\tcreate Result.make(c_stream, rvdb)\n"
        "\t\tend\n\n",
        rl, su, r, rl);
  }
}

}  // namespace

void EiffelGenerator::WriteProxyAccess(const ClassShape& shape, std::string& out) {
  write_proxy_names(shape, out);
  const bool after_properties = write_proxy_attribute_access(mode(), shape, out);
  write_proxy_relationship_access(shape, after_properties, out);
  out += "\n";
}

void EiffelGenerator::WriteProxyUpdates(const ClassShape& shape, std::string& out) {
  const EiffelMode mode = this->mode();
  Header attributes(out, "feature -- Update Attributes\n\n");
  for (const AttributeShape& attribute : shape.attributes) {
    attributes();
    const std::string& a = attribute.name;
    const std::string al = lower(a);
    const std::string type = EiffelTypeName(mode, attribute_of(attribute));
    put(out,
        "\tset_%s (a_val: %s)\n"
        "\t\t-- update %s attribute value in the database\n"
        "\t\tdo\n"
        "\t\t\t%s (get_%s_attribute (), a_val)\n"
        "\t\tend\n\n"
        "\tremove_%s ()\n"
        "\t\t-- remove %s attribute value in the database\n"
        "\t\tdo\n"
        "\t\t\tremove_value (get_%s_attribute ())\n"
        "\t\tend\n\n",
        al, type, a, EiffelSetter(mode, attribute_of(attribute)), al, al, a, al);
    if (is_byte_array(type)) {
      put(out,
          "\tset_%s_elements(buffer: ARRAY [NATURAL_8]; buffer_size, offset: INTEGER_32;\n"
          "\t\t\tdiscard_after: BOOLEAN)\n"
          "\t\tdo\n"
          "\t\t\tset_byte_list_elements (get_%s_attribute (), buffer,\n"
          "\t\t\t\t\tbuffer_size, offset, discard_after)\n"
          "\t\tend\n\n",
          al, al);
    }
  }
  Header relationships(out, "feature -- Update Relationships\n\n");
  for (const RelationshipShape& relationship : shape.relationships) {
    if (!relationship.successor || relationship.readOnly) continue;
    if (!attributes.written()) relationships();
    const std::string& r = relationship.name;
    const std::string rl = lower(r);
    const std::string su = successor_name(relationship);
    auto routine = [&](const std::string& signature, const std::string& comment,
                       const std::string& call) {
      out += signature + comment + "\t\tdo\n" + call + "\t\tend\n\n";
    };
    auto f = [&](std::string_view format, const auto&... args) {
      return sts_format(format, args...);
    };
    if (relationship.toOne) {
      routine(f("\tset_%s (succ: %s)\n", rl, su), f("\t\t-- Update %s relationship successor\n", r),
              f("\t\t\tset_successor (get_%s_relationship (), succ)\n", rl));
      routine(f("\tclear_%s ()\n", rl), f("\t\t-- Remove %s relationship successor\n", r),
              f("\t\t\tclear_successors (get_%s_relationship ())\n", rl));
      continue;
    }
    const std::string update = f("\t\t-- Update %s relationship successors\n", r);
    routine(f("\tset_%s (succs: ARRAY[%s])\n", rl, su), update,
            f("\t\t\tset_successors (get_%s_relationship (), succs)\n", rl));
    routine(f("\tprepend_%s (succ: %s)\n", rl, su), update,
            f("\t\t\tprepend_successor (get_%s_relationship (), succ)\n", rl));
    routine(f("\tappend_%s (succ: %s)\n", rl, su), update,
            f("\t\t\tappend_successor (get_%s_relationship (), succ)\n", rl));
    routine(f("\tappend_after_%s (succ, after: %s)\n", rl, su), update,
            f("\t\t\tadd_successor_after (get_%s_relationship (), succ, after)\n", rl));
    routine(f("\tappend_num_%s (succs: ARRAY[%s])\n", rl, su),
            f("\t\t-- Adds multiple objects to the end of the existing %s successors list\n", r),
            f("\t\t\tadd_successors (get_%s_relationship (), succs)\n", rl));
    routine(f("\tremove_%s (succ: %s)\n", rl, su),
            f("\t\t-- Remove one successor from the %s relationship\n", r),
            f("\t\t\tremove_successor (get_%s_relationship (), succ)\n", rl));
    routine(f("\tremove_num_%s (succs: ARRAY[%s])\n", rl, su),
            f("\t\t-- Remove multiple successors from the %s relationship\n", r),
            f("\t\t\tremove_successors (get_%s_relationship (), succs)\n", rl));
    routine(f("\tclear_%s ()\n", rl), f("\t\t-- Remove all %s relationship successors\n", r),
            f("\t\t\tclear_successors (get_%s_relationship ())\n", rl));
  }
  out += "\n";
}

void EiffelGenerator::WriteStorableFields(const ClassShape& shape, std::string& out) {
  const EiffelMode mode = this->mode();
  Header header(out, "feature {NONE}\n\n");
  for (const AttributeShape& attribute : shape.attributes) {
    header();
    put(out, "\t%s_: %s\n", lower(attribute.name), EiffelTypeName(mode, attribute_of(attribute)));
  }
  for (const RelationshipShape& relationship : shape.relationships) {
    if (!relationship.successor) continue;
    header();
    if (relationship.readOnly) continue;
    const std::string rl = lower(relationship.name);
    const std::string su = successor_name(relationship);
    if (!named_container(relationship)) {
      put(out, relationship.toOne ? "\t%s_: %s\n" : "\t%s_: RV_LINKED_LIST [%s]\n", rl, su);
    } else if (hash_table(relationship)) {
      // A hash table keeps both of its parameters, whatever the relationship's cardinality.
      put(out, "\t%s_: %s [%s, %s]\n", rl, container_name(relationship),
          container_parameter(relationship, 0), container_parameter(relationship, 1));
    } else if (!relationship.toOne) {
      put(out, "\t%s_: %s [%s]\n", rl, container_name(relationship), su);
    }
  }
  const std::string class_name = name_property(*shape.element);
  for (const RelationshipShape& relationship : shape.relationships) {
    if (!relationship.successor || !named_container(relationship)) continue;
    containers_ +=
        sts_format("\t\t\tResult.put (\"%s\", \"%s__%s\")\n", container_name(relationship),
                   class_name, name_property(*relationship.element));
  }
  out += "\n";
}

void EiffelGenerator::WriteStorableAccess(const ClassShape& shape, std::string& out) {
  const EiffelMode mode = this->mode();
  Header header(out, "feature -- Access\n\n");
  for (const AttributeShape& attribute : shape.attributes) {
    header();
    const std::string al = lower(attribute.name);
    const OdlAttribute& element = attribute_of(attribute);
    const std::string type = EiffelTypeName(mode, element);
    put(out,
        "\t%s: %s\n"
        "\t\tdo\n"
        "\t\t\tif is_obsolete or else %s_ = %s then\n"
        "\t\t\t\t%s_ := %s (field_position_of_%s)\n"
        "\t\t\tend\n"
        "\t\t\tResult := %s_\n"
        "\t\tend\n\n",
        al, type, al, EiffelDefaultValue(element), al, EiffelGetter(mode, element), al, al);
    if (is_byte_array(type)) {
      put(out,
          "\tget_%s_elements (buffer: ARRAY [NATURAL_8]; count, offset: INTEGER_32) : INTEGER_32\n"
          "\t\tdo\n"
          "\t\t\tResult := rv_get_byte_list_elements (field_position_of_%s, buffer, count, "
          "offset)\n"
          "\t\tend\n\n",
          al, al);
    }
  }
  for (const RelationshipShape& relationship : shape.relationships) {
    if (!relationship.successor) continue;
    header();
    if (relationship.readOnly) continue;
    const std::string rl = lower(relationship.name);
    const std::string su = successor_name(relationship);
    if (relationship.toOne && !named_container(relationship)) {
      put(out,
          "\t%s: %s\n"
          "\t\tdo\n"
          "\t\t\tif is_obsolete or else %s_ = Void then\n"
          "\t\t\t\t%s_ ?= rv_get_successor_by_position (field_position_of_%s)\n"
          "\t\t\tend\n"
          "\t\t\tResult := %s_\n"
          "\t\tend\n\n",
          rl, su, rl, rl, rl, rl);
    } else if (relationship.toOne && hash_table(relationship)) {
      put(out,
          "\t%s: %s [%s, %s]\n"
          "\t\tdo\n"
          "\t\t\tif is_persistent then\n"
          "\t\t\t\tif %s_ = Void then\n"
          "\t\t\t\t\tCreate %s_.make (1)\n"
          "\t\t\t\t\t%s_.become_persistent_container (db, Current, field_position_of_%s)\n"
          "\t\t\t\telse\n"
          "\t\t\t\t\t%s_.load_successors\n"
          "\t\t\t\tend\n"
          "\t\t\tend\n"
          "\t\t\tResult := %s_\n"
          "\t\tend\n\n",
          rl, unprefixed_container_name(relationship), container_parameter(relationship, 0),
          container_parameter(relationship, 1), rl, rl, rl, rl, rl, rl);
    } else if (!relationship.toOne) {
      if (hash_table(relationship)) {
        // Typed as its field is, so that the getter returns what the field holds.
        put(out, "\t%s: %s [%s, %s]\n", rl, unprefixed_container_name(relationship),
            container_parameter(relationship, 0), container_parameter(relationship, 1));
      } else if (named_container(relationship)) {
        put(out, "\t%s: %s [%s]\n", rl, unprefixed_container_name(relationship), su);
      } else {
        put(out, "\t%s: LINKED_LIST [%s]\n", rl, su);
      }
      put(out,
          "\t\tdo\n"
          "\t\t\tif is_persistent then\n"
          "\t\t\t\t%s_.load_successors\n"
          "\t\t\tend\n"
          "\t\t\tResult := %s_\n"
          "\t\tend\n\n",
          rl, rl);
    }
  }
  out += "\n";
}

void EiffelGenerator::WriteStorableChanges(const ClassShape& shape, std::string& out) {
  const EiffelMode mode = this->mode();
  Header header(out, "feature -- Element change\n\n");
  for (const AttributeShape& attribute : shape.attributes) {
    header();
    const std::string al = lower(attribute.name);
    const OdlAttribute& element = attribute_of(attribute);
    const std::string type = EiffelTypeName(mode, element);
    put(out, "\tset_%s (new_%s: %s)\n\t\tdo\n", al, al, type);
    const OdlType* usable = eiffel_usable_type(element);
    if (usable && (!EiffelIsReferenceType(usable->kind) || usable->collection != kOdlScalar)) {
      put(out, "\t\t\t%s_ := new_%s\n", al, al);
    } else {
      put(out,
          "\t\t\tif new_%s = Void then\n\n"
          "\t\t\t\t%s_ := Void\n\n"
          "\t\t\telse\n\n"
          "\t\t\t\t%s_ := new_%s.twin\n"
          "\t\t\tend\n\n",
          al, al, al, al);
    }
    put(out, "\t\t\t%s (field_position_of_%s)\n\t\tend\n\n", EiffelSetter(mode, element), al);
    if (is_byte_array(type)) {
      put(out,
          "\tset_%s_elements(buffer: ARRAY [NATURAL_8]; buffer_size, offset: INTEGER_32;\n"
          "\t\t\tdiscard_after: BOOLEAN)\n"
          "\t\tdo\n"
          "\t\t\trv_set_byte_list_elements (field_position_of_%s, buffer,\n"
          "\t\t\t\t\tbuffer_size, offset, discard_after)\n"
          "\t\tend\n\n",
          al, al);
    }
  }
  for (const RelationshipShape& relationship : shape.relationships) {
    if (!relationship.successor || relationship.readOnly || !relationship.toOne) continue;
    header();
    if (named_container(relationship)) continue;
    const std::string rl = lower(relationship.name);
    put(out,
        "\tset_%s (new_%s: %s)\n"
        "\t\tdo\n"
        "\t\t\tcheck_persistence (new_%s)\n"
        "\t\t\t%s_ := new_%s\n"
        "\t\t\trv_set_successor (field_position_of_%s)\n"
        "\t\tend\n\n",
        rl, rl, successor_name(relationship), rl, rl, rl, rl);
  }
  out += "\n";
}

void EiffelGenerator::WriteFieldPositions(OdlClass& cls, bool& header, std::string& out) {
  if (cls.visited) return;
  cls.visited = true;
  const ClassShape shape = odl_class_shape(cls);
  for (OdlClass* superclass : shape.superclasses) WriteFieldPositions(*superclass, header, out);
  auto position = [&](const std::string& name) {
    if (!header) out += "feature {NONE} -- Implementation\n\n";
    header = true;
    const std::string l = lower(name);
    put(out,
        "\tfield_position_of_%s: INTEGER_32\n"
        "\t\tonce\n"
        "\t\t\tResult := field_position_of (\"%s_\")\n"
        "\t\tend\n\n",
        l, l);
  };
  for (const AttributeShape& attribute : shape.attributes) position(attribute.name);
  for (const RelationshipShape& relationship : shape.relationships) {
    if (!relationship.readOnly && relationship.toOne) position(relationship.name);
  }
  out += "\n";
}

}  // namespace rv
