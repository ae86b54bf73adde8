#include "platform/ui/ImageList.h"

#include <QPixmap>

namespace vlm::ui {

int ImageList::Add(const QImage& strip, QColor mask) {
    if (width_ <= 0 || height_ <= 0 || strip.width() < width_ || strip.height() < height_)
        return -1;
    const int first = GetImageCount();
    const QImage source = strip.convertToFormat(QImage::Format_ARGB32);
    for (int left = 0; left + width_ <= source.width(); left += width_) {
        QImage image = source.copy(left, 0, width_, height_);
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                if (image.pixelColor(x, y).rgb() == mask.rgb())
                    image.setPixelColor(x, y, Qt::transparent);
        images_.push_back(std::move(image));
    }
    return first;
}

QImage ImageList::Image(int index) const {
    if (index < 0 || index >= GetImageCount())
        return {};
    return images_[static_cast<std::size_t>(index)];
}

QIcon ImageList::Icon(int index) const {
    const QImage image = Image(index);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

} // namespace vlm::ui
