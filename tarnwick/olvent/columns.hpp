#pragma once

// What the job flow walk and the power-pin and pattern columns of a job sheet share: small text
// helpers, and the cache of what they computed before, made of the sheet cache
// (sheet_cache.hpp), the value cache (value_cache.hpp) and the power-order workbook of the run.
// Internal to the engine library; not installed.

#include <cstdint>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tarnwick/kenmoor/kenmoor.hpp"
#include "tarnwick/olvent/olvent.hpp"
#include "tarnwick/olvent/sheet_cache.hpp"
#include "tarnwick/olvent/value_cache.hpp"
#include "tarnwick/sarnet/sarnet.hpp"
#include "tarnwick/text/printed.hpp"
#include "tarnwick/text/unicode.hpp"

namespace tarnwick::olvent::columns {

// A category that begins with "::" gets the context environment `context_env` put directly in
// front of it, unless that is empty ("::Slow" with "Ctx" gives "Ctx::Slow").
inline std::string with_context(const std::string& context_env, const std::string& category)
{
  if (!context_env.empty() && category.starts_with("::")) {
    return context_env + category;
  }
  return category;
}

// `text` cut at every ",", empty items kept ("a,,b" gives "a", "", "b").
inline std::vector<std::string> split_commas(std::string_view text)
{
  std::vector<std::string> items;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) {
      items.emplace_back(text.substr(start));
      return items;
    }
    items.emplace_back(text.substr(start, comma - start));
    start = comma + 1;
  }
}

// `items` joined by ",".
inline std::string join_commas(const std::vector<std::string>& items)
{
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      text += ',';
    }
    text += items[i];
  }
  return text;
}

// The table `table` points to, or an empty one.
inline const sarnet::SpecDict& spec_table(const std::shared_ptr<const sarnet::SpecDict>& table)
{
  static const sarnet::SpecDict empty;
  return table ? *table : empty;
}

// The records of the test instance `name` in `table`. Null when `name` is no instance there,
// after "Info: cannot found " + name + " in Test Instance, please check." went to `log` and to
// standard output.
template <class Log>
const std::vector<kenmoor::InstanceContent>*
instance_records(const std::shared_ptr<kenmoor::TestInstanceDict>& table, const std::string& name,
                 Log log)
{
  if (table) {
    if (auto hit = table->find(name); hit != table->end()) {
      return &hit->second;
    }
  }
  std::string line = "Info: cannot found " + text::shown(name) + " in Test Instance, please check.";
  log(line);
  text::print_line(line);
  return nullptr;
}

// (pin name, alias) rows of a power-order workbook.
using PowerOrder = std::vector<std::pair<std::string, std::string>>;

// What the power-pin columns of one instance record come to, in the order it happens: the pins
// that the power order lists but the level sheet lacks, then each pin shown, with its column
// header, its level text (none when the level failed) and its clamp value (none when the clamp
// failed or the sheet has no clamp row for the pin). A record that failed comes to the part
// before its failure.
struct PowerPlan
{
  struct Pin
  {
    std::string pin;
    std::string header;
    std::optional<std::string> text;
    bool zero = false;
    std::optional<double> clamp;
    bool no_clamp_row = false; // the level sheet sets a level for the pin but no clamp
  };
  std::vector<std::string> missing_pins;
  std::vector<Pin> pins;
};

// The power-order workbook as the current run read it: read once per run, on first use, its
// failure kept like its rows, so a workbook is never read again for a later test row.
struct PowerOrderRead
{
  std::string path;
  std::uint64_t serial = 0; // a new number for every read
  PowerOrder rows;
  std::exception_ptr failure;
};

// What the job flow walk and the power-pin and pattern columns computed before, for later flow
// rows, jobs and runs.
struct Cache
{
  FileCache<InstanceSheet> instance_sheets; // by platform; see `instance_sheet_usable`
  FileCache<PinLevelTables> pin_levels;
  FileCache<TimeSetTables> time_sets;
  std::optional<PowerOrderRead> power_order; // forgotten by `begin_run`
  std::uint64_t power_order_reads = 0;       // reads of power-order workbooks, failed ones too
  ValueCache<PowerPlan> power_plans; // by level sheet and power order read, category, selector
  ValueCache<std::string> ac_values; // formatted period and clock values (AC)
  // What the power-pin columns reported in the current job (`begin_job` forgets it): the pins
  // that a level sheet lacked, and each pin with the level sheet that has no clamp row for it.
  std::set<std::string> reported_missing_pins;
  std::set<std::pair<std::string, std::string>> reported_unclamped_pins;
  // Position of each header in the engine's `power_list` (rebuilt when the list's length
  // differs, as after the flow walk emptied it for a new job).
  std::unordered_map<std::string, std::size_t> power_columns;

  // The pattern-set table last used for test-instance sheets, shared by the sheets read with it.
  std::shared_ptr<const kenmoor::PatternSetDict> pattern_sets;

  // A table equal to `sets` to read test-instance sheets with: the one used before when nothing
  // changed, else a copy of `sets`.
  const std::shared_ptr<const kenmoor::PatternSetDict>&
  pattern_sets_like(const kenmoor::PatternSetDict& sets)
  {
    if (!pattern_sets || *pattern_sets != sets) {
      pattern_sets = std::make_shared<const kenmoor::PatternSetDict>(sets);
    }
    return pattern_sets;
  }

  // Whether the records of `sheet` are those a read with the pattern sets `sets` gives: the sets
  // are looked up by name, so only an equal table serves.
  static bool instance_sheet_usable(const InstanceSheet& sheet,
                                    const std::shared_ptr<const kenmoor::PatternSetDict>& sets)
  {
    return sheet.pattern_sets == sets || *sheet.pattern_sets == *sets;
  }

  // Starts a call of a column operation: sheet files are looked at again for changes.
  void begin_call()
  {
    instance_sheets.begin_call();
    pin_levels.begin_call();
    time_sets.begin_call();
  }

  // Starts a run: the power-order workbook is read again when first needed.
  void begin_run() { power_order.reset(); }

  // Starts a job: what the power-pin columns report is reported again.
  void begin_job()
  {
    reported_missing_pins.clear();
    reported_unclamped_pins.clear();
  }
};

// The cache in `slot`, made on first use.
inline Cache& cache_in(std::shared_ptr<Cache>& slot)
{
  if (!slot) {
    slot = std::make_shared<Cache>();
  }
  return *slot;
}

} // namespace tarnwick::olvent::columns
