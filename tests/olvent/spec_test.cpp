/*
 * Tests three engine helpers: `evaluate_expression`, which computes arithmetic or throws
 * `EvaluationError`; `Olvent::add_unit`, which scales a value into a suffixed string; and spec
 * calculation, which splices global and spec-table values into an expression as text without
 * evaluating it. Error cases go through small helpers that return the caught exception's message,
 * or "no error" when the call succeeds. The `SpecCalculation` fixture gives an `Olvent` a global
 * spec dictionary and a spec table. It collects the engine's text lines in `log` and calls the
 * non-public `spec_calculation` through `OlventAccess`, so each test can check both the result and
 * any logged line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/olvent/evaluate.hpp"
#include "tarnwick/olvent/olvent.hpp"

#include "support.hpp"
#include "tests/support/throws.hpp"

namespace {

using tarnwick::olvent::evaluate_expression;
using tarnwick::olvent::EvaluationError;
using tarnwick::olvent::Olvent;
using tarnwick::olvent::OlventAccess;
using tarnwick::sarnet::SelectorRows;
using tarnwick::sarnet::SpecDict;
using tarnwick::sarnet::SpecInfo;

// Only `EvaluationError` is caught here; any other exception escapes and fails the test.
std::string evaluation_error(const std::string& expression)
{
  try {
    evaluate_expression(expression);
  } catch (const EvaluationError& e) {
    return e.what();
  }
  return "no error";
}

TEST(EvaluateExpression, ComputesArithmeticWithPrecedenceAndSigns)
{
  EXPECT_DOUBLE_EQ(evaluate_expression("1+2*3"), 7);
  EXPECT_DOUBLE_EQ(evaluate_expression("(1+2)*3"), 9);
  // Operators of the same precedence group from the left: (2-3)-4 gives -5, and (8/4)/2 gives 1,
  // not 4.
  EXPECT_DOUBLE_EQ(evaluate_expression("2-3-4"), -5);
  EXPECT_DOUBLE_EQ(evaluate_expression("8/4/2"), 1);
  EXPECT_DOUBLE_EQ(evaluate_expression("7/2"), 3.5); // never integer division
  // 10*1e-9 + 5*1.5e-9 = 1e-8 + 7.5e-9 = 17.5e-9; both exponent letters are accepted.
  EXPECT_DOUBLE_EQ(evaluate_expression("10*(1e-09)+5*(1.5E-9)"), 17.5e-9);
  EXPECT_DOUBLE_EQ(evaluate_expression(" .5 + 5. "), 5.5);
  EXPECT_DOUBLE_EQ(evaluate_expression("-3*-2"), 6);
  // Unary signs stack: --1 is 1, plus (+5) makes 6.
  EXPECT_DOUBLE_EQ(evaluate_expression("--1+(+5)"), 6);
  EXPECT_DOUBLE_EQ(evaluate_expression("-(2+3)*2"), -10);
}

TEST(EvaluateExpression, RefusesWhatIsNotArithmetic)
{
  EXPECT_EQ(evaluation_error(""), "Cannot evaluate an empty expression");
  EXPECT_EQ(evaluation_error("  "), "Cannot evaluate an empty expression");
  // Positions count from 1: in "1+VDD" the 'V' is the third character.
  EXPECT_EQ(evaluation_error("1+VDD"),
            "Unexpected character at position 3 ('V') in expression: 1+VDD");
  EXPECT_EQ(evaluation_error("(1+2"), "Unbalanced '(' at position 1 ('(') in expression: (1+2");
  EXPECT_EQ(evaluation_error("1+2)"), "Unbalanced ')' at position 4 (')') in expression: 1+2)");
  // Writing a value next to a parenthesis is not multiplication; the parser stops after "2" and
  // rejects the rest.
  EXPECT_EQ(evaluation_error("2(3)"),
            "Unexpected input after a complete expression at position 2 ('(') in expression: 2(3)");
  EXPECT_EQ(evaluation_error("1/0"), "Division by zero at position 2 ('/') in expression: 1/0");
  EXPECT_EQ(evaluation_error("1+"), "Missing operand at the end in expression: 1+");
  EXPECT_EQ(evaluation_error("2**3"),
            "Missing operand before '*' at position 3 ('*') in expression: 2**3");
  EXPECT_EQ(evaluation_error("()"),
            "Missing operand before ')' at position 2 (')') in expression: ()");
  EXPECT_EQ(evaluation_error("1e"), "Malformed exponent at position 2 ('e') in expression: 1e");
  EXPECT_EQ(evaluation_error("2*µ"), "Unexpected character at position 3 ('µ') in expression: 2*µ");
  // Five thousand nested parentheses must be refused with an `EvaluationError` rather than
  // evaluated.
  EXPECT_NE(evaluation_error(std::string(5000, '(') + "1" + std::string(5000, ')')), "no error");
  // A long value is quoted in part; a control byte is shown escaped.
  EXPECT_EQ(evaluation_error("1+" + std::string(60000, '2') + "+x"),
            "Unexpected character at position 60004 ('x') in expression: 1+" + std::string(198, '2')
                + "...");
  // The NUL byte at position 3 appears as \x00 both in the quoted character and in the echoed
  // expression.
  EXPECT_EQ(evaluation_error(std::string("1+\0", 3)),
            "Unexpected character at position 3 ('\\x00') in expression: 1+\\x00");
}

TEST(AddUnit, DividesByTheLargestThresholdNotAboveTheValue)
{
  EXPECT_EQ(Olvent::add_unit(1e9), "1.000G");
  EXPECT_EQ(Olvent::add_unit(1.25e8), "125.000M");
  EXPECT_EQ(Olvent::add_unit(1000), "1.000K");
  // 999.9999 lies below the 1000 threshold, so it falls to milli: 999.9999 / 1e-3 = 999999.9,
  // printed with three decimals.
  EXPECT_EQ(Olvent::add_unit(999.9999), "999999.900m");
  EXPECT_EQ(Olvent::add_unit(2.5), "2500.000m"); // no row for 1
  EXPECT_EQ(Olvent::add_unit(2.5e-8), "25.000n");
  EXPECT_EQ(Olvent::add_unit(1e-12), "1.000p");
  // Zero, negatives, values below the 1e-12 threshold and NaN give no string at all.
  for (double none : {0.0, -5e-9, 9.99e-13, std::numeric_limits<double>::quiet_NaN(),
                      -std::numeric_limits<double>::infinity()})
    EXPECT_EQ(Olvent::add_unit(none), std::nullopt) << none;
  // An overflowing value still lies above the first threshold.
  EXPECT_EQ(Olvent::add_unit(std::numeric_limits<double>::infinity()), "infG");
}

class SpecCalculation : public ::testing::Test
{
protected:
  // The directory path does not exist; these tests use only the tables set in memory below.
  SpecCalculation() : engine("/nonexistent")
  {
    // Engine text lines go to `log`, so each test can tell which failures also log a line.
    engine.text = [this](const std::string& line) { log.push_back(line); };
    auto global = std::make_shared<tarnwick::tiskel::GlobSpecDict>();
    (*global)["VDD"] = "1.8";
    (*global)["A"] = "2";
    (*global)["B"] = "1+2";
    // B holds the text "1+2", not the number 3; splicing it gives "2*1+2" (see below).
    engine.glob_spec_dict = global;

    // Two symbols whose spec type comes from "SELECTOR VAL" or from a selector column.
    spec["VIO"] = {{"SELECTORS TYP", "MIN"},
                   {"SELECTOR VAL", "TYP"},
                   {"CORE TYP", "_VREF*2"},
                   {"CORE MIN", "0.9"}};
    // VREF's leading "=" is dropped when it is spliced, so VIO's "_VREF*2" becomes "0.6*2".
    spec["VREF"] = {{"SELECTORS TYP", "TYP"}, {"SELECTOR VAL", "TYP"}, {"CORE TYP", "=0.6"}};
    spec["VDD"] = {{"SELECTOR VAL", "TYP"}, {"CORE TYP", "9.9"}};
  }

  std::string calc(const std::string& target, const std::string& version = "2.0",
                   const std::string& category = "Core", const std::string& selector = "Typ")
  {
    // The optional selector-rows argument is omitted here, so selectors come only from the table's
    // columns.
    return OlventAccess::spec_calculation(engine, target, spec, version, category, selector);
  }

  std::string failure(const std::string& target, const std::string& version = "2.0")
  {
    try {
      calc(target, version);
    } catch (const tarnwick::Error& e) {
      return e.what();
    }
    return "no error";
  }

  Olvent engine;
  SpecDict spec;
  std::vector<std::string> log;
};

TEST_F(SpecCalculation, SplicesGlobalValuesAsText)
{
  // A leading "=" is dropped and "_VDD" is replaced by its text; nothing is computed.
  EXPECT_EQ(calc("=_VDD*1.1"), "1.8*1.1");
  EXPECT_EQ(calc("=_VDD"), "1.8");
  EXPECT_EQ(calc("=(_A+_VDD)/2"), "(2+1.8)/2");
  EXPECT_EQ(calc("_A*_A"), "2*2");
  // No parentheses are added around a spliced value, so "1+2" inside "2*_B" changes the meaning of
  // the product.
  EXPECT_EQ(calc("2*_B"), "2*1+2");
  EXPECT_EQ(calc("=1.5E-9"), "1.5E-9");
  EXPECT_EQ(calc("="), "");
  EXPECT_EQ(calc(" _A + 1"), "2+ 1"); // blanks belong to the operand they stand beside
  EXPECT_TRUE(log.empty());
}

TEST_F(SpecCalculation, ReadsTheSpecTableThroughTheSpecType)
{
  // VDD is in both tables: the global one wins.
  EXPECT_EQ(calc("_VDD"), "1.8");
  // Version 2.0: spec type TYP from "SELECTOR VAL"; the value refers to VREF, resolved too.
  EXPECT_EQ(calc("_VIO+1", "2.0", "core", "typ"), "0.6*2+1");
  // Version exactly 3.0: spec type MIN from "SELECTORS TYP".
  EXPECT_EQ(calc("_VIO+1", "3.0"), "0.9+1");
  // The version is compared as text: only "3.0" selects the "SELECTORS" column; "3.00" and "3"
  // fall back to "SELECTOR VAL".
  EXPECT_EQ(calc("_VIO+1", "3.00"), "0.6*2+1");
  EXPECT_EQ(calc("_VIO+1", "3"), "0.6*2+1");
  // A symbol written without the leading underscore loses its first one.
  spec["VDDIO"] = {{"SELECTOR VAL", "TYP"}, {"CORE TYP", "3.3"}};
  // "VDD_IO" matches the symbol VDDIO.
  EXPECT_EQ(calc("VDD_IO"), "3.3");
  // Symbols, categories and selectors are upper-cased with the full Unicode rules.
  spec["STRASSE"] = {{"SELECTORS ÄTYP", "TYP"}, {"SELECTOR VAL", "MIN"}, {"ÜCORE TYP", "4"}};
  // Upper-casing turns ß into SS, so "_straße" finds STRASSE. The 3.0 column "SELECTORS ÄTYP"
  // yields TYP, which picks "ÜCORE TYP".
  EXPECT_EQ(calc("_straße*2", "3.0", "üCore", "äTyp"), "4*2");
  EXPECT_TRUE(log.empty());
}

TEST_F(SpecCalculation, ReportsSymbolsItCannotResolve)
{
  EXPECT_EQ(failure("_NOPE*2"), "Spec symbol not found: NOPE");
  EXPECT_TRUE(log.empty());
  // The same missing symbol also logs an error line under version 3.0, but not under 2.0.
  EXPECT_EQ(failure("_NOPE*2", "3.0"), "Spec symbol not found: NOPE");
  EXPECT_EQ(log, std::vector<std::string>{"Error: Can not sarnet variable: NOPE"});
  log.clear();
  // Version 3.0 and no column for the selector.
  EXPECT_EQ(calc("_VDD", "3.0", "CORE", "FAST"), "1.8"); // global: no spec type needed
  spec["VX"] = {{"SELECTOR VAL", "TYP"}, {"CORE TYP", "1"}};
  // Unlike VDD, VX exists only in the spec table, so a spec type is needed, and the selector
  // column is missing.
  EXPECT_THROW_MESSAGE(calc("_VX", "3.0", "CORE", "FAST"), tarnwick::Error,
                       "Spec symbol VX has no column SELECTORS FAST");
  EXPECT_EQ(log, std::vector<std::string>{"Error: Can not sarnet variable: VX"});
  EXPECT_EQ(calc("_VX"), "1");
  spec["VY"] = {{"SELECTOR VAL", "MAX"}, {"CORE TYP", "1"}};
  // The type MAX comes from "SELECTOR VAL", but the row has no matching "CORE MAX" column.
  EXPECT_EQ(failure("_VY"), "Spec symbol VY has no column CORE MAX");
}

TEST_F(SpecCalculation, SheetWithOneRowPerSelectorReadsTheSelectorsRow)
{
  // vdd_main_val with the rows nom (Typ), min (Min) and max (Max); the table keeps the last.
  SelectorRows rows;
  auto row = [](const std::string& type) {
    return SpecInfo{{"SELECTOR NAME", ""},
                    {"SELECTOR VAL", type},
                    {"PDL TYP", "=0.2*V"},
                    {"PDL MIN", "=0.1*V"},
                    {"PDL MAX", "=0.3*V"}};
  };
  for (const auto& [selector, type] : std::vector<std::pair<std::string, std::string>>{
           {"NOM", "TYP"}, {"MIN", "MIN"}, {"MAX", "MAX"}})
    rows["VDD_MAIN_VAL"][selector] = row(type);
  spec["VDD_MAIN_VAL"] = row("MAX");
  auto by_selector = [&](const std::string& selector, const std::string& version = "2.0") {
    return OlventAccess::spec_calculation(engine, "=_vdd_main_val", spec, version, "pdl", selector,
                                          &rows);
  };
  // The selector "min" is upper-cased to pick the MIN row, whose type MIN picks "PDL MIN": 0.1*V.
  EXPECT_EQ(by_selector("min"), "0.1*V");
  EXPECT_EQ(by_selector("Nom"), "0.2*V");
  EXPECT_EQ(by_selector("MAX"), "0.3*V");
  EXPECT_TRUE(log.empty());
  // A selector that names no row of the symbol: the missing-key failure and its line.
  try {
    by_selector("fast");
    ADD_FAILURE() << "no error";
  } catch (const tarnwick::Error& e) {
    // The message keeps the symbol as written in the target (lower case) but shows the selector
    // upper-cased.
    EXPECT_STREQ(e.what(), "Spec symbol vdd_main_val has no row for the selector FAST");
  }
  EXPECT_EQ(log, std::vector<std::string>{"Error: Can not sarnet variable: vdd_main_val"});
  // Selectors as columns (version 3.0) do not look at the rows.
  spec["VDD_MAIN_VAL"]["SELECTORS FAST"] = "MIN";
  // With the column present, version 3.0 takes MIN from it and ignores the rows.
  EXPECT_EQ(by_selector("fast", "3.0"), "0.1*V");
}

TEST_F(SpecCalculation, NamesTheChainOfASelfReferringValue)
{
  spec["LOOP"] = {{"SELECTOR VAL", "TYP"}, {"CORE TYP", "_LOOP+1"}};
  EXPECT_EQ(failure("_LOOP"), "Spec symbol refers back to itself: LOOP -> LOOP");
  spec["P"] = {{"SELECTOR VAL", "TYP"}, {"CORE TYP", "_Q*2"}};
  spec["Q"] = {{"SELECTOR VAL", "TYP"}, {"CORE TYP", "1+_R"}};
  spec["R"] = {{"SELECTOR VAL", "TYP"}, {"CORE TYP", "(_P)"}};
  // The message lists the symbols in the order they were entered, back to the repeated one.
  EXPECT_EQ(failure("=_P"), "Spec symbol refers back to itself: P -> Q -> R -> P");
  // The same symbol twice side by side is no cycle.
  spec["S"] = {{"SELECTOR VAL", "TYP"}, {"CORE TYP", "_A+_A"}};
  // S is expanded once for each occurrence: "_S*_S" becomes "2+2*2+2".
  EXPECT_EQ(calc("_S*_S"), "2+2*2+2");
}

TEST_F(SpecCalculation, ResolvesEachSymbolOnceAndRefusesHugeResults)
{
  // D0 = _D1+_D1, D1 = _D2+_D2, ... D25 = 1: D0 would be 2^26 - 1 characters long.
  for (int level = 0; level < 26; ++level) {
    const std::string next = "_D" + std::to_string(level + 1);
    spec["D" + std::to_string(level)] = {{"SELECTOR VAL", "TYP"},
                                         {"CORE TYP", level < 25 ? next + "+" + next : "1"}};
  }
  // D12 through D25 form 14 levels, and each level doubles the text plus one '+'. That gives 2^14
  // - 1 = 16383 characters, of which 2^13 are '1'.
  const std::string d12 = calc("_D12");
  EXPECT_EQ(d12.size(), (std::size_t{1} << 14) - 1);
  EXPECT_EQ(std::count(d12.begin(), d12.end(), '1'), 1 << 13);
  std::string chain = "D0";
  for (int level = 1; level <= 10; ++level)
    chain += " -> D" + std::to_string(level);
  // The failure names the chain of symbols being resolved when the size limit was crossed.
  EXPECT_EQ(failure("=_D0*2"), "Spec expression longer than 65536 characters: " + chain);
  // Neither the size failure nor the successful D12 calculation logs a line.
  EXPECT_TRUE(log.empty());
}

} // namespace
