/*
 * Turns a language into a freshly built generator: odl_make_generator scans a constant table of
 * language and factory pairs and calls the factory of the first row that matches. The factories
 * take the schema namespace, language namespace, output directory and SQL stub setting from the
 * context's session. Eiffel has a factory of its own because its constructor takes one more
 * argument, the proxy mode, which the shared template does not pass.
 */
#include "sdl/generators/cxx_generator.h"
#include "sdl/generators/eiffel_generator.h"
#include "sdl/generators/generator.h"
#include "sdl/generators/java_generator.h"
#include "sdl/generators/objc_generator.h"
#include "sdl/generators/php_generator.h"
#include "sdl/generators/py_generator.h"
#include "sdl/odl/parse_context.h"

namespace rv {
namespace {

struct Maker {
  SdlLanguage language;
  std::unique_ptr<OdlGenerator> (*make)(OdlParseContext& context);
};

template <class Generator>
std::unique_ptr<OdlGenerator> make(OdlParseContext& context) {
  const SDLManager& session = context.session;
  return std::make_unique<Generator>(context, session.schemaNamespace, session.languageNamespace,
                                     session.outputDirectory, session.sqlMethodStubs);
}

std::unique_ptr<OdlGenerator> make_eiffel(OdlParseContext& context) {
  const SDLManager& session = context.session;
  return std::make_unique<EiffelGenerator>(context, session.schemaNamespace,
                                           session.languageNamespace, session.outputDirectory,
                                           session.sqlMethodStubs, session.eiffelProxyMode);
}

constexpr Maker kMakers[] = {
    {SdlLanguage::kCxx, make<CXXGenerator>},
    {SdlLanguage::kJava, make<JavaGenerator>},
    {SdlLanguage::kPhp, make<PhpGenerator>},
    {SdlLanguage::kObjectiveC, make<ObjectiveCGenerator>},
    {SdlLanguage::kPython, make<PyGenerator>},
    {SdlLanguage::kEiffel, make_eiffel},
};

}  // namespace

std::unique_ptr<OdlGenerator> odl_make_generator(SdlLanguage language, OdlParseContext& context) {
  for (const Maker& maker : kMakers) {
    if (maker.language == language) return maker.make(context);
  }
  // A language without a row in the table ends here, so callers must check for null before they
  // use the result.
  return nullptr;
}

}  // namespace rv
