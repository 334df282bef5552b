// The debugger's dialogs: TVarViewForm (one variable), TCallStackForm (the
// functions a paused line is in, with their variables) and TOperVarsForm
// (the variables a statement uses). Window thread only; each is shown
// while its line's page exists, so the script pointers stay valid.
#pragma once
#include <QDialog>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTableWidget;
class QTreeWidget;

namespace vz {

class TagTelBasic;

class TVarViewForm : public QDialog {
  Q_OBJECT
 public:
  TVarViewForm(const QString& caption, TagTelBasic* script, const QString& name, QWidget* parent);
  // Looks the name up again and shows what was found.
  void RefreshVar();
  QString NoteText() const;
  QString TypeText() const;
  QString ValueText() const;

 private:
  TagTelBasic* script_;
  QLineEdit* name_;
  QLabel* note_;
  QLabel* type_;
  QPlainTextEdit* value_;
};

class TCallStackForm : public QDialog {
  Q_OBJECT
 public:
  explicit TCallStackForm(QWidget* parent);
  // Lists the functions, innermost first (at most 31), and shows the first.
  void Fill(const std::vector<TagTelBasic*>& functions);
  QTreeWidget* CallTree() const { return tree_; }
  QTableWidget* Grid() const { return grid_; }

 private:
  void ShowFunction(int index);
  void SortBy(int column);
  // The variables of function index, read while its line is paused.
  void FillGrid(int index);

  std::vector<TagTelBasic*> functions_;
  QTreeWidget* tree_;
  QLabel* label_;
  QTableWidget* grid_;
  int sortColumn_ = -1;
  bool descending_ = false;
};

class TOperVarsForm : public QDialog {
  Q_OBJECT
 public:
  TOperVarsForm(const QString& text, QWidget* parent);
};

}  // namespace vz
