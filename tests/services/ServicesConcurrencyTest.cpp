// 32 lines at once, each on its own thread: messages to one system queue
// and to each other, received by field and by type, work claimed with
// FindShareMem( and taken from the ACD list. Every line forwards what it got
// to a collecting system queue; afterwards each item must be there exactly
// once, at the right receiver. Claims mark an entry with a text: an integer
// claimer 0 would equal "free" again under the value comparison rules.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "LinesFixture.h"

namespace vz::test {
namespace {

constexpr int kLineCount = 32;
constexpr int kPerLine = 25;
constexpr int kAcdGroups = 8, kAcdPerGroup = 40;

// Collecting queues.
constexpr int kFromSystem = 59, kByField = 60, kByType = 61, kClaims = 57, kAcdWork = 56;

const char* kScript = R"(s = 0;
k = 0;
while (k < 25)
{
  v = ME * 1000 + k;
  SetMsgField(0, ME);
  SendMsg(-1, 10, v, 1);
  SendMsg(NEXT, 0, v, 1);
  SetMsgField(0, v);
  SendMsg(-1, 11, NEXT, 1);
  k = k + 1;
}
IncShareMem(-1, "sent", 1, s);
from = 0;
v = 0;
f0 = 0;
n = 0;
ok = 0;
w = 0;
got = 0;
while (got < 25)
{
  RecvMsgForField(ME, 0, 0, PREV, from, v, f0, n, ok);
  if (ok == 1)
  {
    w = ME * 100000 + v;
    SendMsg(-1, 60, w, 0);
    got = got + 1;
  }
  else
  {
    Sleep(0.001);
  }
}
got = 0;
while (got < 25)
{
  RecvMsgForType(-1, 11, ME, from, f0, n, ok);
  if (ok == 1)
  {
    w = ME * 100000 + f0;
    SendMsg(-1, 61, w, 0);
    got = got + 1;
  }
  else
  {
    Sleep(0.001);
  }
}
done = 0;
while (done == 0)
{
  GetShareMem(-1, "sent", s);
  RecvMsg(-1, 10, from, v, f0, n, ok);
  if (ok == 1)
  {
    SendMsg(-1, 59, v, 0);
  }
  else
  {
    if (s == 32)
    {
      done = 1;
    }
    else
    {
      Sleep(0.001);
    }
  }
}
c = 0;
mark = "taken by " + ME;
while (c >= 0)
{
  c = FindShareMem("job", "free", mark);
  if (c >= 0)
  {
    SendMsg(-1, 57, c, 0);
  }
}
c = 1;
id = 0;
while (c > 0)
{
  AcdListRead();
  c = AcdListRecv(0, "w");
  if (c > 0)
  {
    GetMsgField(1, id);
    SendMsg(-1, 56, id, 0);
  }
}
)";

std::string ScriptFor(int line) {
  std::string text = kScript;
  auto put = [&text](const std::string& name, int value) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
      text.replace(at, name.size(), std::to_string(value));
    }
  };
  put("NEXT", (line + 1) % kLineCount);
  put("PREV", (line + kLineCount - 1) % kLineCount);
  put("ME", line);
  return text;
}

// How often each value arrived in a collecting queue (which is emptied).
std::map<int32_t, int> Drain(int queue) {
  std::map<int32_t, int> seen;
  TagMsgFields m;
  while (SystemQueue(queue).Take(AnyMsg(), &m)) ++seen[m.value.ToInt()];
  return seen;
}

class ServicesConcurrencyTest : public LinesFixture {};

TEST_F(ServicesConcurrencyTest, NothingIsLostDoubledOrClaimedTwice) {
  TagVar job, freeText, zero, w;
  job.SetText("job");
  freeText.SetText("free");
  w.SetText("w");
  for (int n = 0; n < kLineCount; ++n) {
    TagTelBasic* s = Load(n, ScriptFor(n));
    ASSERT_NE(s, nullptr);
    ScriptService<TagShareMem>(*s, kSlotShareMem).Set(job, freeText);
  }
  TagVar sent;
  sent.SetText("sent");
  TagShareMem::System().Set(sent, zero);
  for (int g = 0; g < kAcdGroups; ++g) {
    for (int i = 0; i < kAcdPerGroup; ++i) {
      TagMsgFields m;
      m.fields[0].Assign(w);
      m.fields[1].SetInt(g * kAcdPerGroup + i);
      m.SetCount(2);
      TagAcdList::Instance().Send("group" + std::to_string(g), m);
    }
  }

  for (int n = 0; n < kLineCount; ++n) Start(n);
  for (int n = 0; n < kLineCount; ++n) Join(n);

  std::map<int32_t, int> expectedSent, expectedByField, expectedByType;
  for (int n = 0; n < kLineCount; ++n) {
    const int next = (n + 1) % kLineCount;
    for (int k = 0; k < kPerLine; ++k) {
      const int32_t v = n * 1000 + k;
      expectedSent[v] = 1;
      expectedByField[next * 100000 + v] = 1;  // the next line received it from its own queue
      expectedByType[next * 100000 + v] = 1;   // the next line's type picked it from the system queue
    }
  }
  EXPECT_EQ(Drain(kFromSystem), expectedSent);
  EXPECT_EQ(Drain(kByField), expectedByField);
  EXPECT_EQ(Drain(kByType), expectedByType);
  EXPECT_EQ(SystemQueue(10).Size(), 0);
  EXPECT_EQ(SystemQueue(11).Size(), 0);

  std::map<int32_t, int> expectedClaims, expectedWork;
  for (int n = 0; n < kLineCount; ++n) expectedClaims[n] = 1;
  for (int i = 0; i < kAcdGroups * kAcdPerGroup; ++i) expectedWork[i] = 1;
  EXPECT_EQ(Drain(kClaims), expectedClaims);
  EXPECT_EQ(Drain(kAcdWork), expectedWork);
  for (int n = 0; n < kLineCount; ++n) {
    TagVar claimer;
    ScriptService<TagShareMem>(*LineAt(n).script, kSlotShareMem).Get(job, &claimer);
    EXPECT_EQ(claimer.ToText().rfind("taken by ", 0), 0u) << "line " << n << "'s job is " << claimer.ToText();
  }
  EXPECT_EQ(TagAcdList::Instance().Num("group0"), 0);
}

}  // namespace
}  // namespace vz::test
