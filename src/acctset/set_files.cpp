#include "set_files.h"

#include <cerrno>
#include <cstring>

namespace closeout::acctset {

SetName setName(std::string_view text) {
  SetName name{std::string(text), {}};
  name.paths.key = name.text + std::string(kKeyExtension);
  name.paths.age = name.text + std::string(kAgeExtension);
  return name;
}

std::string describeFailure(const RunError& failure, std::string_view fallbackPath) {
  if (failure.cause()) {
    const HostFailure& cause = *failure.cause();
    std::string text = cause.path.empty() ? std::string(fallbackPath) : cause.path;
    text += ": ";
    if (cause.operation == HostOperation::Open && cause.errorCode == ENOENT) {
      return text + "no such file";
    }
    if (cause.notRegular != FileType::Regular) return text + "is " + hostFailureText(cause);
    text += "cannot ";
    text += hostOperationName(cause.operation);
    text += ": ";
    text += std::strerror(cause.errorCode);
    return text;
  }
  return std::string(fallbackPath) + ": " + std::string(errorText(failure.number()));
}

AccountSet loadSet(HostFileSystem& host, const SetName& name) {
  for (const std::string* path : {&name.paths.key, &name.paths.age}) {
    if (host.isDirectory(*path)) throw InputError(*path + ": is a directory, not an account file");
  }
  try {
    return readAccountSet(host, name.paths);
  } catch (const RunError& failure) {
    throw InputError(describeFailure(failure, name.text));
  }
}

void saveSet(HostFileSystem& host, const SetName& name, const AccountSet& set, bool replace) {
  if (!replace) {
    for (const std::string* path : {&name.paths.key, &name.paths.age}) {
      HostResult<bool> exists = host.exists(*path);
      if (!exists.ok() || exists.value()) {
        throw InputError(*path + ": exists already (--force replaces it)");
      }
    }
  }
  const AccountSetPaths temporary{name.paths.key + ".new", name.paths.age + ".new"};
  try {
    writeAccountSet(host, temporary, set);
  } catch (const RunError& failure) {
    (void)host.remove(temporary.key);
    (void)host.remove(temporary.age);
    throw InputError(describeFailure(failure, name.text));
  }
  for (auto [from, to] :
       {std::pair{&temporary.key, &name.paths.key}, std::pair{&temporary.age, &name.paths.age}}) {
    HostStatus renamed = host.rename(*from, *to);
    if (!renamed.ok()) {
      (void)host.remove(temporary.key);
      (void)host.remove(temporary.age);
      throw InputError(*to +
                       ": cannot rename into place: " + std::strerror(renamed.failure().errorCode));
    }
  }
}

}  // namespace closeout::acctset
