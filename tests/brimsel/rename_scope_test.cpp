// The scope rules of a rename: which words of which modules it changes, on small modules whose
// whole rewritten text is compared.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tarnwick/brimsel/analysis/parser.hpp"
#include "tarnwick/brimsel/refactor/rename_scope.hpp"

namespace tarnwick::brimsel {
namespace {

using Modules = std::map<std::string, std::string>; // path -> text

// Runs `renames` over `modules` (".bas" ones parsed in path order, class and form modules read
// beside them); `out` gets each module's text after.
ScopedRewrite run(const Modules& modules, const std::vector<ScopedRename>& renames, Modules& out,
                  const RewriteCheck& cannot_rewrite = {})
{
  // Only standard modules reach the parser; class, form and document modules are kept as raw lines
  // in class_and_form and are never passed to parse_file.
  VBAParser parser;
  ClassAndFormModules class_and_form;
  // std::map iterates in key order, so "1.bas" is parsed before "2.bas". The tests that check the
  // order of rewrite.files depend on this. An empty text yields no lines.
  for (const auto& [path, text] : modules) {
    SourceLines lines;
    // Each line keeps its trailing '\n', so joining the lines again gives back the exact input
    // text.
    for (std::size_t start = 0; start < text.size();) {
      // If no newline is left, find returns npos and min clamps it to the last index, so a final
      // line without a newline is still kept. Example: "ab" from start 0 gives min(npos, 1) + 1 =
      // 2, which pushes "ab" and ends the loop.
      const std::size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
      lines.push_back(text.substr(start, end - start));
      start = end;
    }
    // The kind is judged from the path alone. Anything not standard, such as ".cls", ".frm" or
    // ".dcm", is stored unparsed and skipped here.
    if (module_kind_of(path) != ModuleKind::standard) {
      class_and_form.files.insert_or_assign(path, lines);
      continue;
    }
    // insert_or_assign followed by at(path) means parse_file reads the copy held in parser.files,
    // not the loop-local lines.
    parser.files.insert_or_assign(path, lines);
    parser.parse_file(path, parser.files.at(path));
  }
  // All renames go in as one batch, so merges, refusals and names freed by another rename in the
  // same list are all decided together.
  ScopedRewrite rewrite = rename_in_scope(parser, renames, cannot_rewrite, class_and_form);
  // Output starts as a copy of the input, so a module the rewrite never touched comes back
  // unchanged. Only files reported in rewrite.files overwrite their entry.
  out = modules;
  for (const ScopedFile& file : rewrite.files) {
    std::string text;
    // The lines carry their own terminators, so plain concatenation rebuilds the file.
    for (const std::string& line : file.lines()) {
      text += line;
    }
    out[file.path] = text;
  }
  return rewrite;
}

// ScopedRename fields are, in order: kind, file, declaration line (1-based, counting any Attribute
// line), old name and new name. The braced literals used for other kinds follow the same order.
ScopedRename local(const std::string& file, int line, const std::string& from,
                   const std::string& to)
{
  return {"local_variable", file, line, from, to};
}

// Same shape as local, but with kind "global_variable". The line points at the Public declaration.
ScopedRename global(const std::string& file, int line, const std::string& from,
                    const std::string& to)
{
  return {"global_variable", file, line, from, to};
}

// The tests compare this list against one outcome per requested rename, in request order, so it
// lines up with the rename list each test passes in.
std::vector<RenameOutcome> outcomes(const ScopedRewrite& rewrite)
{
  std::vector<RenameOutcome> list;
  for (const RenameResult& result : rewrite.results) {
    list.push_back(result.outcome);
  }
  return list;
}

// Short aliases so that outcome vectors read as plain lists.
constexpr auto renamed = RenameOutcome::renamed;
constexpr auto refused = RenameOutcome::refused;

// A global is renamed in all its modules or in none; a rename inside the module that cannot be
// rewritten is left to the rewrite, and only the files of multi-file renames are asked about.
TEST(RenameScope, GlobalUsedInAModuleThatCannotBeRewrittenIsRefusedAsAWhole)
{
  // counter is used in b.bas, total only in a.bas, and n is local to b.bas. Only counter's rename
  // spans both modules.
  const Modules modules{{"a.bas", "Public counter As Long\nPublic total As Long\n"},
                        {"b.bas", "Sub Go()\n    Dim n As Long\n    n = counter\nEnd Sub\n"}};
  std::vector<std::string> asked;
  // Records every path the rewrite asks about. b.bas is reported as not rewritable; every other
  // path gets nullopt.
  const auto cannot_rewrite = [&](const std::string& path) -> std::optional<std::string> {
    asked.push_back(path);
    return path == "b.bas" ? std::optional<std::string>("not valid UTF-8") : std::nullopt;
  };
  Modules out;
  const ScopedRewrite rewrite =
      run(modules,
          {global("a.bas", 1, "counter", "g_Counter"), global("a.bas", 2, "total", "g_Total"),
           local("b.bas", 2, "n", "N_lng")},
          out, cannot_rewrite);
  // counter is refused because one of its modules is blocked. total and the local n, each confined
  // to one module, still go through, and that includes n inside the blocked b.bas.
  EXPECT_EQ(outcomes(rewrite), (std::vector{refused, renamed, renamed}));
  // The reason names the blocked file and carries the checker's message in parentheses.
  EXPECT_EQ(rewrite.results[0].reason, "文件 b.bas 不能修改 (not valid UTF-8)");
  // Nothing of the refused global changes, not even its declaration in a.bas, which can be
  // rewritten.
  EXPECT_EQ(out.at("a.bas"), "Public counter As Long\nPublic g_Total As Long\n");
  // b.bas is rewritten for its local despite the checker, and its use of counter keeps the old
  // name.
  EXPECT_EQ(out.at("b.bas"), "Sub Go()\n    Dim N_lng As Long\n    N_lng = counter\nEnd Sub\n");
  // The checker was asked about exactly a.bas and then b.bas, once each; no further query appears
  // for total or n.
  EXPECT_EQ(asked, (std::vector<std::string>{"a.bas", "b.bas"}));
}

TEST(RenameScope, LocalsChangeOnlyInTheirOwnProcedure)
{
  const Modules modules{{"a.bas", "Attribute VB_Name = \"Web\"\n"
                                  "Sub A()\n"
                                  "    Dim web_Key As String\n"
                                  "    web_Key = \"a\" ' web_Key of A\n"
                                  "End Sub\n"
                                  "' web_Key between\n"
                                  "Property Get B() As Long\n"
                                  "    Dim web_Key As Long\n"
                                  "    WEB_KEY = 1: B = web_Key\n"
                                  "End Property\n"}};
  Modules out;
  // Same-named locals of two procedures, one a Property block, each by its own row; a use
  // written in another case is the same variable, a comment is renamed as written.
  const ScopedRewrite rewrite =
      run(modules,
          {local("a.bas", 3, "web_Key", "WebKey_str"), local("a.bas", 8, "web_Key", "WebKey_lng")},
          out);
  EXPECT_EQ(outcomes(rewrite), (std::vector{renamed, renamed}));
  // The comment inside A follows A's rename. The comment standing between the two procedures
  // belongs to neither and keeps web_Key.
  EXPECT_EQ(out.at("a.bas"), "Attribute VB_Name = \"Web\"\n"
                             "Sub A()\n"
                             "    Dim WebKey_str As String\n"
                             "    WebKey_str = \"a\" ' WebKey_str of A\n"
                             "End Sub\n"
                             "' web_Key between\n"
                             "Property Get B() As Long\n"
                             "    Dim WebKey_lng As Long\n"
                             "    WebKey_lng = 1: B = WebKey_lng\n"
                             "End Property\n");

  // Renames of one run do not chain: p1 -> p2 and p2 -> p3 give p2 and p3.
  run({{"b.bas", "Sub S()\n  Dim p1 As Long, p2 As Long\n  p1 = p2 + 计p1\nEnd Sub\n"}},
      {local("b.bas", 2, "p1", "p2"), local("b.bas", 2, "p2", "p3")}, out);
  // If the renames were applied one after another, p1 would end up as p3. Instead each word is
  // mapped once from the original text.
  EXPECT_EQ(out.at("b.bas"), "Sub S()\n  Dim p2 As Long, p3 As Long\n  p2 = p3 + 计p1\nEnd Sub\n");
}

TEST(RenameScope, MemberAccessStringsNamedArgumentsAndStatementWordsStay)
{
  // Body, Headers and Username are locals whose names also appear in other roles: as members,
  // inside strings, as a bang key, as a named argument and after a module qualifier.
  const Modules modules{{"t.bas",
                         "Attribute VB_Name = \"Tests\"\n"
                         "Sub T(Request As Object)\n"
                         "    Dim Body As String, Headers As Object, Username As String\n"
                         "    Body = Request.Body: Request.Body = \"Howdy!\"\n"
                         "    Debug.Print Response.Headers.Count, Headers.Count, Headers!Body\n"
                         "    With Request\n"
                         "        .Body = Body & \"Body \"\"Body\"\" \" & Body\n"
                         "    End With\n"
                         "    Specs.It(\"Body should be set\").Login Username:=Username\n"
                         "    If Body = \"\" Then Exit Sub Else Body = Tests.Body\n"
                         "End Sub\n"}};
  Modules out;
  const ScopedRewrite rewrite =
      run(modules,
          {local("t.bas", 3, "Body", "Body_str"), local("t.bas", 3, "Headers", "Headers_var"),
           local("t.bas", 3, "Username", "Username_str")},
          out);
  EXPECT_EQ(outcomes(rewrite), (std::vector{renamed, renamed, renamed}));
  // Only bare uses change. Request.Body, .Body inside With, Response.Headers, the key after
  // Headers!, the string contents, the argument name Username:= and Tests.Body all keep their
  // words. Tests is this module's VB_Name, but Body is a local, not a module member.
  EXPECT_EQ(out.at("t.bas"),
            "Attribute VB_Name = \"Tests\"\n"
            "Sub T(Request As Object)\n"
            "    Dim Body_str As String, Headers_var As Object, Username_str As String\n"
            "    Body_str = Request.Body: Request.Body = \"Howdy!\"\n"
            "    Debug.Print Response.Headers.Count, Headers_var.Count, Headers_var!Body\n"
            "    With Request\n"
            "        .Body = Body_str & \"Body \"\"Body\"\" \" & Body_str\n"
            "    End With\n"
            "    Specs.It(\"Body should be set\").Login Username:=Username_str\n"
            "    If Body_str = \"\" Then Exit Sub Else Body_str = Tests.Body\n"
            "End Sub\n");
}

TEST(RenameScope, FileStatementsKeepTheirWordsAndANameUsedAsOneIsRefused)
{
  const Modules modules{{"f.bas",
                         "Sub ReadAll(path As String)\n"
                         "    Dim Line As String, fileNo As Integer, textLine As String\n"
                         "    Open path For Input As #fileNo Len = fileNo\n"
                         "    Line Input #fileNo, textLine: Line Input #fileNo, Line\n"
                         "    Print #fileNo, textLine; Write #fileNo, textLine, #1/2/2024#\n"
                         "    Name textLine As Line\n"
                         "    Close #fileNo\n"
                         "End Sub\n"}};
  Modules out;
  const ScopedRewrite rewrite =
      run(modules,
          {local("f.bas", 2, "Line", "Line_str"), local("f.bas", 2, "fileNo", "FileNo_int"),
           local("f.bas", 2, "textLine", "TextLine_str")},
          out);
  // Line is refused because renaming it would touch statement syntax. The other two locals are
  // still renamed in the same batch.
  EXPECT_EQ(outcomes(rewrite), (std::vector{refused, renamed, renamed}));
  // The reason gives the first line where the name stands as part of a statement.
  EXPECT_EQ(rewrite.results[0].reason, "'Line' 在第 4 行是 VBA 语句的一部分");
  // The statement words stay, as does the date literal between # signs, while #fileNo becomes
  // #FileNo_int. The refused Line keeps its name, even as the target of Name.
  EXPECT_EQ(out.at("f.bas"),
            "Sub ReadAll(path As String)\n"
            "    Dim Line As String, FileNo_int As Integer, TextLine_str As String\n"
            "    Open path For Input As #FileNo_int Len = FileNo_int\n"
            "    Line Input #FileNo_int, TextLine_str: Line Input #FileNo_int, Line\n"
            "    Print #FileNo_int, TextLine_str; Write #FileNo_int, TextLine_str, #1/2/2024#\n"
            "    Name TextLine_str As Line\n"
            "    Close #FileNo_int\n"
            "End Sub\n");
}

TEST(RenameScope, ModuleVariablesSkipShadowingProceduresAndRenameUsesOnDeclarationLines)
{
  const Modules modules{{"m.bas",
                         "Attribute VB_Name = \"Mod1\"\n"
                         "Private Const SIZE As Long = 4\n"
                         "Private Const TWICE As Long = SIZE * 2, app As Long = SIZE\n"
                         "Dim buffer(1 To SIZE) As Double\n"
                         "Private Type Rec\n"
                         "    app As Long\n"
                         "    cells(SIZE) As Long\n"
                         "End Type\n"
                         "Private Declare Function GetSize Lib \"k\" (ByVal app As Long) As Long\n"
                         "Sub Run(ByVal size As Long)\n"
                         "    Dim b: b = app + size + Mod1.SIZE\n"
                         "End Sub\n"
                         "Private Function Calc(n As Long) As Long\n"
                         "    Calc = n * SIZE + app ' SIZE twice\n"
                         "End Function\n"}};
  Modules out;
  // The constant renamed in another constant's value, an array bound, a Type member's bound
  // and after the module's own name even where a parameter shadows it; the parameter, the
  // Type member and the Declare parameter named app keep their names.
  const ScopedRewrite rewrite = run(modules,
                                    {{"module_variable", "m.bas", 2, "SIZE", "m_SIZE_lng"},
                                     {"module_variable", "m.bas", 3, "app", "m_App_lng"}},
                                    out);
  EXPECT_EQ(outcomes(rewrite), (std::vector{renamed, renamed}));
  EXPECT_EQ(out.at("m.bas"),
            "Attribute VB_Name = \"Mod1\"\n"
            "Private Const m_SIZE_lng As Long = 4\n"
            "Private Const TWICE As Long = m_SIZE_lng * 2, m_App_lng As Long = m_SIZE_lng\n"
            "Dim buffer(1 To m_SIZE_lng) As Double\n"
            "Private Type Rec\n"
            "    app As Long\n"
            "    cells(m_SIZE_lng) As Long\n"
            "End Type\n"
            "Private Declare Function GetSize Lib \"k\" (ByVal app As Long) As Long\n"
            "Sub Run(ByVal size As Long)\n"
            "    Dim b: b = m_App_lng + size + Mod1.m_SIZE_lng\n"
            "End Sub\n"
            "Private Function Calc(n As Long) As Long\n"
            "    Calc = n * m_SIZE_lng + m_App_lng ' m_SIZE_lng twice\n"
            "End Function\n");
}

TEST(RenameScope, ProcedureHeadersParametersAndBlocks)
{
  const Modules modules{{"a.bas",
                         "Dim cnt As Long\n"
                         "Static Sub Run(cnt)\n"
                         "    cnt = 1\n"
                         "End Sub\n"
                         "Property Get Size(): Size = cnt: End Property\n"
                         "Sub Grow()\n"
                         "    ReDim cnt(3): x = cnt_max + Cnt\n"
                         "    If cnt Then\n"
                         "    End If ' cnt, Cnt\n"
                         "    Me.Go cnt, Go, Me\n"
                         "End Sub\n"
                         "Private Function F(ByVal n As Long, Optional k As Long = cnt) As Long\n"
                         "End Function\n"
                         "Type T\n    cnt As Long\nEnd Type\n"}};
  Modules out;
  // The parameter of a Static Sub shadows the variable; a Property block and the default of a
  // parameter use it; the Type member keeps its name; comments change as written.
  const ScopedRewrite rewrite =
      run(modules, {{"module_variable", "a.bas", 1, "cnt", "m_Cnt"}}, out);
  // cnt_max is a different identifier and stays. Cnt in code is the same variable and changes. In
  // the comment only the lowercase cnt, written as declared, is replaced. In Me.Go the argument
  // changes while Go and Me do not.
  EXPECT_EQ(outcomes(rewrite), std::vector{renamed});
  EXPECT_EQ(out.at("a.bas"),
            "Dim m_Cnt As Long\n"
            "Static Sub Run(cnt)\n"
            "    cnt = 1\n"
            "End Sub\n"
            "Property Get Size(): Size = m_Cnt: End Property\n"
            "Sub Grow()\n"
            "    ReDim m_Cnt(3): x = cnt_max + m_Cnt\n"
            "    If m_Cnt Then\n"
            "    End If ' m_Cnt, Cnt\n"
            "    Me.Go m_Cnt, Go, Me\n"
            "End Sub\n"
            "Private Function F(ByVal n As Long, Optional k As Long = m_Cnt) As Long\n"
            "End Function\n"
            "Type T\n    cnt As Long\nEnd Type\n");
}

TEST(RenameScope, GlobalsFollowIntoOtherModulesUnlessTheyDeclareTheNameThemselves)
{
  // Module names come from VB_Name. Globals declares the Public counter, Flow uses it both bare
  // and qualified, Other has its own Private counter, and Quiet never mentions it.
  const Modules modules{{"1.bas", "Attribute VB_Name = \"Globals\"\n"
                                  "Public counter As Long\n"
                                  "Public Sub Reset()\n"
                                  "    counter = 0\n"
                                  "End Sub\n"},
                        {"2.bas",
                         "Attribute VB_Name = \"Flow\"\n"
                         "Sub Go()\n"
                         "    counter = counter + 1: Globals.counter = 2: Other.counter = 3\n"
                         "End Sub\n"
                         "Sub Shadow(counter As Long)\n"
                         "    counter = 1: Globals.counter = 1\n"
                         "End Sub\n"},
                        {"3.bas", "Attribute VB_Name = \"Other\"\n"
                                  "Private counter As Long\n"
                                  "Sub Count()\n"
                                  "    counter = 5: Globals.counter = 6\n"
                                  "End Sub\n"},
                        {"4.bas", "Attribute VB_Name = \"Quiet\"\n"
                                  "Sub Nothing_Here()\n"
                                  "End Sub\n"}};
  Modules out;
  const ScopedRewrite rewrite = run(modules, {global("1.bas", 2, "counter", "g_Counter_lng")}, out);
  EXPECT_EQ(outcomes(rewrite), std::vector{renamed});
  EXPECT_EQ(out.at("1.bas"), "Attribute VB_Name = \"Globals\"\n"
                             "Public g_Counter_lng As Long\n"
                             "Public Sub Reset()\n"
                             "    g_Counter_lng = 0\n"
                             "End Sub\n");
  // Other.counter points at a different module and stays. Shadow's parameter hides the global for
  // bare uses, but Globals.counter still reaches it.
  EXPECT_EQ(out.at("2.bas"), "Attribute VB_Name = \"Flow\"\n"
                             "Sub Go()\n"
                             "    g_Counter_lng = g_Counter_lng + 1: Globals.g_Counter_lng = 2: "
                             "Other.counter = 3\n"
                             "End Sub\n"
                             "Sub Shadow(counter As Long)\n"
                             "    counter = 1: Globals.g_Counter_lng = 1\n"
                             "End Sub\n");
  // Other's Private declaration shadows bare counter throughout that module, so only the qualified
  // Globals.counter changes.
  EXPECT_EQ(out.at("3.bas"), "Attribute VB_Name = \"Other\"\n"
                             "Private counter As Long\n"
                             "Sub Count()\n"
                             "    counter = 5: Globals.g_Counter_lng = 6\n"
                             "End Sub\n");
  // Quiet has no use, so it keeps its text and is absent from rewrite.files.
  EXPECT_EQ(out.at("4.bas"), modules.at("4.bas"));
  // The declaring file first, then the others it changed, in parse order.
  ASSERT_EQ(rewrite.files.size(), 3U);
  // Index 0 is the declaring 1.bas. 2.bas and 3.bas follow in parse order.
  EXPECT_EQ(rewrite.files[1].path, "2.bas");
  EXPECT_EQ(rewrite.files[2].path, "3.bas");
  // results[i].files holds indexes into rewrite.files; here that is all three changed files.
  EXPECT_EQ(rewrite.results[0].files, (std::vector<std::size_t>{0, 1, 2}));
  // Each file lists the indexes of the renames it carries. 3.bas carries rename 0, the only one
  // requested.
  EXPECT_EQ(rewrite.files[2].renames, std::vector<std::size_t>{0});

  // A second Public declaration elsewhere makes an unqualified use in a third module ambiguous.
  Modules twice = modules;
  // Replacing 3.bas with a Public counter gives the project two globals of that name, so a bare
  // counter in 2.bas could mean either.
  twice["3.bas"] = "Attribute VB_Name = \"Other\"\nPublic counter As Long\n";
  const ScopedRewrite ambiguous = run(twice, {global("1.bas", 2, "counter", "g_Counter_lng")}, out);
  // The refusal covers the whole rename, including the declaration in 1.bas itself.
  EXPECT_EQ(outcomes(ambiguous), std::vector{refused});
  EXPECT_EQ(ambiguous.results[0].reason,
            "'counter' 在 3.bas 中也声明为全局变量，其他模块中不带模块名的引用有歧义");
  // The output equals the input, so no file was rewritten.
  EXPECT_EQ(out, twice);
}

TEST(RenameScope, OneVariableDeclaredInTwoIfBranchesGetsOneName)
{
  const Modules modules{{"w.bas", "Sub Fetch()\n"
                                  "#If VBA7 Then\n"
                                  "    Dim WebFile As LongPtr\n"
                                  "#Else\n"
                                  "    Dim WebFile As Long\n"
                                  "#End If\n"
                                  "    WebFile = 1\n"
                                  "End Sub\n"}};
  Modules out;
  const ScopedRewrite rewrite = run(
      modules,
      {local("w.bas", 3, "WebFile", "WebFile_var"), local("w.bas", 5, "WebFile", "WebFile_lng")},
      out);
  // The second rename is reported as merged, not renamed, and its own new name WebFile_lng is
  // dropped in favor of the first rename's name.
  EXPECT_EQ(outcomes(rewrite), (std::vector{renamed, RenameOutcome::merged}));
  // The reason names the line of the declaration it merged into and the name it took.
  EXPECT_EQ(rewrite.results[1].reason, "与第 3 行的声明是同一变量，统一改为 'WebFile_var'");
  // Both declarations and the use after #End If carry the first rename's name.
  EXPECT_EQ(out.at("w.bas"), "Sub Fetch()\n"
                             "#If VBA7 Then\n"
                             "    Dim WebFile_var As LongPtr\n"
                             "#Else\n"
                             "    Dim WebFile_var As Long\n"
                             "#End If\n"
                             "    WebFile_var = 1\n"
                             "End Sub\n");
}

TEST(RenameScope, RefusesWhatCannotBeRenamedSafelyAndChangesNothingForIt)
{
  const Modules modules{{"r.bas", "Attribute VB_Name = \"R\"\n"
                                  "Dim Tally As Long\n"
                                  "Dim total As Long, other As Long\n"
                                  "Sub Tally_It()\n"
                                  "    Dim n As Long, m_N As Long\n"
                                  "    total = other + n + m_N\n"
                                  "End Sub\n"
                                  "Function Tally() As Long\n"
                                  "End Function\n"}};
  Modules out;
  const ScopedRewrite rewrite = run(modules,
                                    {{"module_variable", "r.bas", 2, "Tally", "m_Tally"},
                                     {"module_variable", "r.bas", 3, "total", "other"},
                                     local("r.bas", 5, "n", "m_N"),
                                     local("r.bas", 5, "n", "For"),
                                     {"module_variable", "r.bas", 4, "Tally_It", "x"},
                                     {"module_variable", "r.bas", 3, "other", "m_Other"}},
                                    out);
  // total may take the name other gives up; n may not take m_N, and the second rename of n,
  // though it names the same variable, goes with the first.
  EXPECT_EQ(outcomes(rewrite), (std::vector{refused, renamed, refused, refused, refused, renamed}));
  // The reason gives the line of the procedure that shares the name.
  EXPECT_EQ(rewrite.results[0].reason, "'Tally' 也是过程名 (第 8 行)");
  EXPECT_EQ(rewrite.results[2].reason, "新名称 'm_N' 在第 5 行已有同名的标识符");
  // The second rename of n shares the first one's reason rather than being judged on its own
  // keyword name.
  EXPECT_EQ(rewrite.results[3].reason, rewrite.results[2].reason);
  // A rename whose line holds no declaration of the old name is refused, and the reason quotes
  // that line and name.
  EXPECT_EQ(rewrite.results[4].reason, "第 4 行没有 'Tally_It' 的声明");
  // Only total to other and other to m_Other apply, each in both its declaration and its use.
  // Tally, n and m_N stay.
  EXPECT_EQ(out.at("r.bas"), "Attribute VB_Name = \"R\"\n"
                             "Dim Tally As Long\n"
                             "Dim other As Long, m_Other As Long\n"
                             "Sub Tally_It()\n"
                             "    Dim n As Long, m_N As Long\n"
                             "    other = m_Other + n + m_N\n"
                             "End Sub\n"
                             "Function Tally() As Long\n"
                             "End Function\n");
  // A new name that is a keyword is refused.
  const ScopedRewrite keyword = run(modules, {local("r.bas", 5, "n", "For")}, out);
  // Run alone, n to For is judged on its new name and refused as a keyword.
  EXPECT_EQ(keyword.results[0].reason, "新名称 'For' 是 VBA 关键字");
  // With its only rename refused, run returns every module as given.
  EXPECT_EQ(out, modules);
}

TEST(RenameScope, PublicTypesFollowIntoOtherModulesPrivateOnesStay)
{
  // Point is Public and used from b.bas. Color is Private in a.bas, and b.bas declares a separate
  // Private Color of its own.
  const Modules modules{{"a.bas", "Public Type Point\n    X As Long\nEnd Type\n"
                                  "Private Enum Color\n    Red = 1\nEnd Enum\n"
                                  "Dim p As Point, c As Color ' a Point\n"},
                        {"b.bas", "Sub Draw(ByVal at As Point)\n    Dim q As Point: q.X = at.X: "
                                  "Debug.Print \"Point\"\nEnd Sub\n"
                                  "Private Enum Color\n    Blue = 2\nEnd Enum\n"}};
  Modules out;
  const ScopedRewrite rewrite = run(modules,
                                    {{"type_definition", "a.bas", 1, "Point", "type_Point"},
                                     {"enum_definition", "a.bas", 4, "Color", "enum_Color"}},
                                    out);
  EXPECT_EQ(outcomes(rewrite), (std::vector{renamed, renamed}));
  // In the declaring module, the word Point inside the comment changes as written.
  EXPECT_EQ(out.at("a.bas"), "Public Type type_Point\n    X As Long\nEnd Type\n"
                             "Private Enum enum_Color\n    Red = 1\nEnd Enum\n"
                             "Dim p As type_Point, c As enum_Color ' a type_Point\n");
  // b.bas follows the Public type in its parameter and its Dim. It keeps the string "Point" and
  // the member accesses .X, and leaves its own Private Enum Color alone.
  EXPECT_EQ(out.at("b.bas"), "Sub Draw(ByVal at As type_Point)\n    Dim q As type_Point: q.X = "
                             "at.X: Debug.Print \"Point\"\nEnd Sub\n"
                             "Private Enum Color\n    Blue = 2\nEnd Enum\n");
}

// Class and form modules follow a global like standard modules do, with what they declare
// themselves shadowing it: a class's member, a form's control (from its designer block or from
// an event procedure). Their headers never change.
TEST(RenameScope, GlobalsFollowIntoClassAndFormModulesWhereTheyDoNotDeclareTheName)
{
  // The designer block mentions Rate as a property value. Everything up to the Attribute VB_Name
  // line belongs to the header.
  const std::string form_header = "VERSION 5.00\n"
                                  "Begin VB.Form Setup\n"
                                  "   Caption = \"Rate\"\n"
                                  "   Tag = Rate\n"
                                  "End\n"
                                  "Attribute VB_Name = \"Setup\"\n";
  // The class header names Rate in an Attribute line, which must stay as well.
  const std::string class_header = "VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1  'True\nEND\n"
                                   "Attribute VB_Name = \"Meter\"\n"
                                   "Attribute Rate.VB_VarUserMemId = 0\n";
  // Meter uses Rate bare. Tariff declares its own Public Rate. Setup uses Rate bare. Entry has a
  // TextBox named Rate in its designer block. Sheet's Rate_Change event procedure implies a
  // control named Rate.
  const Modules modules{
      {"Globals.bas", "Public Const Rate As Double = 2\n"},
      {"Meter.cls", class_header
                        + "Public Function Scaled(x As Double) As Double\n"
                          "    Scaled = x * Rate ' by Rate\n"
                          "End Function\n"},
      {"Tariff.cls", "VERSION 1.0 CLASS\nAttribute VB_Name = \"Tariff\"\n"
                     "Public Rate As Double\n"
                     "Sub Reset()\n    Rate = Globals.Rate\nEnd Sub\n"},
      {"Setup.frm", form_header
                        + "Private Sub Apply_Click()\n"
                          "    Err.Raise 5, , CStr(Rate)\n"
                          "End Sub\n"},
      {"Entry.frm", "VERSION 5.00\nBegin VB.Form Entry\n   Begin VB.TextBox Rate\n   End\nEnd\n"
                    "Attribute VB_Name = \"Entry\"\n"
                    "Private Sub Ok_Click()\n    Rate.Text = \"\"\nEnd Sub\n"},
      {"Sheet.frm", "VERSION 5.00\nBegin {C62A69F0-16DC-11CE-9E98-00AA00574A4F} Sheet\nEnd\n"
                    "Attribute VB_Name = \"Sheet\"\n"
                    "Private Sub Rate_Change()\n    Rate.Value = Globals.Rate\nEnd Sub\n"}};
  Modules out;
  const ScopedRewrite rewrite = run(modules, {global("Globals.bas", 1, "Rate", "G_RATE_DBL")}, out);
  EXPECT_EQ(outcomes(rewrite), std::vector{renamed});
  // Meter's code use changes, but its trailing comment keeps Rate, unlike comments in the
  // declaring module.
  EXPECT_EQ(out.at("Meter.cls"), class_header
                                     + "Public Function Scaled(x As Double) As Double\n"
                                       "    Scaled = x * G_RATE_DBL ' by Rate\n"
                                       "End Function\n");
  // Tariff's own Public Rate shadows the bare use, so only Globals.Rate changes.
  EXPECT_EQ(out.at("Tariff.cls"), "VERSION 1.0 CLASS\nAttribute VB_Name = \"Tariff\"\n"
                                  "Public Rate As Double\n"
                                  "Sub Reset()\n    Rate = Globals.G_RATE_DBL\nEnd Sub\n");
  // Setup's header keeps Rate in both Caption and Tag; only the code line changes.
  EXPECT_EQ(out.at("Setup.frm"), form_header
                                     + "Private Sub Apply_Click()\n"
                                       "    Err.Raise 5, , CStr(G_RATE_DBL)\n"
                                       "End Sub\n");
  // Entry's control named Rate shadows the global in all of its code, so the file is unchanged.
  EXPECT_EQ(out.at("Entry.frm"), modules.at("Entry.frm"));
  // Sheet's control is known only from the event procedure name. Rate.Value therefore stays, while
  // the qualified Globals.Rate changes.
  EXPECT_EQ(out.at("Sheet.frm"),
            "VERSION 5.00\nBegin {C62A69F0-16DC-11CE-9E98-00AA00574A4F} Sheet\nEnd\n"
            "Attribute VB_Name = \"Sheet\"\n"
            "Private Sub Rate_Change()\n    Rate.Value = Globals.G_RATE_DBL\nEnd Sub\n");
  // A class's Public member is no global: uses elsewhere are not ambiguous.
  ASSERT_EQ(rewrite.files.size(), 5U);
  // Five files are reported, and Meter.cls comes second, right after the declaring Globals.bas.
  EXPECT_EQ(rewrite.files[1].path, "Meter.cls");

  // A class or form module that cannot be rewritten or read refuses the rename as a whole.
  const auto cannot_rewrite = [](const std::string& path) -> std::optional<std::string> {
    // Only Setup.frm is blocked, and it uses Rate, so the global's rename spans the blocked file.
    return path == "Setup.frm" ? std::optional<std::string>("not valid UTF-8") : std::nullopt;
  };
  const ScopedRewrite refusal =
      run(modules, {global("Globals.bas", 1, "Rate", "G_RATE_DBL")}, out, cannot_rewrite);
  // The reason names the form file and carries the checker's message.
  EXPECT_EQ(refusal.results[0].reason, "文件 Setup.frm 不能修改 (not valid UTF-8)");
  // Every module, the declaring one included, comes back as given.
  EXPECT_EQ(out, modules);
}

// A module without VB_Name is named by its file; a header on two lines declares parameters on
// both; one variable declared in two "#If" branches with two types takes one name.
TEST(RenameScope, FileNamedModulesContinuedHeadersAndIfTwins)
{
  // modUsers.bas has no Attribute VB_Name, so modMain qualifies its global by the file's stem,
  // modUsers.
  const Modules modules{{"x/modUsers.bas", "Option Explicit\n"
                                           "Public mcolUsers As Object\n"
                                           "#If Win64 Then\n"
                                           "Public ptr As LongPtr\n"
                                           "#Else\n"
                                           "Public ptr As Long\n"
                                           "#End If\n"},
                        {"x/modMain.bas",
                         "Function LossFactor(ByVal a As Double, _\n"
                         "    mcolUsers As String) As Double\n"
                         "    LossFactor = Len(mcolUsers) + ptr\n"
                         "End Function\n"
                         "Sub Go()\n"
                         "    If modUsers.mcolUsers Is Nothing Then Set mcolUsers = Nothing\n"
                         "    x = LossFactor(1, mcolUsers:=\"\")\n"
                         "End Sub\n"}};
  Modules out;
  const ScopedRewrite rewrite = run(modules,
                                    {global("x/modUsers.bas", 2, "mcolUsers", "g_Users_obj"),
                                     global("x/modUsers.bas", 4, "ptr", "g_Ptr_var"),
                                     global("x/modUsers.bas", 6, "ptr", "g_Ptr_lng")},
                                    out);
  EXPECT_EQ(outcomes(rewrite), (std::vector{renamed, renamed, RenameOutcome::merged}));
  // Both ptr declarations take g_Ptr_var; the merged rename's g_Ptr_lng appears nowhere.
  EXPECT_EQ(out.at("x/modUsers.bas"), "Option Explicit\n"
                                      "Public g_Users_obj As Object\n"
                                      "#If Win64 Then\n"
                                      "Public g_Ptr_var As LongPtr\n"
                                      "#Else\n"
                                      "Public g_Ptr_var As Long\n"
                                      "#End If\n");
  // LossFactor's parameter mcolUsers is declared on the line after " _" and shadows the global in
  // its body, so Len(mcolUsers) stays. In Go, both the qualified and the bare use change. The
  // named argument mcolUsers:= belongs to LossFactor and stays.
  EXPECT_EQ(out.at("x/modMain.bas"),
            "Function LossFactor(ByVal a As Double, _\n"
            "    mcolUsers As String) As Double\n"
            "    LossFactor = Len(mcolUsers) + g_Ptr_var\n"
            "End Function\n"
            "Sub Go()\n"
            "    If modUsers.g_Users_obj Is Nothing Then Set g_Users_obj = Nothing\n"
            "    x = LossFactor(1, mcolUsers:=\"\")\n"
            "End Sub\n");
}

// A procedure whose header stands in two "#If" branches is one procedure: its twinned locals
// are one variable, and every use in the body follows the first rename's name.
TEST(RenameScope, HeaderTwinnedInIfBranchesIsOneProcedure)
{
  const std::string text =
      "#If Win64 Then\n"
      "Public Function ColumnBlob(ByVal h As LongPtr, ByVal i As Long) As Byte()\n"
      "    Dim ptr As LongPtr\n"
      "#Else\n"
      "Public Function ColumnBlob(ByVal h As Long, ByVal i As Long) As Byte()\n"
      "    Dim ptr As Long\n"
      "#End If\n"
      "    ptr = column_blob(h, i)\n"
      "End Function\n";
  Modules out;
  const ScopedRewrite rewrite =
      run({{"b.bas", text}},
          {local("b.bas", 3, "ptr", "Ptr_var"), local("b.bas", 6, "ptr", "Ptr_lng")}, out);
  // As with twinned Dims in a single header, the second rename merges into the first.
  EXPECT_EQ(outcomes(rewrite), (std::vector{renamed, RenameOutcome::merged}));
  // The expected text replaces every whole word ptr with Ptr_var, which includes the use after
  // #End If. The word boundaries keep column_blob unchanged.
  EXPECT_EQ(out.at("b.bas"), std::regex_replace(text, std::regex(R"(\bptr\b)"), "Ptr_var"));
}

// A WithEvents variable is never renamed: its event procedures carry its name.
TEST(RenameScope, WithEventsVariableIsRefused)
{
  // Board.cls shows an event procedure named oTile_Click. m.bas holds the declaration being
  // renamed.
  const Modules modules{{"Board.cls",
                         "VERSION 1.0 CLASS\nAttribute VB_Name = \"Board\"\n"
                         "Private WithEvents oTile As Form_Tile\n"
                         "Private Sub oTile_Click()\n    Set oTile = Nothing\nEnd Sub\n"},
                        {"m.bas", "Private WithEvents oTile As Form_Tile\n"}};
  Modules out;
  const ScopedRewrite rewrite =
      run(modules, {{"module_variable", "m.bas", 1, "oTile", "m_Otile_var"}}, out);
  // The refusal holds even though m.bas itself has no event procedure.
  EXPECT_EQ(outcomes(rewrite), std::vector{refused});
  EXPECT_EQ(rewrite.results[0].reason,
            "'oTile' 以 WithEvents 声明，其事件过程以它的名称命名：不能重命名");
  // Neither module changes.
  EXPECT_EQ(out, modules);
}

// A document module (".dcm", exported as a class) follows a global in its code; its header stays.
TEST(RenameScope, DocumentModulesFollowGlobals)
{
  // The header carries a VB_Base attribute and, like a class header, must come back unchanged.
  const std::string header = "VERSION 1.0 CLASS\nBEGIN\n  MultiUse = -1  'True\nEND\n"
                             "Attribute VB_Name = \"Sheet1\"\nAttribute VB_Base = "
                             "\"0{00020820-0000-0000-C000-000000000046}\"\n";
  const Modules modules{
      {"Globals.bas", "Public counter As Long\n"},
      {"Sheet1.dcm",
       header + "Private Sub Worksheet_Activate()\n    counter = counter + 1\nEnd Sub\n"}};
  // An upper-case extension behind a directory still counts as a class module, so run keeps ".dcm"
  // files unparsed with the class and form modules.
  EXPECT_EQ(module_kind_of("x/Sheet1.DCM"), ModuleKind::class_module);
  Modules out;
  const ScopedRewrite rewrite =
      run(modules, {global("Globals.bas", 1, "counter", "g_Counter_lng")}, out);
  EXPECT_EQ(outcomes(rewrite), std::vector{renamed});
  // Only the event procedure's code changes.
  EXPECT_EQ(
      out.at("Sheet1.dcm"),
      header
          + "Private Sub Worksheet_Activate()\n    g_Counter_lng = g_Counter_lng + 1\nEnd Sub\n");
}

// What the dry run counts: per rename, the words it would change besides its declarations and
// their modules, and another rename whose new name it repeats where both are seen.
TEST(RenameScope, ReachCountsUsesAndFindsRepeatedNewNames)
{
  // In a.bas, the module variable cnt_1 and P's local cnt1 both target Cnt1_lng and meet in P.
  // b.bas has its own cnt1. c.cls uses the global total from g.bas.
  const Modules modules{{"a.bas",
                         "Private cnt_1 As Long\nSub P()\n    Dim cnt1 As Long\n"
                         "    cnt1 = cnt_1\nEnd Sub\nSub Q()\n    cnt_1 = 2 ' cnt_1\nEnd Sub\n"},
                        {"b.bas", "Sub R()\n    Dim cnt1 As Long\n    cnt1 = 1\nEnd Sub\n"},
                        {"c.cls", "VERSION 1.0 CLASS\nSub S()\n    Debug.Print total\nEnd Sub\n"},
                        {"g.bas", "Public total As Long\n"}};
  // The modules are split as in run, but parse_file is never called; reach_in_scope receives the
  // parser holding only the raw lines.
  VBAParser parser;
  ClassAndFormModules others;
  for (const auto& [path, text] : modules) {
    SourceLines lines;
    for (std::size_t start = 0; start < text.size();) {
      // Every text here ends with '\n', so find always lands on a newline and each line keeps its
      // terminator.
      const std::size_t end = text.find('\n', start) + 1;
      lines.push_back(text.substr(start, end - start));
      start = end;
    }
    if (module_kind_of(path) == ModuleKind::standard) {
      parser.files.insert_or_assign(path, lines);
    } else {
      others.files.insert_or_assign(path, lines);
    }
  }
  // A dry run: one RenameReach comes back per rename, in order, and no rewrite is produced.
  const std::vector<RenameReach> reaches =
      reach_in_scope(parser,
                     {{"module_variable", "a.bas", 1, "cnt_1", "Cnt1_lng"},
                      local("a.bas", 3, "cnt1", "Cnt1_lng"),
                      local("b.bas", 2, "cnt1", "Cnt1_lng"),
                      global("g.bas", 1, "total", "g_Total_lng"),
                      local("b.bas", 9, "nothing", "Nothing_var")},
                     others);
  ASSERT_EQ(reaches.size(), 5U);
  // The module variable: its use in P and in Q, and the comment of its module.
  EXPECT_EQ(reaches[0].uses, 3);
  // files lists the modules where the counted uses stand. The declaration itself is not among the
  // 3 uses.
  EXPECT_EQ(reaches[0].files, std::vector<std::string>{"a.bas"});
  // cnt_1 and P's cnt1 would both become Cnt1_lng where both are visible, so each reach names the
  // other's old name.
  EXPECT_EQ(reaches[0].same_new_name_as, "cnt1");
  EXPECT_EQ(reaches[1].same_new_name_as, "cnt_1");
  // The local of another module meets neither.
  EXPECT_EQ(reaches[2].uses, 1);
  // b.bas's cnt1 has the single use cnt1 = 1. An empty same_new_name_as means no clash was found.
  EXPECT_EQ(reaches[2].same_new_name_as, "");
  // total's only use is in c.cls. g.bas holds just the declaration and is not listed.
  EXPECT_EQ(reaches[3].files, std::vector<std::string>{"c.cls"});
  EXPECT_FALSE(reaches[4].found);
}

} // namespace
} // namespace tarnwick::brimsel
