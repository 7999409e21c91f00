#include "set_files.h"

namespace closeout::acctset {

SetName setName(std::string_view text) {
  SetName name{std::string(text), {}};
  name.paths.key = name.text + std::string(kKeyExtension);
  name.paths.age = name.text + std::string(kAgeExtension);
  return name;
}

std::string describeHostFailure(const HostFailure& failure, std::string_view fallbackPath,
                                std::string_view action) {
  std::string text = failure.path.empty() ? std::string(fallbackPath) : failure.path;
  text += ": ";
  if (failure.operation == HostOperation::Open && failure.kind == HostFailureKind::NotFound) {
    return text + "no such file";
  }
  if (failure.kind == HostFailureKind::NotRegular) return text + "is " + hostFailureText(failure);
  text += "cannot ";
  text += action.empty() ? std::string_view(hostOperationName(failure.operation)) : action;
  return text + ": " + hostFailureText(failure);
}

std::string describeFailure(const RunError& failure, std::string_view fallbackPath) {
  if (failure.cause()) return describeHostFailure(*failure.cause(), fallbackPath);
  return std::string(fallbackPath) + ": " + std::string(errorText(failure.number()));
}

bool isDirectory(HostFileSystem& host, const std::string& path) {
  HostResult<bool> directory = host.isDirectory(path);
  if (!directory.ok()) throw InputError(describeHostFailure(directory.failure(), path));
  return directory.value();
}

AccountSet loadSet(HostFileSystem& host, const SetName& name) {
  for (const std::string* path : {&name.paths.key, &name.paths.age}) {
    if (isDirectory(host, *path)) throw InputError(*path + ": is a directory, not an account file");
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
      if (!exists.ok()) throw InputError(describeHostFailure(exists.failure(), *path));
      if (exists.value()) throw InputError(*path + ": exists already (--force replaces it)");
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
      HostFailure failure = renamed.failure();
      failure.path = *to;
      throw InputError(describeHostFailure(failure, *to, "rename into place"));
    }
  }
}

}  // namespace closeout::acctset
