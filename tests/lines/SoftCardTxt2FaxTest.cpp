// Text to fax and fax sending together: a page made by Txt2FaxFile leaves a
// card line with SendFax and reaches the far end's fax machine pixel for
// pixel.
#include <gtest/gtest.h>

#include <memory>

#include "FaxTestKit.h"
#include "LineScriptKit.h"
#include "SoftCardKit.h"
#include "fax/FaxBuiltins.h"
#include "fax/FaxTestKit.h"

namespace vz::test {
namespace {

using softcard::FarAnswerPlan;
using softcard::FarSession;

// Both of Txt2FaxFile's outputs: the TIFF, and the raw file behind its
// "BIT  FAX" header, which the card sends through a TIFF copy.
TEST(SoftCardTxt2FaxTest, APageMadeByTxt2FaxFileReachesTheFarEndIntact) {
  RegisterFaxBuiltins();
  SoftCardUnderTest under;  // channels 0 and 1 ISUP trunks, 2 the fax resource
  ASSERT_TRUE(under.Start("0-1 = 11, sim\n2 = 5\n"));
  TempDir dir;
  const std::string text = dir / "notice.txt", tiff = dir / "notice.tif";
  WriteBytes(text, "Notice to all callers\r\nThe office opens at 9:00.\r\n\r\nTel 95588\r\n");
  for (const std::string& page : {tiff, dir / "notice.fax"}) {
    SCOPED_TRACE(page);
    const std::string received = page + ".far.tif";
    FarAnswerPlan plan;
    plan.first = plan.last = 1;
    plan.fax.receive = received;
    auto far = std::make_shared<FarSession>();
    under.card->FarExpect(plan, far);
    LineScript script;  // a fresh script file per case
    ASSERT_TRUE(script.Run("t = Txt2FaxFile(\"" + text + "\", \"" + page + "\", \"" + FaxResources() +
                               "\");\nd = OutCall(\"95588\");\nr = SendFax(\"" + page + "\");\nHangup();\n",
                           under.Call(1), 1));
    EXPECT_EQ(script.Int("t"), 0);
    EXPECT_EQ(script.Int("d"), 0);
    EXPECT_EQ(script.Int("r"), 1);
    ASSERT_TRUE(far->WaitFinished(20000)) << EventList(*far);
    EXPECT_TRUE(far->Ok()) << EventList(*far);
    EXPECT_TRUE(HasEvent(*far, "fax received 1 pages")) << EventList(*far);
    EXPECT_EQ(TiffInfoPages(received), TiffInfoPages(tiff));
    EXPECT_EQ(ReadFaxPixels(received), ReadFaxPixels(tiff));
    EXPECT_EQ(DecodeFax(received).rows, DecodeFax(tiff).rows);
  }
}

}  // namespace
}  // namespace vz::test
