// The module's exports: the class factory, the unload test and the registration.
//
// Registration keeps the keys that a registry of classes would hold in the settings store, under
// "Classes\": the ProgIDs with the class's GUID, and the class's key with the ProgIDs, the
// library's path and its threading model. A named value is written "key:name".

#include <optional>
#include <string>
#include <vector>

#include "bindings/com/module.h"
#include "bindings/com/native_object.h"
#include "platform/dynamic_library.h"
#include "runtime/environment.h"

const CLSID CLSID_RvNative = {
    0xEF562DB9, 0xBA84, 0x4489, {0xBF, 0x15, 0x75, 0x3E, 0xD2, 0x0B, 0x27, 0x6C}};
const IID IID_IRvNative = {
    0x2663C310, 0xE292, 0x48D8, {0xA8, 0xC1, 0xD5, 0x2F, 0x16, 0xFF, 0x25, 0x36}};
const GUID LIBID_Ravonel = {
    0x505BE39B, 0x8939, 0x47E1, {0x9F, 0x24, 0x22, 0xBC, 0xCC, 0x48, 0x7C, 0xCB}};

namespace rv::com {
namespace {

constexpr const char* kClasses = "Classes\\";
constexpr const char* kProgId = "Ravonel.RvNative.1";
constexpr const char* kVersionIndependentProgId = "Ravonel.RvNative";
constexpr const char* kClassDescription = "RvNative Class";
constexpr const char* kThreadingModel = "Apartment";

std::string class_key() {
  return std::string(kClasses) + "CLSID\\" + guid_text(CLSID_RvNative).text;
}

// The absolute path of this library.
std::optional<std::string> module_path() {
  return loaded_file_of(reinterpret_cast<const void*>(&DllGetClassObject));
}

ClassFactory& factory() {
  static ClassFactory made(module_counts(), &CRvNative::Create);
  return made;
}

}  // namespace

ModuleCounts& module_counts() {
  static ModuleCounts counts;
  return counts;
}

}  // namespace rv::com

using namespace rv::com;

HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
  return get_class_object(clsid, CLSID_RvNative, factory(), iid, object);
}

HRESULT DllCanUnloadNow() { return module_counts().can_unload() ? S_OK : S_FALSE; }

HRESULT DllRegisterServer() {
  const std::optional<std::string> path = module_path();
  if (!path) return SELFREG_E_CLASS;
  const std::string classes = kClasses;
  const std::string clsid = guid_text(CLSID_RvNative).text;
  const std::string key = class_key();
  const std::vector<rv::SettingValue> values = {
      {classes + kProgId, kClassDescription},
      {classes + kProgId + "\\CLSID", clsid},
      {classes + kVersionIndependentProgId, kClassDescription},
      {classes + kVersionIndependentProgId + "\\CLSID", clsid},
      {classes + kVersionIndependentProgId + "\\CurVer", kProgId},
      {key, kClassDescription},
      {key + "\\ProgID", kProgId},
      {key + "\\VersionIndependentProgID", kVersionIndependentProgId},
      {key + "\\Programmable", ""},
      {key + "\\InprocServer32", *path},
      {key + "\\InprocServer32:ThreadingModel", kThreadingModel},
      {key + "\\TypeLib", guid_text(LIBID_Ravonel).text},
  };
  return rv::succeeded(rv::rvs_setsettings(values)) ? S_OK : SELFREG_E_CLASS;
}

HRESULT DllUnregisterServer() {
  // The CLSID key itself holds the other classes and stays.
  const std::vector<std::string> keys = {std::string(kClasses) + kProgId,
                                         std::string(kClasses) + kVersionIndependentProgId,
                                         class_key()};
  return rv::succeeded(rv::rvs_removesettings(keys)) ? S_OK : SELFREG_E_CLASS;
}
