#pragma once

#include <string>

namespace tarnwick::text {

// `file` in the folder `directory`, joined the way the platform joins paths: an absolute
// `file` stands alone, and no "/" is added after an empty folder or one that ends in "/".
inline std::string join_path(const std::string& directory, const std::string& file)
{
  if (!file.empty() && file.front() == '/') {
    return file;
  }
  if (directory.empty() || directory.back() == '/') {
    return directory + file;
  }
  return directory + "/" + file;
}

} // namespace tarnwick::text
