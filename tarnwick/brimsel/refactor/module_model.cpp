/*
 * Classifies module files by extension, reads the class, document and form modules of the parsed
 * folders, and scans one module's lines into tokens for the words a rename cares about.
 * ModuleScanner::run first reads the header, then joins each run of continued lines into one
 * logical line. It lexes that line, splits it at colons into statements and hands each statement
 * to a handler chosen by its leading words. Every handler ends in add_word, which keeps only
 * identifiers found in the interesting set and appends them to the scan's tokens and by_name
 * index. Across lines the scanner tracks the open procedure (m_open, m_open_name) and the Type or
 * Enum block being read (m_block); after the pass, run maps each line to its procedure and settles
 * the module name.
 */
#include "tarnwick/brimsel/refactor/module_model.hpp"

#include <initializer_list>
#include <iostream>
#include <set>
#include <utility>

#include "tarnwick/brimsel/analysis/source_file.hpp"
#include "tarnwick/text/error.hpp"
#include "tarnwick/text/unicode.hpp"

namespace tarnwick::brimsel {

namespace {

// The events of forms and their controls, lower-cased, that an event procedure is named after.
const NameSet& control_events()
{
  // A function-local static, so the set is built once, on the first call; callers look up
  // lower-cased text, so every entry must stay lower-case.
  static const NameSet events{
      "activate",        "addcontrol", "afterupdate", "beforedragover", "beforedroporpaste",
      "beforeupdate",    "change",     "click",       "dblclick",       "deactivate",
      "dropbuttonclick", "enter",      "error",       "exit",           "gotfocus",
      "initialize",      "keydown",    "keypress",    "keyup",          "layout",
      "lostfocus",       "mousedown",  "mousemove",   "mouseup",        "queryclose",
      "removecontrol",   "resize",     "scroll",      "spindown",       "spinup",
      "terminate",       "zoom"};
  return events;
}

// The file name of `path` without its extension.
std::string_view file_stem(std::string_view path)
{
  const std::size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // "dir\Sheet1.cls" gives "Sheet1", "a.b.c" gives "a.b"; a name whose only dot is its first
  // character (".x") is kept whole.
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

// One pass over a module's lines that finds its procedures and the role of every word whose
// lower-cased text is in `interesting`.
class ModuleScanner
{
public:
  // Holds references only: `scan`, its lines and `interesting` must outlive the scanner.
  ModuleScanner(FileScan& scan, const NameSet& interesting)
      : m_scan(scan), m_interesting(interesting)
  {}

  void run()
  {
    const SourceLines& lines = *m_scan.lines;
    m_scan.kind = module_kind_of(*m_scan.path);
    m_scan.code_start = static_cast<std::uint32_t>(header());
    // Indices run over physical lines; each pass consumes one logical line [i, j].
    for (std::size_t i = m_scan.code_start; i < lines.size();) {
      std::size_t j = i;
      while (j + 1 < lines.size() && continues(lines[j])) {
        ++j;
      }
      m_segments.clear();
      // A single line is viewed in place; m_text then points into the scan's lines, not into
      // m_joined.
      if (i == j) {
        m_text = lines[i];
        m_segments.push_back({0, static_cast<std::uint32_t>(i)});
      } else {
        m_joined.clear();
        for (std::size_t k = i; k <= j; ++k) {
          m_segments.push_back(
              {static_cast<std::uint32_t>(m_joined.size()), static_cast<std::uint32_t>(k)});
          m_joined += lines[k];
        }
        // Set only after the join is complete, and invalid once m_joined is cleared for the next
        // logical line.
        m_text = m_joined;
      }
      m_first_line = static_cast<std::uint32_t>(i);
      m_last_line = static_cast<std::uint32_t>(j);
      logical_line();
      i = j + 1;
    }
    // A procedure with no End statement before the end of the file runs to the last line.
    if (m_open >= 0) {
      close_procedure(lines.empty() ? 0 : static_cast<std::uint32_t>(lines.size() - 1));
    }
    // Lines outside every extent stay -1; where extents overlap, the later procedure wins.
    m_scan.procedure_of_line.assign(lines.size(), -1);
    for (std::size_t p = 0; p < m_scan.procedures.size(); ++p) {
      const Extent& extent = m_scan.procedures[p];
      for (std::uint32_t line = extent.first; line <= extent.last && line < lines.size(); ++line) {
        m_scan.procedure_of_line[line] = static_cast<std::int32_t>(p);
      }
    }
    // VB_Name read in the header or an Attribute line takes precedence; the file stem is only the
    // fallback.
    if (m_scan.module_name.empty()) {
      m_scan.module_name = lowered(file_stem(*m_scan.path));
    }
  }

private:
  // Reads the header: the VERSION line and "Object = ..." lines of a class or form, its BEGIN
  // ... END designer block (nested Begin/End and BeginProperty/EndProperty blocks inside), and
  // the Attribute lines; takes the module name from VB_Name and, in a form, a control from
  // each "Begin <Library>.<Type> <Name>" inside the form's own block. Returns the first line
  // after it.
  std::size_t header()
  {
    const SourceLines& lines = *m_scan.lines;
    // Nesting depth of designer blocks; 0 means outside every Begin ... End.
    int depth = 0;
    std::size_t i = 0;
    for (; i < lines.size(); ++i) {
      m_text = lines[i];
      // One segment at offset 0, so add_word maps every word to line i.
      m_segments.assign(1, {0, static_cast<std::uint32_t>(i)});
      lex_line(m_text, m_lex);
      if (depth > 0) {
        if (is(0, "begin") || is(0, "beginproperty")) {
          // "Begin VB.TextBox Total" lexes as Begin, VB, ".", TextBox, Total: at least five
          // lexemes with "." third, and the last one names the control.
          if (is(0, "begin") && m_scan.kind == ModuleKind::form && m_lex.size() >= 5
              && symbol(2, '.') && ident(m_lex.size() - 1)) {
            add(m_lex.size() - 1, Role::control);
          }
          ++depth;
        } else if (is(0, "end") || is(0, "endproperty")) {
          --depth;
        }
        continue;
      }
      if (is(0, "version") || (is(0, "object") && symbol(1, '='))) {
        continue;
      }
      // The form's own top-level Begin opens its block; its name is not a control.
      if (is(0, "begin")) {
        ++depth;
        continue;
      }
      // Any other line, a blank one included (no lexemes), ends the header.
      if (!is(0, "attribute")) {
        break;
      }
      if (is(1, "vb_name") && m_lex.size() >= 4 && m_lex[3].kind == Lex::string) {
        take_module_name(3);
      }
    }
    return i;
  }

  // The module name, lower-cased, from the string literal lexeme `i` without its quotes.
  void take_module_name(std::size_t i)
  {
    const std::string_view quoted = word(i);
    // Drops the quotes: "\"Module1\"" gives "module1"; a two-character literal gives an empty
    // name.
    m_scan.module_name = lowered(quoted.substr(1, quoted.size() >= 2 ? quoted.size() - 2 : 0));
  }

  // The block whose member lines are being read; member lines take member roles instead of
  // statement handling.
  enum class Block
  {
    none,
    type,
    enumeration,
  };

  std::string_view word(std::size_t i) const
  {
    // A view into m_text, valid only while m_text is.
    return m_text.substr(m_lex[i].begin, m_lex[i].end - m_lex[i].begin);
  }
  bool ident(std::size_t i) const { return i < m_lex.size() && m_lex[i].kind == Lex::identifier; }
  bool is(std::size_t i, std::string_view lower) const
  {
    // Only identifiers match, so a string literal spelling "End" never does; `lower` must already
    // be lower-case.
    return ident(i) && iequals(word(i), lower);
  }
  bool one_of(std::size_t i, std::initializer_list<std::string_view> words) const
  {
    return ident(i)
           && std::any_of(words.begin(), words.end(), [&](std::string_view w) { return is(i, w); });
  }
  bool symbol(std::size_t i, char c) const
  {
    return i < m_lex.size() && m_lex[i].kind == Lex::symbol && m_lex[i].symbol == c;
  }

  void logical_line()
  {
    lex_line(m_text, m_lex);
    if (m_lex.empty()) {
      return;
    }
    std::size_t end = m_lex.size();
    // A trailing comment is scanned for words and kept out of every statement.
    if (m_lex.back().kind == Lex::comment) {
      comment_words(m_lex.back());
      --end;
    }
    // "#If Win64 Then", "#Const DEBUG_ON = 1": compiler constants, no variables.
    if (symbol(0, '#') && ident(1)) {
      for (std::size_t i = 1; i < end; ++i) {
        if (ident(i)) {
          add(i, Role::directive);
        }
      }
      return;
    }
    std::size_t begin = 0;
    // "Retry: x = 1" makes Retry a label and starts statements at lexeme 2; "10:" is skipped
    // without a token, and a reserved word before ":" such as "Else:" is no label.
    if (end >= 2 && (ident(0) || m_lex[0].kind == Lex::number) && m_lex[1].kind == Lex::colon
        && !(ident(0) && is_reserved(word(0)))) {
      if (ident(0)) {
        add(0, Role::label);
      }
      begin = 2;
    }
    std::size_t start = begin;
    // k runs up to end so the last statement is flushed: "a = 1: b = 2" gives statement(0, 3) and
    // statement(4, 7).
    for (std::size_t k = begin; k <= end; ++k) {
      if (k == end || m_lex[k].kind == Lex::colon) {
        statement(start, k);
        start = k + 1;
      }
    }
  }

  void statement(std::size_t b, std::size_t e)
  {
    if (b >= e) {
      return;
    }
    std::size_t k = b;
    bool is_public = false;
    bool is_private = false;
    bool modifiers = false;
    // "Private Static x" marks both modifiers; Public and Global make the declaration public.
    while (k < e && one_of(k, {"public", "private", "friend", "global", "static"})) {
      is_public = is_public || is(k, "public") || is(k, "global");
      is_private = is_private || is(k, "private");
      modifiers = true;
      add(k++, Role::statement_word);
    }
    if (k >= e) {
      return;
    }
    if (!ident(k)) {
      expression(k, e, false);
      return;
    }
    // Inside a Type or Enum block, a line without modifiers is either its End or a member.
    if (m_block != Block::none && !modifiers) {
      if (is(k, "end")) {
        end_statement(k, e);
      } else {
        block_member(k, e);
      }
      return;
    }
    if (one_of(k, {"function", "sub"})) {
      procedure_header(k, k + 1, e);
      return;
    }
    if (is(k, "property") && one_of(k + 1, {"get", "let", "set"})) {
      add(k, Role::statement_word);
      procedure_header(k + 1, k + 2, e);
      return;
    }
    if (one_of(k, {"declare", "event"})) {
      foreign_header(k, e);
      return;
    }
    // Only at module level, where no procedure is open; public unless Private was written.
    if (one_of(k, {"type", "enum"}) && m_open < 0 && k + 1 < e && ident(k + 1)) {
      add(k, Role::statement_word);
      add(k + 1, Role::block_name, !is_private);
      m_block = is(k, "type") ? Block::type : Block::enumeration;
      return;
    }
    if (one_of(k, {"dim", "const"})) {
      add(k, Role::statement_word);
      // "Dim Const" skips both words before the declared names.
      declarations(is(k, "dim") && is(k + 1, "const") ? k + 2 : k + 1, e, is_public);
      return;
    }
    // Modifiers without Dim or Const still declare variables.
    if (modifiers) {
      declarations(k, e, is_public); // Public x As Long, Static n
      return;
    }
    if (is(k, "end")) {
      end_statement(k, e);
    } else if (is(k, "option")) {
      words_of_statement(k, e);
    } else if (is(k, "attribute")) {
      attribute(k, e);
    } else if (!file_statement(k, e)) {
      // With type names for ReDim, so Long in "ReDim a(1) As Long" is a type_name.
      expression(k, e, is(k, "redim"));
    }
  }

  // The statements whose words stand in places of their own: Line Input #, Open ... For ...
  // As #, Input #, Print #, Write #, Get #, Put #, ..., Name ... As. False for any other.
  bool file_statement(std::size_t k, std::size_t e)
  {
    if (is(k, "line") && k + 1 < e && is(k + 1, "input")) {
      add(k, Role::statement_word);
      add(k + 1, Role::statement_word);
      expression(k + 2, e, false);
      return true;
    }
    // "Close #1" matches; a word of this list with no "#" after it falls through to an expression.
    if (k + 1 < e && symbol(k + 1, '#')
        && one_of(k, {"input", "print", "write", "get", "put", "close", "seek", "lock", "unlock",
                      "width"})) {
      add(k, Role::statement_word);
      expression(k + 1, e, false);
      return true;
    }
    // Open and Name return false when the statement does not have their shape, so such a line is
    // read as an expression.
    return (is(k, "open") && open_statement(k, e)) || (is(k, "name") && name_statement(k, e));
  }

  // Every word of an Option or End statement.
  void words_of_statement(std::size_t b, std::size_t e)
  {
    for (std::size_t i = b; i < e; ++i) {
      if (ident(i)) {
        add(i, Role::statement_word);
      }
    }
  }

  void end_statement(std::size_t k, std::size_t e)
  {
    words_of_statement(k, e);
    // Only End Function, Sub or Property closes the procedure, at the last physical line of this
    // logical line; a plain "End" changes nothing.
    if (k + 1 < e && one_of(k + 1, {"function", "sub", "property"})) {
      if (m_open >= 0) {
        close_procedure(m_last_line);
      }
    } else if (k + 1 < e && one_of(k + 1, {"type", "enum"})) {
      m_block = Block::none;
    }
  }

  void block_member(std::size_t k, std::size_t e)
  {
    // "x As Long": the member name, then its type after As; an Enum member "A = 1" has no type
    // names.
    if (m_block == Block::type) {
      add(k, Role::type_member);
      expression(k + 1, e, true);
    } else {
      add(k, Role::enum_member);
      expression(k + 1, e, false);
    }
  }

  // Function, Sub or Property Get/Let/Set: `kind` is the word before the name.
  void procedure_header(std::size_t kind, std::size_t name, std::size_t e)
  {
    add(kind, Role::statement_word);
    const bool named = name < e && ident(name);
    if (!m_scan.procedures.empty() && m_scan.procedures.back().last >= m_first_line) {
      // Two procedures never share a line: a header after ":" on the line where the last one
      // begins or ends (which VBA does not accept) goes on with that one.
      m_open = static_cast<std::int32_t>(m_scan.procedures.size() - 1);
    } else if (m_open >= 0 && named && !m_open_name.empty() && iequals(word(name), m_open_name)) {
      // The open procedure's own header again before its end: the same procedure declared in
      // another "#If" branch, one procedure with one set of locals.
    } else {
      // A new header while a procedure is still open closes that one on the line before this
      // header.
      if (m_open >= 0) {
        close_procedure(m_first_line > 0 ? m_first_line - 1 : 0);
      }
      m_open = static_cast<std::int32_t>(m_scan.procedures.size());
      // The extent starts and ends on the header line until close_procedure sets its end.
      m_scan.procedures.push_back({m_first_line, m_first_line});
    }
    // A procedure header ends any Type or Enum block.
    m_block = Block::none;
    m_open_name = named ? lowered(word(name)) : std::string();
    if (named) {
      add(name, Role::procedure_name);
      if (m_scan.kind == ModuleKind::form) {
        event_procedure(name);
      }
      // The parameters start after the name.
      ++name;
    }
    parameters_and_rest(name, e, Role::parameter);
  }

  // A form's "<Control>_<Event>" procedure: its control, for a UserForm keeps its controls in
  // its binary part, which is not read.
  void event_procedure(std::size_t name)
  {
    const std::string_view text = word(name);
    // The last underscore splits control from event: "cmd_Ok_Click" gives control "cmd_Ok" and
    // event "Click".
    const std::size_t underscore = text.rfind('_');
    if (underscore == std::string_view::npos || underscore == 0
        || !control_events().contains(lowered(text.substr(underscore + 1)))) {
      return;
    }
    // The control token covers only the part of the name lexeme before the underscore.
    add_word(m_lex[name].begin, m_lex[name].begin + underscore, Role::control, false, k_none);
  }

  // Declare [PtrSafe] Function|Sub Name Lib "..." [Alias "..."] (...) [As T]; Event Name(...).
  void foreign_header(std::size_t k, std::size_t e)
  {
    add(k++, Role::statement_word);
    while (k < e && one_of(k, {"ptrsafe", "function", "sub"})) {
      add(k++, Role::statement_word);
    }
    if (k < e && ident(k)) {
      add(k++, Role::procedure_name);
    }
    // Words between the name and "(" such as Lib and Alias are statement words; the quoted library
    // and alias are not identifiers and give no token.
    while (k < e && !symbol(k, '(')) {
      if (ident(k)) {
        add(k, Role::statement_word); // Lib, Alias
      }
      ++k;
    }
    parameters_and_rest(k, e, Role::foreign_parameter);
  }

  void parameters_and_rest(std::size_t k, std::size_t e, Role role)
  {
    // "Function F$(x)" skips the "$" type character.
    while (k < e && m_lex[k].kind == Lex::symbol && !symbol(k, '(')) {
      ++k; // a type character after the name
    }
    if (k >= e || !symbol(k, '(')) {
      expression(k, e, true);
      return;
    }
    int depth = 0;
    std::size_t close = e;
    // Finds the matching ")" so "(a() As Long)" is read whole; with none, close stays e and the
    // rest of the line is the parameter list.
    for (std::size_t i = k; i < e; ++i) {
      if (symbol(i, '(')) {
        ++depth;
      } else if (symbol(i, ')') && --depth == 0) {
        close = i;
        break;
      }
    }
    // Each parameter: its modifiers, then its name in `role`, then "As T = default" with type
    // names.
    for_each_item(k + 1, close, [&](std::size_t b, std::size_t item_end) {
      std::size_t j = b;
      while (j < item_end && one_of(j, {"optional", "byval", "byref", "paramarray"})) {
        add(j++, Role::statement_word);
      }
      if (j < item_end && ident(j)) {
        add(j++, role);
      }
      expression(j, item_end, true);
    });
    // After ")", the return type such as "As Long".
    if (close < e) {
      expression(close + 1, e, true);
    }
  }

  // The items of [b, e) separated by commas outside brackets.
  template <class Visit> void for_each_item(std::size_t b, std::size_t e, Visit visit)
  {
    // "a(1, 2), b" gives the items "a(1, 2)" and "b"; the last item is always visited, so "()"
    // visits one empty range.
    int depth = 0;
    std::size_t start = b;
    for (std::size_t i = b; i < e; ++i) {
      if (symbol(i, '(')) {
        ++depth;
      } else if (symbol(i, ')')) {
        --depth;
      } else if (symbol(i, ',') && depth == 0) {
        visit(start, i);
        start = i + 1;
      }
    }
    visit(start, e);
  }

  void declarations(std::size_t b, std::size_t e, bool is_public)
  {
    for_each_item(b, e, [&](std::size_t s, std::size_t t) {
      std::size_t j = s;
      const bool with_events = is(j, "withevents") && j < t;
      if (with_events) {
        add(j++, Role::statement_word);
      }
      if (j < t && ident(j)) {
        const std::size_t count = m_scan.tokens.size();
        // Public only at module level; a declaration inside a procedure is never public.
        add(j++, Role::declared, is_public && m_open < 0);
        // add skips words that are not of interest, so the last token is marked only when this
        // name added one.
        if (with_events && m_scan.tokens.size() > count) {
          m_scan.tokens.back().with_events = true;
        }
      }
      expression(j, t, true);
    });
  }

  void attribute(std::size_t k, std::size_t e)
  {
    add(k, Role::statement_word);
    if (k + 1 < e && ident(k + 1)) {
      // "Attribute Name.VB_VarUserMemId = 0" belongs to the variable or procedure Name.
      add(k + 1, symbol(k + 2, '.') ? Role::use : Role::statement_word);
      // An Attribute VB_Name line past the header also sets the module name from its first string
      // literal.
      if (is(k + 1, "vb_name")) {
        for (std::size_t i = k + 2; i < e; ++i) {
          if (m_lex[i].kind == Lex::string) {
            take_module_name(i);
            break;
          }
        }
      }
    }
    // The rest, VB_VarUserMemId in "Name.VB_VarUserMemId" included, are statement words.
    for (std::size_t i = k + 2; i < e; ++i) {
      if (ident(i)) {
        add(i, Role::statement_word);
      }
    }
  }

  // Open <path> For <mode> [Access ...] [Lock ...] As [#]<number> [Len = <length>].
  bool open_statement(std::size_t k, std::size_t e)
  {
    std::size_t f = k + 1;
    while (f < e && !is(f, "for")) {
      ++f;
    }
    // "Open = 1" and "Open.x" are assignment and member use, and an Open with no For is no file
    // Open either.
    if (f >= e || symbol(k + 1, '=') || symbol(k + 1, '.')) {
      return false;
    }
    add(k, Role::statement_word);
    expression(k + 1, f, false);
    for (std::size_t i = f; i < e; ++i) {
      if (one_of(i, {"for", "input", "output", "append", "binary", "random", "access", "read",
                     "write", "shared", "lock", "as", "len"})) {
        add(i, Role::statement_word);
      } else {
        // Each other lexeme is read alone: a file-number variable becomes a use.
        expression(i, i + 1, false);
      }
    }
    return true;
  }

  // Name <old path> As <new path>.
  bool name_statement(std::size_t k, std::size_t e)
  {
    // Rules out "Name = x", "Name(1)", "Name.x" and "Name!x", where Name is a variable or call,
    // not the statement.
    if (k + 1 >= e || m_lex[k + 1].kind == Lex::assign || symbol(k + 1, '=') || symbol(k + 1, '.')
        || symbol(k + 1, '(') || symbol(k + 1, '!')) {
      return false;
    }
    std::size_t as = k + 1;
    while (as < e && !is(as, "as")) {
      ++as;
    }
    if (as >= e) {
      return false;
    }
    add(k, Role::statement_word);
    expression(k + 1, as, false);
    add(as, Role::statement_word);
    expression(as + 1, e, false);
    return true;
  }

  // The words of an expression or of the rest of a statement; `type_names`: a word after As (or
  // As New) names a type.
  void expression(std::size_t b, std::size_t e, bool type_names)
  {
    for (std::size_t i = b; i < e; ++i) {
      if (!ident(i)) {
        continue;
      }
      // A word after "." or "!" is a member, never a free name.
      if (i > 0 && (symbol(i - 1, '.') || symbol(i - 1, '!'))) {
        add(i, Role::member, false, qualifier_of(i));
        continue;
      }
      if (i + 1 < e && m_lex[i + 1].kind == Lex::assign) {
        add(i, Role::named_argument);
        continue;
      }
      if (is_reserved(word(i))) {
        add(i, Role::statement_word);
        // "If a Then b = 1": the words after Then or Else are read as a statement, which consumes
        // the rest of the range.
        if (one_of(i, {"then", "else"}) && i + 1 < e) {
          statement(i + 1, e); // a single-line If: a statement follows
          return;
        }
        if (one_of(i, {"goto", "gosub"})) {
          // "On x GoTo A, B" makes both A and B labels.
          for (; i + 1 < e && (ident(i + 1) || symbol(i + 1, ',')); ++i) {
            if (ident(i + 1)) {
              add(i + 1, Role::label);
            }
          }
        } else if (is(i, "resume") && i + 1 < e && ident(i + 1) && !is_reserved(word(i + 1))) {
          add(++i, Role::label);
        }
        continue;
      }
      // Both "As Collection" and "As New Collection" make Collection a type name; the As must lie
      // inside this range.
      const bool after_as =
          i > b && (is(i - 1, "as") || (is(i - 1, "new") && i > b + 1 && is(i - 2, "as")));
      add(i, type_names && after_as ? Role::type_name : Role::use);
    }
  }

  // The lower-cased identifier directly before the "." in front of lexeme `i`, when that
  // identifier is no member itself.
  std::uint32_t qualifier_of(std::size_t i)
  {
    // The qualifier must touch the dot: "obj.Value" gives obj, while "obj .Value" gives none.
    if (i < 2 || !symbol(i - 1, '.') || !ident(i - 2) || m_lex[i - 2].end != m_lex[i - 1].begin) {
      return k_none;
    }
    // In "a.b.c", c gets no qualifier, since b is itself a member.
    if (i >= 3 && (symbol(i - 3, '.') || symbol(i - 3, '!'))) {
      return k_none;
    }
    // Each qualified token pushes its own string, and the token stores its index.
    m_scan.qualifiers.push_back(lowered(word(i - 2)));
    return static_cast<std::uint32_t>(m_scan.qualifiers.size() - 1);
  }

  void comment_words(const Lexeme& comment)
  {
    const std::string_view text = m_text.substr(comment.begin, comment.end - comment.begin);
    for_each_word(text, [&](std::string_view word, bool) {
      // The word is a view into m_text, so pointer difference gives its offset there.
      const auto begin = static_cast<std::size_t>(word.data() - m_text.data());
      add_word(begin, begin + word.size(), Role::comment, false, k_none);
    });
  }

  void add(std::size_t i, Role role, bool is_public = false, std::uint32_t qualifier = k_none)
  {
    add_word(m_lex[i].begin, m_lex[i].end, role, is_public, qualifier);
  }

  void add_word(std::size_t begin, std::size_t end, Role role, bool is_public,
                std::uint32_t qualifier)
  {
    const std::string_view text = m_text.substr(begin, end - begin);
    if (!is_identifier(text)) {
      return;
    }
    m_lower.assign(text);
    std::transform(m_lower.begin(), m_lower.end(), m_lower.begin(), ascii_lower);
    if (!m_interesting.contains(m_lower)) {
      return;
    }
    std::size_t segment = m_segments.size() - 1;
    while (segment > 0 && m_segments[segment].first > begin) {
      --segment;
    }
    const auto [segment_start, line] = m_segments[segment];
    // Tokens are pushed in ascending line order, which named_on's binary search relies on; on one
    // line, comment words come first.
    m_scan.by_name[m_lower].push_back(static_cast<std::uint32_t>(m_scan.tokens.size()));
    m_scan.tokens.push_back({line, static_cast<std::uint32_t>(begin - segment_start),
                             static_cast<std::uint32_t>(end - begin), qualifier, role, is_public,
                             false});
  }

  void close_procedure(std::uint32_t last)
  {
    Extent& extent = m_scan.procedures[static_cast<std::size_t>(m_open)];
    extent.last = std::max(extent.first, last);
    m_open = -1;
  }

  FileScan& m_scan;
  const NameSet& m_interesting;
  // Owns the text of a joined logical line; m_text views either it or a single source line.
  std::string m_joined;
  std::string_view m_text;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> m_segments; // (start in m_text, line)
  std::vector<Lexeme> m_lex;
  std::uint32_t m_first_line = 0;
  std::uint32_t m_last_line = 0;
  std::int32_t m_open = -1;
  std::string m_open_name; // lower-cased name of the last procedure header
  Block m_block = Block::none;
  // Reused buffer for the lower-cased word, so add_word allocates only when a word outgrows it.
  std::string m_lower;
};

} // namespace

ClassAndFormModules read_class_and_form_modules(const std::vector<std::string>& directories)
{
  std::vector<std::string> paths;
  for (const std::string& directory : directories) {
    find_source_files(
        directory,
        [](const std::string& name) { return module_kind_of(name) != ModuleKind::standard; },
        paths);
  }
  ClassAndFormModules modules;
  // Overlapping directories can yield the same path twice; each is read once.
  std::set<std::string, std::less<>> seen;
  for (const std::string& path : paths) {
    if (!seen.insert(path).second) {
      continue;
    }
    try {
      const std::string bytes = read_source_file(path).bytes;
      // UTF-16 text is refused with an error, which lands the path in `unreadable`.
      if (const char* mark = utf16_byte_order_mark(bytes)) {
        throw Error(std::string("UTF-16 text (byte-order mark ") + mark + ")");
      }
      const bool valid = text::is_valid_utf8(bytes);
      // Invalid UTF-8 bytes are dropped, and the path is noted in not_utf8.
      modules.files.insert_or_assign(
          path, split_source_lines(valid ? bytes : text::drop_invalid_utf8(bytes)));
      if (!valid) {
        modules.not_utf8.insert(path);
      }
    } catch (const std::exception& error) {
      // The path and error are printed, then kept as (path, message).
      std::cout << "读取模块 " << path << " 时出错: " << error.what() << '\n';
      modules.unreadable.emplace_back(path, error.what());
    }
  }
  return modules;
}

ModuleKind module_kind_of(std::string_view path)
{
  // Compared lower-cased, so "Sheet1.CLS" is a class module.
  const std::string lower = lowered(path);
  // A document module (a sheet's or workbook's code) is exported as a class module.
  if (lower.ends_with(".cls") || lower.ends_with(".dcm")) {
    return ModuleKind::class_module;
  }
  return lower.ends_with(".frm") ? ModuleKind::form : ModuleKind::standard;
}

void scan_module(FileScan& scan, const NameSet& interesting)
{
  // A temporary scanner; everything it finds is left in `scan`.
  ModuleScanner(scan, interesting).run();
}

} // namespace tarnwick::brimsel
