/*
 * Builds a fixed-size modal box with a picture, product label and version text. The constructor
 * installs the dialog itself as event filter on the picture and the label, so a mouse release on
 * either reaches eventFilter, which opens the web page. Widgets belong to the dialog as their
 * parent and go with it.
 */
#include "app/window/AboutForm.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/window/Pictures.h"

namespace vz {

namespace {
// The maker's web page, opened by a click on the picture or the product label.
constexpr const char* kMakerPage = "https://github.com/";
}  // namespace

TAboutForm::TAboutForm(const QString& versionText, QWidget* parent) : QDialog(parent) {
  setObjectName("AboutForm");
  setWindowTitle("About VuZir");
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* picture = new QLabel(this);
  picture->setPixmap(ProductPicture(64));
  picture->setCursor(Qt::PointingHandCursor);
  picture->installEventFilter(this);
  auto* product = new QLabel("pelmor", this);
  QFont big = product->font();
  big.setBold(true);
  big.setPointSize(big.pointSize() + 6);
  product->setFont(big);
  product->setCursor(Qt::PointingHandCursor);
  product->installEventFilter(this);
  top->addWidget(picture);
  top->addWidget(product, 1);
  layout->addLayout(top);
  layout->addWidget(new QLabel("Nerovalle Telephony Platform", this));
  layout->addWidget(new QLabel(versionText, this));
  auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
  // The layout holds the dialog at its size hint, so the user cannot resize it and a longer
  // version text widens it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  setModal(true);
}

// Does not check watched: only the two clickable labels have this filter installed. The event
// still goes on to the base class.
bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) QDesktopServices::openUrl(QUrl(kMakerPage));
  return QDialog::eventFilter(watched, event);
}

}  // namespace vz
