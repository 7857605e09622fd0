/*
 * Sizes display-image rows to a multiple of 4 bytes and allocates zeroed buffers of that layout
 * through qmk::allocateLarge. It wraps such a buffer in a QImage whose stride is the same padded
 * row length.
 */
#include "core/imagebuffers.h"

#include "core/diagnostics.h"
#include "core/memory.h"

#include <QDebug>
#include <QImage>

#include <cmath>

int roundUpTo4(int n)
{
    // For example, 5 gives ceil(1.25)*4 = 8, and 8 stays 8.
    return int(std::ceil(n * 0.25) * 4);
}

int bytesPerPixelOf(int format)
{
    return format == QImage::Format_RGB888 ? 3 : 1;
}

int rowBytes(int format, int width)
{
    return roundUpTo4(width * bytesPerPixelOf(format));
}

unsigned char *newImageBuffer(int format, int width, int height, const char *what, const QString &name)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    // The size is computed in 64 bits, so width times height cannot overflow before the cap test;
    // the rounding matches rowBytes.
    const qint64 row = (qint64(width) * bytesPerPixelOf(format) + 3) / 4 * 4;
    const qint64 size = row * height;
    // Refusing the cap itself keeps every row length of an accepted buffer within rowBytes' int.
    if (size >= kMaxImageBufferBytes) {
        qCWarning(lcQmk) << "Image buffer too large:" << width << "x" << height << "pixels," << size
                         << "bytes";
        return nullptr;
    }
    // bytes stays null unless allocateLarge runs the allocation.
    unsigned char *bytes = nullptr;
    qmk::allocateLarge({what, width, height, name, size}, [&] {
        bytes = new unsigned char[size_t(size)]();
        return true;
    });
    return bytes;
}

QImage *newQImage(int format, unsigned char *bytes, int width, int height)
{
    // Only these formats have the 3- or 1-byte pixels rowBytes assumes.
    if (format != QImage::Format_RGB888 && format != QImage::Format_Grayscale8)
        return nullptr;
    return new QImage(bytes, width, height, rowBytes(format, width), QImage::Format(format));
}
