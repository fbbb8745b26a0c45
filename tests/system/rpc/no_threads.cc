// A shortage of threads of the test's own, loaded into a process with LD_PRELOAD: while the file
// "no_threads" is in RAVONEL_HOME, each new thread fails as when the system has none left.

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  const char* home = std::getenv("RAVONEL_HOME");
  if (home && access((std::string(home) + "/no_threads").c_str(), F_OK) == 0) return EAGAIN;
  return real(thread, attributes, start, argument);
}
