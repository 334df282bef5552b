#include "app/window/DebugDialogs.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/window/Debugger.h"
#include "engine/TagTelBasic.h"

namespace vz {

namespace {

// Where a name is declared in a script or function, with its note.
struct TagVarPlace {
  const char* kind;  // "参数: ", "常量: ", "变量: "
  TagVar* var;
  const std::string* note;
};

bool FindDeclared(TagTelBasic& s, const std::string& name, TagVarPlace* place) {
  for (const TagVarRow& p : s.ParamRows()) {
    if (*p.name == name) return *place = {"参数: ", p.var, p.note}, true;
  }
  for (const TagVarRow& v : s.ConstRows()) {
    if (*v.name == name) return *place = {"常量: ", v.var, v.note}, true;
  }
  for (const TagVarRow& v : s.VarRows()) {
    if (*v.name == name) return *place = {"变量: ", v.var, v.note}, true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- TVarViewForm

TVarViewForm::TVarViewForm(const QString& caption, TagTelBasic* script, const QString& name, QWidget* parent)
    : QDialog(parent), script_(script) {
  setObjectName("VarViewForm");
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QString::fromUtf8("变量名称:"), this));
  name_ = new QLineEdit(name, this);
  row->addWidget(name_, 1);
  auto* refresh = new QPushButton(QString::fromUtf8("刷新"), this);
  refresh->setDefault(true);
  connect(refresh, &QPushButton::clicked, this, &TVarViewForm::RefreshVar);
  row->addWidget(refresh);
  layout->addLayout(row);
  auto* notes = new QHBoxLayout;
  notes->addWidget(new QLabel(QString::fromUtf8("变量注释:"), this));
  note_ = new QLabel(this);
  notes->addWidget(note_, 1);
  notes->addWidget(new QLabel(QString::fromUtf8("变量类型:"), this));
  type_ = new QLabel(this);
  notes->addWidget(type_, 1);
  layout->addLayout(notes);
  value_ = new QPlainTextEdit(this);
  value_->setReadOnly(true);
  value_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(value_, 1);
  resize(420, 240);
  // Must come last: it reads name_ and writes note_, type_ and value_, which all have to exist by
  // now.
  RefreshVar();
}

void TVarViewForm::RefreshVar() {
  TagVarPlace place{};
  if (!script_ || !FindDeclared(*script_, name_->text().toStdString(), &place)) {
    note_->setText(QString::fromUtf8("变量名不存在."));
    type_->clear();
    value_->clear();
    return;
  }
  bool param = std::string(place.kind) == "参数: ";
  note_->setText(param ? QString::fromUtf8("参数") : QString::fromStdString(*place.note));
  // A running line writes its variables without a lock: the type and value
  // are read only while it waits at a pause.
  type_->setText(QString::fromUtf8(place.kind));
  value_->clear();
  script_->ReadWhilePaused([&] {
    type_->setText(QString::fromUtf8(place.kind) + QString::fromUtf8(TagTelBasic::TypeName(place.var->type())));
    value_->setPlainText(QString::fromStdString(place.var->ToText()));
  });
}

QString TVarViewForm::NoteText() const { return note_->text(); }
QString TVarViewForm::TypeText() const { return type_->text(); }
QString TVarViewForm::ValueText() const { return value_->toPlainText(); }

// ---------------------------------------------------------------- TCallStackForm

TCallStackForm::TCallStackForm(QWidget* parent) : QDialog(parent) {
  setObjectName("CallStackForm");
  setWindowTitle("Call Stack List");
  auto* layout = new QHBoxLayout(this);
  tree_ = new QTreeWidget(this);
  tree_->setObjectName("CallTree");
  tree_->setHeaderHidden(true);
  tree_->setToolTip(QString::fromUtf8("调用函数堆栈，双击可以显示函数的变量列表"));
  layout->addWidget(tree_, 1);
  auto* right = new QVBoxLayout;
  label_ = new QLabel(QString::fromUtf8("自定义函数"), this);
  right->addWidget(label_);
  grid_ = new QTableWidget(this);
  grid_->setColumnCount(4);
  const int widths[4] = {27, 47, 82, 56};
  for (int c = 0; c < 4; ++c) grid_->setColumnWidth(c, widths[c]);
  right->addWidget(grid_, 1);
  layout->addLayout(right, 2);
  // Shared by click and double-click. The tree is flat, so an item's top-level index is also its
  // index in functions_.
  auto show = [this](QTreeWidgetItem* item) { ShowFunction(tree_->indexOfTopLevelItem(item)); };
  connect(tree_, &QTreeWidget::itemClicked, this, show);
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, show);
  connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this, &TCallStackForm::SortBy);
  connect(grid_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
    int index = tree_->indexOfTopLevelItem(tree_->currentItem());
    // Without a current function, or on a row with no name cell, there is nothing to look up.
    // Column 1 holds the name, so the lookup stays right after the rows were reordered.
    if (index < 0 || !grid_->item(row, 1)) return;
    TVarViewForm view(QString::fromUtf8("函数内变量查询"), functions_[index], grid_->item(row, 1)->text(), this);
    view.exec();
  });
  resize(480, 300);
}

