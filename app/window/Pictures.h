// The pictures of the window, drawn at run time with QPainter: the product
// picture, the application icon, the tray icons and the source trees'
// statement images. Window thread only (QPixmap needs the GUI thread).
#pragma once
#include <QIcon>
#include <QPixmap>

namespace vz {

// The product picture of the status area and the about box.
QPixmap ProductPicture(int size);
// The application icon; alert gives the tray's alert icon.
QIcon AppIcon(bool alert);

// The images of a source tree node.
enum TagNodeImage { kImagePlain = 0, kImageCurrent = 1, kImageBreakpoint = 2, kImageBreakCurrent = 3 };
QIcon NodeImage(TagNodeImage image);

}  // namespace vz
