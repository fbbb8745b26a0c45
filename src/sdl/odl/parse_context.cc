/*
 * Keeps the bookkeeping that grammar actions rely on during a parse: the running context, the open
 * element, how written names resolve and which line a message names. PushElement and PopElement
 * work as a pair, with the scope stack holding the enclosing elements. The name functions answer
 * from the current module and the lists, so their results depend on how far the parse has come.
 */
#include "sdl/odl/parse_context.h"

#include "runtime/files.h"
#include "sdl/model/elements.h"
#include "sdl/odl/scanner.h"
#include "sdl/session/session.h"

namespace rv {
namespace {

// One plain pointer for the whole process, without a lock, so two parses must not overlap.
OdlParseContext* current_context = nullptr;

}  // namespace

OdlParseContext* odl_current_context() { return current_context; }
void odl_set_current_context(OdlParseContext* context) { current_context = context; }

OdlProperty* OdlPropertyList::FindProperty(std::string_view name,
                                           const std::string* class_name) const {
  for (OdlProperty* property : *this) {
    if (!property->name || !equal_ignoring_case(*property->name, name)) continue;
    // className is dereferenced only once IsUnscoped() has said no; a scoped property therefore
    // does not match a null class_name.
    if (!class_name
            ? property->IsUnscoped()
            : !property->IsUnscoped() && equal_ignoring_case(*property->className, *class_name)) {
      return property;
    }
  }
  return nullptr;
}

OdlParseContext::OdlParseContext(SDLManager& session) : session(session) {}

OdlParseContext::~OdlParseContext() {
  // Another context may be current by now, and its pointer must survive this destructor.
  if (current_context == this) current_context = nullptr;
}

void OdlParseContext::Reset() {
  literalKind = kOdlAny;
  literalShape = kOdlShapeSingle;
  literalBoolean = 0;
  literalEncoding = kOdlNoEncoding;
  pendingTypes.clear();
  typeKind = kOdlAny;
  collectionKind = kOdlScalar;
  nullable = false;
  typeEncoding = kOdlNoEncoding;
  sizeWritten = numericGiven = lengthLimited = countLimited = false;
  precision = scale = lengthLimit = countLimit = 0;
  relationshipCollection = kOdlScalar;
  relationshipToAny = false;
  namedCollectionClass.reset();
  criteriaCount = 0;
  criteriaDirections = {};
  criteriaAttributes = {};
  referenceBuffer.Clear();
  directiveLine = 0;
  classSeparator = kOdlDefaultClassSeparator;
  currentElement = nullptr;
  currentClass = nullptr;
  currentModule = nullptr;
  scopeStack.Clear();
  moduleStack.Clear();
  includes.clear();
  ClearTexts();
  modules.Clear();
  classes.Clear();
  indexes.Clear();
  entryPointDictionaries.Clear();
  methods.Clear();
  properties.Clear();
  transientClasses.Clear();
  // The elements go last, after the lists that point to them are empty.
  owned_.clear();
}

void OdlParseContext::PushElement(OdlElt* element) {
  // A null current element is pushed too, so the matching pop restores null at the top level.
  scopeStack.Append(currentElement);
  currentElement = element;
  if (element && element->what == OdlElt::kClass) currentClass = static_cast<OdlClass*>(element);
}

void OdlParseContext::PopElement() {
  // Tested before the pop, which replaces currentElement.
  if (currentElement && currentElement->what == OdlElt::kClass) currentClass = nullptr;
  currentElement = scopeStack.Pop();
}

std::optional<std::string> OdlParseContext::QualifiedName(std::string_view name) const {
  if (name.empty()) return std::nullopt;
  // In module Sales, Order becomes Sales.Order, while .Order gives Order and Old.Order stays as it
  // is.
  if (name.front() == '.') return std::string(name.substr(1));
  if (name.find('.') != std::string_view::npos || !currentModule || !currentModule->name) {
    return std::string(name);
  }
  return *currentModule->name + "." + std::string(name);
}

std::optional<std::string> OdlParseContext::ShortName(std::string_view name) {
  if (name.empty()) return std::nullopt;
  const size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

OdlModule* OdlParseContext::FindModuleOf(std::string_view name) const {
  if (name.empty() || name.front() == '.') return nullptr;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return currentModule;
  return modules.FindByName(name.substr(0, dot));
}

OdlClass* OdlParseContext::FindClass(std::string_view name) const {
  return classes.FindByName(name);
}

int OdlParseContext::CurrentLine() const {
  const int line = odl_scanner_line();
  const uint32_t offset = session.log.lineOffset;
  return offset != 0 ? line + static_cast<int>(offset) - 1 : line;
}

std::optional<std::string> OdlParseContext::CurrentSourceName() const {
  if (!session.log.sourceFile) return std::nullopt;
  return std::string(ft_getfilename(*session.log.sourceFile));
}

OdlTextEntry OdlParseContext::PopEntry() {
  // The default entry counts as a marker, so a loop that pops up to a marker also ends on an empty
  // stack.
  if (texts_.empty()) return {};
  OdlTextEntry entry = std::move(texts_.back());
  texts_.pop_back();
  return entry;
}

}  // namespace rv
