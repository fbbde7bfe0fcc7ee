/*
 * Gives Pellick its AC spec calls: read_ac_spec and get_ac_info pass their arguments unchanged to
 * read_spec and get_info and return their result.
 */
#include "tarnwick/pellick/pellick.hpp"

namespace tarnwick::pellick {

Pellick::Pellick() = default;

void Pellick::read_ac_spec(const std::string& ac_spec_path, const std::string& platform,
                           std::string_view shown)
{
  read_spec(ac_spec_path, platform, shown);
}

std::shared_ptr<const sarnet::SpecDict> Pellick::get_ac_info() const
{
  return get_info();
}

} // namespace tarnwick::pellick
