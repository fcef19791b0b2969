/*
 * Prints the curve pane's image, scaled to fit the page and centred on it, on a printer the
 * operator picks in the system dialog. When the output goes to a file, that file is written
 * through an atomic file, so it is either replaced whole or left as it was, and a failure is
 * reported the way a failed save is.
 */
#include "shell/print_view.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include "model/datafiles.h"
#include "platform/atomic_file.h"
#include "platform/prompts.h"
#include "shell/curve_view.h"
#include "shell/display.h"

namespace {

bool Paint(const QImage& image, QPrinter& printer)
{
    QPainter p;
    if (!p.begin(&printer)) return false;
    const QRect page = p.viewport();
    QSize size = image.size();
    // KeepAspectRatio gives the largest size inside the page that keeps the image's proportions: a
    // 1000x500 image on a 4000x3000 page becomes 4000x2000, and the next line centres it 500 down
    // from the top.
    size.scale(page.size(), Qt::KeepAspectRatio);
    const QRect target(page.x() + (page.width() - size.width()) / 2,
                       page.y() + (page.height() - size.height()) / 2, size.width(), size.height());
    // The curves are one pixel wide: keep them sharp rather than smoothed away.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(target, image);
    // The result of end() is returned, so a failure that only shows when the page is finished
    // still counts as one.
    return p.end();
}

}  // namespace

bool PrintImage(const QImage& image, QPrinter& printer)
{
    if (image.isNull()) return false;
    const QString name = printer.outputFileName();
    if (name.isEmpty()) return Paint(image, printer);
    // A file the operator named is written as every such file is: whole or not at all, and
    // through no link the protected-links rule refuses.
    const bool earlierFile = QFileInfo(name).isFile();
    AtomicFile out(QFile::encodeName(name).toStdString());
    bool ok = out.Open();
    if (ok) {
        // Painting goes to the path behind the atomic file's descriptor; the operator's name is
        // put back afterwards, and Commit runs only when painting succeeded.
        printer.setOutputFileName(QString::fromStdString(OpenFileName(out.fd())));
        ok = Paint(image, printer);
        printer.setOutputFileName(name);
        ok = ok && out.Commit();
    }
    // Every failure after the null-image check, including a failed Open, shows this message.
    if (!ok) Prompts().ShowMessage(SaveFailureMessage(name.toStdString(), out.reason(), earlierFile));
    return ok;
}

bool PrintCurveView(QWidget* parent)
{
    CVaroView* view = CurveView();
    if (!view || view->Image().isNull()) return false;
    const QImage image = view->Image();
    QPrinter printer(QPrinter::HighResolution);
    // Wide or square images print in landscape, taller ones in portrait.
    printer.setPageOrientation(image.width() >= image.height() ? QPageLayout::Landscape
                                                                 : QPageLayout::Portrait);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("打印"));
    if (dialog.exec() != QDialog::Accepted) return false;
    return PrintImage(image, printer);
}
