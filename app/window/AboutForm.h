// TAboutForm: the about box, a fixed modal dialog. Window thread only.
#pragma once
#include <QDialog>

namespace vz {

class TAboutForm : public QDialog {
  Q_OBJECT
 public:
  TAboutForm(const QString& versionText, QWidget* parent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace vz
