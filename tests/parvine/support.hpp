#pragma once

#include "tests/support/capture.hpp"
#include "tests/support/files.hpp"
#include "tests/support/program.hpp"
#include "tests/support/temp_dir.hpp"

namespace tarnwick::parvine::test {

using tarnwick::test::captured;
using tarnwick::test::Outcome;
using tarnwick::test::read_file;
using tarnwick::test::read_with_openpyxl;
using tarnwick::test::ReadWorkbook;
using tarnwick::test::run_brimsel;
using tarnwick::test::shell_quoted;
using tarnwick::test::TempDir;
using tarnwick::test::write_file;

} // namespace tarnwick::parvine::test
