// Faxes on the soft card: fax images as the platform inspects them, two
// T.30 terminals over A-law, and SendFax/RecvFax on card lines end to end
// against the far end's fax machine.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "FaxTestKit.h"
#include "LineScriptKit.h"
#include "SoftCardKit.h"
#include "engine/Host.h"
#include "engine/TagMemNvs.h"
#include "lines/TagShCall.h"
#include "lines/TagShDrive.h"
#include "lines/softcard/FaxImage.h"
#include "lines/softcard/FaxTerminal.h"
#include "lines/softcard/SoftCard.h"
#include "support/LogLines.h"

namespace vz::test {
namespace {

using softcard::FarAnswerPlan;
using softcard::FarCallPlan;
using softcard::FarSession;
using softcard::FaxTerminal;

TEST(FaxImageTest, InspectionAcceptsFaxPagesAndSaysWhyOtherFilesAreRefused) {
  TempDir dir;
  std::ofstream(dir / "text.tif") << "II*\0 this is not a TIFF directory";
  struct Case {
    const char* name;
    std::vector<FaxPageSpec> pages;  // empty: the file is not written here
    std::string why;                 // "" accepted
  };
  std::vector<Case> cases = {
      {"g3.tif", {{1728, 50}, {1728, 80}, {1728, 20}}, ""},
      {"g4-wide.tif", {{2432, 40, COMPRESSION_CCITTFAX4}, {2432, 30, COMPRESSION_CCITTFAX4}}, ""},
      {"widening.tif", {{1728, 10}, {2048, 10}}, "page 2: width 2048 differs from the first page's 1728"},
      {"narrowing.tif", {{2048, 10}, {1728, 10}}, "page 2: width 1728 differs from the first page's 2048"},
      {"plain.tif", {{1728, 10, COMPRESSION_NONE}}, ""},
      {"missing.tif", {}, "not a TIFF file"},
      {"text.tif", {}, "not a TIFF file"},
      {"grey.tif", {{1728, 10, COMPRESSION_NONE, 8}}, "page 1: not a one-bit image"},
      {"narrow.tif", {{1728, 10}, {1000, 10}}, "page 2: width 1000 is not a fax width"},
      {"lzw.tif", {{1728, 10, COMPRESSION_LZW}}, "page 1: compression 5 is not a fax coding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir / c.name;
    if (!c.pages.empty()) {
      ASSERT_TRUE(WriteFaxTiff(path, c.pages));
    }
    std::vector<softcard::FaxPage> pages;
    EXPECT_EQ(softcard::InspectFaxImage(path, &pages), c.why);
    EXPECT_EQ(pages.size(), c.why.empty() ? c.pages.size() : 0u);
    for (size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(pages[i].width, c.pages[i].width);
      EXPECT_EQ(pages[i].length, c.pages[i].rows);
    }
  }
}

// A raw fax file: the 2048-byte "BIT  FAX" header, then the code bits
// (given first bit first) packed least significant bit first.
std::string RawFax(const std::string& bits, uint32_t offset = 2048, int32_t extraLength = 0) {
  // Rounds up to whole bytes, and unused bits of the last byte stay 0. The three-line case has 3 *
  // (12 + 17) bits of lines and 6 * 12 bits of ending, 159 in all, so 20 bytes.
  std::string data((bits.size() + 7) / 8, '\0');
  for (size_t i = 0; i < bits.size(); ++i) {
    // Bit i lands in byte i / 8 at weight 1 << (i % 8). The closing 1 of the first end of line is
    // at index 11, so it sets bit 3 of byte 1.
    if (bits[i] == '1') data[i / 8] = static_cast<char>(data[i / 8] | 1 << (i % 8));
  }
  std::string header(2048, '\0');
  // Ten bytes replace ten, so the header keeps its 2048 bytes and the fields below keep their
  // places.
  header.replace(0, 10, "BIT  FAX\x30\x01");
  // Stores a 32-bit value low byte first, whatever the host's byte order: 2048 is written as 00 08
  // 00 00.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  // The length field covers the code bytes alone, without the header. With extraLength 100, the 13
  // bytes of a one-line page are declared as 113, more than the file holds.
  put32(20, static_cast<uint32_t>(static_cast<int32_t>(data.size()) + extraLength));
  // The code bytes follow the header directly whatever offset says, so an offset other than 2048
  // makes a header that contradicts its file.
  put32(24, offset);
  return header + data;
}

TEST(FaxImageTest, RawFaxFilesBecomeOnePageTiffsOrAreRefused) {
  TempDir dir;
  const std::string eol = "000000000001";
  const std::string whiteLine = "010011011" "00110101";  // white 1728: make-up 1728, then white 0
  // Six ends of line in a row close a Group 3 page. None of them may count as an image line, which
  // is why the empty page case has length 0.
  std::string rtc;
  for (int i = 0; i < 6; ++i) rtc += eol;
  struct Case {
    const char* name;
    std::string bytes;
    std::string why;  // "" converted
    uint32_t lines;
  } cases[] = {
      {"three lines", RawFax(eol + whiteLine + eol + whiteLine + eol + whiteLine + rtc), "", 3},
      {"fill bits before each end of line", RawFax(eol + whiteLine + "0000000" + eol + whiteLine + "000" + rtc), "", 2},
      {"empty page", RawFax(eol + rtc), "bad length 0", 0},
      {"data elsewhere", RawFax(eol + whiteLine + rtc, 4096), "damaged raw fax header", 0},
      {"length past the end", RawFax(eol + whiteLine + rtc, 2048, 100), "damaged raw fax header", 0},
      {"header cut short", RawFax("").substr(0, 100), "not a raw fax file of ours", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string raw = dir / "page.fax", tiff = dir / "page.tif";
    std::ofstream(raw, std::ios::binary) << c.bytes;
    // This must hold for the refused cases too, even the header cut to 100 bytes: recognising the
    // file is a looser check than converting it.
    EXPECT_TRUE(softcard::IsRawFaxFile(raw));
    EXPECT_EQ(softcard::RawFaxToTiff(raw, tiff), c.why);
    // The cases share one output path, so after a refusal a TIFF found there could be an earlier
    // case's and proves nothing.
    if (!c.why.empty()) continue;
    std::vector<softcard::FaxPage> pages;
    ASSERT_EQ(softcard::InspectFaxImage(tiff, &pages), "");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].width, 1728u);
    // Fill zeros before an end of line must not add a line: the case with fill bits still gives 2.
    EXPECT_EQ(pages[0].length, c.lines);
    // libtiff decodes every line: all white.
    std::vector<FaxPixels> pixels = ReadFaxPixels(tiff);
    ASSERT_EQ(pixels.size(), 1u);
    // One line is 1728 / 8 = 216 bytes and a white pixel is a 0 bit, so three lines are 648 zero
    // bytes.
    EXPECT_EQ(pixels[0], FaxPixels(1728 / 8 * c.lines, 0));
  }
  EXPECT_FALSE(softcard::IsRawFaxFile(dir / "page.tif"));
}

// Two terminals joined frame by frame through A-law coding, either side
// calling: every page arrives with the same pixels, and each learns the
// other's identifier.
TEST(FaxTerminalTest, TwoTerminalsOverALawMoveEveryPageIntact) {
  for (bool callerSends : {true, false}) {
    SCOPED_TRACE(callerSends ? "the calling terminal sends" : "the calling terminal polls");
    TempDir dir;
    ASSERT_TRUE(WriteFaxTiff(dir / "in.tif", {{1728, 90}, {1728, 60}}));
    FaxTerminal caller, answerer;
    FaxTerminal& sender = callerSends ? caller : answerer;
    FaxTerminal& receiver = callerSends ? answerer : caller;
    // The second argument tells a terminal whether it is the calling side. The two calls pass
    // opposite values, so exactly one terminal acts as caller, whichever way the pages go.
    ASSERT_EQ(sender.StartSend(dir / "in.tif", callerSends, "SENDER 1"), "");
    ASSERT_EQ(receiver.StartReceive(dir / "out.tif", !callerSends, "RECEIVER 2"), "");
    // A frame is 160 A-law bytes, 20 ms at 8000 samples a second, so the 9000 frames below make
    // 180 seconds.
    uint8_t toAnswerer[160], toCaller[160];
    // Three minutes of sound at most; a good run needs about twenty seconds.
    for (int frame = 0; frame < 9000; ++frame) {
      if (caller.Current() == FaxTerminal::kEnded && answerer.Current() == FaxTerminal::kEnded) break;
      // Both sides speak before either hears, so the two frames of a step belong to the same 20 ms
      // and neither side can answer a frame within the step that carried it.
      caller.Speak(toAnswerer);
      answerer.Speak(toCaller);
      answerer.Hear(toAnswerer);
      caller.Hear(toCaller);
    }
    // The loop also ends when its frames run out. These two checks turn such a stall into a
    // failure before the results are read.
    ASSERT_EQ(sender.Current(), FaxTerminal::kEnded);
    ASSERT_EQ(receiver.Current(), FaxTerminal::kEnded);
    EXPECT_TRUE(sender.Succeeded()) << sender.Outcome();
    EXPECT_TRUE(receiver.Succeeded()) << receiver.Outcome();
    EXPECT_EQ(sender.Pages(), 2);
    EXPECT_EQ(receiver.Pages(), 2);
    EXPECT_EQ(sender.RemoteId(), "RECEIVER 2");
    EXPECT_EQ(receiver.RemoteId(), "SENDER 1");
    receiver.Stop();
    // Pixels are compared rather than file bytes, so the received file may use another coding than
    // the one sent.
    EXPECT_EQ(ReadFaxPixels(dir / "out.tif"), ReadFaxPixels(dir / "in.tif"));
  }
}

// Channels 0 and 1 are ISUP trunks, 2 is the card's only fax resource.
class SoftCardFaxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no test uses the null card and
    // drive pointers.
    ASSERT_TRUE(under.Start("0-1 = 11, sim\n2 = 5\n"));
    card = under.card;
    drive = under.drive.get();
  }
  TagShCall& Call(int ch) { return under.Call(ch); }
  std::string File(const std::string& name) { return script.dir / name; }

