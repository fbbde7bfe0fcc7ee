// The job-list sheet reader on one sheet export.
#include "tarnwick/habron/habron.hpp"

#include "tarnwick/text/sheet.hpp"

#include "fuzz/support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  using namespace tarnwick;
  const std::string_view text = fuzz::as_text(data, size);
  // A tarnwick::Error thrown by the parse or the loop ends this input quietly; any other
  // exception, like a failed check, aborts as a finding.
  fuzz::run_guarded([&] {
    habron::Habron reader;
    reader.parse(text, "Job List.txt");
    for (const auto& [job, content] : *reader.get_test_job_list_info()) {
      (void)habron::printed(content);
      // A job that is not refused names sheets only.
      if (content.refused.empty()) {
        // Gathers the instances, pattern sets, flow table, AC spec and DC spec of the job; each
        // must give no sheet_name_problem.
        std::vector<std::string> names = content.test_instance_list;
        names.insert(names.end(), content.pattern_set.begin(), content.pattern_set.end());
        names.insert(names.end(), {content.flow_table, content.ac_spec, content.dc_spec});
        for (const auto& name : names)
          fuzz::check(!text::sheet_name_problem(name), "a job not refused names no sheet");
      } else {
        // The refusal text must begin with the source name passed to parse above, followed by ",
        // row ".
        fuzz::check(content.refused.starts_with("Job List.txt, row "), "a refusal names its row");
      }
    }
  });
  return 0;
}
