#include "platform/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace {

std::string ExecutableDirectory() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = '\0';
  std::string dir(path);
  size_t slash = dir.rfind('/');
  return slash == std::string::npos ? "." : dir.substr(0, slash);
}

}  // namespace

void* LoadOwnModule(const char* file_name, const char* env_var, const char* build_path, std::string* errors) {
  std::string candidates[3];
  int count = 0;
  if (const char* env = std::getenv(env_var); env && *env) candidates[count++] = env;
  candidates[count++] = ExecutableDirectory() + "/" + file_name;
  if (build_path && *build_path) candidates[count++] = build_path;
  for (int i = 0; i < count; ++i) {
    if (void* handle = dlopen(candidates[i].c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    *errors += std::string("\n  ") + dlerror();
  }
  return nullptr;
}
