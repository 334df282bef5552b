// DbOpen, DbExec, DbRows, DbGetField, DbSetField, DbExecMap, DbClose,
// DbCloseAll and DbSetDebug: the script's side of its data sets.
#include "data/ClientLibrary.h"
#include "data/DataSets.h"
#include "data/DbText.h"
#include "engine/Host.h"
#include "engine/TagBuiltin.h"
#include "engine/TagTelBasic.h"
#include "lines/DbClientHooks.h"
#include "platform/CodePage.h"
#include "platform/Metrics.h"

namespace vz {

namespace {

// The back-end's name in the metrics' backend label.
const char* BackendLabel(int32_t type) {
  switch (type) {
    case kDbDbf: return "dbf";
    case kDbSybase: return "sqlserver";
    case kDbAdo: return "odbc";
    case kDbMySql: return "mysql";
    case kDbQdz: return "qdzdb";
    default: return "other";
  }
}

// Runs a statement of the script and counts it, and its failure, by back-end.
int32_t ExecCounted(TagDataSet& set, const std::string& sql) {
  int32_t r = set.ExecSql(sql);
  CountDbStatement(BackendLabel(set.type), r < 0);
  return r;
}

class TagDbBuiltin : public TagBuiltin {
 public:
  using TagBuiltin::TagBuiltin;

 protected:
  TagDbTable& Table() const { return TagDbTable::Of(MainScript()); }
};

// The built-ins that act on the open data set of their handle (argument 0):
// -1 for a handle outside 0..1023, -2 for an empty slot.
class TagDbHandleBuiltin : public TagDbBuiltin {
 public:
  using TagDbBuiltin::TagDbBuiltin;
  int32_t run() final {
    int32_t code = 0;
    TagDataSet* set = Table().At(IntArg(0), &code);
    return set ? RunOn(*set) : OnBadHandle(code);
  }

 protected:
  virtual int32_t RunOn(TagDataSet& set) = 0;
  virtual int32_t OnBadHandle(int32_t code) { return code; }
  // A column argument is a name when it is a text, else a 0-based index.
  int32_t GetField(TagDataSet& set, int col, int32_t row, std::string& out) const {
    return IsText(col) ? set.GetVarByName(out, TextArg(col), row) : set.GetVar(out, IntArg(col), row);
  }
};

// DbOpen(type, text1, text2, text3, text4, var handle): the handle; -1 the
// table is full (handle untouched); -2 connecting failed or unknown type.
class TagDbOpen final : public TagDbBuiltin {
 public:
  using TagDbBuiltin::TagDbBuiltin;
  int32_t run() override {
    int32_t type = IntArg(0);
    TagDbTable& table = Table();
    int32_t slot = table.FreeSlot();
    if (slot < 0) {
      Shell().ShowMessage("运行错误", "打开的数据库太多");
      return -1;
    }
    int32_t r = Open(type, table, slot);
    Arg(5).SetInt(r);
    return r;
  }

 private:
  int32_t Open(int32_t type, TagDbTable& table, int32_t slot) {
    std::string texts[4];
    for (int i = 0; i < 4; ++i) texts[i] = IsText(i + 1) ? TextArg(i + 1) : TextFormArg(i + 1);
    std::unique_ptr<TagDataSet> set = MakeDataSet(type, texts);
    if (!set) {
      Shell().ShowMessage("Runtime Error", "Invalid data type");
      return -2;
    }
    if (set->status < 0) return -2;
    set->type = type;
    table.Put(slot, std::move(set));
    return slot;
  }
};

// DbExec(handle, statement): the statement's result; -1/-2 bad handle.
class TagDbExec final : public TagDbHandleBuiltin {
 public:
  using TagDbHandleBuiltin::TagDbHandleBuiltin;

 private:
  int32_t RunOn(TagDataSet& set) override {
    int32_t r = ExecCounted(set, TextFormArg(1));
    Table().dbErrInfo = set.errorText;
    if (r < 0) LogFailure(r);
    return r;
  }
  int32_t OnBadHandle(int32_t code) override {
    LogFailure(code);
    return code;
  }
  void LogFailure(int32_t code) {
    WriteLog(Format("DbExec: ret=%d, i=%d, dbCount=%d", code, IntArg(0), Table().Count()));
  }
};

class TagDbRows final : public TagDbHandleBuiltin {
 public:
  using TagDbHandleBuiltin::TagDbHandleBuiltin;

 private:
  int32_t RunOn(TagDataSet& set) override {
    int32_t r = set.GetRows();
    Arg(1).SetInt(r);
    return r;
  }
};

// DbGetField(handle, column, row, var value).
class TagDbGetField final : public TagDbHandleBuiltin {
 public:
  using TagDbHandleBuiltin::TagDbHandleBuiltin;