  // Members are built in this order and destroyed in reverse, so the log exists before the card
  // starts and outlives the card and its lines.
  LogLines log{1};  // line logs need level 1
  SoftCardUnderTest under;
  // Borrowed pointers: the driver in under owns the card, and under owns the driver. Neither may
  // be deleted here.
  softcard::SoftCard* card = nullptr;
  TagShDrive* drive = nullptr;
  LineScript script;
};

TEST_F(SoftCardFaxTest, FarEndFaxToALineRunningRecvFaxArrivesWithEveryPageAndSize) {
  ASSERT_TRUE(WriteFaxTiff(File("sent.tif"), {{1728, 150}, {1728, 90}, {1728, 40}}));
  FarCallPlan plan;
  plan.from = "6100";
  plan.fax.send = File("sent.tif");
  plan.fax.localId = "FAR SENDER";
  auto far = std::make_shared<FarSession>();
  // The far end calls before the script starts; the script's WaitRing then picks the call up.
  ASSERT_EQ(card->FarCall(0, plan, far), 0);
  // The counters start at -1, so a GetFaxResource that fills nothing in cannot pass for a correct
  // 0. The second query runs before Hangup, so busy2 shows that RecvFax itself gave the fax
  // channel back.
  ASSERT_TRUE(script.Run("total = -1;\nbusy = -1;\ntotal2 = -1;\nbusy2 = -1;\nWaitRing(1);\nSetFaxLocalId(\"VUZIR LINE 0 AND MORE THAN TWENTY\");\n"
                         "GetFaxResource(total, busy);\nr = RecvFax(\"" + File("received.tif") + "\");\n"
                         "GetFaxResource(total2, busy2);\nHangup();\n",
                         Call(0), 0));
  ASSERT_TRUE(far->WaitFinished(20000)) << EventList(*far);
  EXPECT_TRUE(far->Ok()) << EventList(*far);
  EXPECT_EQ(script.Int("r"), 1) << log.Text();
  EXPECT_EQ(script.Int("total"), 1);
  EXPECT_EQ(script.Int("busy"), 0);
  EXPECT_EQ(script.Int("busy2"), 0);
  // The identifier is cut to its first 20 characters.
  EXPECT_TRUE(HasEvent(*far, "fax sent 3 pages, remote id 'VUZIR LINE 0 AND MOR'")) << EventList(*far);
  EXPECT_TRUE(HasEvent(*far, "fax page 2 sent")) << EventList(*far);
  EXPECT_EQ(TiffInfoPages(File("received.tif")), TiffInfoPages(File("sent.tif")));
  EXPECT_EQ(TiffInfoPages(File("received.tif")).size(), 3u);
  EXPECT_EQ(ReadFaxPixels(File("received.tif")), ReadFaxPixels(File("sent.tif")));
  EXPECT_TRUE(log.Has("FaxStartRecvFile(" + File("received.tif") + ")..., FaxState: 2")) << log.Text();
  EXPECT_TRUE(log.Has("FaxGetState(2): 3")) << log.Text();
  EXPECT_EQ(drive->FaxBusy(), 0);
  // Channel 2 is the fax channel. The driver's busy count and the card's own channel state are
  // checked separately, as both must return to idle.
  EXPECT_EQ(card->ChannelState(2), 0);
}

