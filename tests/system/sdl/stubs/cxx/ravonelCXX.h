// A stand-in for the C++ binding's declarations, just enough to compile generated stubs. It
// declares what the stubs call and does nothing; no binding is shipped.

#ifndef RAVONEL_CXX_STANDIN_H
#define RAVONEL_CXX_STANDIN_H

#include <ostream>
#include <string>

#define RV_INLINE inline
#define RV_FALSE false
#define RV_CURRENT_OFFSET 0u
#define RV_MAX_PREFETCHING 64
#define RV_MAX_CRITERIA 4

// These typedefs sit at global scope, so code inside namespace ravonel writes ::RvOid for this
// type.
typedef unsigned int RvOid;
typedef float RvFloat;
typedef double RvDouble;
typedef int RvInteger;
typedef short RvShort;
typedef char RvChar;
typedef char RvString;
typedef bool RvBoolean;
typedef unsigned char RvByte;
typedef long long RvLong;
// Inside namespace ravonel this name is hidden by the empty struct of the same name: plain
// RvTimestamp there is the struct, and only ::RvTimestamp is this int. RvInterval and RvNumeric
// behave the same way.
typedef int RvTimestamp;
typedef int RvInterval;
typedef int RvNumeric;
enum RvDirection { RV_DIRECT, RV_REVERSE };
// The values count up from 0 in the order written, so RV_INTEGER is 4 and RV_INTEGER_LIST is 5.
// Inserting a code shifts all those after it.
enum RvTypeCode {
  RV_FLOAT,
  RV_FLOAT_LIST,
  RV_DOUBLE,
  RV_DOUBLE_LIST,
  RV_INTEGER,
  RV_INTEGER_LIST,
  RV_SHORT,
  RV_SHORT_LIST,
  RV_CHAR,
  RV_STRING,
  RV_STRING_LIST,
  RV_BOOLEAN,
  RV_BOOLEAN_LIST,
  RV_BYTE,
  RV_BYTES,
  RV_NULL,
  RV_TIMESTAMP,
  RV_TIMESTAMP_LIST,
  RV_DATE,
  RV_DATE_LIST,
  RV_INTERVAL,
  RV_INTERVAL_LIST,
  RV_NUMERIC,
  RV_NUMERIC_LIST,
  RV_LONG,
  RV_LONG_LIST,
  RV_AUDIO,
  RV_IMAGE,
  RV_VIDEO,
  RV_ANY
};

