// ImageList: the common controls' image list: images of one size, each found by its index, which
// tree controls show beside their items.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

#include <vector>

namespace vlm::ui {

class ImageList {
public:
    ImageList(int width, int height) : width_(width), height_(height) {}

    // Cuts strip into images of the list's size, left to right, with every pixel of mask made
    // transparent (a masked list); a part narrower than one image is dropped. The index of the first
    // image added, or -1 when none was.
    int Add(const QImage& strip, QColor mask);
    int GetImageCount() const { return static_cast<int>(images_.size()); }
    // A null icon for an index outside the list.
    QIcon Icon(int index) const;
    // The image as added, masked pixels transparent; a null image outside the list.
    QImage Image(int index) const;

private:
    int width_;
    int height_;
    std::vector<QImage> images_;
};

} // namespace vlm::ui
