#include <regex>
#include <thread>

#include "CompileFixture.h"
#include "engine/ControlOps.h"

namespace vz {
namespace {

using test::CompileFixture;
using test::ReadFile;
using test::WriteFile;

// The whole log up to the summary is compared, so an extra record fails a row just as a missing
// one does. A record ends with the source line it refers to. Blocks and comments still open at the
// end of the script are reported at the line that opened them with no source text, which is why
// those records end in two line breaks.
TEST_F(CompileFixture, ErrorRecords) {
  struct Case {
    const char* script;
    const char* records;  // the error log before its summary record
  };
  const Case cases[] = {
      {"a = 1;\nb = 2;\nc = 3;\nx = a + b * c\n", "[Error]t.nvs(4): 缺少结束的分号, x = a + b * c\n"},
      {"x = ;\n", "[Error]t.nvs(1): 表达式为空, x = ;\n"},
      {"x = \"abc;\n", "[Error]t.nvs(1): 语法错误: 字符串没有结束, x = \"abc;\n"},
      {"x = {\n", "[Error]t.nvs(1): 语法错误: '{'或'}'必需单独一行, x = {\n"},
      {"x = 1;\nelse\n", "[Error]t.nvs(2): 找不到匹配的if语句, else\n"},
      {"break;\n", "[Error]t.nvs(1): 找不到匹配的while语句, break;\n"},
      {"continue;\n", "[Error]t.nvs(1): 找不到匹配的while语句或for语句, continue;\n"},
      {"play(1);\n", "[Error]t.nvs(1): 不可辨识的关键字, play(1);\n"},
      {"}\n", "[Error]t.nvs(1): 找不到匹配的'{'语句, }\n"},
      {"*/\n", "[Error]t.nvs(1): 找不到匹配的起始注释/*, */\n"},
      {"/* open\nx = 1;\n", "[Error]t.nvs(1): 注释没有结束\n\n"},
      {"x = 1;\n{\n}\n",
       "[Error]t.nvs(2): '{'前面一行必须有相应的流程控制语句, {\n[Error]t.nvs(3): 找不到匹配的'{'语句, }\n"},
      {"x = 1;\nswitch (x)\n{\nx = 2;\n}\n", "[Error]t.nvs(4): 在一个switch块里只能有case和default语句, x = 2;\n"},
      {"x = 1;\nswitch (x)\n{\ndefault()\n{\n}\ndefault()\n{\n}\n}\n",
       "[Error]t.nvs(8): 在一个switch块里不允许有多个default语句, {\n"},
      {"x = 1;\nif (x)\nwhile (x)\n", "[Error]t.nvs(3): 前面缺少'{'语句, while (x)\n[Error]t.nvs(2): if语句没有结束 (行数:2)\n\n"},
      {"x = 1;\nwhile (x)\n{\n", "[Error]t.nvs(2): while语句没有结束 (行数:2)\n\n[Error]t.nvs(3): {语句没有相应的} (行数:3)\n\n"},
      {"x = 1;\nswitch (x)\n", "[Error]t.nvs(2): switch语句没有结束 (行数:2)\n\n"},
      {"function f(a\n", "[Error]t.nvs(1): 函数定义错误: 语法错, function f(a\n"},
      {"x = 1;\nfunction x()\n", "[Error]t.nvs(2): 函数定义错误: 函数名已经被定义为变量或常量, function x()\n"},
      {"function f(a, , b)\n", "[Error]t.nvs(1): 参数不可以为空, function f(a, , b)\n"},
      {"function f(1a)\n", "[Error]t.nvs(1): 函数定义错误: 参数名不合法, function f(1a)\n"},
      {"function Len(a)\n", "[Error]t.nvs(1): 函数定义错误: 和系统函数重名, function Len(a)\n"},
      {"function f(a)\n{\n",
       "[Error]t.nvs(2): {语句没有相应的} (行数:2)\n\n[Error]t.nvs(1): 函数定义没有结束 (行数:1)\n\n"},
      {"const A = 1;\nconst A = 2;\n", "[Error]t.nvs(2): 常量重复定义, const A = 2;\n"},
      {"const B = 1 + 2;\n", "[Error]t.nvs(1): 常量定义错误，不能运算, const B = 1 + 2;\n"},
      {"v = 1;\nconst C = v;\n", "[Error]t.nvs(2): 常量定义错误，=号右边必须为常量, const C = v;\n"},
      {"1x = 2;\n", "[Error]t.nvs(1): 常量不可以赋值或者是非法的变量名, 1x = 2;\n"},
      {"true = 2;\n", "[Error]t.nvs(1): 常量不可以赋值, true = 2;\n"},
      {"d[1 = 2;\n", "[Error]t.nvs(1): 不可辨识的关键字, d[1 = 2;\n"},
      {"x = 1;\nx+;\n", "[Error]t.nvs(2): 自加或自减的变量名不合法, x+;\n"},
      {"Substr(1);\n", "[Error]t.nvs(1): 操作参数不够, Substr(1);\n"},
      {"Sleep(1, 2);\n", "[Error]t.nvs(1): 操作参数太多, Sleep(1, 2);\n"},
      {"Print(1,,2);\n", "[Error]t.nvs(1): 参数不可以为空, Print(1,,2);\n"},
      {"Print(1\n", "[Error]t.nvs(1): 参数不可以为空, Print(1\n"},
      {"d = 0;\nfor (x on d)\n", "[Error]t.nvs(2): for语句语法错误, for (x on d)\n"},
      {"#include\n", "[Error]t.nvs(1): 语法错：得不到有效的文件名, #include\n"},
      {"#include \"missing.nvs\"\n", "[Error]t.nvs(1): 打不开文件错误, missing.nvs\n"},
      {"#include \".\"\n", "[Error]t.nvs(1): 打不开文件错误, .\n"},
      {"x = y + 1;\n", "[Error]t.nvs(1): 表达式中的变量没有预先赋值:y, x = y + 1;\n"},
      {"x = 1 + Len(s);\n", "[Error]t.nvs(1): 1 + Len(复杂表达式内暂不支持函数调用 , x = 1 + Len(s);\n"},
      {"x = 1;\nswitch (q)\n", "[Error]t.nvs(2): 表达式中的变量没有预先赋值:q, switch (q)\n"},
      {"x = 1;\ncase (1)\n", "[Error]t.nvs(2): 找不到匹配的switch语句, case (1)\n"},
  };
  for (const Case& c : cases) {
    auto s = Compile(c.script);
    EXPECT_EQ(s->resultCode, -2) << c.script;
    EXPECT_EQ(Records(), c.records) << c.script;
  }
}

// The leading 1 plus 40 repeats make 41 arguments. Only the message is searched for, which keeps
// the long source line out of the expectation; the exact limit is not pinned here.
TEST_F(CompileFixture, TooManyArguments) {
  std::string args = "1";
  for (int i = 0; i < 40; ++i) args += ",1";
  auto s = Compile("Print(" + args + ");\n");
  EXPECT_NE(Records().find("语法错误: 太多的参数"), std::string::npos);
}

TEST_F(CompileFixture, SummaryRecordAndMessageBoxes) {
  auto s = Compile("x = ;\ny = ;\n");
  EXPECT_EQ(s->resultCode, -2);
  EXPECT_EQ(s->compile.errorCount, 2);
  std::string log = ReadFile("errmsg0.txt");
  // The compile time differs between runs, so it is matched as digits, a point and three decimals.
  // Both counts and the closing line break are matched literally.
  std::regex summary("\nt\\.nvs: 总错误数: 2; 总警告数: 0; 编译时间: [0-9]+\\.[0-9]{3}秒, 编译结束\n$");
  EXPECT_TRUE(std::regex_search(log, summary)) << log;
  // ShowMessage takes this same non-recursive mutex, so no script may be compiled while the guard
  // is held.
  std::lock_guard g(shell.lock);
  // Two errors give three boxes: one for each error and a closing one that points to the log.
  ASSERT_EQ(shell.messages.size(), 3u);
  // The part before the bar is the caption, joined on by RecordingShell. The line number is padded
  // to four characters, and a carriage return separates the message from the source line.
  EXPECT_EQ(shell.messages[0], "出错了|   1: 表达式为空,\rx = ;");
  EXPECT_NE(shell.messages[2].find("编译结束, 请参看错误日志errmsg0.txt"), std::string::npos);
}

// These are the accepted neighbours of scripts that fail in ErrorRecords. A constant may be
// defined again with the same value, while 1 and then 2 is an error; x = 5 passes without its
// semicolon, while x = a + b * c does not. Branches without braces and two case labels sharing one
// block also compile.
TEST_F(CompileFixture, ScriptsThatCompile) {
  const char* scripts[] = {
      "x = 5\n",
      "const A = 1;\nconst A = 1;\n",
      "x = 1;\nif (x)\n{\n}\n",
      "x = 1;\nif (x)\n  x = 2;\nelse if (x == 3)\n  x = 4;\nelse\n  x = 5;\n",
      "d = 0;\nfor (k in d)\n{\n}\n",
      "x = 1;\nswitch (x)\n{\ncase (1)\ncase (2)\n{\n}\ndefault()\n{\n}\n}\n",

  };
  for (const char* text : scripts) {
    if (!*text) continue;
    auto s = Compile(text);
    EXPECT_EQ(s->resultCode, 0) << text << Records();
  }
}

TEST_F(CompileFixture, RepeatedIncludeCompilesOnceWithAWarning) {
  WriteFile("inc.nvs", "y = 2;\n");
  // The quoted and the angle-bracket form name the same file, so the second one is the repeat.
  auto s = Compile("#include \"inc.nvs\"\n#include <inc.nvs>\nx = y;\n");
  EXPECT_EQ(s->resultCode, 0);
  EXPECT_EQ(s->compile.warningCount, 1);
  EXPECT_EQ(ReadFile("errmsg0.txt"), "") << "warnings are counted, not recorded";
  // One operation is y = 2 from the include and the other is x = y. Compiling the include twice
  // would give three.
  EXPECT_EQ(s->Operations().size(), 2u);
}

TEST_F(CompileFixture, IncludeIsRefusedInsideAFunction) {
  // The file exists, so the refusal comes from the position inside the function and not from a
  // failed open.
  WriteFile("inc.nvs", "y = 2;\n");
  auto s = Compile("function f()\n{\n#include \"inc.nvs\"\n}\nf();\n");
  EXPECT_EQ(Records(), "[Error]t.nvs(3): 在函数里不可以使用包含文件语句, #include \"inc.nvs\"\n");
}

TEST_F(CompileFixture, ContinuationLinesJoinAndTakeTheLastNumber) {
  auto s = Compile("x = 1 + \\\n  2;\ny = \\\n;\n");
  ASSERT_EQ(s->Operations().size(), 1u);
  EXPECT_EQ(s->Operations()[0]->line, 2);
  EXPECT_EQ(Records(), "[Error]t.nvs(4): 表达式为空, y = ;\n");
}

TEST_F(CompileFixture, CommentsAcrossLinesAndNotes) {
  auto s = Compile("a = 1; // the counter\n/* x = ;\n y = ; */ z = ;\nb = 2;\n");
  EXPECT_EQ(s->resultCode, 0) << Records();
  EXPECT_EQ(s->FindVar("a")->note(), "the counter");
  EXPECT_EQ(s->FindVar("z"), nullptr) << "text after a closing */ is dropped";
  EXPECT_NE(s->FindVar("b"), nullptr);
}

TEST_F(CompileFixture, UnusedFunctionsAreRemovedWithAWarning) {
  auto s = Compile(
      "function a()\n{\n}\n"
      "function b()\n{\n  a();\n}\n"
      "function c()\n{\n}\n"
      "c();\n");
  EXPECT_EQ(s->resultCode, 0);
  ASSERT_EQ(s->Functions().size(), 1u);
  EXPECT_EQ(s->Functions()[0]->Program().flowName, "c");
  EXPECT_EQ(s->compile.warningCount, 2) << "b, then a called only by b";
  EXPECT_EQ(ReadFile("errmsg0.txt"), "") << "warnings are counted, not recorded";
  EXPECT_EQ(s->FindVar("a")->type(), kNull);
}

TEST_F(CompileFixture, CompilingAgainKeepsOnlyTheNewRecords) {
  Compile("x = ;\n");
  auto s = Compile("y = ;\n");
  EXPECT_EQ(Records(), "[Error]t.nvs(1): 表达式为空, y = ;\n");
}

// The script yields one operation per line, so index n is line n + 1: the if is 1, its braces 2
// and 3, the else if 4, its braces 5 and 6, the else 7, its braces 8 and 9, and y = 2 is 10.
TEST_F(CompileFixture, BlockLinksOfAnIfChain) {
  auto s = Compile("x = 1;\nif (x)\n{\n}\nelse if (x)\n{\n}\nelse\n{\n}\ny = 2;\n");
  ASSERT_EQ(s->resultCode, 0) << Records();
  auto& ops = s->Operations();
  auto* cond = dynamic_cast<TagIf*>(ops[1].get());
  ASSERT_NE(cond, nullptr);
  EXPECT_EQ(cond->thenTarget, ops[2].get());
  ASSERT_EQ(cond->elseIfs.size(), 1u);
  EXPECT_EQ(cond->elseIfs[0]->thenTarget, ops[5].get());
  // The else branch is entered at its opening brace, index 8, not at the else operation, index 7.
  EXPECT_EQ(cond->elseTarget, ops[8].get());
  // The if and its else if share one exit, the first operation after the whole chain, so a
  // finished branch skips the remaining ones.
  EXPECT_EQ(cond->exit, ops[10].get());
  EXPECT_EQ(cond->elseIfs[0]->exit, ops[10].get());
  EXPECT_EQ(ops[3]->partner, ops[2].get());
  EXPECT_EQ(ops[9]->next(), ops[10].get());
}

TEST_F(CompileFixture, ViewsSplitConstantsAndVariables) {
  auto s = Compile("const K = 3;\nx = 1 + 2 * K;\n");
  ASSERT_EQ(s->resultCode, 0);
  std::vector<TagVarRow> consts = s->ConstRows(), vars = s->VarRows();
  for (const TagVarRow& r : consts) EXPECT_TRUE(r.var->isConst) << *r.name;
  for (const TagVarRow& r : vars) EXPECT_FALSE(r.var->isConst) << *r.name;
  // The named constants (_lineNo ... NULL and K), then the literals 3, 1
  // and 2 in the order they were met.
  ASSERT_EQ(consts.size(), 12u);
  EXPECT_EQ(*consts[8].name, "K");
  EXPECT_EQ(consts[8].var, s->FindVar("K"));
  EXPECT_EQ(consts[9].var->ToInt(), 3);
  EXPECT_EQ(consts[10].var->ToInt(), 1);
  EXPECT_EQ(consts[11].var->ToInt(), 2);
  EXPECT_EQ(*consts[10].note, "CONST");
  // Every variable is in the other view, by name and with the instance's value.
  std::vector<std::string> names;
  for (const TagVarRow& r : vars) names.push_back(*r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"_tempVal", "_retVal", "x", "__m0", "__m1"}));
  EXPECT_EQ(vars[2].var, s->FindVar("x"));
  EXPECT_EQ(vars[2].var->ToInt(), 0) << "not run yet";
}

}  // namespace
}  // namespace vz