namespace ravonel {

// These are complete though empty, so they can be returned by value and value-initialised by the
// accessors below.
struct RvTimestamp {};
struct RvInterval {};
struct RvNumeric {};

// T is only a tag that keeps arrays of different element types apart for the compiler; no elements
// are stored.
template <class T>
struct RvArray {};
struct RvValue {};

// The stand-in's own helpers, which the stubs never name, stay out of the binding's namespace.
namespace detail {
struct RvTypelessArray {};
struct RvTypelessIterator {};
// The step between an untyped result and a typed one: typeless() yields what the constructor of
// RvObjectIterator<T> accepts.
struct RvAnyIterator {
  RvTypelessIterator typeless() const { return RvTypelessIterator(); }
};
struct RvAnyArray {
  RvTypelessArray typeless() const { return RvTypelessArray(); }
};
// The destructor has to be virtual because allocCID() deletes the derived Loader objects through a
// pointer to this base.
struct RvSchemaLoader {
  virtual ~RvSchemaLoader() {}
};
}  // namespace detail

template <class T>
struct RvObjectArray {
  RvObjectArray() {}
  // Not explicit, so an untyped array converts silently to an array of whatever T the caller
  // names; nothing compares T with the objects.
  RvObjectArray(const detail::RvTypelessArray&) {}
  // The way back: a typed array becomes the untyped form that setSuccessors() and its neighbours
  // take.
  detail::RvTypelessArray typeless() const { return detail::RvTypelessArray(); }
};
template <class T>
struct RvObjectIterator {
  // Declaring this constructor suppresses the default one, so an iterator can only come from an
  // untyped iterator or from a copy.
  RvObjectIterator(const detail::RvTypelessIterator&) {}
};

namespace reflect {
// RvFactory and RvDatabase name these before their definitions; pointers and references need no
// more than this.
class RvObject;
class RvClass;
}  // namespace reflect

class RvDatabase;

struct RvFactory {
  // The third argument is a plain function pointer, so a lambda with captures does not fit. All
  // three arguments are dropped: nothing is registered and the function is never called.
  RvFactory(const char*, const char*, reflect::RvObject* (*)(const RvDatabase&, ::RvOid)) {}
};

class RvDatabase {
 public:
  // Takes ownership of the loader, which must therefore come from new; a null pointer is harmless
  // to delete. Every call returns 0, so the ids do not tell classes apart.
  static unsigned int allocCID(detail::RvSchemaLoader* loader) {
    delete loader;
    return 0;
  }
  reflect::RvObject& getSchemaObject(unsigned int) const;
};

// S is pasted onto "new" and P is the parameter's type: (Float, float) becomes inline RvValue
// newFloat(float). The parameter stays unnamed because it is ignored, and inline lets several
// source files include the header.
#define RV_VALUE_MAKER(S, P) \
  inline RvValue new##S(P) { return RvValue(); }
RV_VALUE_MAKER(Float, float)
RV_VALUE_MAKER(Double, double)
RV_VALUE_MAKER(Integer, int)
RV_VALUE_MAKER(Short, short)
RV_VALUE_MAKER(Char, char)
RV_VALUE_MAKER(String, const std::string&)
RV_VALUE_MAKER(Boolean, bool)
RV_VALUE_MAKER(Byte, unsigned char)
RV_VALUE_MAKER(Long, RvLong)
RV_VALUE_MAKER(Timestamp, const RvTimestamp&)
RV_VALUE_MAKER(Date, const RvTimestamp&)
RV_VALUE_MAKER(Interval, const RvInterval&)
RV_VALUE_MAKER(Numeric, const RvNumeric&)
RV_VALUE_MAKER(Text, const std::string&)
RV_VALUE_MAKER(Value, const RvValue&)

namespace reflect {

// The accessors of RvObject take references to these, while their definitions derive from RvObject
// and so can only follow it.
class RvAttribute;
class RvRelationship;

// Holds the link to the database. No constructor here stores an object id, so getRvOid() gives 0
// unless a derived class sets oid_.
class RvBoundObject {
 public:
  // Keeps only the address, so the database has to outlive the object.
  explicit RvBoundObject(const RvDatabase& db) : db_(&db) {}
  virtual ~RvBoundObject() {}
  // Needs an object built with a database: after the default constructor db_ is null and must not
  // be dereferenced.
  const RvDatabase& getRvDatabase() const { return *db_; }
  ::RvOid getRvOid() const { return oid_; }

 protected:
  // Runs whenever the most derived class does not name RvBoundObject in its initialiser list,
  // since that class alone constructs a virtual base.
  RvBoundObject() : db_(0) {}
  const RvDatabase* db_;
  ::RvOid oid_ = 0;
};

// Makes a getter that returns a value-initialised T and a setter that ignores its input: (Integer,
// int, int) gives getInteger(), which returns 0, and setInteger(). A type with a comma in it, such
// as a template with two arguments, would be split into two macro arguments.
#define RV_ACCESSORS(S, T, P)          \
  T get##S(const RvAttribute&) const { \
    T value{};                         \
    return value;                      \
  }                                    \
  void set##S(const RvAttribute&, P) const {}

// Inherits virtually so that a class reaching it along several paths still has one database
// pointer and one id. The accessors are protected: derived classes call them on themselves.
class RvObject : public virtual RvBoundObject {
 public:
  RvObject(const RvDatabase&, ::RvOid) {}

