// The run driver: the check workbook of the selected jobs and, when enabled, the VBT check.

#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/brimsel/analysis/parser.hpp"
#include "tarnwick/brimsel/parvine/report_loader.hpp"
#include "tarnwick/olvent/columns.hpp"
#include "tarnwick/olvent/olvent.hpp"
#include "tarnwick/text/error.hpp"
#include "tarnwick/text/number.hpp"
#include "tarnwick/text/printed.hpp"
#include "tarnwick/text/unicode.hpp"

namespace tarnwick::olvent {

namespace {

const char* const k_end_line = "===============================END===============================";

} // namespace

std::vector<std::string> Olvent::run(const std::vector<std::string>& job_name_set,
                                     const std::string& work_dir)
{
  std::vector<std::string> result;
  // The sheets and formats go with the workbook at the end of the run; no handle of one may
  // stay behind.
  struct HandleGuard
  {
    Olvent& engine;
    ~HandleGuard()
    {
      engine.work_sheet = nullptr;
      engine.format_red = engine.format_yellow = engine.format_orange = engine.format_bold = {};
    }
  } handle_guard{*this};
  m_partial_check_workbook.clear();
  m_run_error.clear();
  columns::cache_in(m_column_cache).begin_run();
  // The workbook takes the first free name of the sequence when it is written.
  std::unique_ptr<xlsx::Workbook> workbook = create_check_workbook(check_workbook_name(work_dir));
  update_progressbar(0);

  // What the run was doing, for the trace of a failure.
  std::string stage = "starting the job sheets";
  bool close_failed = false;
  try {
    const std::string* last_job = nullptr;
    for (const auto& job_name : job_name_set) {
      stage = "checking the job " + text::shown(job_name);
      add_job_sheet(*workbook, job_name);
      run_each_flow(job_name);
      excel_file_optimise(*work_sheet);
      last_job = &job_name;
    }

    stage = "writing the pattern map sheet";
    if (last_job == nullptr) {
      throw Error("No job selected: the pattern map sheet is named after the last job checked");
    }
    xlsx::Worksheet& pattern_map =
        workbook->add_worksheet("PatTsetMap_" + text::truncate(*last_job, 20));
    write_pat_tset_map(pat2inst_dict, tset_dict, pattern_map);

    stage = "writing the sheet SortBinDescrp";
    write_bin_descrp(workbook->add_worksheet("SortBinDescrp"));
    stage = "writing the sheet InstParametersCheck";
    write_inst_para(workbook->add_worksheet("InstParametersCheck"));
    stage = "adding the VBA project";
    add_vba_project(*workbook);
    stage = "writing the sheet PowerPinClampCheck";
    write_power_pin_clamp(workbook->add_worksheet("PowerPinClampCheck"));

    stage = "writing the check workbook " + workbook->path().string();
    std::string path;
    try {
      path = workbook->close().string();
    } catch (...) {
      // The workbook is gone either way: the handler must not close it again.
      close_failed = true;
      throw;
    }
    result.push_back(path);
    put_data_log("Output file path is: " + path);
    put_data_log("Execution successful!!!");
    put_data_log(k_end_line);

    if (enable_brimsel) {
      stage = "checking the VBT sources of " + device_directory;
      update_progressbar(0);
      put_data_log("开始处理目录中的BAS文件: " + device_directory, LogMark::vbt_check_begins());
      brimsel::VBAParser parser;
      parser.parse_files(device_directory);
      put_data_log("解析完成！");
      for (const std::string& line : brimsel::found_count_lines(parser)) {
        put_data_log(line);
      }

      stage = "writing the VBT dry-run report";
      const brimsel::ReportLibrary& reports = brimsel::ReportLibrary::load();
      std::string report = reports.generate_dry_run_report(
          [this](int value) { update_progressbar(value); }, parser, work_dir, m_temp_directory);
      result.push_back(report);
      update_progressbar(100);
      put_data_log("\n✓ 检查报告已生成: " + report);
      put_data_log(k_end_line);
    }
  } catch (const std::exception& error) {
    m_run_error = error.what();
    put_data_log("An exception occurred!Please check!!!", LogMark::error());
    put_data_log(error.what(), LogMark::error_detail());
    // What failed, in the words of the run; an error passed on is reported by the caller, so
    // its text is not repeated here.
    std::cerr << "Traceback (olvent run): failed while " << stage;
    if (close_failed) {
      std::cerr << std::endl;
      throw;
    }
    std::cerr << ": " << m_run_error << std::endl;
    // Writes the sheets added so far; a failure to write reaches the caller.
    if (!workbook->closed()) {
      m_partial_check_workbook = workbook->close().string();
    }
  }
  return result;
}

} // namespace tarnwick::olvent