void TCallStackForm::Fill(const std::vector<TagTelBasic*>& functions) {
  // At most 31 functions are listed.
  constexpr size_t kMaxNodes = 31;
  functions_.assign(functions.begin(), functions.begin() + std::min(functions.size(), kMaxNodes));
  tree_->clear();
  for (TagTelBasic* f : functions_) tree_->addTopLevelItem(new QTreeWidgetItem({QString::fromStdString(f->Program().flowName)}));
  if (!functions_.empty()) {
    tree_->setCurrentItem(tree_->topLevelItem(0));
    ShowFunction(0);
  }
}

void TCallStackForm::FillGrid(int index) {
  // The values are read only while the line waits at a pause: a running
  // line writes its variables (and its dictionaries) without a lock.
  TagTelBasic& f = *functions_[index];
  f.ReadWhilePaused([&] { FillVarGrid(grid_, f); });
}

void TCallStackForm::ShowFunction(int index) {
  if (index < 0 || index >= static_cast<int>(functions_.size())) return;
  label_->setText(QString::fromStdString(functions_[index]->Program().flowName));
  FillGrid(index);
  grid_->setHorizontalHeaderLabels({"No.", "Name", "Value", "Note"});
  sortColumn_ = -1;
}

// Number or name order; each click on the same title reverses it, starting
// descending; ascending by number is declaration order.
void TCallStackForm::SortBy(int column) {
  if (column > 1) return;
  descending_ = column == sortColumn_ ? !descending_ : true;
  sortColumn_ = column;
  int index = tree_->indexOfTopLevelItem(tree_->currentItem());
  if (index < 0) return;
  FillGrid(index);
  if (column == 1) grid_->sortItems(1, descending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
  if (column == 0 && descending_) {
    // Reverse declaration order.
    QList<QList<QTableWidgetItem*>> rows;
    for (int r = 0; r < grid_->rowCount(); ++r) {
      QList<QTableWidgetItem*> row;
      for (int c = 0; c < 4; ++c) row.append(grid_->takeItem(r, c));
      rows.prepend(row);
    }
    for (int r = 0; r < rows.size(); ++r) {
      for (int c = 0; c < 4; ++c) grid_->setItem(r, c, rows[r][c]);
    }
  }
  const QString arrow = descending_ ? QString::fromUtf8("↓") : QString::fromUtf8("↑");
  grid_->setHorizontalHeaderItem(0, new QTableWidgetItem(column == 0 ? "No" + arrow : "No."));
  grid_->setHorizontalHeaderItem(1, new QTableWidgetItem(column == 1 ? "Name" + arrow : "Name"));
}

// ---------------------------------------------------------------- TOperVarsForm

TOperVarsForm::TOperVarsForm(const QString& text, QWidget* parent) : QDialog(parent) {
  setObjectName("OperVarsForm");
  setWindowTitle(QString::fromUtf8("相关变量..."));
  auto* layout = new QVBoxLayout(this);
  // Shows the text as it was handed in; the dialog keeps no script and does not refresh it.
  auto* memo = new QPlainTextEdit(text, this);
  memo->setReadOnly(true);
  layout->addWidget(memo);
  resize(320, 200);
}

}  // namespace vz
