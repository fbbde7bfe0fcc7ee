/*
 * Turns the scope, data type and function kind enums into the fixed texts used in messages and
 * report cells, with one switch per enum and a case for each member. A value outside the listed
 * members falls out of its switch and yields an empty view.
 */
#include "tarnwick/brimsel/analysis/records.hpp"

namespace tarnwick::brimsel {

std::string_view to_string(VariableScope scope)
{
  // Each case returns a string literal, so the returned view stays valid for the whole run of the
  // program.
  switch (scope) {
  case VariableScope::LOCAL:
    return "local";
  case VariableScope::MODULE_PRIVATE:
    return "module_private";
  case VariableScope::GLOBAL:
    return "global";
  case VariableScope::CLASS_PRIVATE:
    return "class_private";
  case VariableScope::CLASS_PUBLIC:
    return "class_public";
  case VariableScope::CLASS_EXTERNAL:
    return "class_external";
  }
  // Reached only for a value that matches no listed member, as a cast integer can; callers then
  // get "".
  return "";
}

std::string_view to_string(VariableType type)
{
  switch (type) {
  case VariableType::INTEGER:
    return "Integer";
  case VariableType::LONG:
    return "Long";
  case VariableType::SINGLE:
    return "Single";
  case VariableType::DOUBLE:
    return "Double";
  case VariableType::STRING:
    return "String";
  case VariableType::BOOLEAN:
    return "Boolean";
  case VariableType::VARIANT:
    return "Variant";
  case VariableType::SITELONG:
    return "SiteLong";
  case VariableType::SITEDOUBLE:
    return "SiteDouble";
  case VariableType::SITEBOOLEAN:
    return "SiteBoolean";
  case VariableType::DSPWAVE:
    return "DspWave";
  case VariableType::ENUM:
    return "Enum";
  case VariableType::TYPE:
    return "Type";
  case VariableType::PINDATA:
    return "PinData";
  case VariableType::PINLISTDATA:
    return "PinListData";
  case VariableType::CSL:
    return "CSL";
  case VariableType::USERCLASS:
    return "UserClass";
  case VariableType::PINLIST:
    return "PinList";
  case VariableType::PATTERN:
    return "Pattern";
  }
  // The same empty result as for scopes when no case matches.
  return "";
}

std::string_view to_string(FunctionType type)
{
  switch (type) {
  case FunctionType::VBT:
    return "VBT";
  case FunctionType::DSP:
    return "DSP";
  case FunctionType::IP:
    return "IP";
  case FunctionType::OTHER:
    return "OTHER";
  }
  return "";
}

} // namespace tarnwick::brimsel
