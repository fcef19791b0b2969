#include "shell/print_view.h"

#include <QImage>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include "shell/curve_view.h"
#include "shell/display.h"

bool PrintImage(const QImage& image, QPrinter& printer)
{
    if (image.isNull()) return false;
    QPainter p;
    if (!p.begin(&printer)) return false;
    const QRect page = p.viewport();
    QSize size = image.size();
    size.scale(page.size(), Qt::KeepAspectRatio);
    const QRect target(page.x() + (page.width() - size.width()) / 2,
                       page.y() + (page.height() - size.height()) / 2, size.width(), size.height());
    // The curves are one pixel wide: keep them sharp rather than smoothed away.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(target, image);
    return p.end();
}

bool PrintCurveView(QWidget* parent)
{
    CVaroView* view = CurveView();
    if (!view || view->Image().isNull()) return false;
    const QImage image = view->Image();
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(image.width() >= image.height() ? QPageLayout::Landscape
                                                                 : QPageLayout::Portrait);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("打印"));
    if (dialog.exec() != QDialog::Accepted) return false;
    return PrintImage(image, printer);
}
