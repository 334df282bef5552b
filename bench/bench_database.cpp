// One-row SELECT by primary key against a throwaway MariaDB server: the
// same loop on the client library directly, on a MySQL data set, and on a
// pooled data set (DB_MAX_CONN 2 and 32), from 1 and from 32 threads.
// Each thread opens its own handle before the timed loop.
#include <benchmark/benchmark.h>
#include <mysql.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "data/DataSets.h"
#include "data/DbPool.h"
#include "lines/TagRunCfg.h"
#include "server/ServerProcess.h"

namespace {

using vz::test::MariaDbServer;

constexpr int kRows = 1000;

MariaDbServer& Server() {
  static MariaDbServer* server = [] {
    auto* s = new MariaDbServer;
    std::string rows = "INSERT INTO vz.b VALUES ";
    for (int i = 1; i <= kRows; ++i) rows += (i > 1 ? ",(" : "(") + std::to_string(i) + ", 'name" + std::to_string(i) + "')";
    if (!s->Ready() || s->Sql("CREATE TABLE vz.b (id INT PRIMARY KEY, name VARCHAR(20));" + rows + ";") != 0) {
      std::fprintf(stderr, "the MariaDB server did not start\n");
      std::exit(1);
    }
    std::atexit([] { delete server; });
    return s;
  }();
  return *server;
}

std::string Query(int64_t i) { return "SELECT name FROM b WHERE id = " + std::to_string(1 + i % kRows); }

void DirectClient(benchmark::State& state) {
  MYSQL* conn = mysql_init(nullptr);
  if (!mysql_real_connect(conn, "127.0.0.1", "root", MariaDbServer::kPassword, "vz", Server().Port(), nullptr, 0)) {
    state.SkipWithError(mysql_error(conn));
    mysql_close(conn);
    return;
  }
  int64_t i = state.thread_index();
  for (auto _ : state) {
    std::string sql = Query(i++);
    if (mysql_query(conn, sql.c_str()) != 0) {
      state.SkipWithError(mysql_error(conn));
      break;
    }
    MYSQL_RES* res = mysql_store_result(conn);
    MYSQL_ROW row = mysql_fetch_row(res);
    std::string value = row && row[0] ? row[0] : "";
    benchmark::DoNotOptimize(value);
    mysql_free_result(res);
  }
  mysql_close(conn);
  state.SetItemsProcessed(state.iterations());
}

// A data set as DbOpen makes it: maxConn 0 direct, else through the pool.
void DataSetLoop(benchmark::State& state, int maxConn) {
  vz::SetDbMaxConn(maxConn);  // every thread stores the same value before opening
  std::string texts[4] = {Server().Host(), "root", MariaDbServer::kPassword, "/tmp/vz_bench_database"};
  std::unique_ptr<vz::TagDataSet> set = vz::MakeDataSet(vz::kDbMySql, texts);
  if (!set || set->status < 0 || set->ExecSql("USE vz") < 0) {
    state.SkipWithError("open failed");
    return;
  }
  int64_t i = state.thread_index();
  std::string value;
  for (auto _ : state) {
    if (set->ExecSql(Query(i++)) < 0 || set->GetVar(value, 0, 1) < 0) {
      state.SkipWithError(set->errorText.c_str());
      break;
    }
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}

void DataSetDirect(benchmark::State& state) { DataSetLoop(state, 0); }
void Pool2(benchmark::State& state) { DataSetLoop(state, 2); }
void Pool32(benchmark::State& state) { DataSetLoop(state, 32); }

BENCHMARK(DirectClient)->Threads(1)->Threads(32)->UseRealTime();
BENCHMARK(DataSetDirect)->Threads(1)->Threads(32)->UseRealTime();
BENCHMARK(Pool2)->Threads(1)->Threads(32)->UseRealTime();
BENCHMARK(Pool32)->Threads(1)->Threads(32)->UseRealTime();

}  // namespace
