#pragma once

// The value cache of the engine: values computed from spec expressions, kept while the DC and AC
// spec tables they were computed with stay. Internal to the engine library; not installed.

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "tarnwick/sarnet/sarnet.hpp"
#include "tarnwick/tiskel/tiskel.hpp"

namespace tarnwick::olvent::columns {

// The key of the value of `expression` for a category and selector: the category, the selector
// and the expression, in that order (a key made for the empty expression is the prefix of the
// others).
inline std::string value_key(const std::string& expression, const std::string& category,
                             const std::string& selector)
{
  std::string key = category;
  key += '\x1f';
  key += selector;
  key += '\x1f';
  key += expression;
  return key;
}

// Values computed from spec expressions, valid for the DC/AC spec tables, spec version and mode
// they were computed with; `use` forgets them all when any of those changed. Only successful
// computations are kept (a failure may log and is computed again).
template <class Value> class ValueCache
{
public:
  void use(const std::shared_ptr<const sarnet::SpecDict>& spec,
           const std::shared_ptr<const tiskel::GlobSpecDict>& glob, const std::string& version,
           bool frequency)
  {
    // The tables are held, so a new table never takes the address of one computed with.
    if (spec != m_spec || glob != m_glob || version != m_version || frequency != m_frequency) {
      m_values.clear();
      m_spec = spec;
      m_glob = glob;
      m_version = version;
      m_frequency = frequency;
    }
  }

  const Value* find(const std::string& key) const
  {
    auto hit = m_values.find(key);
    return hit == m_values.end() ? nullptr : &hit->second;
  }
  void store(std::string key, Value value)
  {
    m_values.insert_or_assign(std::move(key), std::move(value));
  }

private:
  std::shared_ptr<const sarnet::SpecDict> m_spec;
  std::shared_ptr<const tiskel::GlobSpecDict> m_glob;
  std::string m_version;
  bool m_frequency = false;
  std::unordered_map<std::string, Value> m_values;
};

} // namespace tarnwick::olvent::columns
