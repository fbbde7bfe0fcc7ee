/*
 * Checks the functions that turn parsed VBA records into report tables: column widths, variable,
 * type and parameter issue rows, the summary, manual checks and refactor rows, and finally a dry
 * run over small module files on disk. Each Table holds header texts and rows of Value cells,
 * which are either text or 64-bit numbers; t and n build those cells so expected rows can be
 * written out literally. The helpers variable and function make records whose file, line,
 * suggestion and issue text are fixed, so each test varies only the fields it checks. The last
 * test feeds parse_files output through get_all_variable_issues and row_reaches, as a dry run
 * does, before building rows.
 */
#include <gtest/gtest.h>

#include <map>

#include "tarnwick/brimsel/parvine/parvine.hpp"

#include "support.hpp"

namespace tarnwick::parvine {
namespace {

using namespace brimsel;
using Row = std::vector<Value>;

// A text cell.
Value t(const std::string& text)
{
  return text;
}

// A number cell.
Value n(std::int64_t number)
{
  return number;
}

VariableInfo variable(const std::string& name, VariableScope scope,
                      std::optional<std::string> function_name = std::nullopt)
{
  VariableInfo record{name, name, scope, VariableType::LONG, false, "src/a.bas", 4};
  // No value means a declaration outside any procedure.
  record.function_name = std::move(function_name);
  record.correct_name = "i_Total_lng";
  record.issue_description = "缺少前缀";
  return record;
}

// The issue texts are what the Function Parameters rows are parsed from; the type is always VBT
// and the file src/f.bas.
FunctionInfo function(const std::string& name, int start_line, int end_line,
                      std::vector<std::string> issues = {})
{
  return FunctionInfo{name,     name, FunctionType::VBT, "src/f.bas", start_line,
                      end_line, {},   std::move(issues)};
}

TEST(WidthFitting, CodePointsOfTheLongestCellPlusTwoUpToFifty)
{
  // Worked widths: column 1 holds "120", three characters against a two-character header, so 3 + 2
  // = 5; column 5 holds 47 and 48 characters, giving 49 and 50, and 50 is the cap.
  const Table table{{"涉及文件数", "行号", "问题描述", "所在函数", "x"},
                    {{n(1), n(120), t(std::string(70, 'a')), t(""), t(std::string(47, 'b'))},
                     {n(-3), n(7),
                      t("a\xff"
                        "b"),
                      t(""), t(std::string(48, 'c'))}}};
  // Header lengths win over single digits and empty cells; 70 and 48 characters give 50.
  EXPECT_EQ(fitted_widths(table), (std::vector<double>{7, 5, 50, 6, 50}));
  // A byte that is no UTF-8 shows as one replacement character; a sign counts.
  EXPECT_EQ(cell_length(t("a\xff"
                          "b")),
            3U);
  EXPECT_EQ(cell_length(n(-3)), 2U);
}

TEST(VariableIssueRows, CellTextsAndReferenceCounts)
{
  References references;
  const auto ref = [](const char* file, std::optional<std::string> function_name) {
    return VariableReference{"total", file, 1, std::move(function_name), ""};
  };
  // Four references of "total" in two files, two of them inside P; "Total" differs in case and so
  // stays out of every count below.
  references["total"] = {ref("a.bas", "P"), ref("a.bas", "P"), ref("b.bas", "Q"),
                         ref("b.bas", std::nullopt)};
  references["Total"] = {ref("c.bas", "P")};

  VariableInfo module = variable("total", VariableScope::MODULE_PRIVATE);
  // No suggestion at all, which must give an empty cell rather than fail.
  module.correct_name.reset();
  VariableInfo wave = variable("wave", VariableScope::GLOBAL);
  wave.var_type = VariableType::DSPWAVE;
  wave.is_array = wave.is_const = true;
  const VariableInfo local = variable("total", VariableScope::LOCAL, "P");
  // An empty procedure name counts like no procedure: all four references.
  const VariableInfo unnamed_procedure = variable("total", VariableScope::LOCAL, "");
  VariableInfo renamed = variable("other", VariableScope::GLOBAL);
  // Rows show the current name, but references are looked up under the original one.
  renamed.original_name = "total";

  const Table table =
      variable_issue_rows({&module, &wave, &local, &unnamed_procedure, &renamed}, references);
  EXPECT_EQ(table.headers,
            (std::vector<std::string>{"变量名", "建议名称", "问题描述", "作用域", "类型",
                                      "是否数组", "文件路径", "行号", "所在函数", "引用次数",
                                      "涉及文件数", "是否常量"}));
  // No suggestion and no procedure give empty cells; the scope keeps its raw text.
  EXPECT_EQ(table.rows[0], (Row{t("total"), t(""), t("缺少前缀"), t("module_private"), t("Long"),
                                t("否"), t("src/a.bas"), n(4), t(""), n(4), n(2), t("否")}));
  EXPECT_EQ((Row{table.rows[1][0], table.rows[1][4], table.rows[1][5], table.rows[1][11]}),
            (Row{t("wave"), t("DspWave"), t("是"), t("是")}));
  const auto counts = [&](std::size_t row) { return Row{table.rows[row][9], table.rows[row][10]}; };
  // A local of a named procedure counts only the references inside it; files count them all.
  EXPECT_EQ(counts(2), (Row{n(2), n(2)}));
  EXPECT_EQ(counts(3), (Row{n(4), n(2)}));
  // Looked up under the original name, exact case.
  EXPECT_EQ(counts(4), (Row{n(4), n(2)}));

  const VariableInfo unreferenced = variable("count", VariableScope::GLOBAL);
  // A name with no entry counts zero, and the lookup must not insert one into the map.
  EXPECT_EQ(variable_issue_rows({&unreferenced}, references).rows[0][9], n(0));
  EXPECT_FALSE(references.contains("count"));
  // No variables give no rows.
  EXPECT_TRUE(variable_issue_rows({}, references).rows.empty());
}

TEST(VariableIssueRows, SameNamedLocalsCountedOncePerName)
{
  // "tmp" declared in 200 procedures spread over 3 files, three uses in each, a few more
  // outside any procedure; one local of an unnamed procedure and one global of the same name.
  References references;
  std::vector<VariableInfo> records;
  constexpr int k_procedures = 200;
  for (int p = 0; p < k_procedures; ++p) {
    // p % 3 spreads the procedures over m0, m1 and m2; with m9 below that makes four files for
    // "tmp".
    const std::string file = "m" + std::to_string(p % 3) + ".bas";
    const std::string procedure = "P" + std::to_string(p);
    for (int use = 0; use < 3; ++use) {
      references["tmp"].push_back({"tmp", file, use, procedure, ""});
    }
    records.push_back(variable("tmp", VariableScope::LOCAL, procedure));
    records.back().file_path = file;
  }
  // One use outside any procedure and one in a procedure that declares no tmp, so they count only
  // for records that take every reference.
  references["tmp"].push_back({"tmp", "m9.bas", 1, std::nullopt, ""});
  references["tmp"].push_back({"tmp", "m0.bas", 2, "Elsewhere", ""});
  records.push_back(variable("tmp", VariableScope::LOCAL, ""));
  records.push_back(variable("tmp", VariableScope::GLOBAL));
  // A local whose procedure never uses it: zero uses, yet four files.
  records.push_back(variable("tmp", VariableScope::LOCAL, "NoUse"));
  records.push_back(variable("cnt", VariableScope::LOCAL, "P1"));
  // cnt is used once in P1 and once in P2, in two files, so the P1 local counts 1 use over 2
  // files.
  references["cnt"] = {{"cnt", "m1.bas", 1, "P1", ""}, {"cnt", "m2.bas", 1, "P2", ""}};

  std::vector<const VariableInfo*> variables;
  for (const VariableInfo& record : records) {
    variables.push_back(&record);
  }
  // One counter shared by every row, so references of a name are gone through once however many
  // records carry it.
  ReferenceCounts counts(references);
  const Table table = variable_issue_rows(variables, counts);
  ASSERT_EQ(table.rows.size(), records.size());
  for (std::size_t p = 0; p < k_procedures; ++p) {
    // Three uses each inside its own procedure, over all four files of the name.
    EXPECT_EQ((Row{table.rows[p][9], table.rows[p][10]}), (Row{n(3), n(4)})) << p;
  }
  // operator[] on a key that exists adds nothing; the total is 200 × 3 + 2 = 602.
  const std::size_t total = references["tmp"].size();
  const auto counts_of = [&](std::size_t row) {
    return Row{table.rows[row][9], table.rows[row][10]};
  };
  // The unnamed-procedure local and the global both take all 602 references.
  EXPECT_EQ(counts_of(k_procedures), (Row{n(static_cast<std::int64_t>(total)), n(4)}));
  EXPECT_EQ(counts_of(k_procedures + 1), (Row{n(static_cast<std::int64_t>(total)), n(4)}));
  EXPECT_EQ(counts_of(k_procedures + 2), (Row{n(0), n(4)}));
  EXPECT_EQ(counts_of(k_procedures + 3), (Row{n(1), n(2)}));
  // Each reference was looked at once, however many records share its name.
  EXPECT_EQ(counts.entries_walked(), total + 2);
  // The map is only read, and rows built without a shared counter give the same cells.
  EXPECT_FALSE(references.contains("NoUse"));
  EXPECT_EQ(variable_issue_rows(variables, references).rows, table.rows);
}

TEST(TypeIssueRows, CapitalisedScopeAndStoredCounts)
{
  TypeInfo type{"point", "point", "Type", "m.bas", 7};
  // Stored lower-case; the row shows it capitalised.
  type.scope = "private";
  type.issue_description = "缺少type_前缀";
  // Type rows take their counts from the record, 3 uses and 2 files, not from any reference map.
  type.reference_count = 3;
  type.referenced_files = {"m.bas", "n.bas"};
  EXPECT_EQ(type_issue_rows({&type}).rows[0], (Row{t("point"), t(""), t("缺少type_前缀"), t("Type"),
                                                   t("Private"), n(3), n(2), t("m.bas"), n(7)}));
  EXPECT_TRUE(type_issue_rows({}).rows.empty());
}

TEST(FunctionIssueRows, NameSuggestionAndDescriptionFromIssueTexts)
{
  Functions functions;
  // Six issue texts: a quoted parameter name gives that name, a half-width "(建议改为: '…')" gives the
  // suggestion and is cut from the description, and text naming no parameter gives Unknown.
  functions["f.bas:Work_VBT"] = function(
      "Work_VBT", 12, 20,
      {"参数 'argCount': 应使用PascalCase (建议改为: 'ArgCount')", "参数 'x': 过短", "参数名不合规",
       "参数 'y': 空建议 (建议改为: '')", "参数 'z': 全角 建议改为：'Z'", "函数过长"});
  // An issue text not about a parameter gives no row, so Plain adds nothing; five rows come from
  // six texts.
  functions["f.bas:Plain"] = function("Plain", 30, 40, {"函数过长"});

  const Table table = function_issue_rows(functions);
  ASSERT_EQ(table.rows.size(), 5U);
  // Columns: parameter, suggestion, description, procedure, procedure type, a fixed kind text,
  // file, start line, procedure again.
  EXPECT_EQ(table.rows[0],
            (Row{t("argCount"), t("ArgCount"), t("参数 'argCount': 应使用PascalCase"),
                 t("Work_VBT"), t("VBT"), t("函数参数"), t("src/f.bas"), n(12), t("Work_VBT")}));
  const auto taken = [&](std::size_t row) {
    return Row{table.rows[row][0], table.rows[row][1], table.rows[row][2]};
  };
  EXPECT_EQ(taken(1), (Row{t("x"), t(""), t("参数 'x': 过短")}));
  EXPECT_EQ(taken(2), (Row{t("Unknown"), t(""), t("参数名不合规")}));
  // An empty suggestion still has its bracket cut away, leaving an empty cell.
  EXPECT_EQ(taken(3), (Row{t("y"), t(""), t("参数 'y': 空建议")}));
  // The rule's own full-width colon introduces no suggestion.
  EXPECT_EQ(taken(4), (Row{t("z"), t(""), t("参数 'z': 全角 建议改为：'Z'")}));
  functions.erase("f.bas:Work_VBT");
  // With only Plain left, no text names a parameter and the table is empty.
  EXPECT_TRUE(function_issue_rows(functions).rows.empty());
}

TEST(SummaryRows, IssueCountsAgainstDeclaredCounts)
{
  VBAParser parser;
  parser.global_variables = {variable("a", VariableScope::GLOBAL),
                             variable("b", VariableScope::GLOBAL)};
  parser.module_variables["x.bas"] = {variable("m", VariableScope::MODULE_PRIVATE)};
  // Declared module variables are summed over files: 1 + 2 = 3.
  parser.module_variables["y.bas"] = {variable("m1", VariableScope::MODULE_PRIVATE),
                                      variable("m2", VariableScope::MODULE_PRIVATE)};
  parser.local_variables["x.bas:P"] = {variable("l", VariableScope::LOCAL, "P")};
  parser.types["x.bas:T"] = TypeInfo{"T", "T", "Type", "x.bas", 1};
  parser.enums["x.bas:E"] = TypeInfo{"E", "E", "Enum", "x.bas", 5};
  parser.enums["y.bas:E"] = TypeInfo{"E", "E", "Enum", "y.bas", 5};
  AllIssues issues;
  issues.global_variables = {&parser.global_variables[0]};
  // Issue lists are only counted, so pointing the module list at globals still counts two.
  issues.module_variables = {&parser.global_variables[0], &parser.global_variables[1]};
  issues.enum_definitions = {&parser.enums["x.bas:E"]};

  // The issue total is 1 + 2 + 0 + 0 + 1 = 4; the declared column has no total.
  EXPECT_EQ(summary_rows(issues, parser), (Table{{"检查项目", "发现问题数", "总数量"},
                                                 {{t("全局变量"), n(1), n(2)},
                                                  {t("模块变量"), n(2), n(3)},
                                                  {t("局部变量"), n(0), n(1)},
                                                  {t("Type定义"), n(0), n(1)},
                                                  {t("Enum定义"), n(1), n(2)},
                                                  {t("总计"), n(4), t("N/A")}}}));
}

TEST(ManualCheckRows, VariantsThenRepeatedNamesThenLongProcedures)
{
  VBAParser parser;
  const auto global = [](const std::string& name, VariableType type, int line) {
    VariableInfo record = variable(name, VariableScope::GLOBAL);
    record.var_type = type;
    record.line_number = line;
    return record;
  };
  VariableInfo constant = global("Limit", VariableType::VARIANT, 2);
  // A Variant constant gives no Variant row.
  constant.is_const = true;
  parser.global_variables = {
      global("any", VariableType::VARIANT, 1),  constant,
      global("site", VariableType::VARIANT, 3), global("Site", VariableType::VARIANT, 4),
      global("gCount", VariableType::LONG, 5),  global("GCount", VariableType::LONG, 6),
      global("any", VariableType::VARIANT, 7),  global("gCount", VariableType::LONG, 8),
      global("gCount", VariableType::LONG, 9)};
  parser.functions["f.bas:Long"] = function("Long", 10, 70);
  parser.functions["f.bas:Sixty"] = function("Sixty", 100, 159);
  // An end line of 0 gives no length row.
  parser.functions["f.bas:Open"] = function("Open", 200, 0);

  const auto variant = [](const std::string& name, std::int64_t line) {
    return Row{t("变量类型判断"), t("src/a.bas"), n(line),
               t("变量 '" + name + "' 为Variant类型，请确认是否为正确类型"),
               t("确认变量类型，如有需要请手动更改变量声明")};
  };
  const auto conflict = [](const std::string& name, std::int64_t line) {
    return Row{t("变量名冲突"), t("src/a.bas"), n(line),
               t("变量名 '" + name + "' 可能与其他变量冲突"),
               t("检查是否存在命名冲突，考虑重命名")};
  };
  const Table table = manual_check_rows(parser);
  EXPECT_EQ(table.headers,
            (std::vector<std::string>{"检查类型", "文件路径", "行号", "问题描述", "建议操作"}));
  // Variant rows first, then a conflict row for each later declaration of an exact same name (any
  // at 7, gCount at 8 and 9; GCount and Site differ in case), then long procedures.
  EXPECT_EQ(table.rows, (std::vector<Row>{variant("any", 1),
                                          variant("Site", 4),
                                          variant("any", 7),
                                          conflict("any", 7),
                                          conflict("gCount", 8),
                                          conflict("gCount", 9),
                                          {t("函数长度"), t("src/f.bas"), n(10),
                                           t("函数 'Long' 长度为 61 行，超过建议的60行"),
                                           t("考虑将函数分解为更小的函数")}}));
  EXPECT_TRUE(manual_check_rows(VBAParser{}).rows.empty());
}

// The cells of a refactor report with rows are read back in the command line's refactor test.
TEST(RefactorRows, EmptyTypesCountZeroAndNoChangesGiveTheTotalAlone)
{
  ChangesMade changes;
  // A change type with an empty list still gets a summary row counting zero.
  changes["module_variable"] = {};
  changes["local_variable"] = {{"a.bas", 9, "x", "i_X_lng", "d", "t"}};
  EXPECT_EQ(refactor_change_rows(changes).rows.size(), 1U);
  EXPECT_EQ(refactor_summary_rows(changes).rows,
            (std::vector<Row>{
                {t("module_variable"), n(0)}, {t("local_variable"), n(1)}, {t("总计"), n(1)}}));
  EXPECT_TRUE(refactor_change_rows(ChangesMade{}).rows.empty());
  // With no change types at all, only the total row is left.
  EXPECT_EQ(refactor_summary_rows(ChangesMade{}).rows, (std::vector<Row>{{t("总计"), n(0)}}));
}

// The rows of a dry run over small modules: Property and Static procedures hold locals, a
// WithEvents variable is listed for a manual check, a global counts its uses in class and
// document modules, clashing suggestions and a module in a code page are marked.
TEST(DryRunRows, PropertyStaticWithEventsScopedCountsClashesAndCodePages)
{
  test::TempDir dir;
  const std::string folder = dir.path().string();
  // CRLF line endings, which must parse like LF.
  test::write_file(dir.path() / "Globals.bas",
                   "Attribute VB_Name = \"Globals\"\r\n"
                   "Public counter As Long\r\n"
                   "Public limit As Long\r\n"
                   "Public Sub Bump()\r\n    counter = counter + 1\r\nEnd Sub\r\n");
  // One module mixing a WithEvents variable, a Property Let, a Static Function, two Variant locals
  // with one shared suggestion and a procedure header inside both #If branches.
  test::write_file(dir.path() / "Photo.bas", "Private WithEvents oTile As Form_Tile\n"
                                             "Public Property Let SelPhoto(Value As Long)\n"
                                             "    Dim InCollection As Boolean\n"
                                             "    Dim i As Long\n"
                                             "    For i = 1 To Value\n"
                                             "        InCollection = True\n"
                                             "    Next i\n"
                                             "End Property\n"
                                             "Private Static Function Calc() As Long\n"
                                             "    Const Limit As Long = 3\n"
                                             "    Static hits As Long\n"
                                             "    hits = hits + Limit\n"
                                             "End Function\n"
                                             "Sub Work()\n"
                                             "    Dim tmp1_0 As Variant, tmp10 As Variant\n"
                                             "    tmp1_0 = tmp10\n"
                                             "End Sub\n"
                                             "#If Win64 Then\n"
                                             "Function Blob(ByVal h As LongPtr) As Long\n"
                                             "    Dim ptr As LongPtr\n"
                                             "#Else\n"
                                             "Function Blob(ByVal h As Long) As Long\n"
                                             "    Dim ptr As Long\n"
                                             "#End If\n"
                                             "    ptr = h\n"
                                             "End Function\n");
  // Class module using counter twice.
  test::write_file(dir.path() / "Tally.cls", "VERSION 1.0 CLASS\nAttribute VB_Name = \"Tally\"\n"
                                             "Sub Add()\n    counter = counter * 2\nEnd Sub\n");
  // Document module with a header block, using counter once.
  test::write_file(dir.path() / "Sheet1.dcm",
                   "VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1\nEND\n"
                   "Attribute VB_Name = \"Sheet1\"\n"
                   "Private Sub Worksheet_Activate()\n    Debug.Print counter\nEnd Sub\n");
  // Class module whose comment holds bytes that are not valid UTF-8; it uses limit.
  test::write_file(dir.path() / "Old.cls", "VERSION 1.0 CLASS\n' \x8c\x76\n"
                                           "Sub Check()\n    Debug.Print limit\nEnd Sub\n");
  // Standard module with bytes that are not valid UTF-8 and one use of counter.
  test::write_file(dir.path() / "Legacy.bas", "' \x8c\x76\x91\xaa\nSub Old()\n    Dim cnt As Long\n"
                                              "    cnt = counter\nEnd Sub\n");
  VBAParser parser;
  test::captured([&] { parser.parse_files(folder); });

  const std::string photo = folder + "/Photo.bas";
  // The WithEvents variable has no issue text; its declared type is kept in with_events.
  EXPECT_FALSE(parser.module_variables.at(photo).at(0).issue_description);
  EXPECT_EQ(parser.module_variables.at(photo).at(0).name, "oTile");
  EXPECT_EQ(parser.module_variables.at(photo).at(0).with_events, "Form_Tile");
  EXPECT_EQ(parser.module_variables.at(photo).size(), 1U);
  const auto names = [&](const std::string& procedure) {
    std::vector<std::string> list;
    for (const VariableInfo& local : parser.local_variables.at(photo + ":" + procedure)) {
      // A trailing "!" marks a local that has issue text.
      list.push_back(local.name + (local.issue_description ? "!" : ""));
    }
    return list;
  };
  EXPECT_EQ(names("SelPhoto"), (std::vector<std::string>{"InCollection!", "i"}));
  // Both the Const and the Static local are flagged, and the Const keeps is_const.
  EXPECT_EQ(names("Calc"), (std::vector<std::string>{"Limit!", "hits!"}));
  EXPECT_TRUE(parser.local_variables.at(photo + ":Calc").at(0).is_const);
  EXPECT_EQ(parser.functions.at(photo + ":SelPhoto").parameters.at(0).name, "Value");
  EXPECT_EQ(parser.functions.at(photo + ":SelPhoto").end_line, 8);
  // A header in two "#If" branches is one procedure, from the first header to its end.
  EXPECT_EQ(parser.functions.at(photo + ":Blob").start_line, 19);
  EXPECT_EQ(parser.functions.at(photo + ":Blob").end_line, 26);
  EXPECT_EQ(names("Blob"), (std::vector<std::string>{"ptr!", "ptr!"}));

  const AllIssues issues = parser.get_all_variable_issues();
  // Class and document modules under the parsed directories are read as well, so their uses count
  // toward globals.
  const RowReaches reaches =
      row_reaches(parser, issues, read_class_and_form_modules(parser.directories));
  // counter: two uses in Globals.bas, two in the class, one in the document module, one in
  // Legacy.bas, which cannot be rewritten.
  const Table globals = variable_issue_rows(issues.global_variables, reaches);
  ASSERT_EQ(globals.rows.size(), 2U);
  // limit: used in a class module in a code page.
  EXPECT_EQ(globals.rows[1][2], t("文件 " + folder + "/Old.cls"
                                  + " 不是有效的 UTF-8，重构不会修改此文件：不能应用此行；"
                                    "变量命名不符合规范，应为 'g_Limit_lng'"));
  // 2 + 2 + 1 + 1 = 6 uses over Globals.bas, Tally.cls, Sheet1.dcm and Legacy.bas.
  EXPECT_EQ((Row{globals.rows[0][9], globals.rows[0][10]}), (Row{n(6), n(4)}));
  // The encoding note comes first and is joined to the naming text with a full-width semicolon.
  EXPECT_EQ(globals.rows[0][2], t("文件 " + folder + "/Legacy.bas"
                                  + " 不是有效的 UTF-8，重构不会修改此文件：不能应用此行；"
                                    "变量命名不符合规范，应为 'g_Counter_lng'"));
  const Table locals = variable_issue_rows(issues.local_variables, reaches);
  std::map<std::string, Row> by_name;
  for (const Row& row : locals.rows) {
    // Rows sharing a name, such as the two ptr rows, overwrite each other, so the map keeps the
    // last.
    by_name[std::get<std::string>(row[0])] = row;
  }
  // A loop over i inside the Property procedure: its local rules and its own uses only.
  EXPECT_EQ((Row{by_name.at("InCollection")[1], by_name.at("InCollection")[8],
                 by_name.at("InCollection")[9], by_name.at("InCollection")[10]}),
            (Row{t("InCollection_bool"), t("SelPhoto"), n(1), n(1)}));
  // Both Variants get the same suggestion, and each row's text names the other variable.
  EXPECT_EQ(by_name.at("tmp1_0")[1], by_name.at("tmp10")[1]);
  const auto text = [&](const char* name) { return std::get<std::string>(by_name.at(name)[2]); };
  EXPECT_TRUE(text("tmp1_0").starts_with(
      "与同一作用域中 'tmp10' 的建议名称相同，重构只能应用其中一个；变量"));
  EXPECT_TRUE(text("tmp10").starts_with("与同一作用域中 'tmp1_0' 的建议名称相同"));
  EXPECT_TRUE(text("cnt").starts_with("文件 " + folder + "/Legacy.bas 不是有效的 UTF-8"));
  // Photo.bas is valid UTF-8, so its rows carry no file note.
  EXPECT_EQ(text("hits").find("文件"), std::string::npos);
  // The two declarations of ptr are one variable: each row counts its one use.
  EXPECT_EQ(locals.rows.back()[9], n(1));

  const Table manual = manual_check_rows(parser);
  // A single manual row, the WithEvents one, is expected for these files.
  ASSERT_EQ(manual.rows.size(), 1U);
  EXPECT_EQ(manual.rows[0],
            (Row{t("WithEvents变量"), t(photo), n(1),
                 t("变量 'oTile' (类型 Form_Tile) 以 WithEvents 声明，其事件过程以它的名称命名 (如 "
                   "'oTile_Click')，单独重命名会使事件过程失效，因此不建议重命名"),
                 t("如需重命名，请在VBA编辑器中同时修改变量名和它的所有事件过程名")}));
}

} // namespace
} // namespace tarnwick::parvine
