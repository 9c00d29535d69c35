#include "insight/gui/chart_widget.h"

#include "common/notifier.h"
#include "common/safe_save.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QStandardPaths>
#include <algorithm>

namespace {

// The folder of the last picture saved, for the next one.
QString &lastFolder()
{
    static QString folder;
    return folder;
}

} // namespace

ChartWidget::ChartWidget(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChartWidget::paintPanel(QPainter &painter) const
{
    painter.fillRect(rect(), InsightColours::kPanel);
    painter.setPen(InsightColours::kFrame);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ChartWidget::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("菜单保存图片"));
    QAction *save = menu.addAction(QStringLiteral("保存为图片…"));
    if (menu.exec(event->globalPos()) == save)
        askAndSave();
}

void ChartWidget::askAndSave()
{
    // Nobody at the screen: the dialog is named instead of waiting for an answer.
    if (autoAnswerEnabled()) {
        printAutoAnswerLine("window", QStringLiteral("保存为图片"));
        return;
    }
    if (lastFolder().isEmpty()) {
        lastFolder() = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        if (lastFolder().isEmpty() || !QDir(lastFolder()).exists())
            lastFolder() = QDir::homePath();
    }
    QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("保存为图片"), QDir(lastFolder()).filePath(imageName_),
                                     QStringLiteral("PNG 图片 (*.png)"));
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".png");
    lastFolder() = QFileInfo(path).absolutePath();
    saveImage(path);
}

QImage ChartWidget::image() const
{
    // Twice the size on the screen (or the screen's own scale when higher): sharp in a document
    // or on a screen of double density.
    const qreal scale = std::max<qreal>(2.0, devicePixelRatioF());
    QImage image(size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(InsightColours::kPanel);
    const_cast<ChartWidget *>(this)->render(&image);
    return image;
}

bool ChartWidget::saveImage(const QString &path)
{
    const QImage image = this->image();
    SafeSaveFile file(path);
    // The picture shows the user's diary and plans: the owner alone reads it, a half-written
    // file never takes the place of an old one, and a link planted at the name is never written
    // through.
    const bool written = file.open() && image.save(file.device(), "PNG") && file.commit();
    if (!written) {
        const QString error = file.errorString();
        file.cancel();
        if (notifier_)
            notifier_->message(QStringLiteral("保存图片失败[") + QDir::toNativeSeparators(path) + QStringLiteral("]:") +
                               error);
        return false;
    }
    if (notifier_)
        notifier_->balloon(QStringLiteral("保存为图片"),
                           QStringLiteral("图片已保存到") + QDir::toNativeSeparators(path), this);
    return true;
}