TEST_F(SoftCardFaxTest, SendFaxOnACallTheLinePlacedReachesTheFarEndIntact) {
  ASSERT_TRUE(WriteFaxTiff(File("letter.tif"), {{1728, 100, COMPRESSION_CCITTFAX4}, {1728, 70}}));
  FarAnswerPlan plan;
  // The plan covers channel 1 alone, the line that dials below.
  plan.first = plan.last = 1;
  plan.fax.receive = File("far.tif");
  plan.fax.localId = "FAR RECEIVER";
  auto far = std::make_shared<FarSession>();
  // The far end's answer has to be in place before the script dials, or OutCall would have no plan
  // to meet.
  card->FarExpect(plan, far);
  ASSERT_TRUE(script.Run("d = OutCall(\"95588\");\nr = SendFax(\"" + File("letter.tif") + "\");\nHangup();\n",
                         Call(1), 1));
  EXPECT_EQ(script.Int("d"), 0);
  EXPECT_EQ(script.Int("r"), 1) << log.Text();
  ASSERT_TRUE(far->WaitFinished(20000)) << EventList(*far);
  EXPECT_TRUE(far->Ok()) << EventList(*far);
  EXPECT_TRUE(HasEvent(*far, "fax received 2 pages")) << EventList(*far);
  EXPECT_EQ(TiffInfoPages(File("far.tif")), (std::vector<std::string>{"1728x100", "1728x70"}));
  EXPECT_EQ(ReadFaxPixels(File("far.tif")), ReadFaxPixels(File("letter.tif")));
  EXPECT_TRUE(log.Has("FaxStartSendFile(" + File("letter.tif") + ")..., FaxState: 2")) << log.Text();
  EXPECT_EQ(drive->FaxBusy(), 0);
}