 protected:
  // Lets a derived class leave RvObject out of its initialiser list, as the default constructors
  // below do.
  RvObject() {}
  RV_ACCESSORS(Float, float, float)
  RV_ACCESSORS(Floats, RvArray<float>, const RvArray<float>&)
  RV_ACCESSORS(Double, double, double)
  RV_ACCESSORS(Integer, int, int)
  RV_ACCESSORS(Short, short, short)
  RV_ACCESSORS(Char, char, char)
  RV_ACCESSORS(String, std::string, const std::string&)
  RV_ACCESSORS(Strings, RvArray<std::string>, const RvArray<std::string>&)
  RV_ACCESSORS(Boolean, bool, bool)
  RV_ACCESSORS(Byte, unsigned char, unsigned char)
  RV_ACCESSORS(Long, RvLong, RvLong)
  RV_ACCESSORS(Timestamp, ravonel::RvTimestamp, const ravonel::RvTimestamp&)
  RV_ACCESSORS(Date, ravonel::RvTimestamp, const ravonel::RvTimestamp&)
  RV_ACCESSORS(Interval, ravonel::RvInterval, const ravonel::RvInterval&)
  RV_ACCESSORS(Numeric, ravonel::RvNumeric, const ravonel::RvNumeric&)
  RV_ACCESSORS(Text, std::string, const std::string&)
  RV_ACCESSORS(Image, RvArray<unsigned char>, const RvArray<unsigned char>&)
  RV_ACCESSORS(Audio, RvArray<unsigned char>, const RvArray<unsigned char>&)
  RV_ACCESSORS(Video, RvArray<unsigned char>, const RvArray<unsigned char>&)
  RV_ACCESSORS(Bytes, RvArray<unsigned char>, const RvArray<unsigned char>&)
  RV_ACCESSORS(Booleans, RvArray<bool>, const RvArray<bool>&)
  RV_ACCESSORS(Shorts, RvArray<short>, const RvArray<short>&)
  RV_ACCESSORS(Integers, RvArray<int>, const RvArray<int>&)
  RV_ACCESSORS(Longs, RvArray<RvLong>, const RvArray<RvLong>&)
  RV_ACCESSORS(Doubles, RvArray<double>, const RvArray<double>&)
  RV_ACCESSORS(Dates, RvArray<ravonel::RvTimestamp>, const RvArray<ravonel::RvTimestamp>&)
  RV_ACCESSORS(Timestamps, RvArray<ravonel::RvTimestamp>, const RvArray<ravonel::RvTimestamp>&)
  RV_ACCESSORS(Intervals, RvArray<ravonel::RvInterval>, const RvArray<ravonel::RvInterval>&)
  RV_ACCESSORS(Numerics, RvArray<ravonel::RvNumeric>, const RvArray<ravonel::RvNumeric>&)
  RV_ACCESSORS(Value, RvValue, const RvValue&)

  void removeValue(const RvAttribute&) const {}
  bool isNull(const RvAttribute&) const { return false; }
  // Agrees with getListElements(), which also reports 0 and leaves the caller's buffer untouched,
  // so a loop bounded by either does not run.
  unsigned int getListSize(const RvAttribute&) const { return 0; }
  // E is deduced from the buffer alone; the type code beside it is not checked against it.
  template <class E>
  unsigned int getListElements(const RvAttribute&, RvTypeCode, E*, unsigned int,
                               unsigned int) const {
    return 0;
  }
  template <class E>
  void setListElements(const RvAttribute&, RvTypeCode, E*, unsigned int, unsigned int, bool) const {
  }

