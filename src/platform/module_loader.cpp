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
  std::string candidates[4];
  int count = 0;
  if (const char* env = std::getenv(env_var); env && *env) candidates[count++] = env;
  std::string program_dir = ExecutableDirectory();
  candidates[count++] = program_dir + "/" + file_name;
  // Where an installed program's modules are, relative to the program
  // (so a tree installed under another root, or a package unpacked
  // anywhere, finds its own).
  candidates[count++] = program_dir + "/" INFSETUP_MODULE_RELATIVE_DIR "/" + file_name;
  if (build_path && *build_path) candidates[count++] = build_path;
  for (int i = 0; i < count; ++i) {
    if (void* handle = dlopen(candidates[i].c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    *errors += std::string("\n  ") + dlerror();
  }
  return nullptr;
}