TEST_F(SoftCardFaxTest, FarEndHangingUpMidFaxFailsRecvFaxAndFreesTheFaxChannel) {
  ASSERT_TRUE(WriteFaxTiff(File("long.tif"), {{1728, 400}, {1728, 400}, {1728, 400}, {1728, 400}}));
  FarCallPlan plan;
  plan.fax.send = File("long.tif");
  plan.hangupAfterMs = 12000;  // the pages take far longer than that
  auto far = std::make_shared<FarSession>();
  ASSERT_EQ(card->FarCall(0, plan, far), 0);
  ASSERT_TRUE(script.Run("WaitRing(1);\nr = RecvFax(\"" + File("partial.tif") + "\");\n", Call(0), 0));
  // A call lost during the fax gives -4, distinct from the results for faxes that fail before they
  // start: -1 for no free channel, -2 for the link, -3 for the file.
  EXPECT_EQ(script.Int("r"), -4) << log.Text();
  EXPECT_TRUE(log.Has("IsOnline(): false")) << log.Text();
  ASSERT_TRUE(far->WaitFinished(20000)) << EventList(*far);
  EXPECT_FALSE(far->Ok());
  // The failure path must release the fax channel just as success does. With a single one in the
  // pool, a leak would make each later fax return -1.
  EXPECT_EQ(drive->FaxBusy(), 0);
  EXPECT_EQ(card->ChannelState(2), 0);
}