 private:
  int32_t RunOn(TagDataSet& set) override {
    std::string value;
    int32_t r = GetField(set, 1, IntArg(2), value);
    if (r < 0) value.clear();
    Arg(3).SetText(value);
    return r;
  }
};

// DbSetField(handle, column, row, value).
class TagDbSetField final : public TagDbHandleBuiltin {
 public:
  using TagDbHandleBuiltin::TagDbHandleBuiltin;

 private:
  int32_t RunOn(TagDataSet& set) override {
    std::string value = TextFormArg(3);
    return IsText(1) ? set.SetVarByName(value, TextArg(1), IntArg(2)) : set.SetVar(value, IntArg(1), IntArg(2));
  }
};

// DbExecMap(handle, statement, var map, name mode, key column): one
// dictionary per row in map; the row count or the statement's failure.
class TagDbExecMap final : public TagDbHandleBuiltin {
 public:
  using TagDbHandleBuiltin::TagDbHandleBuiltin;

 private:
  int32_t RunOn(TagDataSet& set) override {
    int32_t r = ExecCounted(set, TextFormArg(1));
    if (r < 0) return r;
    TagVar& map = Arg(2);
    map.SetInt(0);
    int32_t rows = set.GetRows();
    if (rows < 1) return rows;
    std::vector<TagVar> colKeys = ColumnKeys(set);
    int32_t keyCol = KeyColumn(set);
    std::string value;
    for (int32_t row = 1; row <= rows; ++row) {
      TagVar rowKey(row);
      TagVar rowDict;
      for (int32_t c = 0; c < static_cast<int32_t>(colKeys.size()); ++c) {
        set.GetVar(value, c, row);
        std::string_view stripped = TrimBlanks(value);
        rowDict.ElementForWrite(colKeys[c])->SetText(stripped);
        if (c == keyCol) rowKey.SetText(stripped);
      }
      map.ElementForWrite(rowKey)->Assign(rowDict);
    }
    return rows;
  }

  // Mode 0: the 0-based column index; 1 the name; 2 upper case; 3 lower case.
  std::vector<TagVar> ColumnKeys(TagDataSet& set) const {
    int32_t mode = IntArg(3);
    std::vector<TagVar> keys(static_cast<size_t>(std::max(set.GetCols(), 0)));
    std::string name;
    for (size_t c = 0; c < keys.size(); ++c) {
      if (mode == 0) {
        keys[c].SetInt(static_cast<int32_t>(c));
        continue;
      }
      set.GetColName(static_cast<int32_t>(c), name);
      keys[c].SetText(mode == 2 ? ChangeCase(name, true) : mode == 3 ? ChangeCase(name, false) : name);
    }
    return keys;
  }
  // The column whose value keys each row, or -1 to key rows by their number.
  int32_t KeyColumn(TagDataSet& set) const {
    int32_t col = -1;
    if (IsText(4)) {
      if (!TextArg(4).empty()) col = set.GetColIndex(TextArg(4));
    } else {
      col = IntArg(4);
    }
    return col >= 0 && col < set.GetCols() ? col : -1;
  }
};

class TagDbClose final : public TagDbBuiltin {
 public:
  using TagDbBuiltin::TagDbBuiltin;
  int32_t run() override { return Table().Close(IntArg(0)); }
};

class TagDbCloseAll final : public TagDbBuiltin {
 public:
  using TagDbBuiltin::TagDbBuiltin;
  int32_t run() override {
    Table().CloseAll();
    return 0;
  }
};

class TagDbSetDebug final : public TagDbHandleBuiltin {
 public:
  using TagDbHandleBuiltin::TagDbHandleBuiltin;

 private:
  int32_t RunOn(TagDataSet& set) override {
    set.SetDebug(IntArg(1));
    return 0;
  }
};

const TagBuiltinEntry kDataBuiltins[] = {
    {"DbOpen(", Make<TagDbOpen>},         {"DbExec(", Make<TagDbExec>},
    {"DbRows(", Make<TagDbRows>},         {"DbGetField(", Make<TagDbGetField>},
    {"DbSetField(", Make<TagDbSetField>}, {"DbExecMap(", Make<TagDbExecMap>},
    {"DbClose(", Make<TagDbClose>},       {"DbCloseAll(", Make<TagDbCloseAll>},
    {"DbSetDebug(", Make<TagDbSetDebug>},
};

}  // namespace

void RegisterDataBuiltins() {
  RegisterBuiltins(kDataBuiltins);
  SetDbClientHooks(LoadDbClientLibraries, UnloadDbClientLibraries);
}

}  // namespace vz
