// The power-pin level columns of the job sheet and the clamp values kept per instance.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tarnwick/common/common.hpp"
#include "tarnwick/olvent/columns.hpp"
#include "tarnwick/olvent/evaluate.hpp"
#include "tarnwick/olvent/olvent.hpp"
#include "tarnwick/quenby/quenby.hpp"
#include "tarnwick/text/error.hpp"
#include "tarnwick/text/number.hpp"
#include "tarnwick/text/ordered_map.hpp"
#include "tarnwick/text/path.hpp"
#include "tarnwick/text/printed.hpp"
#include "tarnwick/text/sheet.hpp"
#include "tarnwick/text/unicode.hpp"
#include "tarnwick/xlsx/reader.hpp"

namespace tarnwick::olvent {

namespace {

columns::PinLevelTables read_pin_levels(const std::string& path, const std::string& shown)
{
  quenby::ParsePinLevel reader;
  reader.read_pin_level(path, shown);
  return {reader.get_pin_level_info(), reader.get_pin_clamp_info()};
}

// The column of the power-pin header `header` on `sheet`: the one it got first in this job, else a
// new one, given its header. `positions` indexes `power_list` by header; it is rebuilt when it
// does not follow the list, which the flow walk empties for every job.
xlsx::Column power_column(const std::string& header, std::vector<std::string>& power_list,
                          std::unordered_map<std::string, std::size_t>& positions,
                          xlsx::Worksheet& sheet)
{
  auto known = positions.find(header);
  if (positions.size() != power_list.size()
      || (known != positions.end()
          && (known->second >= power_list.size() || power_list[known->second] != header))) {
    positions.clear();
    for (std::size_t i = 0; i < power_list.size(); ++i) {
      positions.try_emplace(power_list[i], i);
    }
    known = positions.find(header);
  }
  if (known != positions.end()) {
    return static_cast<xlsx::Column>(Olvent::print_inst_info_col_cnt + known->second);
  }
  positions.emplace(header, power_list.size());
  power_list.push_back(header);
  auto dps_index =
      static_cast<xlsx::Column>(Olvent::print_inst_info_col_cnt + power_list.size() - 1);
  sheet.write_string(0, dps_index, header);
  sheet.set_column(dps_index, dps_index, 15);
  return dps_index;
}

// Fills `plan` with what one record of a level sheet comes to: with no power order (`order`
// null) every pin of the sheet under its own name, else the pins of the order under their alias
// (their name when it has none), a pin the sheet lacks noted as missing. A pin with a level but
// no clamp row keeps its level and gets no clamp (the tester then uses its default clamp).
// `compute` gives the value of a level or clamp expression. Throws what `compute` throws;
// `plan` then holds the part before.
template <class Compute>
void plan_power_pins(const columns::PinLevelTables& tables, const columns::PowerOrder* order,
                     Compute compute, columns::PowerPlan& plan)
{
  const quenby::PinLevelDict& pin_level_origin_dict = *tables.levels;
  const quenby::PinLevelDict& pin_clamp_origin_dict = *tables.clamps;

  // The pins to show, in column order, and the header each one shows under.
  text::OrderedMap<std::string, std::string> pin_level_dict;
  text::OrderedMap<std::string, std::string> power_pin_alias_dict;
  if (order == nullptr) {
    for (const auto& [pin, level] : pin_level_origin_dict) {
      pin_level_dict.insert_or_assign(pin, level);
      power_pin_alias_dict.insert_or_assign(pin, pin);
    }
  } else {
    for (const auto& [pin, alias] : *order) {
      power_pin_alias_dict.insert_or_assign(pin, alias.empty() ? pin : alias);
      auto level = pin_level_origin_dict.find(pin);
      if (level == pin_level_origin_dict.end()) {
        plan.missing_pins.push_back(pin);
        continue;
      }
      pin_level_dict.insert_or_assign(pin, level->second);
    }
  }

  for (const auto& [pin, level] : pin_level_dict) {
    auto clamp = pin_clamp_origin_dict.find(pin);
    columns::PowerPlan::Pin& shown = plan.pins.emplace_back();
    shown.pin = pin;
    shown.header = power_pin_alias_dict.at(pin);
    shown.no_clamp_row = clamp == pin_clamp_origin_dict.end();
    // A level that is or rounds to zero is shown orange.
    double value = compute(level);
    shown.text = text::format_float(value);
    shown.zero = value == 0.0;
    if (!shown.no_clamp_row) {
      shown.clamp = compute(clamp->second);
    }
  }
}

// The rows of the power-order workbook `path` as this run read them, read on first use unless
// the host gave them (`given`, then taken). Throws what the first read threw, again for every
// caller of the run.
const columns::PowerOrderRead&
power_order_of_run(columns::Cache& cache, const std::string& path,
                   std::optional<std::pair<std::string, PowerOrderRows>>& given)
{
  if (!cache.power_order || cache.power_order->path != path) {
    columns::PowerOrderRead read;
    read.path = path;
    read.serial = ++cache.power_order_reads;
    try {
      if (given && given->first == path) {
        read.rows = std::move(given->second);
        given.reset();
      } else {
        read.rows = Olvent::read_power_order(path);
      }
    } catch (...) {
      read.failure = std::current_exception();
    }
    cache.power_order = std::move(read);
  }
  if (cache.power_order->failure) {
    std::rethrow_exception(cache.power_order->failure);
  }
  return *cache.power_order;
}

} // namespace

PowerOrderRows Olvent::read_power_order(const std::string& path)
{
  xlsx::Reader reader(path);
  xlsx::Sheet sheet = reader.read_sheet(std::size_t{0});
  PowerOrderRows rows;
  if (sheet.column_count() < 2) {
    return rows;
  }
  for (std::size_t row = sheet.next_row_with_cells(1); row < sheet.row_count();
       row = sheet.next_row_with_cells(row + 1)) {
    const std::string& pin = sheet.cell(row, 0).text;
    if (text::strip(pin).empty()) {
      continue;
    }
    rows.emplace_back(pin, sheet.cell(row, 1).text);
  }
  return rows;
}

void Olvent::use_power_order(std::string path, PowerOrderRows rows)
{
  m_given_power_order.emplace(std::move(path), std::move(rows));
}

int Olvent::power_process_and_get_count(const std::string& flow_table_directory,
                                        const lomerick::FlowContent& flow_table_info,
                                        int flow_table_index)
{
  const std::string& test_suite_name = flow_table_info.parameter;
  const auto* records = columns::instance_records(
      test_instance_dict, test_suite_name, [this](const std::string& line) { put_data_log(line); });
  if (records == nullptr) {
    return 0;
  }

  try {
    if (work_sheet == nullptr) {
      throw Error("No job sheet to write the power pins of " + test_suite_name + " into");
    }
    xlsx::Worksheet& sheet = *work_sheet;
    const sarnet::SpecDict& spec_dict = columns::spec_table(dc_spec_dict);
    // Sheets unchanged since an earlier record are not parsed again, and a record whose sheets,
    // category and selector are those of an earlier record comes to what that one came to.
    columns::Cache& cache = columns::cache_in(m_column_cache);
    cache.begin_call();
    cache.power_plans.use(dc_spec_dict, glob_spec_dict, dc_spec_version, false);
    auto& clamps = power_pin_clamp_dict[test_suite_name];
    clamps.clear();

    // Shows what a record of the level sheet `level_sheet` came to in its sheet row `row`. A
    // pin that a level sheet lacks, and a pin without a clamp row in a level sheet, are
    // reported once per job.
    auto apply = [&](const columns::PowerPlan& plan, xlsx::Row row,
                     const std::string& level_sheet) {
      for (const auto& pin : plan.missing_pins) {
        if (!cache.reported_missing_pins.insert(pin).second) {
          continue;
        }
        put_data_log("Cannot find power pin name in pin level file!", LogMark::warning());
        put_data_log("Power pin name is: " + text::shown(pin), LogMark::warning_detail());
      }
      for (const auto& shown : plan.pins) {
        xlsx::Column dps_index = power_column(shown.header, power_list, cache.power_columns, sheet);
        if (shown.text) {
          sheet.write_string(row, dps_index, *shown.text,
                             shown.zero ? format_orange : xlsx::Format{});
        }
        if (shown.no_clamp_row) {
          // The clamp cell of the pin stays empty.
          clamps.insert_or_assign(shown.pin, std::nullopt);
          if (cache.reported_unclamped_pins.emplace(shown.pin, level_sheet).second) {
            put_data_log("Warning: the power pin " + text::shown(shown.pin)
                             + " has no clamp row (IFoldLevel) in the pin-level sheet "
                             + text::shown(level_sheet)
                             + "; its level is shown and its clamp left empty",
                         LogMark::warning());
          }
        } else if (shown.clamp) {
          clamps.insert_or_assign(shown.pin, *shown.clamp);
        }
      }
    };

    int row_counter = flow_table_index;
    for (const auto& record : *records) {
      if (record.dc_category.empty()) {
        ++row_counter;
        continue;
      }
      const std::string category_name = columns::with_context(context_env, record.dc_category);
      const std::string& selector_name = record.dc_selector;
      const auto row = static_cast<xlsx::Row>(row_counter + 1);
      // A name that would open a file outside the device folder is refused.
      if (auto problem = text::sheet_name_problem(record.pin_level)) {
        throw Error("Test instance " + text::shown(test_suite_name)
                    + ", its \"Pin Levels\" cell: " + *problem);
      }

      const auto& levels = cache.pin_levels.get(
          text::join_path(flow_table_directory, record.pin_level + ".txt"),
          [this](const std::string& path) { return read_pin_levels(path, export_name(path)); });
      const auto* order = power_order_path.empty()
                              ? nullptr
                              : &power_order_of_run(cache, power_order_path, m_given_power_order);
      std::string plan_key = std::to_string(levels.serial) + "/"
                             + std::to_string(order ? order->serial : 0) + "/"
                             + columns::value_key("", category_name, selector_name);
      if (const columns::PowerPlan* known = cache.power_plans.find(plan_key)) {
        apply(*known, row, record.pin_level);
        ++row_counter;
        continue;
      }

      // A level or clamp expression, substituted from the DC spec, evaluated and rounded to
      // five places.
      auto compute = [&](const std::string& expression) {
        std::string substituted =
            spec_calculation(expression, spec_dict, dc_spec_version, category_name, selector_name,
                             dc_selector_rows.get());
        return text::round_half_even(evaluate_expression(common::format_str(substituted)), 5);
      };
      columns::PowerPlan plan;
      try {
        plan_power_pins(levels.tables, order ? &order->rows : nullptr, compute, plan);
      } catch (...) {
        apply(plan, row, record.pin_level);
        throw;
      }
      apply(plan, row, record.pin_level);
      cache.power_plans.store(std::move(plan_key), std::move(plan));
      ++row_counter;
    }
  } catch (...) {
    // The pattern columns go after every power column written so far, also when this row
    // stopped half way.
    MAX_DSP_CNT = std::max(MAX_DSP_CNT, static_cast<int>(power_list.size()));
    throw;
  }
  return static_cast<int>(power_list.size());
}

} // namespace tarnwick::olvent
