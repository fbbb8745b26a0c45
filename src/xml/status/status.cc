#include "xml/status/status.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

namespace rv {
namespace {

#define RV_FACILITY(number)
#define RV_STATUS(number, severity, name, text) {number, #name, text},
constexpr std::initializer_list<sts_message> kMessages = {
#include "xml/status/rvxml.def"
};
#undef RV_STATUS
#undef RV_FACILITY

constexpr uint32_t kFacility = 0x8F0;
constexpr sts_msgtable kTable = {kFacility, "RVXML", kMessages};

thread_local std::unique_ptr<XmlErrorContext> thread_context;

// Takes from `arguments` one value for each placeholder of the message of `code`, as printf would.
std::vector<sts_arg> take_arguments(RvXMLSTS code, va_list arguments) {
  std::vector<sts_arg> taken;
  const sts_message* message = nullptr;
  for (const sts_message& entry : kMessages) {
    if (entry.number == sts_number(code)) message = &entry;
  }
  if (!message || sts_facility(code) != kFacility) return taken;
  const std::string_view text = message->text;
  for (size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
    const size_t conversion = text.find_first_not_of("-+ #0123456789.l", at + 1);
    if (conversion == std::string_view::npos) break;
    switch (text[conversion]) {
      case 's':
        taken.emplace_back(va_arg(arguments, const char*));
        break;
      case 'd':
      case 'i':
      case 'c':
        taken.emplace_back(va_arg(arguments, int));
        break;
      case 'u':
      case 'x':
      case 'X':
        taken.emplace_back(va_arg(arguments, unsigned));
        break;
      default:
        break;
    }
    at = conversion;
  }
  return taken;
}

void print_place(const char* file, int line) {
  if (file) fprintf(stderr, "\tin file %s around line %d\n", file, line);
}

}  // namespace

const sts_msgtable& Xml_MessageTable() { return kTable; }

XmlErrorContext& Xml_GetThreadErrorContext() {
  if (!thread_context) thread_context = std::make_unique<XmlErrorContext>();
  return *thread_context;
}

void Xml_FreeThreadErrorContext() { thread_context.reset(); }

void Xml_CopyErrorContext(XmlErrorContext& target) {
  const XmlErrorContext& own = Xml_GetThreadErrorContext();
  target.message = own.message;
  target.clientStatus = own.clientStatus;
}

RvXMLSTS Xml_SetClientStatus(sts_status status) {
  Xml_GetThreadErrorContext().clientStatus = status;
  return RVXML_RAVONEL_ERROR;
}

RvXMLSTS Xml_Signall(RvXMLSTS code, sts_args args) {
  Xml_GetThreadErrorContext().message = sts_msgl_from_tab(kTable, code, args);
  return code;
}

RvXMLSTS Xml_ClientFailure(RvContext context, sts_status status) {
  Xml_SetClientStatus(status);
  return Xml_Signal(RVXML_RAVONEL_ERROR, RvCtxError(context));
}

int Xml_CheckStatus(sts_status status, RvContext context, const char* file, int line,
                    uint32_t verbosity) {
  if (status == RAVONEL_SUCCESS) return 1;
  const char* text = RvCtxError(context);
  Xml_Signal(RVXML_RAVONEL_ERROR, text);
  if (verbosity >= 2) {
    fprintf(stderr, "Ravonel Error: %s\n", text);
    print_place(file, line);
  }
  return 0;
}

int Xml_CheckStatusAbort(sts_status status, RvContext context, const char* file, int line,
                         uint32_t verbosity) {
  if (status == RAVONEL_SUCCESS) return 1;
  // Aborting replaces the context's message, so the failure's own is kept first.
  const std::string text = RvCtxError(context) ? RvCtxError(context) : "";
  RvCtxAbortTransaction(context);
  Xml_Signal(RVXML_RAVONEL_ERROR, text);
  if (verbosity >= 2) {
    fprintf(stderr, "Ravonel Error: %s\n", text.c_str());
    print_place(file, line);
  }
  return 0;
}

int Xml_CheckXmlStatus(RvXMLSTS status, RvContext context, const char* file, int line,
                       uint32_t verbosity) {
  if (succeeded(status)) return 1;
  if (status == RVXML_RAVONEL_ERROR) {
    return Xml_CheckStatus(RvXMLRAVONELError(), context, file, line, verbosity);
  }
  if (verbosity >= 2) {
    fprintf(stderr, "RV_XML Error: %s\n", RvXMLError());
    print_place(file, line);
  }
  return 0;
}

int Xml_CheckXmlStatusAbort(RvXMLSTS status, RvContext context, const char* file, int line,
                            uint32_t verbosity) {
  if (succeeded(status)) return 1;
  if (status == RVXML_RAVONEL_ERROR) {
    return Xml_CheckStatusAbort(RvXMLRAVONELError(), context, file, line, verbosity);
  }
  RvCtxAbortTransaction(context);
  if (verbosity >= 2) {
    fprintf(stderr, "RV_XML Error: %s\n", RvXMLError());
    print_place(file, line);
  }
  return 0;
}

}  // namespace rv

using namespace rv;

const char* RvXMLError() { return Xml_GetThreadErrorContext().message.c_str(); }

uint32_t RvXMLRAVONELError() { return Xml_GetThreadErrorContext().clientStatus; }

RvXMLSTS RvXMLMFree(void* memory) {
  free(memory);
  return RVXML_SUCCESS;
}

RvXMLSTS RvXMLSignal(RvXMLSTS code) { return Xml_Signall(code, {}); }

RvXMLSTS RvXMLSignal(RvXMLSTS code, int with_arguments, ...) {
  if (!with_arguments) return Xml_Signall(code, {});
  va_list arguments;
  va_start(arguments, with_arguments);
  const std::vector<sts_arg> taken = take_arguments(code, arguments);
  va_end(arguments);
  return Xml_Signall(code, taken);
}
