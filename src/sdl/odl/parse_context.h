// The state of one ODL parse: the model it builds, the working fields of the grammar actions, the
// token-text stack that the scanner fills, and the session it reports to.
//
// The context owns every element made in it, whichever lists refer to it; the lists only order and
// find them. One parse runs at a time: while it runs, odl_current_context() is its context.

#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdl/model/values.h"

namespace rv {

class SDLManager;
class OdlElt;
class OdlClass;
class OdlModule;
class OdlIndex;
class OdlRvMethod;
class OdlProperty;

using OdlModuleList = OdlEltList<OdlModule>;
using OdlClassList = OdlEltList<OdlClass>;
using OdlIndexList = OdlEltList<OdlIndex>;
using OdlRvMethodList = OdlEltList<OdlRvMethod>;

// Properties, found by name and owner.
class OdlPropertyList : public OdlEltList<OdlProperty> {
 public:
  // The first property of that name that is shared, when `class_name` is null, or else that its
  // owner `class_name` has.
  OdlProperty* FindProperty(std::string_view name, const std::string* class_name) const;
};

// Literal shapes.
enum OdlLiteralShape : uint32_t { kOdlShapeArray = 1, kOdlShapeList = 2, kOdlShapeSingle = 5 };

inline constexpr size_t kOdlMaxCriteria = 4;

// An entry of the token-text stack: a text, a marker (no text) or the null element of a string
// list.
struct OdlTextEntry {
  std::optional<std::string> text;
  bool nullString = false;

  bool IsMarker() const { return !text && !nullString; }
};
inline constexpr std::string_view kOdlDefaultClassSeparator = "__";

class OdlParseContext {
 public:
  explicit OdlParseContext(SDLManager& session);
  OdlParseContext(const OdlParseContext&) = delete;
  OdlParseContext& operator=(const OdlParseContext&) = delete;
  ~OdlParseContext();

  // Forgets the model and every working field.
  void Reset();

  // Makes an element, which registers itself in this context's lists. The context owns it.
  template <class T, class... Args>
  T* Make(Args&&... args) {
    auto element = std::make_unique<T>(*this, std::forward<Args>(args)...);
    T* made = element.get();
    owned_.push_back(std::move(element));
    return made;
  }

  // Makes the element current, keeping the one it replaces on the scope stack; a class also
  // becomes the current class.
  void PushElement(OdlElt* element);
  // Leaves the current element: the one below it on the scope stack is current again.
  void PopElement();

  // The qualified name of a written name: a leading "." makes it absolute, a dotted name stands as
  // written, and a bare name inside a module joins the module's name. Nothing for an empty name.
  std::optional<std::string> QualifiedName(std::string_view name) const;
  // The part of a name after its last dot; nothing for an empty name.
  static std::optional<std::string> ShortName(std::string_view name);
  // The module of the part before the last dot, or the current module for a name without one;
  // null for an empty name or one that begins with a dot.
  OdlModule* FindModuleOf(std::string_view name) const;
  OdlClass* FindClass(std::string_view name) const;

  // The line that elements and messages name: the scanner's, moved by the last line directive.
  int CurrentLine() const;
  // The file-name part of the file that the last line directive named.
  std::optional<std::string> CurrentSourceName() const;

  // ---- The token-text stack
  void PushText(std::optional<std::string> text) { texts_.push_back({std::move(text)}); }
  void PushMarker() { texts_.emplace_back(); }
  void PushEntry(OdlTextEntry entry) { texts_.push_back(std::move(entry)); }
  // A NULL element of a string list.
  void PushNullString() { texts_.push_back({std::nullopt, true}); }
  // The newest entry; a marker for an empty stack.
  OdlTextEntry PopEntry();
  // The newest entry's text; nothing for a marker, a null string or an empty stack.
  std::optional<std::string> PopText() { return PopEntry().text; }
  void ClearTexts() { texts_.clear(); }
  size_t TextCount() const { return texts_.size(); }

  SDLManager& session;

  // The literal being read (the converters take it from here).
  uint32_t literalKind = kOdlAny;
  uint32_t literalShape = kOdlShapeSingle;
  uint32_t literalBoolean = 0;
  uint32_t literalEncoding = kOdlNoEncoding;
  // A number written without a type, as 1.5 rather than Double(1.5): a default takes the type of
  // its attribute.
  bool literalPlain = false;

  // The type being read.
  std::vector<std::unique_ptr<OdlType>> pendingTypes;
  uint32_t typeKind = kOdlAny;
  int32_t collectionKind = kOdlScalar;
  bool nullable = false;
  uint32_t typeEncoding = kOdlNoEncoding;
  bool sizeWritten = false;
  bool numericGiven = false;
  uint32_t precision = 0, scale = 0;
  bool lengthLimited = false;
  uint32_t lengthLimit = 0;
  bool countLimited = false;
  uint32_t countLimit = 0;

  // The relationship being read.
  int32_t relationshipCollection = kOdlScalar;
  bool relationshipToAny = false;
  std::optional<std::string> namedCollectionClass;

  // The index being read.
  uint32_t criteriaCount = 0;
  std::array<uint32_t, kOdlMaxCriteria> criteriaDirections{};
  std::array<OdlElt*, kOdlMaxCriteria> criteriaAttributes{};

  // Elements collected for a reference-list property.
  OdlEltList<OdlElt> referenceBuffer;

  int directiveLine = 0;
  std::string classSeparator{kOdlDefaultClassSeparator};

  OdlElt* currentElement = nullptr;
  OdlClass* currentClass = nullptr;
  OdlModule* currentModule = nullptr;
  OdlEltList<OdlElt> scopeStack;
  OdlEltList<OdlModule> moduleStack;

  std::vector<std::string> includes;  // as written: <name> or "name"

  OdlModuleList modules;
  OdlClassList classes;  // persistent and referenced, in the order first met
  OdlIndexList indexes;
  OdlEltList<OdlElt> entryPointDictionaries;
  OdlRvMethodList methods;
  OdlPropertyList properties;
  OdlClassList transientClasses;

  // An index or dictionary named into a module that the text defines further on joins that module
  // when its definition is read.
  struct PendingNamespace {
    OdlElt* element;
    std::string module;  // as the name was written before its last dot
    std::string_view of_name;
    std::string_view list_name;
  };
  std::vector<PendingNamespace> pendingNamespaces;
  // Bare names beginning with "Rv" that a module used before defining a class of that name, and
  // so took for classes of the top level: the module's qualified name and the name.
  std::vector<std::pair<std::string, std::string>> topLevelMetaNames;

  RvOid firstCreatedOid = 0;

 private:
  std::vector<std::unique_ptr<OdlElt>> owned_;
  std::vector<OdlTextEntry> texts_;
};

// The token-text stack's operations that the scanner's and the grammar's rules use.
inline void odl_push_text(OdlParseContext& context, std::optional<std::string> text) {
  context.PushText(std::move(text));
}
inline void odl_push_char(OdlParseContext& context, char c) { context.PushText(std::string(1, c)); }
inline void odl_push_marker(OdlParseContext& context) { context.PushMarker(); }
// Pops and forgets every entry.
inline void odl_clear_texts(OdlParseContext& context) { context.ClearTexts(); }
// The popped text becomes the class separator in place of the current one.
inline void odl_set_class_separator(OdlParseContext& context) {
  context.classSeparator = context.PopText().value_or("");
}

// The context of the parse under way; null outside a parse.
OdlParseContext* odl_current_context();
void odl_set_current_context(OdlParseContext* context);

}  // namespace rv
