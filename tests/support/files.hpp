#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarnwick::test {

// The bytes of the file at `path`; "" when it cannot be read (tests compare the text anyway).
std::string read_file(const std::filesystem::path& path);

// Writes `bytes` to `path`, making the folders it names; throws when it cannot.
void write_file(const std::filesystem::path& path, std::string_view bytes);

} // namespace tarnwick::test
