#pragma once

#include <QString>
#include <QtGlobal>

class QImage;

// The byte buffers of display images (grey or RGB rows padded to 4 bytes) and the QImages over them.

inline constexpr int DefaultImageFormat = 24; // QImage::Format_Grayscale8

int roundUpTo4(int n);
int bytesPerPixelOf(int format);
int rowBytes(int format, int width);
// Display-image buffers that newImageBuffer hands out stay below this size.
inline constexpr qint64 kMaxImageBufferBytes = qint64(1) << 31;
// A zeroed buffer for width x height pixels, or null: a size past the cap, or no memory (with the line of
// qmk::sayOutOfMemory naming what the picture is for and the file or map it shows).
unsigned char *newImageBuffer(int format, int width, int height, const char *what = "display image",
                              const QString &name = QString());
QImage *newQImage(int format, unsigned char *bytes, int width, int height);