// Failures before any fax sound: each result, its log text, and the fax
// channel back in the pool afterwards (unless the test holds it).
TEST_F(SoftCardFaxTest, FaxFailuresGiveTheirResultsAndLogTexts) {
  ASSERT_TRUE(WriteFaxTiff(File("grey.tif"), {{1728, 10, COMPRESSION_NONE, 8}}));
  ASSERT_TRUE(WriteFaxTiff(File("good.tif"), {{1728, 10}}));
  std::ofstream(File("notes.txt")) << "not a fax\n";
  struct Case {
    const char* what;
    std::string statement;
    int line;
    bool holdChannel;
    int expected;
    std::string logText;
  };
  std::vector<Case> cases = {
      {"all fax channels busy, send", "SendFax(\"" + File("good.tif") + "\")", 0, true, -1, "FaxGetValChnl() Error : -1"},
      {"all fax channels busy, receive", "RecvFax(\"" + File("in.tif") + "\")", 0, true, -1, "FaxGetValChnl() Err, -1."},
      {"a fax line cannot connect a fax to itself", "SendFax(\"" + File("good.tif") + "\")", 2, false, -2,
       "FaxSetLink(2) Error."},
      {"a fax line cannot receive a fax on itself", "RecvFax(\"" + File("in.tif") + "\")", 2, false, -2,
       "FaxSetLink() Err, -2."},
      {"missing file", "SendFax(\"" + File("none.tif") + "\")", 0, false, -3,
       "FaxStartSendFile(" + File("none.tif") + ") Error : 0, FaxState: 1"},
      {"text file", "SendFax(\"" + File("notes.txt") + "\")", 0, false, -3, "FaxStartSendFile(" + File("notes.txt")},
      {"grey image", "SendFax(\"" + File("grey.tif") + "\")", 0, false, -3, "FaxStartSendFile(" + File("grey.tif")},
      {"no folder to receive into", "RecvFax(\"" + File("none/in.tif") + "\")", 0, false, -3,
       "FaxStartRecvFile('" + File("none/in.tif") + "') Err, -3. FaxState: 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taking the single channel empties the pool for this case; -1 marks that nothing is held.
    int held = c.holdChannel ? drive->TakeFaxChannel() : -1;
    TagMemNvs::Cache().Clear();  // each case rewrites the same script file within the second
    ASSERT_TRUE(script.Run("total = 0;\nbusy = 0;\nGetFaxResource(total, busy);\nr = " + c.statement + ";\n",
                           Call(c.line), c.line));
    EXPECT_EQ(script.Int("r"), c.expected);
    EXPECT_EQ(script.Int("busy"), c.holdChannel ? 1 : 0);
    EXPECT_TRUE(log.Has(c.logText)) << log.Text();
    // A fax refused for want of a channel must not release the one held here, so the count stays
    // 1. In the other cases the channel was taken and must be back, giving 0.
    EXPECT_EQ(drive->FaxBusy(), c.holdChannel ? 1 : 0);
    // Returned before the next case, which expects to start with a pool that is free.
    if (held >= 0) drive->ReleaseFaxChannel(held);
  }
  EXPECT_EQ(card->ChannelState(2), 0);
}

}  // namespace
}  // namespace vz::test