  // The result is a null pointer, so a caller has to test it before dereferencing.
  RvObject* getSuccessor(const RvRelationship&) const { return 0; }
  void setSuccessor(const RvRelationship&, const RvObject&) const {}
  // Typed results take two steps: getSuccessors(r).typeless() converts to RvObjectArray<T>.
  detail::RvAnyArray getSuccessors(const RvRelationship&) const { return detail::RvAnyArray(); }
  unsigned int getSuccessorSize(const RvRelationship&) const { return 0; }
  detail::RvAnyIterator successorIterator(const RvRelationship&) const {
    return detail::RvAnyIterator();
  }
  void setSuccessors(const RvRelationship&, const detail::RvTypelessArray&) const {}
  void prependSuccessor(const RvRelationship&, const RvObject&) const {}
  void appendSuccessor(const RvRelationship&, const RvObject&) const {}
  void addSuccessors(const RvRelationship&, const detail::RvTypelessArray&) const {}
  void removeSuccessors(const RvRelationship&, const detail::RvTypelessArray&) const {}
  void removeSuccessor(const RvRelationship&, const RvObject&) const {}
  void clearSuccessors(const RvRelationship&) const {}
};

class RvClass : public virtual RvObject {
 public:
  // A class of the schema may derive from it, as from RvObject.
  RvClass() {}
  // RvBoundObject(db) must be named here although RvObject is given db as well: RvObject does not
  // pass it on, and would have no say over a virtual base anyway. A class derived from this one
  // has to name it again, or db_ stays null.
  RvClass(const RvDatabase& db, ::RvOid oid) : RvBoundObject(db), RvObject(db, oid) {}
  // Created with new and handed to RvDatabase::allocCID(), which deletes it.
  struct Loader : detail::RvSchemaLoader {
    explicit Loader(const char*) {}
  };
  detail::RvAnyIterator instanceIterator() const { return detail::RvAnyIterator(); }
  unsigned int getInstanceNumber() const { return 0; }
  RvObject& createInstance() const;
};

class RvAttribute : public virtual RvObject {
 public:
  // A class of the schema may derive from it, as from RvObject.
  RvAttribute() {}
  RvAttribute(const RvDatabase& db, ::RvOid oid) : RvBoundObject(db), RvObject(db, oid) {}
  // Unlike the loader of RvClass, this one takes a number after the string, as does that of
  // RvRelationship.
  struct Loader : detail::RvSchemaLoader {
    Loader(const char*, unsigned int) {}
  };
};

class RvRelationship : public virtual RvObject {
 public:
  // A class of the schema may derive from it, as from RvObject.
  RvRelationship() {}
  RvRelationship(const RvDatabase& db, ::RvOid oid) : RvBoundObject(db), RvObject(db, oid) {}
  struct Loader : detail::RvSchemaLoader {
    Loader(const char*, unsigned int) {}
  };
};

class RvIndex : public virtual RvObject {
 public:
  // A class of the schema may derive from it, as from RvObject.
  RvIndex() {}
  RvIndex(const RvDatabase& db, ::RvOid oid) : RvBoundObject(db), RvObject(db, oid) {}
  struct Loader : detail::RvSchemaLoader {
    explicit Loader(const char*) {}
  };
  RvObject* lookup(const RvValue*, const RvClass*) const { return 0; }
  // The direction is the global enum, hence the leading colons. The bounds and the class are
  // ignored.
  detail::RvAnyIterator iterator(const RvValue*, const RvValue*, const RvClass*, ::RvDirection,
                                 int) const {
    return detail::RvAnyIterator();
  }
};

class RvEntryPointDictionary : public virtual RvObject {
 public:
  // A class of the schema may derive from it, as from RvObject.
  RvEntryPointDictionary() {}
  RvEntryPointDictionary(const RvDatabase& db, ::RvOid oid)
      : RvBoundObject(db), RvObject(db, oid) {}
  struct Loader : detail::RvSchemaLoader {
    explicit Loader(const char*) {}
  };
  RvObject* lookup(const std::string&, const RvClass*) const { return 0; }
  detail::RvAnyIterator iterator(const std::string&, const RvClass*, int) const {
    return detail::RvAnyIterator();
  }
};

}  // namespace reflect
}  // namespace ravonel

#endif
