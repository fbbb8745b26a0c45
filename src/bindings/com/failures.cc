#include <cstdio>

#include "bindings/com/native_object.h"
#include "runtime/status.h"

namespace rv::com {
namespace {

// Made on first use and kept for the life of the process.
const OLECHAR* error_source() {
  static const UniqueBstr source(SysAllocString(u"RvNative"));
  return source.get();
}

}  // namespace

std::string hex_text(uint32_t value) { return sts_format("%x", value); }

void CRvNative::Post(const std::string& description) {
  ICreateErrorInfo* made = nullptr;
  if (FAILED(CreateErrorInfo(&made))) return;
  const UniqueBstr text(bstr_from_utf8(description));
  made->SetGUID(IID_IRvNative);
  made->SetSource(error_source());
  // A text that is not UTF-8 still gives a description, if not its characters.
  made->SetDescription(text ? text.get() : u"(the message is not UTF-8)");
  IErrorInfo* info = nullptr;
  if (SUCCEEDED(made->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
    SetErrorInfo(0, info);
    info->Release();
  }
  made->Release();
}

void CRvNative::Log(const std::string& line) {
  if (!log_) return;
  std::fputs(line.c_str(), log_.get());
  std::fflush(log_.get());
}

HRESULT CRvNative::Check(sts_status status, std::string_view call) {
  status_ = status;
  if (RV_SUCCEEDED(status)) return S_OK;
  const std::string message = RvCtxError(context_);
  Post(message);
  Log(std::string(call) + ":Error:" + hex_text(status) + ":" + message + "\n");
  return E_FAIL;
}

HRESULT CRvNative::Refuse(std::string_view text) {
  Post(std::string(text));
  Log("Custom error:" + std::string(text) + "\n");
  return E_FAIL;
}

HRESULT CRvNative::FailAutomation(std::string_view call, HRESULT result) {
  const std::string message = hresult_message(result);
  Post(message);
  Log(std::string(call) + ":HRESULT=" + hex_text(static_cast<uint32_t>(result)) + ":" + message +
      "\n");
  return result == E_OUTOFMEMORY ? E_OUTOFMEMORY : E_FAIL;
}

HRESULT CRvNative::OutOfMemory() {
  Post(hresult_message(E_OUTOFMEMORY));
  return E_OUTOFMEMORY;
}

}  // namespace rv::com
