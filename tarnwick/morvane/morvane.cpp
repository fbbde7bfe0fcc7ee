/*
 * Gives the DC spec reader DC-named entry points that pass straight through to the inherited
 * Sarnet read_spec and get_info.
 */
#include "tarnwick/morvane/morvane.hpp"

namespace tarnwick::morvane {

Morvane::Morvane() = default;

void Morvane::read_dc_spec(const std::string& dc_spec_path, const std::string& platform,
                           std::string_view shown)
{
  read_spec(dc_spec_path, platform, shown);
}

std::shared_ptr<const sarnet::SpecDict> Morvane::get_dc_info() const
{
  return get_info();
}

} // namespace tarnwick::morvane
