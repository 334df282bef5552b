// The connection pool with data sets that record what runs on them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "data/DbPool.h"
#include "lines/TagRunCfg.h"

namespace vz::test {
namespace {

// Statements are "hold" (runs until the test releases it), "sleep <ms>
// <tag>" or anything else (returns at once); each run is recorded in order
// as it starts. The result has one column "tag" and one row.
struct Journal {
  std::mutex lock;
  std::vector<std::string> runs;  // "set<n>:<statement>"
  std::atomic<int> made{0}, alive{0};
  std::atomic<bool> released{false};
  bool Started() {
    std::lock_guard g(lock);
    return !runs.empty();
  }
  void WaitUntilStarted() {  // at most 30 s
    for (int i = 0; i < 30000 && !Started(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

// Releases the held statement and joins the threads, also when a check failed.
struct ThreadsJoiner {
  Journal& journal;
  std::vector<std::thread> threads;
  ~ThreadsJoiner() {
    journal.released = true;
    for (auto& t : threads) t.join();
  }
};

class FakeDataSet final : public TagDataSet {
 public:
  explicit FakeDataSet(Journal& j) : journal_(j), id_(j.made++) { ++j.alive; }
  ~FakeDataSet() override { --journal_.alive; }
  int32_t ExecSqlToLocal(const std::string& sql, TagLocalData& target) override {
    return CopyResultToLocal(sql, target);
  }
  int32_t ExecSql(const std::string& sql) override {
    {
      std::lock_guard g(journal_.lock);
      journal_.runs.push_back("set" + std::to_string(id_) + ":" + sql);
    }
    if (sql.rfind("sleep ", 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(sql.substr(6))));
    for (int i = 0; sql == "hold" && !journal_.released && i < 60000; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    last_ = sql;
    return 0;
  }
  int32_t GetRows() override { return 1; }
  int32_t GetCols() override { return 1; }
  int32_t GetColName(int32_t col, std::string& name) override {
    name = col == 0 ? "Tag" : "";
    return col == 0 ? 0 : -1;
  }
  int32_t GetColIndex(const std::string& name) override { return SameColumnName(name, "tag") ? 0 : -2; }
  int32_t GetVarByName(std::string& out, const std::string& name, int32_t row) override {
    return GetVar(out, GetColIndex(name), row);
  }
  int32_t GetVar(std::string& out, int32_t col, int32_t row) override {
    out = col == 0 && row == 1 ? last_ : "";
    return col == 0 && row == 1 ? 0 : -1;
  }
  void Disconnect() override {}

 private:
  std::vector<int32_t> ColumnWidths() override { return {8}; }
  Journal& journal_;
  int id_;
  std::string last_;
};

class DbPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { SetDbMaxConn(2); }
  void TearDown() override { SetDbMaxConn(0); }
  // A pool that waits at most rounds × 20 ms for a data set.
  std::unique_ptr<TagDbConnectionsCtrl> Pool(int rounds = 200) {
    return std::make_unique<TagDbConnectionsCtrl>(
        [this](int32_t, const std::string[4]) { return std::make_unique<FakeDataSet>(journal); }, rounds, 20);
  }
  std::string texts[4] = {"db", "user", "pw", "log"};
  Journal journal;
};

TEST_F(DbPoolTest, EntriesShareUpToDbMaxConnDataSetsAndDropThemOnClose) {
  auto pool = Pool();
  std::string other[4] = {"db", "user", "other-pw", "log"};
  std::string otherLog[4] = {"db", "user", "pw", "another log"};
  auto a = std::make_unique<TagLocalData>(*pool, 5, texts);
  auto b = std::make_unique<TagLocalData>(*pool, 5, otherLog);
  auto c = std::make_unique<TagLocalData>(*pool, 5, texts);
  auto d = std::make_unique<TagLocalData>(*pool, 5, other);
  EXPECT_EQ(pool->DataSetCount(0), 2) << "the log name is not compared; at most DB_MAX_CONN data sets";
  EXPECT_EQ(pool->DataSetCount(1), 1) << "another password is another entry";
  EXPECT_EQ(pool->DataSetCount(2), -10);
  EXPECT_EQ(journal.alive, 3);
  c.reset();
  EXPECT_EQ(pool->DataSetCount(0), 2) << "two attached still use two";
  b.reset();
  EXPECT_EQ(pool->DataSetCount(0), 1);
  a.reset();
  EXPECT_EQ(pool->DataSetCount(0), 0);
  EXPECT_EQ(pool->Exec(0, "x", *d), -100) << "an entry without data sets";
  EXPECT_EQ(pool->Exec(7, "x", *d), -10);
  EXPECT_EQ(pool->Close(-1), -10);
}

TEST_F(DbPoolTest, CopiesTheResultIntoTheLocalData) {
  auto pool = Pool();
  TagLocalData local(*pool, 5, texts);
  EXPECT_EQ(local.ExecSql("select something long"), 1);
  std::string v, name;
  EXPECT_EQ(local.GetVar(v, 0, 1), 8);
  EXPECT_EQ(v, "select s") << "cut to the column's width, no terminator";
  EXPECT_EQ(local.GetVarByName(v, "TAG", 1), 8);
  EXPECT_EQ(local.GetColName(0, name), 0);
  EXPECT_EQ(name, "Tag");
  EXPECT_EQ(local.GetVar(v, 0, 2), -2);
  EXPECT_EQ(local.GetVar(v, 1, 1), -1);
  EXPECT_EQ(local.GetColIndex("nope"), -1);
}

TEST_F(DbPoolTest, UseRunsOnceOnEachDataSet) {
  auto pool = Pool();
  TagLocalData a(*pool, 5, texts), b(*pool, 5, texts);
  EXPECT_EQ(a.ExecSql("USE first"), 2) << "the number of pooled data sets";
  EXPECT_EQ(b.ExecSql("use second"), 2);
  std::lock_guard g(journal.lock);
  EXPECT_EQ(journal.runs, (std::vector<std::string>{"set0:USE first", "set1:USE first"}));
}

TEST_F(DbPoolTest, TypesThePoolDoesNotServeFail) {
  auto pool = Pool();
  TagLocalData qdz(*pool, 7, texts);
  EXPECT_LT(qdz.status, 0);
}

// Waits (at most 30 s) until n statements wait for a data set of entry 0.
bool WaitForWaiters(TagDbConnectionsCtrl& pool, int n) {
  for (int i = 0; i < 3000 && pool.WaitingCount(0) < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return pool.WaitingCount(0) == n;
}

// One long statement holds the only data set; the statements that wait
// for it run in the order they asked.
TEST_F(DbPoolTest, WaitersAreServedInArrivalOrder) {
  SetDbMaxConn(1);
  // Waiters must outlast a slow, loaded machine: a waiter that gives up
  // leaves the queue and the count the test waits for is never reached.
  auto pool = Pool(/*rounds=*/6000);
  constexpr int kWaiters = 5;
  std::vector<std::unique_ptr<TagLocalData>> locals;
  for (int i = 0; i <= kWaiters; ++i) locals.push_back(std::make_unique<TagLocalData>(*pool, 5, texts));
  std::vector<int32_t> results(kWaiters + 1, -999);
  {
    ThreadsJoiner run{journal, {}};
    run.threads.emplace_back([&] { results[0] = locals[0]->ExecSql("hold"); });
    // The holder must have the data set before the first waiter asks.
    journal.WaitUntilStarted();
    for (int i = 1; i <= kWaiters; ++i) {
      // Each waiter asks once the one before it is queued.
      ASSERT_TRUE(WaitForWaiters(*pool, i - 1));
      run.threads.emplace_back([&, i] { results[i] = locals[i]->ExecSql("waiter " + std::to_string(i)); });
    }
    ASSERT_TRUE(WaitForWaiters(*pool, kWaiters));
  }
  for (int32_t r : results) EXPECT_EQ(r, 1);
  std::lock_guard g(journal.lock);
  EXPECT_EQ(journal.runs, (std::vector<std::string>{"set0:hold", "set0:waiter 1", "set0:waiter 2", "set0:waiter 3",
                                                     "set0:waiter 4", "set0:waiter 5"}));
}

TEST_F(DbPoolTest, AStatementThatNeverGetsADataSetGivesMinus200) {
  SetDbMaxConn(1);
  auto pool = Pool(/*rounds=*/5);  // 100 ms
  TagLocalData holder(*pool, 5, texts), late(*pool, 5, texts);
  ThreadsJoiner run{journal, {}};
  run.threads.emplace_back([&] { holder.ExecSql("hold"); });
  // The holder has the data set once its statement runs.
  journal.WaitUntilStarted();
  EXPECT_EQ(late.ExecSql("too late"), -200);
  EXPECT_EQ(pool->WaitingCount(0), 0) << "the request left the queue";
}

}  // namespace
}  // namespace vz::test
