// Text made ready for the speech engines: traditional Chinese becomes
// simplified, file names stay as they are, BIG5 text from a traditional
// system is recognised under the Chinese code page.
#include <gtest/gtest.h>

#include "media/SpeechTestUtil.h"
#include "media/speech/SpeechText.h"

namespace vz::test {
namespace {

TEST(SpeechText, TraditionalBecomesSimplifiedUnlessItIsAFileName) {
  CodePageScope utf8("UTF-8");
  EXPECT_EQ(SpeechUtf8("歡迎光臨，請按一", false), "欢迎光临，请按一");
  EXPECT_EQ(SpeechUtf8("Hello 1.5", false), "Hello 1.5");
  EXPECT_EQ(SpeechUtf8("語音/歡迎.txt", true), "語音/歡迎.txt");
  EXPECT_EQ(SpeechGbk("銀行", false), Gbk("银行"));
  EXPECT_EQ(SpeechSystemText("銀行", false), "银行");
}

TEST(SpeechText, ReadsBig5TextUnderTheChineseCodePage) {
  CodePageScope gbk("GBK");
  std::string big5;
  ASSERT_TRUE(ConvertText("臺灣銀行", "UTF-8", "BIG5", big5));
  EXPECT_EQ(SpeechUtf8(big5, false), "台湾银行");
  EXPECT_EQ(SpeechGbk(big5, false), Gbk("台湾银行"));
  // GBK text without BIG5 trail bytes is read as GBK.
  EXPECT_EQ(SpeechUtf8(Gbk("你好"), false), "你好");
}

}  // namespace
}  // namespace vz::test
