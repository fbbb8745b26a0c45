// The launchers that run the console's or the listener's Java main class in a virtual machine of
// the calling process, and the hook that the virtual machine calls when Java loads this library.

#include <jni.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dynamic_library.h"
#include "platform/system.h"
#include "runtime/environment.h"
#include "runtime/text.h"

namespace rv::console {
namespace {

constexpr jint kJniVersion = JNI_VERSION_1_8;
constexpr char kMainSignature[] = "([Ljava/lang/String;)V";

// What differs between the two launchers.
struct Application {
  const char* main_class;
  std::vector<const char*> jars;  // in the installation's lib directory
  bool listener;                  // prints its options as the listener does
};

const Application kConsole = {
    "com/ravonel/dba/gui/EnterpriseManagerFrame", {"ravonel", "ravonelEMGR"}, false};
const Application kListener = {
    "com/ravonel/dba/listener/SMListenerServer", {"ravonel", "ravonelEMGR", "ravonelSML"}, true};

// The argument after "-ravonel_home" when the process has exactly those two, else RAVONEL_HOME,
// else where the system was installed.
std::string installation_home() {
  const std::vector<std::string> arguments = process_arguments();
  if (arguments.size() == 3 && aocncasecmp(arguments[1], "-ravonel_home", SIZE_MAX) == 0) {
    return arguments[2];
  }
  return rvs_getenv_registry("RAVONEL_HOME").value_or(RAVONEL_INSTALL_PREFIX);
}

std::vector<std::string> vm_options(const Application& application, const std::string& home) {
  std::string class_path;
  for (const char* jar : application.jars) {
    class_path += (class_path.empty() ? "" : ":") + home + "/lib/" + jar + ".jar";
  }
  return {"-Djava.compiler=NONE", "-Djava.class.path=" + class_path,
          "-Djava.library.path=" + home + "/bin:" + home + "/lib"};
}

void print_options(const Application& application, const std::vector<std::string>& options) {
  if (!application.listener) {
    for (size_t i = 0; i < options.size(); ++i) {
      std::printf("option #%zu: %s\n", i + 1, options[i].c_str());
    }
    return;
  }
  std::printf("JIT option: %s\n", options[0].c_str());
  std::printf("Class Path option: %s\n", options[1].c_str());
  std::printf("Lib Path option: %s\n", options[2].c_str());
  std::printf("JNI option: %s\n", "(none)");
}

using CreateJavaVm = jint(JNICALL*)(JavaVM**, void**, void*);

// Ends a run whose class or main method is missing.
int give_up(JavaVM* vm, JNIEnv* env, const std::string& message, const Application& application,
            const std::vector<std::string>& options) {
  std::fputs(message.c_str(), stdout);
  print_options(application, options);
  std::fflush(stdout);
  env->ExceptionDescribe();
  vm->DestroyJavaVM();
  return 1;
}

int launch(const Application& application) {
  const std::vector<std::string> options = vm_options(application, installation_home());
  std::vector<JavaVMOption> vm_option_list;
  for (const std::string& option : options) {
    vm_option_list.push_back({const_cast<char*>(option.c_str()), nullptr});
  }
  JavaVMInitArgs arguments = {};
  arguments.version = kJniVersion;
  arguments.nOptions = static_cast<jint>(vm_option_list.size());
  arguments.options = vm_option_list.data();
  arguments.ignoreUnrecognized = JNI_TRUE;

  // The launching program has loaded the virtual machine's library with its symbols visible.
  const auto create = reinterpret_cast<CreateJavaVm>(global_symbol("JNI_CreateJavaVM"));
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  const jint created = create ? create(&vm, reinterpret_cast<void**>(&env), &arguments) : JNI_ERR;
  if (created < 0) {
    if (application.listener) {
      std::printf("Unable to start Java Virtual Machine\n");
    } else {
      std::printf("Unable to start Java Virtual Machine (code=%d)\n", created);
    }
    print_options(application, options);
    std::fflush(stdout);
    return 1;
  }

  const jclass main_class = env->FindClass(application.main_class);
  if (!main_class) {
    return give_up(
        vm, env,
        std::string("Unable to find the Application class: ") + application.main_class + "\n",
        application, options);
  }
  const jmethodID main = env->GetStaticMethodID(main_class, "main", kMainSignature);
  if (!main) {
    return give_up(
        vm, env,
        std::string("Unable to find the main method in class: ") + application.main_class + "\n",
        application, options);
  }
  int result = 1;
  const jclass string_class = env->FindClass("java/lang/String");
  const jobjectArray no_arguments =
      string_class ? env->NewObjectArray(0, string_class, nullptr) : nullptr;
  if (no_arguments) {
    env->CallStaticVoidMethod(main_class, main, no_arguments);
    result = env->ExceptionCheck() ? 1 : 0;
  }
  // An exception that main leaves, or one that kept the arguments from being made, is shown.
  if (env->ExceptionCheck()) env->ExceptionDescribe();
  vm->DestroyJavaVM();
  return result;
}

}  // namespace
}  // namespace rv::console

extern "C" JNIEXPORT int rvLaunchEmgr() { return rv::console::launch(rv::console::kConsole); }

extern "C" JNIEXPORT int rvLaunchSML() { return rv::console::launch(rv::console::kListener); }

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM*, void*) {
  // A user's log-off must not end the process that hosts the virtual machine.
  rv::ignore_hangup();
  return JNI_VERSION_1_2;
}
